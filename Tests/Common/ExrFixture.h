// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_TEST_EXRFIXTURE_H
#define GM_TEST_EXRFIXTURE_H

// Small OpenEXR files written for the tests: any data and display window,
// chromaticities, line order, compression, scan lines or tiles, half RGBA
// pixels or named channels of any pixel type.

#include <ImathBox.h>
#include <ImfHeader.h>
#include <ImfPixelType.h>
#include <ImfRgba.h>

#include <QSize>
#include <QString>

#include <map>
#include <string>
#include <vector>

namespace GMTest {

/// What a fixture file's header says about its pixels' arrangement.
struct ExrLayout
{
    Imath::Box2i dataWindow = Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(0, 0));
    Imath::Box2i displayWindow; // the data window when empty
    const Imf::Chromaticities* chromaticities = nullptr; // no attribute when null
    Imf::LineOrder lineOrder = Imf::INCREASING_Y;
    Imf::Compression compression = Imf::ZIP_COMPRESSION;
    bool tiled = false;
    int tileWidth = 16;
    int tileHeight = 8;

    /// A data window of width x height at the origin.
    void setSize(int width, int height);
    int width() const { return dataWindow.max.x - dataWindow.min.x + 1; }
    int height() const { return dataWindow.max.y - dataWindow.min.y + 1; }

    /// The header of this layout, without channels or tiles. Lifts the
    /// library's limits on image and tile size for the whole process: the
    /// EXR loader sets its own before each file it opens, and fixtures beyond
    /// those limits must still be writable.
    Imf::Header header() const;
};

/// Half-float RGBA pixels (the channels written chosen by rgbaChannels).
struct ExrFile : ExrLayout
{
    Imf::RgbaChannels rgbaChannels = Imf::WRITE_RGBA;
    bool pixelsWritten = true; // false: the header only, every line missing
    std::vector<Imf::Rgba> pixels; // row-major over the data window

    ExrFile() = default;
    /// width x height at the origin, every pixel zero.
    ExrFile(int width, int height);

    /// Writes the file; the library's exceptions pass through.
    void write(const QString& fileName) const { write(fileName, header()); }
    /// The same with a header made by header() and given more attributes.
    void write(const QString& fileName, const Imf::Header& header) const;
};

/// The R, G and B channels of an EXR file read as float, row-major triples
/// over its data window, whose size goes to *size; the library's exceptions
/// pass through.
std::vector<float> readFloatRgb(const QString& fileName, QSize* size);

/// Named channels of any pixel type, scan lines or tiles.
struct ChannelFile : ExrLayout
{
    struct Values
    {
        Imf::PixelType type;
        std::vector<double> values; // over the data window, row-major
    };

    std::map<std::string, Values> channels;

    /// What the library reads back into a float slice: the value as the
    /// channel's type holds it; 0 for a channel the file lacks.
    float stored(const std::string& name, size_t i) const;

    /// Writes the file, each value stored in its channel's type; the
    /// library's exceptions pass through.
    void write(const QString& fileName) const;
};

}

#endif
