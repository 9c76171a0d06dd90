#pragma once

#include "core/ColorRef.h"
#include "MemCDC.h"

#include <QSize>

#include <vector>

namespace clipwerk {

// A canvas holding a picture of the program's resources, drawn with one colour left out
// (the buttons of the caption row use grey 0x808080 as that colour).
class CMemBmpDC : public CMemCDC {
public:
    // Makes bitmap the one this canvas draws.
    virtual void AttachBitmap(const QImage& bitmap);
    // Loads bitmap resource resourceId and attaches it; false when there is no such picture.
    virtual bool LoadBitmap(int resourceId);
    // Draws srcRect of the picture into destRect, without the pixels of the transparent
    // colour. A rectangle whose right (x + width) or bottom (y + height) is 0 takes the
    // picture's width or height there, so two empty rectangles draw the whole picture at 0, 0.
    virtual void TransparentBltTo(QPainter& dest, QRect destRect, QRect srcRect, ColorRef transparent) const;
    virtual QSize GetBitmapSize() const;

    // The picture drawn for a screen of this scale: a resource's "<id>@2x.png" or
    // "<id>@1.5x.png" (the smallest that is at least as dense), else the picture itself.
    const QImage& ImageForScale(qreal scale) const;

private:
    // The picture with the transparent colour keyed out, remembered for the last picture
    // and colour (a picture painted on since gets a new cache key).
    const QImage& Keyed(const QImage& image, ColorRef transparent) const;
    // Dense variants of a loaded resource, densest last; empty for an attached picture.
    std::vector<QImage> m_dense;
    mutable QImage m_keyed;
    mutable qint64 m_keyedSource = 0;
    mutable ColorRef m_keyedColor = 0;
};

} // namespace clipwerk
