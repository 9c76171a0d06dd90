#include "Dib.h"

namespace clipwerk {

QString CDib::ResourcePath(int resourceId, const char* suffix)
{
    return QStringLiteral(":/bitmaps/%1%2").arg(resourceId).arg(QLatin1String(suffix));
}

bool CDib::LoadBitmap(int resourceId)
{
    m_image = QImage();
    for (const char* suffix : {".png", ".bmp"}) {
        if (m_image.load(ResourcePath(resourceId, suffix))) {
            return true;
        }
    }
    return false;
}

} // namespace clipwerk
