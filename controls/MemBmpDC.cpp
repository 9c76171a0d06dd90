#include "MemBmpDC.h"

namespace clipwerk {

namespace {

QRect ResolveZeroEdges(const QRect& r, const QSize& bitmap)
{
    int right = r.x() + r.width();
    int bottom = r.y() + r.height();
    if (right == 0) {
        right = bitmap.width();
    }
    if (bottom == 0) {
        bottom = bitmap.height();
    }
    return QRect(r.x(), r.y(), right - r.x(), bottom - r.y());
}

} // namespace

void CMemBmpDC::AttachBitmap(const QImage& bitmap)
{
    m_bitmap.SetImage(bitmap);
}

bool CMemBmpDC::LoadBitmap(int resourceId)
{
    DeleteBitmap();
    CDib dib;
    if (!dib.LoadBitmap(resourceId)) {
        return false;
    }
    AttachBitmap(dib.Image());
    return true;
}

QSize CMemBmpDC::GetBitmapSize() const
{
    return Image().size();
}

const QImage& CMemBmpDC::Keyed(ColorRef transparent) const
{
    if (m_keyed.isNull() || m_keyedSource != Image().cacheKey() || m_keyedColor != transparent) {
        m_keyed = Image().convertToFormat(QImage::Format_ARGB32);
        const QRgb key = qRgb(RedOf(transparent), GreenOf(transparent), BlueOf(transparent));
        for (int y = 0; y < m_keyed.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(m_keyed.scanLine(y));
            for (int x = 0; x < m_keyed.width(); ++x) {
                if ((line[x] & 0x00FFFFFFu) == (key & 0x00FFFFFFu)) {
                    line[x] = 0;
                }
            }
        }
        m_keyedSource = Image().cacheKey();
        m_keyedColor = transparent;
    }
    return m_keyed;
}

void CMemBmpDC::TransparentBltTo(QPainter& dest, QRect destRect, QRect srcRect, ColorRef transparent) const
{
    if (!HasBitmap()) {
        return;
    }
    const QSize size = GetBitmapSize();
    destRect = ResolveZeroEdges(destRect, size);
    srcRect = ResolveZeroEdges(srcRect, size);
    dest.save();
    dest.setRenderHint(QPainter::SmoothPixmapTransform, false);
    dest.drawImage(destRect, Keyed(transparent), srcRect);
    dest.restore();
}

} // namespace clipwerk
