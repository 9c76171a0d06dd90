#pragma once

#include <QImage>
#include <QString>

namespace clipwerk {

// A bitmap of the program's resources. Bitmap n is the Qt resource ":/bitmaps/n.png" (or
// ".bmp"), so the buttons name their pictures by number as the main window does.
class CDib {
public:
    CDib() = default;
    virtual ~CDib() = default;

    // Loads bitmap resourceId; true when a picture was obtained. On failure the old one is gone.
    bool LoadBitmap(int resourceId);
    static QString ResourcePath(int resourceId, const char* suffix);

    void SetImage(const QImage& image) { m_image = image; }
    const QImage& Image() const { return m_image; }
    QImage& Image() { return m_image; }
    bool IsNull() const { return m_image.isNull(); }
    void Delete() { m_image = QImage(); }

private:
    QImage m_image;
};

} // namespace clipwerk
