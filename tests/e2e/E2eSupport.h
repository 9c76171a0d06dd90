#pragma once

#include "dialogs/BaseOpe.h"
#include "app/ClipwerkDlg.h"
#include "dialogs/DialogBuilder.h"
#include "tests/support/MediaProbe.h"
#include "dialogs/UiServices.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The pieces every end-to-end case needs: the main window on a chosen panel, the real
// error boxes read and closed as they appear, and clocks that make progress updates (and
// with them the window's event processing) happen on every call.
namespace e2e {

namespace fs = std::filesystem;
using clipwerk::app::CClipwerkDlg;
using clipwerk::gui::CBaseOpe;

// The format row and operation row of each panel.
constexpr int kRows[17][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {2, 2},
                              {2, 3}, {4, 0}, {4, 1}, {4, 2}, {5, 0}, {5, 1}, {5, 2}, {5, 3}};

struct CBox {
    QString title;
    QString text;
};

// Reads every modal box the program opens (the real QMessageBox), then presses its OK. A
// question (a box with Cancel) is kept apart and answered as answer says.
class CBoxCloser {
public:
    CBoxCloser()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                if (QAbstractButton* cancel = box->button(QMessageBox::Cancel)) {
                    questions.push_back({box->windowTitle(), box->text()});
                    (answer ? box->button(QMessageBox::Ok) : cancel)->click();
                    return;
                }
                boxes.push_back({box->windowTitle(), box->text()});
                box->accept();
            }
        });
        m_timer.start();
    }
    std::vector<CBox> boxes;
    std::vector<CBox> questions;
    bool answer = true;

private:
    QTimer m_timer;
};

// A clock for which 1 s passes between any two readings: every progress call updates the
// display and processes the window's events, as a long run does every 500 ms.
inline std::atomic<uint32_t> g_fastNow{0};
inline uint32_t FastTick() { return g_fastNow += 1000; }

// The same clock, but a reading on a worker thread takes 5 ms: a copy then runs long
// enough for the user to press Stop or close the window in the middle of it.
inline uint32_t SlowTick()
{
    if (QThread::currentThread() != qApp->thread()) {
        QThread::msleep(5);
    }
    return g_fastNow += 1000;
}

// A fresh folder for one case; the process number keeps two runs of a test apart.
inline fs::path Scratch(const std::string& name)
{
    return testsupport::TempDir(name + "_" + std::to_string(QCoreApplication::applicationPid()));
}

// Removes this process's folders once its cases have been judged.
inline void RemoveScratch()
{
    std::string suffix(1, '_');
    suffix += std::to_string(QCoreApplication::applicationPid());
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(CLIPWERK_TEST_TMP), ec)) {
        const std::string name = e.path().filename().string();
        if (std::string_view(name).ends_with(suffix)) {
            fs::remove_all(e.path(), ec);
        }
    }
}

// A row's name as a folder or file name.
inline QString Tag(const char* name)
{
    return QString::fromLatin1(name).replace(QLatin1Char(' '), QLatin1Char('_'));
}

// The data of a table-driven test: one row per entry of the table, carrying its index.
template <class Rows>
void AddRowColumn(const Rows& rows)
{
    QTest::addColumn<int>("row");
    for (size_t i = 0; i < rows.size(); ++i) {
        QTest::newRow(rows[i].name) << static_cast<int>(i);
    }
}

inline QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }

// Copies fixtures into dir (under the names given), so proposed outputs land there too.
inline fs::path Copy(const std::string& fixture, const fs::path& dir, const std::string& name = {})
{
    const fs::path target = dir / (name.empty() ? fs::path(fixture).filename().string() : name);
    fs::copy_file(testsupport::Fixture(fixture), target, fs::copy_options::overwrite_existing);
    return target;
}

// The main window, shown, on one panel chosen through its two lists.
struct CWindow {
    std::unique_ptr<CClipwerkDlg> main = std::make_unique<CClipwerkDlg>();

    CWindow()
    {
        main->CreatePanel(nullptr);
        main->show();
    }
    CBaseOpe* Choose(int panel)
    {
        QComboBox* formats = main->FormatList();
        formats->setCurrentIndex(kRows[panel][0]);
        emit formats->activated(kRows[panel][0]);
        QComboBox* operations = main->OperationList();
        operations->setCurrentIndex(kRows[panel][1]);
        emit operations->activated(kRows[panel][1]);
        return Panel(panel);
    }
    CBaseOpe* Panel(int panel) const { return dynamic_cast<CBaseOpe*>(main->Panel(panel)); }

    // A drop of local files onto the window, as the window system delivers it.
    void Drop(const std::vector<fs::path>& files)
    {
        auto mime = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const fs::path& f : files) {
            urls << QUrl::fromLocalFile(Q(f));
        }
        mime->setUrls(urls);
        const QPoint pos(main->width() / 2, 10);
        QDragEnterEvent enter(pos, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(main.get(), &enter);
        QDropEvent drop(QPointF(pos), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(main.get(), &drop);
    }
};

inline void Click(CBaseOpe* panel, int id)
{
    auto* button = panel->Item<QAbstractButton>(id);
    QVERIFY(button != nullptr);
    QVERIFY(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
}

// "h:m:s.ms" into the four start (or end) fields, as typed.
inline void TypeTime(CBaseOpe* panel, bool end, const QString& time)
{
    const QStringList parts = time.split(QRegularExpression(QStringLiteral("[:.]")));
    const int first = end ? 1085 : 1081;
    for (int i = 0; i < 4; ++i) {
        auto* edit = panel->Item<QLineEdit>(first + i);
        edit->selectAll();
        QTest::keyClicks(edit, parts.value(i, QStringLiteral("0")));
    }
}

inline QString Fields(const CBaseOpe* panel, bool end)
{
    const int first = end ? 1085 : 1081;
    QStringList parts;
    for (int i = 0; i < 4; ++i) {
        parts << panel->Item<QLineEdit>(first + i)->text();
    }
    return parts[0] + QLatin1Char(':') + parts[1] + QLatin1Char(':') + parts[2] + QLatin1Char('.') + parts[3];
}

inline QString Status(const CBaseOpe* panel) { return clipwerk::gui::ControlText(panel->GetDlgItem(1065)); }
inline int Bar(const CBaseOpe* panel) { return panel->Item<QProgressBar>(1066)->value(); }
inline bool Done(const CBaseOpe* panel) { return panel->IsIdle() && !panel->WorkerRunning(); }

} // namespace e2e
