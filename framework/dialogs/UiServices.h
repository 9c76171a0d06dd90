#pragma once

#include <QString>
#include <QStringList>

#include <functional>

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
};

using MessageBoxHandler = std::function<void(const CMessageBoxRequest&)>;
using QuestionHandler = std::function<bool(const CMessageBoxRequest&)>;
// Returns the chosen paths; empty for Cancel.
using FileChooserHandler = std::function<QStringList(const CFileChooserRequest&)>;
using OpenHandler = std::function<void(const QString& pathOrUrl)>;

// A modal box with an OK button; returns when the user has closed it.
void ShowMessageBox(const CMessageBoxRequest& request);
// A modal box with OK and Cancel; true for OK.
bool AskOkCancelBox(const CMessageBoxRequest& request);
QStringList ChooseFiles(const CFileChooserRequest& request);
// Opens a file or address with the default application; never waits, never reports.
void OpenWithDefaultApplication(const QString& pathOrUrl);

// Replace a service; an empty function restores the real one.
void SetMessageBoxHandler(MessageBoxHandler handler);
void SetFileChooserHandler(FileChooserHandler handler);
void SetQuestionHandler(QuestionHandler handler);
void SetOpenHandler(OpenHandler handler);

// "AVI (*.AVI)|*.avi|WAV (*.WAV)|*.wav|" as Qt's file-dialog filter list. Patterns match
// regardless of case, as they do on the file system the filters were written for.
QStringList ToQtFilters(const QString& filter);

} // namespace clipwerk::gui
