// Sections and splits driven through the main window as a user drives them: the range typed,
// the preview's list filled with its buttons, "Split…" answered, Stop pressed while the parts
// are written. Outputs are judged against clipwerk-cli's for the same list or split.
#include "E2eSupport.h"
#include "dialogs/BaseExtract.h"
#include "dialogs/PreviewWindow.h"
#include "dialogs/SectionListBox.h"
#include "dialogs/SplitDialog.h"
#include "tests/conformance/Oracle.h"

#include <QPushButton>
#include <QRadioButton>

#include <set>

using namespace e2e;
using conformance::HashesOf;
using clipwerk::gui::CSplitDialog;

namespace {

std::set<std::string> Entries(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        names.insert(e.path().filename().string());
    }
    return names;
}

QPushButton* ButtonNamed(CBaseOpe* panel, const QString& text)
{
    for (auto* button : panel->findChildren<QPushButton*>()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

// The next split dialog is answered with a length for "Every", then OK.
void AnswerSplitEvery(const QString& length)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, length] {
        if (auto* dialog = qobject_cast<CSplitDialog*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            dialog->ModeButton(CSplitDialog::Mode::Every)->setChecked(true);
            dialog->EveryField()->setText(length);
            dialog->accept();
        }
    });
    timer->start();
}

// A reading on a worker thread takes 20 ms: the four parts of the split take over a second,
// long enough for Stop to land among them however busy the machine is.
uint32_t SlowerTick()
{
    if (QThread::currentThread() != qApp->thread()) {
        QThread::msleep(20);
    }
    return g_fastNow += 1000;
}

bool IsPrefix(const std::vector<std::string>& part, const std::vector<std::string>& whole)
{
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

} // namespace

class SectionsPanelRunTest : public QObject {
    Q_OBJECT
private slots:
    void cleanupTestCase() { RemoveScratch(); }

    // Two ranges typed into the AVI extraction panel and added in its preview, one file each:
    // the two files clipwerk-cli extract --range … --each writes.
    void ListedSectionsAreWrittenOneFileEachThroughTheMainWindow()
    {
        const fs::path dir = Scratch("e2e_sections_each");
        const fs::path refs = Scratch("e2e_sections_each_ref");
        CBoxCloser boxes;
        CWindow w;
        CBaseOpe* panel = w.Choose(3);
        const fs::path input = Copy("avi/mpeg4_mp3.avi", dir, "clip.avi");
        w.Drop({input});
        QTest::mouseClick(ButtonNamed(panel, QStringLiteral("Preview(&P)")), Qt::LeftButton);
        auto* preview = dynamic_cast<clipwerk::gui::CBaseExtract*>(panel)->Preview();
        QVERIFY(preview != nullptr);
        clipwerk::gui::CSectionListBox* list = preview->SectionList();
        TypeTime(panel, false, QStringLiteral("0:0:0.500"));
        TypeTime(panel, true, QStringLiteral("0:0:1.500"));
        QTest::mouseClick(list->AddButton(), Qt::LeftButton);
        TypeTime(panel, false, QStringLiteral("0:0:2.200"));
        TypeTime(panel, true, QStringLiteral("0:0:3.700"));
        QTest::mouseClick(list->AddButton(), Qt::LeftButton);
        list->EachButton()->click();
        Click(panel, 1063);
        QTRY_VERIFY_WITH_TIMEOUT(Done(panel), 20000);
        QVERIFY2(boxes.boxes.empty(), qPrintable(boxes.boxes.empty() ? QString() : boxes.boxes[0].text));
        QCOMPARE(Status(panel), QStringLiteral("100 %"));

        const auto cli = conformance::RunCli({"avi", "extract", input.string(), "--range", "0.5-1.5", "--range", "2.2-3.7",
                                              "--each", "-o", (refs / "ref.avi").string(), "-q"});
        QCOMPARE(cli.exitCode, 0);
        for (const char* n : {"001", "002"}) {
            const fs::path out = dir / ("clip_extr-" + std::string(n) + ".avi");
            const fs::path ref = refs / ("ref-" + std::string(n) + ".avi");
            for (char kind : {'v', 'a'}) {
                QCOMPARE(HashesOf(out, kind), HashesOf(ref, kind));
            }
            QVERIFY(!HashesOf(out, 'v').empty());
        }
        QVERIFY(Entries(dir) == (std::set<std::string>{"clip.avi", "clip_extr-001.avi", "clip_extr-002.avi"}));
    }

    // Stop while the parts of a split are written: the parts before are whole, the one being
    // written is complete as far as it goes, none after it is begun, and no temporary file
    // stays; the split then runs again to its end.
    void StopDuringASplitKeepsThePartsWrittenAndBeginsNoOther()
    {
        const fs::path dir = Scratch("e2e_split_stop");
        const fs::path refs = Scratch("e2e_split_stop_ref");
        CBoxCloser boxes;
        CWindow w;
        CBaseOpe* panel = w.Choose(0);
        const fs::path input = Copy("avi/mpeg4_mp3.avi", dir, "clip.avi");
        w.Drop({input});
        panel->SetTickSource(&SlowerTick);
        QPushButton* split = ButtonNamed(panel, QStringLiteral("Split…(&T)"));
        QVERIFY(split != nullptr);
        AnswerSplitEvery(QStringLiteral("1"));
        QTest::mouseClick(split, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(Bar(panel) > 0, 10000);
        QVERIFY(!split->isEnabled());
        Click(panel, 1064);
        QTRY_VERIFY_WITH_TIMEOUT(Done(panel), 20000);
        QVERIFY(boxes.boxes.empty());
        QVERIFY2(Status(panel).startsWith(QStringLiteral("Stopped")), qPrintable(Status(panel)));
        QVERIFY(Bar(panel) < 100);

        const auto cli = conformance::RunCli({"avi", "split", input.string(), "--every", "1", "-o",
                                              (refs / "ref.avi").string(), "-q"});
        QCOMPARE(cli.exitCode, 0);
        const std::set<std::string> found = Entries(dir);
        size_t written = 0;
        while (found.count("clip_cut-00" + std::to_string(written + 1) + ".avi") != 0) {
            ++written;
        }
        qInfo("parts written before Stop: %zu", written);
        QVERIFY2(written < 4, qPrintable(QString::number(written)));
        QCOMPARE(found.size(), written + 1);   // the parts and the input, nothing else
        for (size_t k = 1; k <= written; ++k) {
            const fs::path out = dir / ("clip_cut-00" + std::to_string(k) + ".avi");
            const auto ref = HashesOf(refs / ("ref-00" + std::to_string(k) + ".avi"), 'v');
            QCOMPARE(QString::fromStdString(conformance::CleanOutputProblems(out)), QString());
            if (k < written) {
                QCOMPARE(HashesOf(out, 'v'), ref);
            } else {
                QVERIFY(IsPrefix(HashesOf(out, 'v'), ref));
            }
        }

        panel->SetTickSource(&FastTick);
        AnswerSplitEvery(QStringLiteral("1"));
        QTest::mouseClick(split, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(Done(panel), 20000);
        QCOMPARE(Status(panel), QStringLiteral("100 %"));
        for (int k = 1; k <= 4; ++k) {
            QCOMPARE(HashesOf(dir / ("clip_cut-00" + std::to_string(k) + ".avi"), 'v'),
                     HashesOf(refs / ("ref-00" + std::to_string(k) + ".avi"), 'v'));
        }
    }
};

QTEST_MAIN(SectionsPanelRunTest)
#include "SectionsPanelRunTest.moc"
