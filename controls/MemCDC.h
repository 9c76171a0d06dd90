#pragma once

#include "Dib.h"

#include <QPainter>
#include <QRect>

namespace clipwerk {

// An off-screen canvas that owns its bitmap: paint into Image(), copy parts in and out with
// stretching. Copies never smooth, so pixels stay crisp.
class CMemCDC {
public:
    CMemCDC() = default;
    virtual ~CMemCDC();
    CMemCDC(const CMemCDC&) = delete;
    CMemCDC& operator=(const CMemCDC&) = delete;

    // Stretch-copies srcRect of source into destRect of this canvas. False without a bitmap.
    virtual bool CopyFrom(const QImage& source, const QRect& destRect, const QRect& srcRect,
                          QPainter::CompositionMode mode = QPainter::CompositionMode_Source);
    // Stretch-copies srcRect of this canvas into destRect of the destination.
    virtual void CopyTo(QPainter& dest, const QRect& destRect, const QRect& srcRect,
                        QPainter::CompositionMode mode = QPainter::CompositionMode_Source) const;
    // Replaces the own bitmap by a new one of the given size (in pixels), filled black.
    virtual bool CreateColorBitmap(int width, int height);
    virtual void DeleteBitmap();

    QImage& Image() { return m_bitmap.Image(); }
    const QImage& Image() const { return m_bitmap.Image(); }
    bool HasBitmap() const { return !m_bitmap.IsNull(); }

protected:
    CDib m_bitmap;
};

} // namespace clipwerk
