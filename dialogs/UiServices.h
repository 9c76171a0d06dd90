#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QMessageBox;
class QObject;
class QWidget;

// The few services of the window system that a run must be able to replace: message
// boxes, file choosers and opening a file with its default application. The program uses
// the real ones; the GUI tests install recorders so that nothing modal blocks them.
namespace clipwerk::gui {

enum class BoxIcon { Error, Warning, Information };

struct CMessageBoxRequest {
    QWidget* owner = nullptr;
    QString caption;
    QString text;
    BoxIcon icon = BoxIcon::Error;
};

struct CFileChooserRequest {
    bool save = false;          // save chooser instead of open chooser
    bool multiple = false;      // open chooser that returns several files
    QString initialFile;
    QString filter;             // "Description|pattern|Description|pattern|"
    QString defaultExtension;   // ".avi"
    // Names the chooser for its remembered folder ("CAVICutterDlg.Input"); empty: none.
    QString key;
    // Where the chooser opens when initialFile names no folder: the folder of the last
    // file chosen in it, filled in by ChooseFiles.
    QString startFolder;
};

using MessageBoxHandler = std::function<void(const CMessageBoxRequest&)>;
using QuestionHandler = std::function<bool(const CMessageBoxRequest&)>;
// Returns the chosen paths; empty for Cancel.
using FileChooserHandler = std::function<QStringList(const CFileChooserRequest&)>;
using OpenHandler = std::function<void(const QString& pathOrUrl)>;

// Gives a box the caption, text and icon of a request, and a width that shows the whole
// caption in the window manager's title bar.
void PrepareMessageBox(QMessageBox& box, const CMessageBoxRequest& request);
// A modal box with an OK button; returns when the user has closed it.
void ShowMessageBox(const CMessageBoxRequest& request);
// A modal box with OK and Cancel; true for OK.
bool AskOkCancelBox(const CMessageBoxRequest& request);
// The file chooser; a chooser with a key opens in the folder of its last choice, also
// after a restart of the program, and remembers the folder of what is chosen now.
QStringList ChooseFiles(const CFileChooserRequest& request);
// The key of one of a window's choosers: its class name without namespace, a dot, the role.
QString ChooserKey(const QObject* owner, const char* role);
// Opens a file or address with the default application (xdg-open); never waits. When no
// application could open it (xdg-open missing or failing), onFailure runs afterwards on the
// window's thread.
void OpenWithDefaultApplication(const QString& pathOrUrl, std::function<void()> onFailure = {});
// The least width of a box whose title bar shows caption in full, with room for the
// window manager's icon and buttons.
int CaptionFittingWidth(const QString& caption);

// Replace a service; an empty function restores the real one.
void SetMessageBoxHandler(MessageBoxHandler handler);
void SetFileChooserHandler(FileChooserHandler handler);
void SetQuestionHandler(QuestionHandler handler);
void SetOpenHandler(OpenHandler handler);

// "AVI (*.AVI)|*.avi|WAV (*.WAV)|*.wav|" as Qt's file-dialog filter list. Patterns match
// regardless of case, as they do on the file system the filters were written for, and
// "*.*" is "*": a Linux file name needs no dot to be a file.
QStringList ToQtFilters(const QString& filter);

} // namespace clipwerk::gui
