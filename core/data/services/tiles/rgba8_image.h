#pragma once

#include <QByteArray>
#include <QtGlobal>

// A decoded tile as 8-bit red, green, blue and alpha per pixel, rows top to bottom.
// An image without alpha is stored with alpha 255 (opaque).
struct Rgba8Image {
    int width = 0;
    int height = 0;
    QByteArray pixels; // width × height × 4 bytes

    bool isValid() const
    {
        return width > 0 && height > 0 && pixels.size() == qsizetype(width) * height * 4;
    }
    // The pixel's four bytes; (x, y) must lie inside the image.
    const uchar* at(int x, int y) const
    {
        return reinterpret_cast<const uchar*>(pixels.constData()) + (qsizetype(y) * width + x) * 4;
    }
};
