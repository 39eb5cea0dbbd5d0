// SPDX-License-Identifier: BSD-3-Clause
#include "OpenExrLoader.h"

#include "ExrHeaderScan.h"
#include "RgbYxyConversion.h"

#include <PixelArray.h>

#include <IlmThreadPool.h>
#include <ImathMatrix.h>
#include <ImfChannelList.h>
#include <ImfChromaticities.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfStandardAttributes.h>
#include <ImfThreading.h>

#include <QFile>
#include <QStringList>

#include <exception>
#include <memory>
#include <set>

namespace {

// Why a data window is beyond the limits, or an empty string when it is not.
// Formed in 64 bits: max - min + 1 overflows int for windows the library lets through.
QString windowRefusal(const Imath::Box2i& window)
{
    const qint64 w = qint64(window.max.x) - window.min.x + 1;
    const qint64 h = qint64(window.max.y) - window.min.y + 1;
    if (w <= 0 || h <= 0)
        return QObject::tr("The data window (%1, %2) to (%3, %4) is empty")
            .arg(window.min.x)
            .arg(window.min.y)
            .arg(window.max.x)
            .arg(window.max.y);
    return GMLoaders::sizeRefusal(w, h);
}

// The size of a data window, or (0, 0) when it is empty or beyond the limits.
QSize windowSize(const Imath::Box2i& window)
{
    if (!windowRefusal(window).isEmpty())
        return QSize(0, 0);
    return QSize(window.max.x - window.min.x + 1, window.max.y - window.min.y + 1);
}

using GMLoaders::refuse;

// Where a file's colours lie and how they are read.
struct ColourChannels
{
    bool found = false;
    std::string layer; // empty for the top level
    // Through the RGBA interface: luminance/chroma, or half precision only
    // at the top level. Otherwise as float from the planes' channels.
    bool rgba = false;
    std::string planes[3];
};

bool has(const Imf::ChannelList& channels, const std::string& name)
{
    return channels.findChannel(name) != nullptr;
}

bool anyColour(const Imf::ChannelList& channels, const std::string& prefix)
{
    for (const char* c : { "R", "G", "B", "Y", "RY", "BY" })
        if (has(channels, prefix + c))
            return true;
    return false;
}

bool allColours(const Imf::ChannelList& channels, const std::string& prefix)
{
    return has(channels, prefix + "Y")
        || (has(channels, prefix + "R") && has(channels, prefix + "G") && has(channels, prefix + "B"));
}

// The first layer, in the library's order of names, whose channels pass
// test; empty when none does.
std::string firstLayer(const Imf::ChannelList& channels, bool (*test)(const Imf::ChannelList&, const std::string&))
{
    std::set<std::string> layers;
    channels.layers(layers);
    for (const std::string& layer : layers)
        if (test(channels, layer + '.'))
            return layer;
    return std::string();
}

ColourChannels findColourChannels(const Imf::ChannelList& channels)
{
    ColourChannels colour;
    if (!anyColour(channels, std::string())) {
        colour.layer = firstLayer(channels, allColours);
        if (colour.layer.empty())
            colour.layer = firstLayer(channels, anyColour);
        if (colour.layer.empty())
            return colour;
    }
    colour.found = true;
    const std::string prefix = colour.layer.empty() ? std::string() : colour.layer + '.';
    // As the RGBA interface does: luminance, when there is any, stands for
    // all three colours.
    const bool luminance = has(channels, prefix + "Y");
    const char* rgb[3] = { "R", "G", "B" };
    bool half = true;
    for (int k = 0; k < 3; ++k) {
        colour.planes[k] = prefix + (luminance ? "Y" : rgb[k]);
        if (const Imf::Channel* channel = channels.findChannel(colour.planes[k]))
            half = half && channel->type == Imf::HALF;
    }
    colour.rgba = has(channels, prefix + "RY") || has(channels, prefix + "BY") || (half && colour.layer.empty());
    return colour;
}

QString noColourMessage(const QString& fileName, const Imf::ChannelList& channels)
{
    // Enough names to tell what the file is; a damaged header may list thousands.
    const int shown = 16;
    QStringList names;
    int count = 0;
    for (Imf::ChannelList::ConstIterator i = channels.begin(); i != channels.end(); ++i, ++count)
        if (count < shown)
            names << QString::fromLatin1(i.name());
    if (count == 0)
        return QObject::tr("%1 has no channels").arg(fileName);
    if (count > shown)
        names << QObject::tr("and %1 more").arg(count - shown);
    return QObject::tr("%1 has no colour channels (R, G, B or Y); its channels are %2")
        .arg(fileName, names.join(QStringLiteral(", ")));
}

// Scan lines per strip of getData: whole line buffers (or rows of tiles),
// twice as many as the library has threads to decode them with.
int stripLines(const Imf::Header& header)
{
    int block = 1;
    if (header.hasTileDescription()) {
        block = int(qBound(1u, header.tileDescription().ySize, 1u << 16));
    } else {
        switch (header.compression()) {
        case Imf::NO_COMPRESSION:
        case Imf::RLE_COMPRESSION:
        case Imf::ZIPS_COMPRESSION:
            block = 1;
            break;
        case Imf::ZIP_COMPRESSION:
        case Imf::PXR24_COMPRESSION:
            block = 16;
            break;
        case Imf::DWAB_COMPRESSION:
            block = 256;
            break;
        default:
            block = 32;
            break;
        }
    }
    // At least 64 lines, to keep the calls into the library few.
    const int buffers = qMax(2 * qMax(1, Imf::globalThreadCount()), (64 + block - 1) / block);
    return int(qMin<qint64>(qint64(block) * buffers, OpenExrLoader::maxImageSide));
}

// One band of a strip, converted by one of the library's worker threads.
// It holds its own copy of the conversion, which may outlive the turn of
// the strip loop that made it.
template <typename Convert>
class ConversionTask : public IlmThread::Task
{
public:
    ConversionTask(IlmThread::TaskGroup* group, const Convert& convert, size_t begin, size_t n)
        : IlmThread::Task(group), convert(convert), begin(begin), n(n)
    {
    }
    void execute() override { convert(begin, n); }

private:
    const Convert convert;
    size_t begin;
    size_t n;
};

// Converts the n pixels of a strip in bands, convert(begin, count) each,
// on the library's worker threads, and returns at once: group waits for
// them when it goes out of scope. Without workers it all runs here.
template <typename Convert>
void startConversion(IlmThread::TaskGroup* group, size_t n, const Convert& convert)
{
    const size_t workers = size_t(qMax(0, IlmThread::ThreadPool::globalThreadPool().numThreads()));
    if (workers == 0) {
        convert(0, n);
        return;
    }
    const size_t minimumBand = 1 << 14;
    const size_t bands = qMin(workers, qMax<size_t>(1, n / minimumBand));
    const size_t band = (n / bands + 7) & ~size_t(7);
    for (size_t begin = 0; begin < n; begin += band)
        IlmThread::ThreadPool::addGlobalTask(new ConversionTask<Convert>(group, convert, begin, qMin(band, n - begin)));
}

// Reads height rows of width pixels in strips of at most lines rows,
// alternating between two strip buffers: read(slot, first, rows) has the
// library decode a strip into buffer slot, and convert(slot, first) returns
// the conversion (begin, count) of that buffer's pixels, run on the
// library's threads while it decodes the next strip into the other buffer.
// Converting each strip before asking for the next left the decoding
// threads idle: 10 ms of the 95 that a 24-megapixel ZIP file took here.
// Every conversion has ended when this returns or throws, so the buffers
// and the result may go then.
template <typename Read, typename Convert>
void readInStrips(int width, int height, int lines, const Read& read, const Convert& convert)
{
    std::unique_ptr<IlmThread::TaskGroup> converting[2];
    for (int i = 0, s = 0; i < height; i += lines, s ^= 1) {
        const int rows = qMin(lines, height - i);
        // The buffer's previous strip must be converted before it is reused.
        converting[s].reset();
        read(s, i, rows);
        converting[s].reset(new IlmThread::TaskGroup);
        startConversion(converting[s].get(), size_t(rows) * size_t(width), convert(s, i));
    }
}

// The address at which element (x, y) of a strip whose first element is
// (x0, y0) and whose rows are width elements long is element (x, y). It lies
// outside the strip, so it is formed as an integer.
template <typename T>
char* shiftedBase(T* strip, int x0, int y0, int width)
{
    const qint64 origin = x0 + qint64(y0) * width;
    return reinterpret_cast<char*>(reinterpret_cast<quintptr>(strip) - quintptr(origin) * sizeof(T));
}

} // namespace

OpenExrLoader::OpenExrLoader() : file(nullptr), width(0), height(0), floatFile(nullptr)
{
    dw.makeEmpty();
}

OpenExrLoader::~OpenExrLoader()
{
    closeFile();
}

void OpenExrLoader::closeFile()
{
    delete file;
    file = nullptr;
    delete floatFile;
    floatFile = nullptr;
}

const Imf::Header& OpenExrLoader::header() const
{
    return file ? file->header() : floatFile->header();
}

void OpenExrLoader::setFileName(const QString& f)
{
    fileName = f;
}

bool OpenExrLoader::openFile()
{
    closeFile();
    // The library checks these while it reads the header, before it sizes
    // its line and tile buffers after the data window.
    Imf::Header::setMaxImageSize(maxImageSide, maxImageSide);
    Imf::Header::setMaxTileSize(maxImageSide, maxImageSide);
    const QString overrun = GMLoaders::exrHeaderOverrun(fileName);
    if (!overrun.isEmpty()) {
        refuse(overrun);
        return false;
    }
    const QByteArray path = QFile::encodeName(fileName);
    try {
        std::unique_ptr<Imf::RgbaInputFile> rgba(new Imf::RgbaInputFile(path.constData(), Imf::globalThreadCount()));
        const QString refusal = windowRefusal(rgba->dataWindow());
        if (!refusal.isEmpty()) {
            refuse(refusal);
            return false;
        }
        if (Imf::hasChromaticities(rgba->header()) && !GMLoaders::convertible(Imf::chromaticities(rgba->header()))) {
            refuse(QObject::tr("%1 declares chromaticities that give no colour conversion").arg(fileName));
            return false;
        }
        const ColourChannels colour = findColourChannels(rgba->header().channels());
        if (!colour.found) {
            refuse(noColourMessage(fileName, rgba->header().channels()));
            return false;
        }
        if (!colour.rgba) {
            rgba.reset();
            std::unique_ptr<Imf::InputFile> opened(new Imf::InputFile(path.constData(), Imf::globalThreadCount()));
            for (int k = 0; k < 3; ++k)
                planeChannels[k] = colour.planes[k];
            floatFile = opened.release();
        } else if (!colour.layer.empty()) {
            rgba.reset(new Imf::RgbaInputFile(path.constData(), colour.layer, Imf::globalThreadCount()));
        }
        file = rgba.release();
        if (!colour.layer.empty())
            qDebug("Reading layer %s of %s", colour.layer.c_str(), fileName.toStdString().c_str());
        return true;
    } catch (const std::exception& e) {
        refuse(QString::fromLocal8Bit(e.what()));
        return false;
    }
}

QSize OpenExrLoader::getSize()
{
    if (!file && !floatFile)
        return QSize(0, 0);
    try {
        const Imath::Box2i window = header().dataWindow();
        const QSize size = windowSize(window);
        if (size.isEmpty())
            return size;
        dw = window;
        width = size.width();
        height = size.height();
        return size;
    } catch (const std::exception&) {
        return QSize(0, 0);
    }
}

Color* OpenExrLoader::getData()
{
    if ((!file && !floatFile) || width <= 0 || height <= 0)
        return nullptr;

    const Imf::Chromaticities chromaticities =
        Imf::hasChromaticities(header()) ? Imf::chromaticities(header()) : GMLoaders::bt709Chromaticities();
    const Imath::M44f M = GMLoaders::rgbToXyz(chromaticities);
    return file ? readRgba(M) : readPlanes(M);
}

// The window is read in strips of whole line buffers (or tile rows), each
// converted while it is still in cache, so that no copy of the whole image
// in the file's channels is ever made.
Color* OpenExrLoader::readRgba(const Imath::M44f& M)
{
    const int lines = qMin(stripLines(file->header()), height);
    const size_t stripSize = size_t(lines) * size_t(width);
    const std::unique_ptr<Imf::Rgba[]> strips(PixelArray::allocate<Imf::Rgba>(2 * stripSize));
    std::unique_ptr<Color[]> data(PixelArray::allocate<Color>(size_t(qint64(width) * height)));
    readInStrips(
        width, height, lines,
        [&](int slot, int first, int rows) {
            const int y0 = dw.min.y + first;
            file->setFrameBuffer(
                reinterpret_cast<Imf::Rgba*>(shiftedBase(strips.get() + slot * stripSize, dw.min.x, y0, width)), 1,
                size_t(width));
            file->readPixels(y0, y0 + rows - 1);
        },
        [&](int slot, int first) {
            const Imf::Rgba* src = strips.get() + slot * stripSize;
            Color* dst = data.get() + qint64(first) * width;
            return [src, dst, &M](size_t begin, size_t n) { GMLoaders::halfRgbaToYxy(src + begin, dst + begin, n, M); };
        });
    return data.release();
}

// As readRgba, with one plane of floats a channel in each strip: 12 bytes a
// pixel, a single plane for luminance alone.
Color* OpenExrLoader::readPlanes(const Imath::M44f& M)
{
    const int lines = qMin(stripLines(floatFile->header()), height);
    const size_t planeSize = size_t(lines) * size_t(width);
    const bool grey = planeChannels[0] == planeChannels[1];
    const int planes = grey ? 1 : 3;
    const std::unique_ptr<float[]> strips(PixelArray::allocate<float>(2 * planes * planeSize));
    std::unique_ptr<Color[]> data(PixelArray::allocate<Color>(size_t(qint64(width) * height)));
    readInStrips(
        width, height, lines,
        [&](int slot, int first, int rows) {
            const int y0 = dw.min.y + first;
            float* strip = strips.get() + slot * planes * planeSize;
            Imf::FrameBuffer frameBuffer;
            for (int k = 0; k < planes; ++k)
                frameBuffer.insert(planeChannels[k],
                                   Imf::Slice(Imf::FLOAT, shiftedBase(strip + k * planeSize, dw.min.x, y0, width),
                                              sizeof(float), sizeof(float) * size_t(width)));
            floatFile->setFrameBuffer(frameBuffer);
            floatFile->readPixels(y0, y0 + rows - 1);
        },
        [&](int slot, int first) {
            const float* r = strips.get() + slot * planes * planeSize;
            const float* g = grey ? r : r + planeSize;
            const float* b = grey ? r : r + 2 * planeSize;
            Color* dst = data.get() + qint64(first) * width;
            return [r, g, b, dst, &M](size_t begin, size_t n) {
                GMLoaders::rgbPlanesToYxy(r + begin, g + begin, b + begin, dst + begin, n, M);
            };
        });
    return data.release();
}

HdrImage::ColorSpace OpenExrLoader::getColorSpace()
{
    return HdrImage::Yxy;
}

QString OpenExrLoader::name() const
{
    return QObject::tr("OpenEXR Loader");
}

QStringList OpenExrLoaderFactory::extensions() const
{
    return QStringList(QStringLiteral("exr"));
}

ImageLoaderPtr OpenExrLoaderFactory::createLoader(const QString& fileName) const
{
    ImageLoaderPtr loader(new OpenExrLoader);
    loader->setFileName(fileName);
    return loader;
}
