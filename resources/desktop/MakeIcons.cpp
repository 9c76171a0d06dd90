// Writes the program icon for the desktop's icon theme: FOLDER/<size>/clipwerk.png for
// every size given. 16 pixels is the hand-set pixel art of the title bitmap; every larger
// size is drawn at its own size from the icon's vector form, never enlarged.
#include "resources/Bitmaps.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: MakeIcons FOLDER SIZE...\n");
        return 2;
    }
    using namespace clipwerk::res;
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size < 16) {
            std::fprintf(stderr, "MakeIcons: %s is smaller than 16\n", argv[i]);
            return 2;
        }
        const QString folder = QString::number(size);
        dir.mkpath(folder);
        QImage icon = size == 16 ? RenderBitmapImage(kBmpTitle, 1.0) : RenderIconImage(kIconProgram, size / 32.0);
        icon.setDevicePixelRatio(1.0);
        if (icon.size() != QSize(size, size) || !icon.save(dir.filePath(folder + QStringLiteral("/clipwerk.png")))) {
            return 1;
        }
    }
    return 0;
}
