// Writes the program's bitmaps and icons as PNG files into the folder given as argument.
// The pixel art lives in Bitmaps.cpp; the PNGs in resources/bitmaps/ are its output.
#include "resources/Bitmaps.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: MakeBitmaps FOLDER\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    using namespace clipwerk::res;
    for (int id : {kBmpClose, kBmpTitle, kBmpMinimise, kBmpHelp, kBmpAbout}) {
        if (!LoadBitmapImage(id).save(dir.filePath(QStringLiteral("%1.png").arg(id)))) {
            return 1;
        }
    }
    for (int id : {kIconProgram, kIconOk}) {
        if (!LoadIconImage(id).save(dir.filePath(QStringLiteral("%1.png").arg(id)))) {
            return 1;
        }
    }
    // The same pictures for denser screens, drawn at their size from the vector forms.
    for (const CScaleVariant& v : kScaleVariants) {
        for (int id : {kBmpClose, kBmpTitle, kBmpMinimise, kBmpHelp, kBmpAbout, kIconProgram, kIconOk}) {
            const bool icon = id == kIconProgram || id == kIconOk;
            const QImage image = icon ? RenderIconImage(id, v.scale) : RenderBitmapImage(id, v.scale);
            if (!image.save(dir.filePath(QStringLiteral("%1@%2.png").arg(id).arg(QLatin1String(v.suffix))))) {
                return 1;
            }
        }
    }
    return 0;
}
