// Writes the program icon for the desktop's icon theme: FOLDER/<size>/clipwerk.png for
// every size given. The icon is pixel art on a 16-pixel grid, so every size is a whole
// multiple of it and is scaled pixel for pixel, never smoothed.
#include "Bitmaps.h"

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
    const QImage icon = clipwerk::res::LoadIconImage(clipwerk::res::kIconProgram);
    const QImage grid = icon.scaled(16, 16, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size < 16 || size % 16 != 0) {
            std::fprintf(stderr, "MakeIcons: %s is no multiple of 16\n", argv[i]);
            return 2;
        }
        const QString folder = QString::number(size);
        dir.mkpath(folder);
        const QImage scaled = grid.scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        if (!scaled.save(dir.filePath(folder + QStringLiteral("/clipwerk.png")))) {
            return 1;
        }
    }
    return 0;
}
