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
    m_dense.clear();
    m_bitmap.SetImage(bitmap);
}

bool CMemBmpDC::LoadBitmap(int resourceId)
{
    DeleteBitmap();
    m_dense.clear();
    CDib dib;
    if (!dib.LoadBitmap(resourceId)) {
        return false;
    }
    AttachBitmap(dib.Image());
    for (const char* suffix : {"@1.5x.png", "@2x.png"}) {
        QImage dense(CDib::ResourcePath(resourceId, suffix));
        // A variant is used only where it shows the same picture, more finely.
        if (!dense.isNull() && dense.width() > dib.Image().width() &&
            dense.width() * dib.Image().height() == dense.height() * dib.Image().width()) {
            dense.setDevicePixelRatio(qreal(dense.width()) / dib.Image().width());
            m_dense.push_back(dense);
        }
    }
    return true;
}

const QImage& CMemBmpDC::ImageForScale(qreal scale) const
{
    if (scale > 1.0) {
        for (const QImage& dense : m_dense) {
            if (dense.devicePixelRatio() >= scale - 0.01) {
                return dense;
            }
        }
        if (!m_dense.empty()) {
            return m_dense.back();
        }
    }
    return Image();
}

QSize CMemBmpDC::GetBitmapSize() const
{
    return Image().size();
}

const QImage& CMemBmpDC::Keyed(const QImage& image, ColorRef transparent) const
{
    if (m_keyed.isNull() || m_keyedSource != image.cacheKey() || m_keyedColor != transparent) {
        m_keyed = image.convertToFormat(QImage::Format_ARGB32);
        const QRgb key = qRgb(RedOf(transparent), GreenOf(transparent), BlueOf(transparent));
        for (int y = 0; y < m_keyed.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(m_keyed.scanLine(y));
            for (int x = 0; x < m_keyed.width(); ++x) {
                if ((line[x] & 0x00FFFFFFu) == (key & 0x00FFFFFFu)) {
                    line[x] = 0;
                }
            }
        }
        m_keyedSource = image.cacheKey();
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
    // On a dense screen a picture drawn at its own size takes the variant drawn for
    // that density; the source rectangle is then counted in the variant's pixels.
    const qreal scale = dest.device() != nullptr ? dest.device()->devicePixelRatioF() : 1.0;
    const QImage& image = destRect.size() == srcRect.size() ? ImageForScale(scale) : Image();
    const qreal ratio = qreal(image.width()) / size.width();
    const QRectF source(srcRect.x() * ratio, srcRect.y() * ratio, srcRect.width() * ratio,
                        srcRect.height() * ratio);
    dest.save();
    dest.setRenderHint(QPainter::SmoothPixmapTransform, ratio != 1.0);
    dest.drawImage(QRectF(destRect), Keyed(image, transparent), source);
    dest.restore();
}

} // namespace clipwerk
