#include "UiServices.h"

#include "BaseApp.h"
#include "UserSettings.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

#include <memory>

namespace clipwerk::gui {
namespace {

MessageBoxHandler& BoxHandler()
{
    static MessageBoxHandler handler;
    return handler;
}

FileChooserHandler& ChooserHandler()
{
    static FileChooserHandler handler;
    return handler;
}

QuestionHandler& Asker()
{
    static QuestionHandler handler;
    return handler;
}

OpenHandler& Opener()
{
    static OpenHandler handler;
    return handler;
}

const QString kFolderSection = QStringLiteral("Folders");

// A message box is as wide as its text; a window manager's title font is larger than the
// box's and would cut a long caption ("エラーNo.1002") short. A spacer over the whole
// width of the box's grid keeps it wide enough.
void FitCaption(QMessageBox& box)
{
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        grid->addItem(new QSpacerItem(CaptionFittingWidth(box.windowTitle()), 0, QSizePolicy::Minimum,
                                      QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
}

// The window a box belongs over: its owner's top-level window, else the program's main
// window; null when neither is on the screen.
QWidget* AnchorOf(QWidget* owner)
{
    QWidget* anchor = owner ? owner->window() : nullptr;
    if ((!anchor || !anchor->isVisible()) && CBaseApp::Instance()) {
        anchor = CBaseApp::Instance()->MainWindow();
    }
    return anchor && anchor->isVisible() ? anchor : nullptr;
}

// A message box that opens centred on the window it belongs to. The position is set once
// the box knows its final size (it sizes itself when shown), and before it is mapped, so
// the window manager gets it as the program's own placement.
class CPlacedBox : public QMessageBox {
public:
    explicit CPlacedBox(QWidget* owner) : QMessageBox(AnchorOf(owner) ? AnchorOf(owner) : owner) {}

protected:
    void showEvent(QShowEvent* e) override
    {
        QMessageBox::showEvent(e);
        if (QWidget* anchor = AnchorOf(parentWidget())) {
            const QRect frame = anchor->frameGeometry();
            move(frame.center() - QPoint(width() / 2, height() / 2) + (pos() - frameGeometry().topLeft()));
        }
    }
};

void RealMessageBox(const CMessageBoxRequest& r)
{
    CPlacedBox box(r.owner);
    PrepareMessageBox(box, r);
    box.exec();
}

QStringList RealChooser(const CFileChooserRequest& r)
{
    QFileDialog dialog(AnchorOf(nullptr));
    dialog.setAcceptMode(r.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(r.save       ? QFileDialog::AnyFile
                       : r.multiple ? QFileDialog::ExistingFiles
                                    : QFileDialog::ExistingFile);
    dialog.setNameFilters(ToQtFilters(r.filter));
    QString suffix = r.defaultExtension;
    if (suffix.startsWith(QLatin1Char('.'))) {
        suffix.remove(0, 1);
    }
    dialog.setDefaultSuffix(suffix);
    if (!r.startFolder.isEmpty() && !r.initialFile.contains(QLatin1Char('/'))) {
        dialog.setDirectory(r.startFolder);
    }
    if (!r.initialFile.isEmpty()) {
        dialog.selectFile(r.initialFile);
    }
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    return dialog.selectedFiles();
}

// "*.wav; *.avi" -> "*.wav *.WAV *.avi *.AVI"
QString PatternsOf(const QString& patternPart)
{
    QStringList out;
    for (QString p : patternPart.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        p = p.trimmed();
        if (p.isEmpty()) {
            continue;
        }
        if (p == QLatin1String("*.*")) {
            p = QStringLiteral("*");
        }
        out << p;
        if (p.toUpper() != p) {
            out << p.toUpper();
        }
    }
    return out.join(QLatin1Char(' '));
}

} // namespace

void PrepareMessageBox(QMessageBox& box, const CMessageBoxRequest& r)
{
    box.setWindowTitle(r.caption);
    box.setText(r.text);
    box.setIcon(r.icon == BoxIcon::Error     ? QMessageBox::Critical
                : r.icon == BoxIcon::Warning ? QMessageBox::Warning
                                             : QMessageBox::Information);
    box.setStandardButtons(QMessageBox::Ok);
    FitCaption(box);   // last: setting the icon builds the box's layout afresh
}

void ShowMessageBox(const CMessageBoxRequest& request)
{
    if (BoxHandler()) {
        BoxHandler()(request);
    } else {
        RealMessageBox(request);
    }
}

bool AskOkCancelBox(const CMessageBoxRequest& r)
{
    if (Asker()) {
        return Asker()(r);
    }
    CPlacedBox box(r.owner);
    box.setWindowTitle(r.caption);
    box.setText(r.text);
    box.setIcon(QMessageBox::Question);
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    FitCaption(box);
    return box.exec() == QMessageBox::Ok;
}

QStringList ChooseFiles(const CFileChooserRequest& request)
{
    CFileChooserRequest r = request;
    if (!r.key.isEmpty()) {
        const QString folder = ReadSettingText(kFolderSection, r.key);
        if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
            r.startFolder = folder;
        }
    }
    const QStringList chosen = ChooserHandler() ? ChooserHandler()(r) : RealChooser(r);
    if (!r.key.isEmpty() && !chosen.isEmpty()) {
        WriteSettingText(kFolderSection, r.key, QFileInfo(chosen.front()).absolutePath());
    }
    return chosen;
}

QString ChooserKey(const QObject* owner, const char* role)
{
    QString name = QString::fromLatin1(owner->metaObject()->className());
    name = name.mid(name.lastIndexOf(QLatin1Char(':')) + 1);
    return name + QLatin1Char('.') + QString::fromLatin1(role);
}

int CaptionFittingWidth(const QString& caption)
{
    QFont title = QApplication::font();
    title.setBold(true);
    // Title fonts run up to about a third larger than the dialog font; icon and the
    // close, maximise and minimise buttons take about 160 pixels more.
    const int text = QFontMetrics(title).horizontalAdvance(caption);
    return text * 4 / 3 + 160;
}

void OpenWithDefaultApplication(const QString& pathOrUrl, std::function<void()> onFailure)
{
    if (Opener()) {
        Opener()(pathOrUrl);
        return;
    }
    // The desktop's opener is asked directly: its exit status is the only word on whether a
    // browser or viewer took the file. The process has no parent window, so closing a
    // window (or the program) never ends a viewer it started.
    auto* opener = new QProcess;
    opener->setProcessChannelMode(QProcess::ForwardedChannels);
    auto fail = std::make_shared<std::function<void()>>(std::move(onFailure));
    QObject::connect(opener, &QProcess::finished, opener, [opener, fail](int code, QProcess::ExitStatus status) {
        if ((code != 0 || status != QProcess::NormalExit) && *fail) {
            (*fail)();
        }
        opener->deleteLater();
    });
    QObject::connect(opener, &QProcess::errorOccurred, opener, [opener, fail](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) {
            return;   // a crash also ends in finished
        }
        if (*fail) {
            (*fail)();
        }
        opener->deleteLater();
    });
    opener->start(QStringLiteral("xdg-open"), {pathOrUrl});
}

void SetMessageBoxHandler(MessageBoxHandler handler) { BoxHandler() = std::move(handler); }
void SetFileChooserHandler(FileChooserHandler handler) { ChooserHandler() = std::move(handler); }
void SetQuestionHandler(QuestionHandler handler) { Asker() = std::move(handler); }
void SetOpenHandler(OpenHandler handler) { Opener() = std::move(handler); }

QStringList ToQtFilters(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    static const QRegularExpression trailingPatterns(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        const QString patterns = PatternsOf(parts[i + 1]);
        if (description.isEmpty() || patterns.isEmpty()) {
            continue;
        }
        // The description already names its patterns in its own spelling; Qt reads the
        // last parenthesised group as the patterns, so it is replaced by the real ones.
        description.remove(trailingPatterns);
        out << description.trimmed() + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return out;
}

} // namespace clipwerk::gui
