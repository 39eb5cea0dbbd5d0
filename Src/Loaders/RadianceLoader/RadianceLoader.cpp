// SPDX-License-Identifier: BSD-3-Clause
#include "RadianceLoader.h"

#include "LoaderBands.h"
#include "RgbYxyConversion.h"
#include "RgbeScanLines.h"

#include <PixelArray.h>

#include <ImathMatrix.h>

#include <QFileInfo>
#include <QScopeGuard>

#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <vector>

#include <unistd.h>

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

// Three kinds of work side by side: the file is read into memory in chunks,
// one thread passes over the lines as the chunks arrive (a step a run or
// literal) to find where each band of lines starts, and the bands, of at
// least bandPixels and up to bandsPerThread a thread, are decoded and
// converted as they are found. At 24 MP, reading the file on one thread
// took 15 to 19 ms, as long as the bare decoding; reading, passing over and
// decoding one after the other 32 ms; side by side 25 ms, the bare decoding
// 20.
const qint64 chunkBytes = qint64(1) << 20;
const qint64 bandPixels = qint64(1) << 17;
const int bandsPerThread = 4;

// Items of work completed in any order, for work that waits on them: wait(n)
// returns once items 0 to n - 1 are complete, false when closed before.
// Each count has a condition of its own: woken at every item, 14 waiting
// bands held up the thread completing them (80 ms where it took 15).
class Progress
{
public:
    explicit Progress(int items) : completed(size_t(items)), reached(size_t(items) + 1) { }

    void complete(int item)
    {
        int from, to;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            completed[size_t(item)] = true;
            from = prefix;
            while (prefix < int(completed.size()) && completed[size_t(prefix)])
                ++prefix;
            to = prefix;
        }
        for (int n = from + 1; n <= to; ++n)
            reached[size_t(n)].notify_all();
    }
    void close()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            closed = true;
        }
        for (std::condition_variable& r : reached)
            r.notify_all();
    }
    bool wait(int count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        reached[size_t(count)].wait(lock, [&] { return prefix >= count || closed; });
        return prefix >= count;
    }

private:
    std::mutex mutex;
    std::vector<bool> completed;
    std::vector<std::condition_variable> reached;
    int prefix = 0;
    bool closed = false;
};

// A damaged line, with why.
struct DamagedLine
{
    QString why;
};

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
    const qint64 lines = header.scanLines();
    const int length = int(header.lineLength());
    const int fd = file->handle();
    const int threads = GMLoaders::bandThreads();

    // What follows the header, up to the most its lines can take.
    const qint64 mostLineBytes = GMLoaders::RgbeScanLines::mostLineBytes(length);
    const qint64 wanted = qBound<qint64>(0, file->size() - header.dataOffset, lines * mostLineBytes);
    const std::unique_ptr<uchar[]> stored(PixelArray::allocate<uchar>(size_t(qMax<qint64>(1, wanted))));
    const int chunks = int((wanted + chunkBytes - 1) / chunkBytes);
    std::vector<qint64> got(static_cast<size_t>(chunks));
    Progress read(chunks);

    const int bands =
        int(qBound<qint64>(1, qMin<qint64>(qint64(bandsPerThread) * threads, lines * length / bandPixels), lines));
    const auto firstLine = [&](int band) { return lines * band / bands; };
    // Where each band's first line starts, and the last band's last ends.
    std::vector<qint64> starts(size_t(bands) + 1);
    Progress found(bands);

    std::unique_ptr<Color[]> data(PixelArray::allocate<Color>(size_t(header.width * header.height)));
    Conversion c;
    c.header = &header;
    c.M = GMLoaders::rgbToXyz(header.hasPrimaries ? header.primaries : GMLoaders::bt709Chromaticities());
    for (int k = 0; k < 3; ++k)
        c.scale[k] = scale[k];
    c.data = data.get();
    c.length = length;
    c.reversed = header.rows ? header.xDecreasing : !header.yDecreasing;

    const auto readChunk = [&](int k) {
        const qint64 begin = k * chunkBytes;
        const qint64 end = qMin(wanted, begin + chunkBytes);
        qint64& n = got[size_t(k)];
        while (begin + n < end) {
            const ssize_t r =
                ::pread(fd, stored.get() + begin + n, size_t(end - begin - n), off_t(header.dataOffset + begin + n));
            if (r < 0 && errno == EINTR)
                continue;
            // A read that fails ends the data, as the end of the file does.
            if (r <= 0)
                break;
            n += r;
        }
        read.complete(k);
    };
    const auto pass = [&] {
        const auto closing = qScopeGuard([&] { found.close(); });
        // The bytes read without a gap from the start, and whether that is
        // all there will be.
        qint64 available = 0;
        int chunksRead = 0;
        bool all = chunks == 0;
        const auto await = [&](qint64 bytes) {
            while (!all && available < bytes && read.wait(chunksRead + 1)) {
                available = chunksRead * chunkBytes + got[size_t(chunksRead)];
                ++chunksRead;
                all = chunksRead == chunks || available < chunksRead * chunkBytes;
            }
        };
        qint64 at = 0;
        for (int b = 0; b < bands; ++b) {
            for (qint64 s = firstLine(b); s < firstLine(b + 1); ++s) {
                await(at + mostLineBytes);
                for (;;) {
                    GMLoaders::RgbeScanLines line(stored.get() + at, available - at, length, s, lines);
                    if (line.skipLine()) {
                        at += line.position();
                        break;
                    }
                    if (all)
                        throw DamagedLine{ line.error() };
                    // Repetitions of nothing may take a line further.
                    await(wanted);
                }
            }
            starts[size_t(b) + 1] = at;
            found.complete(b);
        }
    };
    const auto decode = [&](int b) {
        if (!found.wait(b + 1))
            return;
        const qint64 first = firstLine(b);
        const qint64 begin = starts[size_t(b)];
        GMLoaders::RgbeScanLines reader(stored.get() + begin, starts[size_t(b) + 1] - begin, length, first, lines);
        const std::unique_ptr<uchar[]> planes(new uchar[4 * size_t(length)]);
        const std::unique_ptr<float[]> scratch(new float[size_t(scratchFloats(length))]);
        uchar* const channels[4] = { planes.get(), planes.get() + length, planes.get() + 2 * length,
                                     planes.get() + 3 * length };
        // The lines were passed over whole: each decodes as it did then.
        for (qint64 s = first; s < firstLine(b + 1); ++s) {
            reader.readLine(channels);
            convertLine(c, planes.get(), s, scratch.get());
        }
    };
    // Work begins in order: whatever waits, waits for work that has begun
    // and waits only for work before it. With no thread to spare, the
    // calling thread reads, passes over and decodes in turn.
    try {
        GMLoaders::runBands(chunks + 1 + bands, threads, [&](int k) {
            if (k < chunks)
                readChunk(k);
            else if (k == chunks)
                pass();
            else
                decode(k - chunks - 1);
        });
    } catch (const DamagedLine& damaged) {
        refuse(damaged.why);
        return nullptr;
    }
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
