#include "MemCDC.h"

namespace clipwerk {

CMemCDC::~CMemCDC()
{
    DeleteBitmap();
}

bool CMemCDC::CopyFrom(const QImage& source, const QRect& destRect, const QRect& srcRect,
                       QPainter::CompositionMode mode)
{
    if (!HasBitmap() || source.isNull()) {
        return false;
    }
    QPainter painter(&Image());
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setCompositionMode(mode);
    painter.drawImage(destRect, source, srcRect);
    return true;
}

void CMemCDC::CopyTo(QPainter& dest, const QRect& destRect, const QRect& srcRect,
                     QPainter::CompositionMode mode) const
{
    if (!HasBitmap()) {
        return;
    }
    dest.save();
    dest.setRenderHint(QPainter::SmoothPixmapTransform, false);
    dest.setCompositionMode(mode);
    dest.drawImage(destRect, Image(), srcRect);
    dest.restore();
}

bool CMemCDC::CreateColorBitmap(int width, int height)
{
    DeleteBitmap();
    if (width <= 0 || height <= 0) {
        return false;
    }
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull()) {
        return false;
    }
    image.fill(Qt::black);
    m_bitmap.SetImage(image);
    return true;
}

void CMemCDC::DeleteBitmap()
{
    m_bitmap.Delete();
}

} // namespace clipwerk
