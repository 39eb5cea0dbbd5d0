// SPDX-License-Identifier: BSD-3-Clause
#include "RadianceLoader.h"

#include "RgbYxyConversion.h"
#include "RgbeScanLines.h"

#include <PixelArray.h>

#include <IlmThreadPool.h>
#include <ImathMatrix.h>

#include <QFileInfo>

#include <cmath>
#include <vector>

namespace {

using GMLoaders::refuse;

// 2^(e - 136) for each exponent e, and 0 for e = 0: times m + 0.5 the
// channel's value, exactly.
struct ExponentFactors
{
    float f[256];
    ExponentFactors()
    {
        f[0] = 0.0f;
        for (int e = 1; e < 256; ++e)
            f[e] = std::ldexp(1.0f, e - 136);
    }
};

const ExponentFactors& exponentFactors()
{
    static const ExponentFactors factors;
    return factors;
}

// What the conversion of every scan line needs, shared by the bands.
struct Conversion
{
    const GMLoaders::RgbeHeader* header;
    Imath::M44f M;
    float scale[3];
    Color* data;
    int length; // pixels a scan line
    // Scan lines are written into the line reversed.
    bool reversed;
};

// Scan line s, four planes of bytes, into its place in the image. scratch
// holds three planes of floats, and for columns a line of triples.
void convertLine(const Conversion& c, const uchar* planes, qint64 s, float* scratch)
{
    const float* factor = exponentFactors().f;
    const int n = c.length;
    float* channel[3] = { scratch, scratch + n, scratch + 2 * n };
    const uchar* e = planes + 3 * qint64(n);
    for (int k = 0; k < 3; ++k) {
        const uchar* m = planes + k * qint64(n);
        float* out = channel[k];
        const float scale = c.scale[k];
        if (c.reversed) {
            for (int j = 0; j < n; ++j)
                out[n - 1 - j] = ((float(m[j]) + 0.5f) * factor[e[j]]) * scale;
        } else {
            for (int j = 0; j < n; ++j)
                out[j] = ((float(m[j]) + 0.5f) * factor[e[j]]) * scale;
        }
    }
    const GMLoaders::RgbeHeader& h = *c.header;
    const qint64 width = h.width;
    Color* row =
        h.rows ? c.data + (h.yDecreasing ? s : h.height - 1 - s) * width : reinterpret_cast<Color*>(scratch + 3 * n);
    if (h.xyz)
        GMLoaders::xyzPlanesToYxy(channel[0], channel[1], channel[2], row, size_t(n));
    else
        GMLoaders::rgbPlanesToYxy(channel[0], channel[1], channel[2], row, size_t(n), c.M);
    if (!h.rows) {
        Color* column = c.data + (h.xDecreasing ? width - 1 - s : s);
        for (int j = 0; j < n; ++j)
            column[j * width] = row[j];
    }
}

// Floats of scratch for one band: three planes, and a line of triples.
qint64 scratchFloats(int length)
{
    return 6 * qint64(length);
}

// A band of the scan lines of a strip, converted on a worker thread.
class ConversionTask : public IlmThread::Task
{
public:
    ConversionTask(IlmThread::TaskGroup* group, const Conversion& c, const uchar* planes, qint64 first, int count,
                   float* scratch)
        : IlmThread::Task(group), c(c), planes(planes), first(first), count(count), scratch(scratch)
    {
    }
    void execute() override
    {
        for (int i = 0; i < count; ++i)
            convertLine(c, planes + 4 * qint64(i) * c.length, first + i, scratch);
    }

private:
    const Conversion& c;
    const uchar* planes;
    qint64 first;
    int count;
    float* scratch;
};

// Strips of about this many pixels (2 MB of planes) are decoded on the
// calling thread while the strips before are converted, in bands of at
// least bandPixels, up to stripsInFlight strips ahead. Waking a worker costs
// the decoding thread about 15 us here, and a worker the system is slow to
// run must hold nothing up: at 24 MP, 2^18-pixel strips in 2^14-pixel bands
// one strip ahead took 84 ms, these 25 to 39 ms on a busy machine; the
// decoding itself, about 20 ms, is now what the load waits for.
const qint64 stripPixels = 1 << 19;
const qint64 bandPixels = 1 << 18;
const int stripsInFlight = 8;

} // namespace

void RadianceLoader::setFileName(const QString& f)
{
    fileName = f;
}

bool RadianceLoader::openFile()
{
    file.reset();
    std::unique_ptr<QFile> opened(new QFile(fileName));
    if (!opened->open(QIODevice::ReadOnly)) {
        refuse(opened->errorString());
        return false;
    }
    GMLoaders::RgbeHeader read;
    QString why = GMLoaders::readRgbeHeader(*opened, read);
    if (why.isEmpty())
        why = GMLoaders::sizeRefusal(read.width, read.height);
    if (why.isEmpty()) {
        const qint64 fileBytes = opened->size();
        if (read.scanLines() * GMLoaders::RgbeScanLines::minimumLineBytes(read.lineLength())
            > fileBytes - read.dataOffset)
            why = QObject::tr("%1 × %2 is more than a file of %3 bytes can hold")
                      .arg(read.width)
                      .arg(read.height)
                      .arg(fileBytes);
    }
    if (why.isEmpty()) {
        for (int k = 0; k < 3; ++k) {
            scale[k] = float(1.0 / (read.exposure * read.colorCorrection[k]));
            if (!std::isfinite(scale[k]) || scale[k] <= 0.0f)
                why = QObject::tr("An exposure of %1 with a colour correction of %2 is beyond single precision")
                          .arg(read.exposure)
                          .arg(read.colorCorrection[k]);
        }
    }
    if (!why.isEmpty()) {
        refuse(why);
        return false;
    }
    header = read;
    file = std::move(opened);
    return true;
}

QSize RadianceLoader::getSize()
{
    return file ? QSize(int(header.width), int(header.height)) : QSize(0, 0);
}

Color* RadianceLoader::getData()
{
    if (!file)
        return nullptr;
    if (!file->seek(header.dataOffset)) {
        refuse(file->errorString());
        return nullptr;
    }
    const qint64 lines = header.scanLines();
    const int length = int(header.lineLength());
    std::unique_ptr<Color[]> data(PixelArray::allocate<Color>(size_t(header.width * header.height)));

    Conversion c;
    c.header = &header;
    c.M = GMLoaders::rgbToXyz(header.hasPrimaries ? header.primaries : GMLoaders::bt709Chromaticities());
    for (int k = 0; k < 3; ++k)
        c.scale[k] = scale[k];
    c.data = data.get();
    c.length = length;
    c.reversed = header.rows ? header.xDecreasing : !header.yDecreasing;

    const int stripLines = int(qBound<qint64>(1, stripPixels / length, lines));
    const int workers = qMax(1, IlmThread::ThreadPool::globalThreadPool().numThreads());
    const int bandLines = int(qMax<qint64>(qMax<qint64>(1, bandPixels / length), (stripLines + workers - 1) / workers));
    const int bands = (stripLines + bandLines - 1) / bandLines;
    const size_t stripBytes = 4 * size_t(stripLines) * size_t(length);
    const size_t stripScratch = size_t(bands) * size_t(scratchFloats(length));
    std::unique_ptr<uchar[]> strips(new uchar[stripsInFlight * stripBytes]);
    std::unique_ptr<float[]> scratch(new float[stripsInFlight * stripScratch]);
    GMLoaders::RgbeScanLines reader(*file, length, lines);
    // A group waits for its tasks when it is replaced or destroyed, also when
    // an exception leaves this function: declared after what they use.
    std::unique_ptr<IlmThread::TaskGroup> converting[stripsInFlight];
    const auto finish = [&] {
        for (auto& group : converting)
            group.reset();
    };
    for (qint64 s0 = 0, strip = 0; s0 < lines; s0 += stripLines, strip = (strip + 1) % stripsInFlight) {
        const int count = int(qMin<qint64>(stripLines, lines - s0));
        // The strip that used these buffers last is converted first.
        converting[strip].reset();
        uchar* const planes = strips.get() + strip * stripBytes;
        for (int i = 0; i < count; ++i) {
            uchar* line = planes + 4 * size_t(i) * size_t(length);
            uchar* const channels[4] = { line, line + length, line + 2 * length, line + 3 * length };
            if (!reader.readLine(channels)) {
                finish();
                refuse(reader.error());
                return nullptr;
            }
        }
        converting[strip].reset(new IlmThread::TaskGroup);
        float* const bandScratch = scratch.get() + strip * stripScratch;
        for (int b = 0; b * bandLines < count; ++b)
            IlmThread::ThreadPool::addGlobalTask(new ConversionTask(
                converting[strip].get(), c, planes + 4 * size_t(b) * size_t(bandLines) * size_t(length),
                s0 + b * bandLines, qMin(bandLines, count - b * bandLines), bandScratch + b * scratchFloats(length)));
    }
    finish();
    return data.release();
}

HdrImage::ColorSpace RadianceLoader::getColorSpace()
{
    return HdrImage::Yxy;
}

QString RadianceLoader::name() const
{
    return QObject::tr("Radiance RGBE Loader");
}

QStringList RadianceLoaderFactory::extensions() const
{
    return { QStringLiteral("hdr"), QStringLiteral("pic") };
}

ImageLoaderPtr RadianceLoaderFactory::createLoader(const QString& fileName) const
{
    ImageLoaderPtr loader(new RadianceLoader);
    loader->setFileName(fileName);
    return loader;
}
