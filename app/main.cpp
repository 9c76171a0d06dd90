#include "ClipwerkApp.h"
#include "Screenshots.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Clipwerk"));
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
    app.InitInstance();
    return 0;
}
