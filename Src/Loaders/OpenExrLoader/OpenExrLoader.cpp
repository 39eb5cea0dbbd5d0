#include "OpenExrLoader.h"

#include "ExrYxyConversion.h"

#include <PixelArray.h>

#include <IlmThreadPool.h>
#include <ImathMatrix.h>
#include <ImfChromaticities.h>
#include <ImfHeader.h>
#include <ImfStandardAttributes.h>
#include <ImfThreading.h>

#include <QFile>

#include <exception>
#include <memory>

namespace {

// ITU-R BT.709 primaries with the D65 white point, for files that declare none.
const Imf::Chromaticities defaultChromaticities(Imath::V2f(0.64f, 0.33f), Imath::V2f(0.30f, 0.60f),
                                                Imath::V2f(0.15f, 0.06f), Imath::V2f(0.3127f, 0.3290f));

// The size of a data window, or (0, 0) when it is empty or beyond the limits.
// Formed in 64 bits: max - min + 1 overflows int for windows the library lets through.
QSize windowSize(const Imath::Box2i& window)
{
    const qint64 w = qint64(window.max.x) - window.min.x + 1;
    const qint64 h = qint64(window.max.y) - window.min.y + 1;
    if (w <= 0 || h <= 0 || w > OpenExrLoader::maxImageSide || h > OpenExrLoader::maxImageSide
        || w * h > OpenExrLoader::maxImagePixels)
        return QSize(0, 0);
    return QSize(int(w), int(h));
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
class ConversionTask : public IlmThread::Task
{
public:
    ConversionTask(IlmThread::TaskGroup* group, const Imf::Rgba* src, Color* dst, size_t n, const Imath::M44f& M)
        : IlmThread::Task(group), src(src), dst(dst), n(n), M(M)
    {
    }
    void execute() override { GMLoaders::exrPixelsToYxy(src, dst, n, M); }

private:
    const Imf::Rgba* src;
    Color* dst;
    size_t n;
    Imath::M44f M;
};

// Converts a strip in bands, shared between the calling thread and the
// library's worker threads while these have nothing to decode. Without
// workers it all runs here.
void convertStrip(const Imf::Rgba* src, Color* dst, size_t n, const Imath::M44f& M)
{
    const size_t workers = size_t(qMax(0, IlmThread::ThreadPool::globalThreadPool().numThreads()));
    const size_t minimumBand = 1 << 14;
    const size_t bands = qMin(workers + 1, qMax<size_t>(1, n / minimumBand));
    const size_t band = (n / bands + 7) & ~size_t(7);
    size_t begin = 0;
    // The group waits for its tasks when it goes out of scope, also when an
    // exception leaves this function.
    IlmThread::TaskGroup group;
    for (size_t k = 1; k < bands && begin + band < n; ++k, begin += band)
        IlmThread::ThreadPool::addGlobalTask(new ConversionTask(&group, src + begin, dst + begin, band, M));
    GMLoaders::exrPixelsToYxy(src + begin, dst + begin, n - begin, M);
}

} // namespace

OpenExrLoader::OpenExrLoader()
    : file(nullptr)
    , width(0)
    , height(0)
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
    try {
        std::unique_ptr<Imf::RgbaInputFile> opened(
            new Imf::RgbaInputFile(QFile::encodeName(fileName).constData(), Imf::globalThreadCount()));
        if (windowSize(opened->dataWindow()).isEmpty())
            return false;
        file = opened.release();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

QSize OpenExrLoader::getSize()
{
    if (!file)
        return QSize(0, 0);
    try {
        const Imath::Box2i window = file->header().dataWindow();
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
    if (!file || width <= 0 || height <= 0)
        return nullptr;

    const Imf::Chromaticities chromaticities =
        Imf::hasChromaticities(file->header()) ? Imf::chromaticities(file->header()) : defaultChromaticities;
    const Imath::M44f M = Imf::RGBtoXYZ(chromaticities, 1.0f);

    // The window is read in strips of whole line buffers (or tile rows),
    // each converted while it is still in cache, so that no half-precision
    // copy of the whole image is ever made.
    const int lines = qMin(stripLines(file->header()), height);
    const std::unique_ptr<Imf::Rgba[]> strip(PixelArray::allocate<Imf::Rgba>(size_t(lines) * size_t(width)));
    std::unique_ptr<Color[]> data(PixelArray::allocate<Color>(size_t(qint64(width) * height)));
    for (int i = 0; i < height; i += lines) {
        const int rows = qMin(lines, height - i);
        const int y0 = dw.min.y + i;
        // Pixel (x, y) of the strip lands in row y - y0, column x - min.x.
        // The shifted base lies outside the buffer, so it is formed as an integer.
        const qint64 origin = dw.min.x + qint64(y0) * width;
        const quintptr base = reinterpret_cast<quintptr>(strip.get()) - quintptr(origin) * sizeof(Imf::Rgba);
        file->setFrameBuffer(reinterpret_cast<Imf::Rgba*>(base), 1, size_t(width));
        file->readPixels(y0, y0 + rows - 1);
        convertStrip(strip.get(), data.get() + qint64(i) * width, size_t(rows) * size_t(width), M);
    }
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
