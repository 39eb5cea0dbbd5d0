// SPDX-License-Identifier: BSD-3-Clause
#include "TiffLoader.h"

#include "LdrYxyConversion.h"
#include "LoaderBands.h"
#include "RgbYxyConversion.h"

#include <PixelArray.h>

#include <half.h>

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include <tiffio.h>

namespace {

using GMLoaders::refuse;

// How the samples of a file become Yxy.
enum class Samples { Unsigned8, Unsigned16, Half, Float, Double, LogLuv, LogL, Rgba };

// The whole file as libtiff reads it: a mapping, through which libtiff also
// decodes in place instead of copying each strip's bytes first.
struct Source
{
    const uchar* data = nullptr;
    qint64 size = 0;
    qint64 pos = 0;
};

tmsize_t readSource(thandle_t handle, void* buffer, tmsize_t n)
{
    Source* s = static_cast<Source*>(handle);
    const qint64 available = qBound<qint64>(0, s->size - s->pos, qint64(n));
    if (available > 0)
        std::memcpy(buffer, s->data + s->pos, size_t(available));
    s->pos += available;
    return tmsize_t(available);
}

tmsize_t writeSource(thandle_t, void*, tmsize_t)
{
    return 0;
}

toff_t seekSource(thandle_t handle, toff_t offset, int whence)
{
    Source* s = static_cast<Source*>(handle);
    const qint64 base = whence == SEEK_CUR ? s->pos : whence == SEEK_END ? s->size : 0;
    // Offsets come from the file: one beyond what 64 bits hold fails.
    if (offset > toff_t(std::numeric_limits<qint64>::max() - base))
        return toff_t(-1);
    s->pos = base + qint64(offset);
    return toff_t(s->pos);
}

int closeSource(thandle_t)
{
    return 0;
}

toff_t sourceSize(thandle_t handle)
{
    return toff_t(static_cast<Source*>(handle)->size);
}

int mapSource(thandle_t handle, void** base, toff_t* size)
{
    const Source* s = static_cast<const Source*>(handle);
    if (!s->data)
        return 0;
    *base = const_cast<uchar*>(s->data);
    *size = toff_t(s->size);
    return 1;
}

void unmapSource(thandle_t, void*, toff_t)
{
}

// What libtiff says about one handle: its first error, which names the
// cause (later ones tend to be consequences). Warnings are dropped.
struct Messages
{
    QByteArray name; // as given to libtiff, which uses it as the module of some messages
    QString first;
};

int keepError(TIFF*, void* user, const char* module, const char* format, va_list args)
{
    Messages* messages = static_cast<Messages*>(user);
    if (messages->first.isEmpty()) {
        char text[1024];
        std::vsnprintf(text, sizeof text, format, args);
        const bool named = module && *module && messages->name != module;
        messages->first =
            (named ? QString::fromLocal8Bit(module) + QStringLiteral(": ") : QString()) + QString::fromLocal8Bit(text);
    }
    return 1;
}

int dropWarning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

// A strip or tile bigger than this may stand for a small image only when
// the image itself is about as big: a damaged tile size must not cost
// gigabytes.
const qint64 smallBlockBytes = qint64(1) << 24;
// libtiff's own allocations for one image (its strip buffers for the RGBA
// reader, tag arrays): at most this.
const tmsize_t libraryAllocationLimit = tmsize_t(1) << 30;

QString photometricName(int photometric)
{
    switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
        return QObject::tr("white-is-zero grey");
    case PHOTOMETRIC_MINISBLACK:
        return QObject::tr("grey");
    case PHOTOMETRIC_RGB:
        return QObject::tr("RGB");
    case PHOTOMETRIC_PALETTE:
        return QObject::tr("palette");
    case PHOTOMETRIC_SEPARATED:
        return QObject::tr("separated (CMYK)");
    case PHOTOMETRIC_YCBCR:
        return QObject::tr("YCbCr");
    case PHOTOMETRIC_CIELAB:
        return QObject::tr("CIE L*a*b*");
    default:
        return QObject::tr("photometric interpretation %1").arg(photometric);
    }
}

bool finite(const float* values, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(values[i]))
            return false;
    return true;
}

// Bands of at least this many pixels are decoded on a thread of their own.
const qint64 minimumBandPixels = qint64(1) << 18;

// A handle on source, whose errors go to messages.
TIFF* openHandle(Source* source, Messages* messages)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, keepError, messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options, dropWarning, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, libraryAllocationLimit);
    TIFF* tif = TIFFClientOpenExt(messages->name.constData(), "r", source, readSource, writeSource, seekSource,
                                  closeSource, sourceSize, mapSource, unmapSource, options);
    TIFFOpenOptionsFree(options);
    return tif;
}

} // namespace

struct TiffLoader::Open
{
    QFile file;
    Source source;
    Messages messages;
    TIFF* tif = nullptr;

    Samples samples = Samples::Rgba;
    int colours = 3; // colour samples read from each pixel
    int samplesPerPixel = 1;
    bool separate = false; // one plane a sample
    bool tiled = false;
    bool compressed = false;
    quint32 width = 0; // as stored
    quint32 height = 0;
    quint32 blockWidth = 0; // of a tile, or the width for strips
    quint32 blockHeight = 0; // of a tile, or the rows of a strip
    int orientation = ORIENTATION_TOPLEFT;
    Imath::M44f M; // RGB to XYZ for scene-linear samples

    ~Open()
    {
        if (tif)
            TIFFClose(tif);
    }

    bool turned() const { return orientation >= ORIENTATION_LEFTTOP && orientation <= ORIENTATION_LEFTBOT; }
    QSize size() const { return turned() ? QSize(int(height), int(width)) : QSize(int(width), int(height)); }
    QString error(const QString& otherwise) const { return messages.first.isEmpty() ? otherwise : messages.first; }

    QString inspect();
    QString inspectSamples(int photometric, int bits, int format, int compression);
    QString inspectBlocks();
    bool readBlocks(Color* data);
    bool readBand(TIFF* t, quint32 first, quint32 last, Color* data) const;
    bool readRgba(Color* data);
    void convertRow(const uchar* const planes[3], size_t stride, size_t n, float* scratch, Color* dst) const;
};

namespace {

// n samples of type T, stride samples apart from src on, as floats: an
// unsigned value over its maximum, a float as it is.
template <typename T>
void unpack(const uchar* src, size_t stride, size_t n, float* out)
{
    const T* s = reinterpret_cast<const T*>(src);
    for (size_t j = 0; j < n; ++j, s += stride) {
        if constexpr (std::is_same_v<T, quint8>)
            out[j] = float(*s) / 255.0f;
        else if constexpr (std::is_same_v<T, quint16>)
            out[j] = float(*s) / 65535.0f;
        else if constexpr (std::is_same_v<T, half>)
            out[j] = float(*s);
        else
            out[j] = float(*s);
    }
}

template <typename T>
void unpackPlanes(const uchar* const planes[3], int colours, size_t stride, size_t n, float* scratch, float* rgb[3])
{
    for (int c = 0; c < colours; ++c) {
        rgb[c] = scratch + c * n;
        unpack<T>(planes[c], stride, n, rgb[c]);
    }
    for (int c = colours; c < 3; ++c)
        rgb[c] = rgb[0];
}

} // namespace

// One row of n pixels: colour sample c of pixel j at planes[c] + j * stride
// samples. scratch holds 3 n floats.
void TiffLoader::Open::convertRow(const uchar* const planes[3], size_t stride, size_t n, float* scratch,
                                  Color* dst) const
{
    float* rgb[3];
    switch (samples) {
    case Samples::Unsigned8:
        unpackPlanes<quint8>(planes, colours, stride, n, scratch, rgb);
        GMLoaders::ldrPlanesToYxy(rgb[0], rgb[1], rgb[2], dst, n);
        return;
    case Samples::Unsigned16:
        unpackPlanes<quint16>(planes, colours, stride, n, scratch, rgb);
        GMLoaders::ldrPlanesToYxy(rgb[0], rgb[1], rgb[2], dst, n);
        return;
    case Samples::Half:
        unpackPlanes<half>(planes, colours, stride, n, scratch, rgb);
        break;
    case Samples::Float:
    case Samples::LogL:
        unpackPlanes<float>(planes, colours, stride, n, scratch, rgb);
        break;
    case Samples::Double:
        unpackPlanes<double>(planes, colours, stride, n, scratch, rgb);
        break;
    case Samples::LogLuv: {
        const float* xyz = reinterpret_cast<const float*>(planes[0]);
        for (size_t j = 0; j < n; ++j, xyz += stride)
            GMLoaders::storeYxy(dst[j], xyz[0], xyz[1], xyz[2]);
        return;
    }
    case Samples::Rgba:
        return;
    }
    GMLoaders::rgbPlanesToYxy(rgb[0], rgb[1], rgb[2], dst, n, M);
}

QString TiffLoader::Open::inspect()
{
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height))
        return error(QObject::tr("%1 does not give the image's size").arg(file.fileName()));
    if (width == 0 || height == 0)
        return QObject::tr("%1 × %2 holds no pixels").arg(width).arg(height);
    const QString beyond = GMLoaders::sizeRefusal(width, height);
    if (!beyond.isEmpty())
        return beyond;

    quint16 spp = 1, bits = 1, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE,
            photometric = 0, orient = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orient);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
        return QObject::tr("%1 does not say how its samples are to be read (no PhotometricInterpretation)")
            .arg(file.fileName());
    if (!TIFFIsCODECConfigured(compression))
        return QObject::tr("its compression (%1) is not one that libtiff decodes here").arg(compression);
    samplesPerPixel = spp;
    separate = planar == PLANARCONFIG_SEPARATE;
    tiled = TIFFIsTiled(tif);
    compressed = compression != COMPRESSION_NONE;
    orientation = orient >= ORIENTATION_TOPLEFT && orient <= ORIENTATION_LEFTBOT ? orient : ORIENTATION_TOPLEFT;

    const QString why = inspectSamples(photometric, bits, format, compression);
    return why.isEmpty() ? inspectBlocks() : why;
}

QString TiffLoader::Open::inspectSamples(int photometric, int bits, int format, int compression)
{
    if (photometric == PHOTOMETRIC_LOGLUV || photometric == PHOTOMETRIC_LOGL) {
        if (compression != COMPRESSION_SGILOG && compression != COMPRESSION_SGILOG24)
            return QObject::tr("LogLuv samples need SGILOG or SGILOG24 compression, not %1").arg(compression);
        // The codec then delivers float XYZ (or Y) and says so in the tags.
        if (!TIFFSetField(tif, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT))
            return error(QObject::tr("libtiff cannot decode these LogLuv samples to float"));
        quint16 decodedBits = 0;
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &decodedBits);
        samples = photometric == PHOTOMETRIC_LOGL ? Samples::LogL : Samples::LogLuv;
        colours = samples == Samples::LogL ? 1 : 3;
        M = GMLoaders::rgbToXyz(GMLoaders::bt709Chromaticities());
        if (decodedBits != 32 || samplesPerPixel < colours || separate)
            return QObject::tr("LogLuv samples of %1 a pixel%2 are not read")
                .arg(samplesPerPixel)
                .arg(separate ? QObject::tr(" in separate planes") : QString());
        return QString();
    }

    const bool grey = photometric == PHOTOMETRIC_MINISBLACK;
    const bool rgb = photometric == PHOTOMETRIC_RGB;
    if (format == SAMPLEFORMAT_IEEEFP) {
        if (bits == 16)
            samples = Samples::Half;
        else if (bits == 32)
            samples = Samples::Float;
        else if (bits == 64)
            samples = Samples::Double;
        else
            return QObject::tr("%1-bit float samples are not read").arg(bits);
        if (!grey && !rgb)
            return QObject::tr("float samples of %1 are not read").arg(photometricName(photometric));
    } else if (format == SAMPLEFORMAT_UINT || format == SAMPLEFORMAT_VOID) {
        if ((bits != 8 && bits != 16) || (!grey && !rgb)) {
            char message[1024] = "";
            samples = Samples::Rgba;
            if (!TIFFRGBAImageOK(tif, message))
                return QObject::tr("%1-bit samples of %2 are not read: %3")
                    .arg(bits)
                    .arg(photometricName(photometric), QString::fromLocal8Bit(message));
            return QString();
        }
        samples = bits == 8 ? Samples::Unsigned8 : Samples::Unsigned16;
    } else {
        return QObject::tr("%1 samples are not read")
            .arg(format == SAMPLEFORMAT_INT ? QObject::tr("signed integer") : QObject::tr("complex"));
    }
    colours = grey ? 1 : 3;
    if (samplesPerPixel < colours)
        return QObject::tr("%1 samples a pixel are too few for RGB").arg(samplesPerPixel);

    Imf::Chromaticities chromaticities = GMLoaders::bt709Chromaticities();
    float* primaries = nullptr;
    if (TIFFGetField(tif, TIFFTAG_PRIMARYCHROMATICITIES, &primaries) && primaries && finite(primaries, 6)) {
        chromaticities.red = Imath::V2f(primaries[0], primaries[1]);
        chromaticities.green = Imath::V2f(primaries[2], primaries[3]);
        chromaticities.blue = Imath::V2f(primaries[4], primaries[5]);
    }
    float* white = nullptr;
    if (TIFFGetField(tif, TIFFTAG_WHITEPOINT, &white) && white && finite(white, 2))
        chromaticities.white = Imath::V2f(white[0], white[1]);
    if (!GMLoaders::convertible(chromaticities))
        return QObject::tr("%1 declares primaries or a white point that give no colour conversion")
            .arg(file.fileName());
    M = GMLoaders::rgbToXyz(chromaticities);
    return QString();
}

// The strips or tiles must be those the geometry asks for, each inside the
// file and, uncompressed, as long as its rows: a file that claims more than
// it holds is refused before the image is allocated.
QString TiffLoader::Open::inspectBlocks()
{
    quint64 blocks = 0;
    qint64 fullBytes = 0, lastBytes = 0;
    if (tiled) {
        if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &blockWidth) || !TIFFGetField(tif, TIFFTAG_TILELENGTH, &blockHeight)
            || blockWidth == 0 || blockHeight == 0)
            return error(QObject::tr("%1 does not give its tiles' size").arg(file.fileName()));
        blocks = quint64((width + quint64(blockWidth) - 1) / blockWidth)
            * quint64((height + quint64(blockHeight) - 1) / blockHeight);
        fullBytes = lastBytes = qint64(TIFFTileSize64(tif));
    } else {
        quint32 rows = height;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
        blockWidth = width;
        blockHeight = qBound<quint32>(1, rows, height);
        blocks = (height + quint64(blockHeight) - 1) / blockHeight;
        fullBytes = qint64(TIFFVStripSize64(tif, blockHeight));
        lastBytes = qint64(TIFFVStripSize64(tif, height - quint32(blocks - 1) * blockHeight));
    }
    const QString unit = tiled ? QObject::tr("tile") : QObject::tr("strip");
    if (fullBytes <= 0)
        return error(QObject::tr("the size of a %1 cannot be told").arg(unit));
    if (tiled && fullBytes > smallBlockBytes && qint64(blockWidth) * blockHeight > 4 * qint64(width) * height)
        return QObject::tr("its tiles of %1 × %2 take %3 bytes each, far more than the image needs")
            .arg(blockWidth)
            .arg(blockHeight)
            .arg(fullBytes);
    if (separate)
        blocks *= quint64(samplesPerPixel);
    const quint64 stored = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    if (stored != blocks)
        return QObject::tr("it has %1 %2s where its size needs %3").arg(stored).arg(unit).arg(blocks);

    const quint64 fileBytes = quint64(source.size);
    const quint64 perPlane = separate ? blocks / quint64(samplesPerPixel) : blocks;
    for (quint32 k = 0; k < quint32(blocks); ++k) {
        int failed = 0;
        const quint64 offset = TIFFGetStrileOffsetWithErr(tif, k, &failed);
        const quint64 bytes = failed ? 0 : TIFFGetStrileByteCountWithErr(tif, k, &failed);
        if (failed)
            return error(QObject::tr("the place of %1 %2 cannot be read").arg(unit).arg(k));
        if (bytes == 0)
            return QObject::tr("%1 %2 of %3 has no data").arg(unit).arg(k).arg(blocks);
        if (offset > fileBytes || bytes > fileBytes - offset)
            return QObject::tr("%1 %2 claims %3 bytes at %4, beyond the end of the file (%5 bytes)")
                .arg(unit)
                .arg(k)
                .arg(bytes)
                .arg(offset)
                .arg(fileBytes);
        const qint64 needs = !tiled && (k % perPlane) == perPlane - 1 ? lastBytes : fullBytes;
        if (!compressed && bytes < quint64(needs))
            return QObject::tr("%1 %2 holds %3 bytes, but its pixels need %4").arg(unit).arg(k).arg(bytes).arg(needs);
    }
    return QString();
}

// Block rows [first, last) (of strips, or of tiles) through tif: each strip
// or tile is decoded into one reused buffer (one a colour plane) and
// converted row by row while it is in cache.
bool TiffLoader::Open::readBand(TIFF* t, quint32 first, quint32 last, Color* data) const
{
    const tmsize_t blockBytes = tiled ? TIFFTileSize(t) : TIFFStripSize(t);
    const tmsize_t rowBytes = tiled ? TIFFTileRowSize(t) : TIFFScanlineSize(t);
    quint16 bits = 8;
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    const size_t sampleBytes = bits / 8;
    if (blockBytes <= 0 || rowBytes <= 0 || sampleBytes == 0)
        return false;
    const int planes = separate ? colours : 1;
    std::vector<std::unique_ptr<uchar[]>> buffers;
    for (int p = 0; p < planes; ++p)
        buffers.emplace_back(new uchar[size_t(blockBytes)]);
    const std::unique_ptr<float[]> scratch(new float[3 * size_t(blockWidth)]);
    const size_t stride = separate ? 1 : size_t(samplesPerPixel);

    for (quint32 band = first; band < last; ++band) {
        const quint32 y0 = band * blockHeight;
        const quint32 rows = qMin(blockHeight, height - y0);
        for (quint32 x0 = 0; x0 < width; x0 += blockWidth) {
            const quint32 columns = qMin(blockWidth, width - x0);
            for (int p = 0; p < planes; ++p) {
                const tmsize_t got = tiled
                    ? TIFFReadEncodedTile(t, TIFFComputeTile(t, x0, y0, 0, tsample_t(p)), buffers[p].get(), blockBytes)
                    : TIFFReadEncodedStrip(t, TIFFComputeStrip(t, y0, tsample_t(p)), buffers[p].get(), blockBytes);
                if (got < (tiled ? blockBytes : rowBytes * tmsize_t(rows)))
                    return false;
            }
            for (quint32 i = 0; i < rows; ++i) {
                const uchar* row[3];
                for (int c = 0; c < colours; ++c)
                    row[c] = buffers[separate ? c : 0].get() + size_t(i) * size_t(rowBytes)
                        + (separate ? 0 : size_t(c) * sampleBytes);
                convertRow(row, stride, columns, scratch.get(), data + (size_t(y0) + i) * width + x0);
            }
        }
    }
    return true;
}

// The block rows are shared out in bands, each decoded on a thread of its
// own through a handle of its own on the same mapping (libtiff's handles
// decode one strip at a time): an uncompressed 24-megapixel float file
// loads in 19 ms on 15 threads instead of 320 ms on one (libtiff alone takes
// 21 to 33 ms to copy its strips), a deflated one in 100 ms instead of 980.
// The first band in order that fails gives the error.
bool TiffLoader::Open::readBlocks(Color* data)
{
    const quint32 blockRows = (height + blockHeight - 1) / blockHeight;
    const qint64 pixels = qint64(width) * height;
    const int threads =
        int(qBound<qint64>(1, qMin<qint64>(GMLoaders::bandThreads(), pixels / minimumBandPixels), blockRows));
    struct Band
    {
        Source source;
        Messages messages;
        TIFF* tif = nullptr;
        bool read = false;
        Band() = default;
        Band(const Band&) = delete;
        Band& operator=(const Band&) = delete;
        ~Band()
        {
            if (tif)
                TIFFClose(tif);
        }
    };
    std::vector<Band> bands(static_cast<size_t>(threads));
    GMLoaders::runBands(threads, threads, [&](int k) {
        Band& b = bands[size_t(k)];
        TIFF* t = tif;
        if (k > 0) {
            b.source = Source{ source.data, source.size, 0 };
            b.messages.name = messages.name;
            t = b.tif = openHandle(&b.source, &b.messages);
            if (t && (samples == Samples::LogLuv || samples == Samples::LogL))
                TIFFSetField(t, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT);
        }
        const quint32 first = quint32(qint64(blockRows) * k / threads);
        const quint32 last = quint32(qint64(blockRows) * (k + 1) / threads);
        b.read = t && readBand(t, first, last, data);
    });
    // Band 0 reads through the handle whose messages are kept.
    for (const Band& b : bands) {
        if (!b.read) {
            if (&b != &bands[0])
                messages.first = b.messages.first;
            return false;
        }
    }
    return true;
}

// Through libtiff's RGBA reader, in the order the rows are stored: the
// orientation is applied afterwards, as for every other file.
bool TiffLoader::Open::readRgba(Color* data)
{
    char message[1024] = "";
    TIFFRGBAImage image;
    if (!TIFFRGBAImageBegin(&image, tif, 1, message)) {
        if (messages.first.isEmpty())
            messages.first = QString::fromLocal8Bit(message);
        return false;
    }
    // Asking for the file's own orientation leaves the rows as stored.
    image.req_orientation = quint16(orientation);
    const size_t n = size_t(width) * height;
    const std::unique_ptr<quint32[]> raster(PixelArray::allocate<quint32>(n));
    const bool read = TIFFRGBAImageGet(&image, raster.get(), width, height);
    TIFFRGBAImageEnd(&image);
    if (!read)
        return false;
    for (size_t y = 0; y < height; ++y) {
        quint32* row = raster.get() + y * width;
        for (size_t x = 0; x < width; ++x)
            row[x] = qRgb(int(TIFFGetR(row[x])), int(TIFFGetG(row[x])), int(TIFFGetB(row[x])));
        GMLoaders::argbPixelsToYxy(row, data + y * width, width);
    }
    return true;
}

namespace {

// The image upright: stored row sy, column sx of a sw × sh image goes to
// where the Orientation tag puts it. Flips are made in place; turns need a
// second array, which is returned in place of the first.
Color* orient(Color* stored, quint32 sw, quint32 sh, int orientation)
{
    const size_t w = sw, h = sh;
    switch (orientation) {
    case ORIENTATION_TOPRIGHT:
        for (size_t y = 0; y < h; ++y)
            std::reverse(stored + y * w, stored + (y + 1) * w);
        return stored;
    case ORIENTATION_BOTRIGHT:
        std::reverse(stored, stored + w * h);
        return stored;
    case ORIENTATION_BOTLEFT:
        for (size_t y = 0; y < h / 2; ++y)
            std::swap_ranges(stored + y * w, stored + (y + 1) * w, stored + (h - 1 - y) * w);
        return stored;
    case ORIENTATION_LEFTTOP:
    case ORIENTATION_RIGHTTOP:
    case ORIENTATION_RIGHTBOT:
    case ORIENTATION_LEFTBOT:
        break;
    default:
        return stored;
    }
    std::unique_ptr<Color[]> source(stored);
    Color* upright = PixelArray::allocate<Color>(w * h);
    // The upright image is h wide: stored row sy becomes column dx, stored
    // column sx row dy.
    const bool mirrorColumns = orientation == ORIENTATION_RIGHTTOP || orientation == ORIENTATION_RIGHTBOT;
    const bool mirrorRows = orientation == ORIENTATION_RIGHTBOT || orientation == ORIENTATION_LEFTBOT;
    for (size_t sy = 0; sy < h; ++sy) {
        const size_t dx = mirrorColumns ? h - 1 - sy : sy;
        const Color* row = source.get() + sy * w;
        for (size_t sx = 0; sx < w; ++sx) {
            const size_t dy = mirrorRows ? w - 1 - sx : sx;
            upright[dy * h + dx] = row[sx];
        }
    }
    return upright;
}

} // namespace

TiffLoader::TiffLoader() = default;

TiffLoader::~TiffLoader() = default;

void TiffLoader::close()
{
    open.reset();
}

void TiffLoader::setFileName(const QString& f)
{
    fileName = f;
}

bool TiffLoader::openFile()
{
    close();
    std::unique_ptr<Open> o(new Open);
    o->file.setFileName(fileName);
    if (!o->file.open(QIODevice::ReadOnly)) {
        refuse(QObject::tr("Cannot open %1: %2").arg(fileName, o->file.errorString()));
        return false;
    }
    const qint64 size = o->file.size();
    if (size > 0) {
        o->source.data = o->file.map(0, size);
        if (!o->source.data) {
            refuse(QObject::tr("Cannot read %1: %2").arg(fileName, o->file.errorString()));
            return false;
        }
    }
    o->source.size = size;
    o->messages.name = fileName.toLocal8Bit();

    o->tif = openHandle(&o->source, &o->messages);
    if (!o->tif) {
        refuse(o->error(QObject::tr("%1 is no TIFF file").arg(fileName)));
        return false;
    }
    const QString why = o->inspect();
    if (!why.isEmpty()) {
        refuse(why);
        return false;
    }
    open = std::move(o);
    return true;
}

QSize TiffLoader::getSize()
{
    return open ? open->size() : QSize(0, 0);
}

Color* TiffLoader::getData()
{
    if (!open)
        return nullptr;
    Open& o = *open;
    o.messages.first.clear();
    // An allocation failure passes to the caller as std::bad_alloc.
    std::unique_ptr<Color[]> data(PixelArray::allocate<Color>(size_t(o.width) * o.height));
    const bool read = o.samples == Samples::Rgba ? o.readRgba(data.get()) : o.readBlocks(data.get());
    if (!read) {
        refuse(o.error(QObject::tr("The pixels of %1 cannot be decoded").arg(fileName)));
        return nullptr;
    }
    return orient(data.release(), o.width, o.height, o.orientation);
}

HdrImage::ColorSpace TiffLoader::getColorSpace()
{
    return HdrImage::Yxy;
}

QString TiffLoader::name() const
{
    return QObject::tr("TIFF Loader");
}

QStringList TiffLoaderFactory::extensions() const
{
    return { QStringLiteral("tif"), QStringLiteral("tiff") };
}

ImageLoaderPtr TiffLoaderFactory::createLoader(const QString& fileName) const
{
    ImageLoaderPtr loader(new TiffLoader);
    loader->setFileName(fileName);
    return loader;
}
