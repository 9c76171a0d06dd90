#include "AboutDlg.h"
#include "ClipwerkApp.h"
#include "controls/LocalPaths.h"
#include "Screenshots.h"

#include "resources/Bitmaps.h"
#include "win/ProcessLimits.h"
#include "wmv/WMVCopy.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QLocale>

#include <csignal>
#include <cstdio>
#include <cstring>

#ifndef CLIPWERK_VERSION
#define CLIPWERK_VERSION "0"
#endif

namespace {

void PrintHelp()
{
    std::printf("usage: Clipwerk [FILE...]\n\n"
                "Separates, unites, joins and cuts movie and sound files (AVI, WAV, WMV, WMA,\n"
                "FLV) without re-encoding.\n\n"
                "One FILE opens the separation of its format (the extraction for WAV and WMA);\n"
                "several FILEs open the connection of the first file's format, in the order given.\n"
                "The command-line program is clipwerk-cli.\n\n"
                "Options:\n"
                "  -h, --help       this text\n"
                "  -V, --version    the program's version\n");
}

} // namespace

int main(int argc, char** argv)
{
    // Past the file-size limit (ulimit -f) a write fails with EFBIG and the run shows its
    // error and leaves nothing behind, instead of the window being killed.
    std::signal(SIGXFSZ, SIG_IGN);
    // Answered before any window system is contacted: they also work without a display.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            PrintHelp();
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-V") == 0) {
            std::printf("Clipwerk %s\n", qPrintable(clipwerk::app::ProgramVersion()));
            return 0;
        }
    }

    clipwerk::win::RaiseOpenFileLimit();
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Clipwerk"));
    // The task bar matches the window to clipwerk.desktop and shows its icon.
    QApplication::setDesktopFileName(QStringLiteral("clipwerk"));
    QApplication::setWindowIcon(clipwerk::res::MakeIcon(clipwerk::res::kIconProgram));
    clipwerk::gui::CBaseApp::InstallQtTranslations(QLocale());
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
    // Clipwerk FILE...: the files open the panel that fits them (see CClipwerkApp).
    QStringList files;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        if (!optionsEnded && std::strcmp(argv[i], "--") == 0) {
            optionsEnded = true;
        } else if (optionsEnded || argv[i][0] != '-') {
            files << QFileInfo(clipwerk::gui::LocalPathOfArgument(argv[i])).absoluteFilePath();
        }
    }
    app.SetStartFiles(files);
    app.InitInstance();
    return 0;
}
