// SPDX-License-Identifier: BSD-3-Clause
#include "ExrFixture.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <ImfRgbaFile.h>
#include <ImfStandardAttributes.h>
#include <ImfTiledOutputFile.h>
#include <ImfTiledRgbaFile.h>

#include <QFile>

#include <cstring>

namespace {

// The address whose element (x, y) of a frame buffer over the data window,
// size bytes an element, is that of element (x - x0) + (y - y0) * width of
// data. Formed as an integer: it lies outside the buffer.
template <class T>
T* shiftedBase(T* data, const Imath::Box2i& window, int width, size_t size = sizeof(T))
{
    // For a window starting at (2, 3) and a width of 10 this is 2 + 3 * 10 = 32, so the base lies
    // 32 elements before data and element (2, 3) falls on data itself. The 64-bit product keeps
    // large windows from overflowing an int.
    const qint64 origin = window.min.x + qint64(window.min.y) * width;
    // A window starting below zero gives a negative origin. Unsigned arithmetic wraps, so the
    // subtraction then moves the base forward as it should.
    return reinterpret_cast<T*>(reinterpret_cast<quintptr>(data) - quintptr(origin) * size);
}

}

namespace GMTest {

void ExrLayout::setSize(int width, int height)
{
    // Box corners are inclusive, hence the -1: a size of 4 by 3 becomes (0, 0) to (3, 2). The
    // display window is left as it is.
    dataWindow = Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(width - 1, height - 1));
}

Imf::Header ExrLayout::header() const
{
    // Zero lifts OpenEXR's size limits. They are static, so this holds for the whole process and
    // not just for this header.
    Imf::Header::setMaxImageSize(0, 0);
    Imf::Header::setMaxTileSize(0, 0);
    // An empty display window means that it equals the data window.
    Imf::Header h(displayWindow.isEmpty() ? dataWindow : displayWindow, dataWindow, 1, Imath::V2f(0, 0), 1, lineOrder,
                  compression);
    if (chromaticities)
        Imf::addChromaticities(h, *chromaticities);
    return h;
}

ExrFile::ExrFile(int width, int height)
{
    setSize(width, height);
    // Every pixel starts as zero, alpha included. The factors are widened first so that the
    // product is not formed in int.
    pixels.assign(size_t(width) * size_t(height), Imf::Rgba(0.0f, 0.0f, 0.0f, 0.0f));
}

std::vector<float> readFloatRgb(const QString& fileName, QSize* size)
{
    Imf::InputFile file(QFile::encodeName(fileName).constData());
    const Imath::Box2i dw = file.header().dataWindow();
    const int w = dw.max.x - dw.min.x + 1, h = dw.max.y - dw.min.y + 1;
    *size = QSize(w, h);
    std::vector<float> px(std::size_t(3) * std::size_t(w) * std::size_t(h));
    Imf::FrameBuffer fb;
    const char* names[] = { "R", "G", "B" };
    // Each channel starts one float after the previous one and steps 12 bytes, three floats, so
    // the result is interleaved RGB. The library converts other stored types to float and fills a
    // channel the file lacks with 0.
    for (int c = 0; c < 3; ++c)
        fb.insert(names[c], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(px.data() + c), 12, 12 * size_t(w)));
    file.setFrameBuffer(fb);
    file.readPixels(dw.min.y, dw.max.y);
    return px;
}

void ExrFile::write(const QString& fileName, const Imf::Header& header) const
{
    const QByteArray path = QFile::encodeName(fileName);
    if (!pixelsWritten) {
        // Opens and closes the file without handing over any pixels, which leaves one with a
        // header but no image data.
        Imf::RgbaOutputFile out(path.constData(), header, rgbaChannels);
        return;
    }
    const Imf::Rgba* base = shiftedBase(pixels.data(), dataWindow, width());
    if (tiled) {
        Imf::TiledRgbaOutputFile out(path.constData(), header, rgbaChannels, tileWidth, tileHeight, Imf::ONE_LEVEL);
        out.setFrameBuffer(base, 1, size_t(width()));
        // Tile ranges are inclusive, so the last index is the count less one.
        out.writeTiles(0, out.numXTiles() - 1, 0, out.numYTiles() - 1);
    } else {
        Imf::RgbaOutputFile out(path.constData(), header, rgbaChannels);
        // The strides of this interface count Rgba elements, not bytes.
        out.setFrameBuffer(base, 1, size_t(width()));
        out.writePixels(height());
    }
}

// Gives the value a reader should get back as float after write() has stored it in the channel's
// type. A channel that does not exist gives 0, as in readFloatRgb(). The index is not checked and
// must lie within the channel's values.
float ChannelFile::stored(const std::string& name, size_t i) const
{
    const auto c = channels.find(name);
    if (c == channels.end())
        return 0.0f;
    const double v = c->second.values[i];
    switch (c->second.type) {
    case Imf::HALF:
        // Goes through float and then half just as write() does, so both round alike: 0.1 becomes
        // 0.0999755859375.
        return float(half(float(v)));
    case Imf::UINT:
        // Cuts off the fraction, so 2.7 gives 2, and the float then rounds large integers:
        // 16777217 becomes 16777216. Values must fit the unsigned 32-bit range, since the
        // conversion is undefined outside it.
        return float(quint32(v));
    default:
        return float(v);
    }
}

void ChannelFile::write(const QString& fileName) const
{
    // A local copy that takes the tile description and the channels, so the object itself stays
    // unchanged.
    Imf::Header header = this->header();
    if (tiled)
        header.setTileDescription(Imf::TileDescription(tileWidth, tileHeight, Imf::ONE_LEVEL));
    const size_t n = size_t(width()) * size_t(height());
    // Four bytes a value whatever the type, at the type's own width.
    std::vector<std::vector<char>> buffers;
    Imf::FrameBuffer frameBuffer;
    for (const auto& [name, c] : channels) {
        header.channels().insert(name, Imf::Channel(c.type));
        // The frame buffer keeps plain pointers into these buffers, so they must live until the
        // pixels are written. When the outer vector grows it moves the inner ones, and their
        // memory stays where it is.
        buffers.emplace_back(4 * n);
        char* data = buffers.back().data();
        const size_t size = c.type == Imf::HALF ? 2 : 4;
        for (size_t i = 0; i < n; ++i) {
            if (c.type == Imf::HALF) {
                const half h(float(c.values[i]));
                std::memcpy(data + i * size, &h, size);
            } else if (c.type == Imf::UINT) {
                const quint32 u = quint32(c.values[i]);
                std::memcpy(data + i * size, &u, size);
            } else {
                const float f = float(c.values[i]);
                std::memcpy(data + i * size, &f, size);
            }
        }
        // These strides are in bytes: at a width of 10, a HALF channel steps 2 per pixel and 20
        // per row, the other types 4 and 40. The element size is passed on because data is a char
        // pointer, whose own size would be 1.
        frameBuffer.insert(
            name, Imf::Slice(c.type, shiftedBase(data, dataWindow, width(), size), size, size * size_t(width())));
    }
    const QByteArray path = QFile::encodeName(fileName);
    if (tiled) {
        Imf::TiledOutputFile out(path.constData(), header);
        out.setFrameBuffer(frameBuffer);
        out.writeTiles(0, out.numXTiles() - 1, 0, out.numYTiles() - 1);
    } else {
        Imf::OutputFile out(path.constData(), header);
        out.setFrameBuffer(frameBuffer);
        out.writePixels(height());
    }
}

}
