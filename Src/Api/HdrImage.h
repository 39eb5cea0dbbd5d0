// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_HDRIMAGE_H
#define GM_HDRIMAGE_H

#include "Color.h"
#include "GM_Global.h"

#include <QSize>
#include <QString>

/// A rectangle of Color pixels in single-precision floating point, tagged
/// with the colour space its pixels are expressed in.
///
/// The pixels are one row-major array without gaps: row r, column c is
/// element r * width + c. The element count and the index are formed in 64
/// bits, so images of more than 2^31 pixels are addressed correctly.
///
/// The empty state is width 0, height 0, no array, isNull() true and
/// colorSpace() NONE. Copies are deep; there is no assignment.
class GM_API HdrImage
{
public:
    /// Based on int, so that any value a loader reports is one that load()
    /// can test and refuse.
    enum ColorSpace : int { NONE = 0, RGB = 1, Yxy = 2 };

    HdrImage();
    /// A deep copy. Allocation failure throws std::bad_alloc; im is unchanged.
    HdrImage(const HdrImage& im);
    /// An image of the given size and colour space whose pixels are left
    /// unfilled, for a caller that writes every one of them itself (in
    /// parallel, say, where the copy constructor fills them on one thread).
    /// A negative side counts as 0. Allocation failure throws std::bad_alloc.
    HdrImage(QSize size, ColorSpace colorSpace);
    /// Loads the file (see load()); an exception leaves no image behind.
    explicit HdrImage(const QString& fileName);
    ~HdrImage();

    HdrImage& operator=(const HdrImage&) = delete;

    QSize size() const { return QSize(width, height); }
    ColorSpace colorSpace() const { return space; }
    bool isNull() const { return null; }

    /// The first pixel of row i, to be indexed with the column. No range
    /// test: i must lie in 0 to height - 1.
    Color* operator[](int i) { return data + qint64(i) * width; }
    const Color* operator[](int i) const { return data + qint64(i) * width; }

    /// True when a component holds the luminance, which is so for Yxy only.
    bool hasY() const { return YIndices[space] >= 0; }
    /// The component holding the luminance: 0 for Yxy, -1 otherwise.
    int YIndex() const { return YIndices[space]; }

    /// A new RGB image for the caller to delete. toRgbMatrix maps CIE XYZ to
    /// the wanted RGB space, row-major: output component r is row r times
    /// (X, Y, Z). An RGB image is copied as it is. Throws Exception for an
    /// image in no colour space, std::bad_alloc when memory runs out.
    HdrImage* toRgb(const float (*toRgbMatrix)[3]) const;

    /// Replaces size, colour space and pixels by those of the file, through
    /// the loader registered for its extension.
    ///
    /// Throws the registry's Exception when no loader fits, and the load
    /// error "Error while loading <name>: <loader> was unable to load the
    /// file." when the loader cannot open the file (the image is then
    /// untouched) or delivers no size, no pixels or a colour space other
    /// than NONE, RGB and Yxy (the image is then empty and the delivered
    /// pixels are freed). An exception raised by the loader while it reports the size
    /// or colour space or delivers the pixels passes through unchanged and
    /// leaves the image untouched: its previous pixels are still valid.
    void load(const QString& fileName);

private:
    void resize(int w, int h);
    HdrImage* fromYxyToRgb(const float (*matrix)[3]) const;
    qint64 pixelCount() const { return qint64(width) * height; }

    int width;
    int height;
    Color* data;
    bool null;
    ColorSpace space;

    static const int YIndices[3];
};

#endif
