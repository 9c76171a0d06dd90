#include "ClipwerkApp.h"
#include "Screenshots.h"

#include "Bitmaps.h"
#include "ProcessLimits.h"
#include "WMVCopy.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    clipwerk::win::RaiseOpenFileLimit();
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Clipwerk"));
    // The task bar matches the window to clipwerk.desktop and shows its icon.
    QApplication::setDesktopFileName(QStringLiteral("clipwerk"));
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(clipwerk::res::LoadIconImage(clipwerk::res::kIconProgram))));
    // The Windows Media reader's diagnostic lines are for the command line only.
    clipwerk::wmv::SetDiagnosticSink([](const char*) {});
    clipwerk::app::CClipwerkApp app;

    // Clipwerk --screenshots DIR [SAMPLES]: pictures of every panel and of the About box,
    // the panels holding copies of the media files in SAMPLES.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--screenshots") == 0) {
            const QString samples = i + 2 < argc ? QString::fromLocal8Bit(argv[i + 2]) : QString();
            const int failures =
                clipwerk::app::WriteScreenshots(QString::fromLocal8Bit(argv[i + 1]), samples);
            if (failures != 0) {
                std::fprintf(stderr, "Clipwerk: %d screenshots could not be written\n", failures);
            }
            return failures == 0 ? 0 : 1;
        }
    }
    // Clipwerk FILE...: the files arrive as if dropped on the window.
    QStringList files;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '-') {
            files << QFileInfo(QString::fromLocal8Bit(argv[i])).absoluteFilePath();
        }
    }
    app.SetStartFiles(files);
    app.InitInstance();
    return 0;
}
