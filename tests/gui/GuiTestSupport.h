#pragma once

#include "dialogs/UiServices.h"

#include <QApplication>
#include <QMimeData>
#include <QStringList>
#include <QUrl>
#include <QDropEvent>
#include <QTemporaryDir>

#include <cstdint>
#include <vector>

// Shared by the GUI tests: recorders in place of the modal services, a clock the test
// drives, and a file drop as the window system delivers it.
namespace clipwerk::guitest {

struct CRecorder {
    std::vector<gui::CMessageBoxRequest> boxes;
    std::vector<gui::CMessageBoxRequest> questions;
    bool answer = true;       // what every question is answered: OK (true) or Cancel
    std::vector<gui::CFileChooserRequest> choosers;
    QStringList nextChoice;   // what the next chooser returns
    QStringList opened;

    CRecorder()
    {
        gui::SetMessageBoxHandler([this](const gui::CMessageBoxRequest& r) { boxes.push_back(r); });
        gui::SetFileChooserHandler([this](const gui::CFileChooserRequest& r) {
            choosers.push_back(r);
            return nextChoice;
        });
        gui::SetOpenHandler([this](const QString& p) { opened << p; });
        gui::SetQuestionHandler([this](const gui::CMessageBoxRequest& r) {
            questions.push_back(r);
            return answer;
        });
    }
    ~CRecorder()
    {
        gui::SetQuestionHandler({});
        gui::SetMessageBoxHandler({});
        gui::SetFileChooserHandler({});
        gui::SetOpenHandler({});
    }
};

inline uint32_t g_fakeNow = 0;
inline uint32_t FakeTick() { return g_fakeNow; }

// Delivers a drop of local files at the widget's centre.
inline void DropFiles(QWidget* target, const QStringList& paths)
{
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString& p : paths) {
        urls << QUrl::fromLocalFile(p);
    }
    mime->setUrls(urls);
    const QPointF pos = QPointF(target->width() / 2.0, target->height() / 2.0);
    QDragEnterEvent enter(pos.toPoint(), Qt::CopyAction, mime, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(pos, Qt::CopyAction, mime, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    delete mime;
}

inline void UseEnglish()
{
    qputenv("LANG", "C");
    qunsetenv("LC_ALL");
    qunsetenv("LC_MESSAGES");
}

inline void UseJapanese()
{
    qputenv("LANG", "ja_JP.UTF-8");
    qunsetenv("LC_ALL");
    qunsetenv("LC_MESSAGES");
}

} // namespace clipwerk::guitest
