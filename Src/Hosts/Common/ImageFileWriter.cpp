// SPDX-License-Identifier: BSD-3-Clause
#include "ImageFileWriter.h"

#include "ExrDeviceStream.h"
#include "ExrRowConverter.h"
#include "FailureReport.h"
#include "PngWriter.h"
#include "SrgbConverter.h"
#include "TiffWriter.h"
#include "WorkerThreads.h"

#include <Exceptions.h>

#include <ImfChannelList.h>
#include <ImfChromaticities.h>
#include <ImfCompression.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfStandardAttributes.h>
#include <ImfStringAttribute.h>
#include <ImfThreading.h>

#include <half.h>

#include <QFile>
#include <QImageWriter>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <system_error>
#include <thread>

namespace {

// Has the system start writing a file's pages to the disk while the rest of
// it is made, so that the sync before the rename waits only for the last of
// them: a 24-megapixel half EXR (50 MB) synced in 17 ms instead of 37, and
// its whole job took 300 ms instead of 340. On a thread of its own, as
// starting the writing held the writer's thread 15 to 20 ms; it never waits
// for the pages, and what the sync promises is unchanged.
class Writeback
{
public:
    ~Writeback() { stop(); }

    /// Counts bytes written to fd, and past every few megabytes has the
    /// writing of all that is not yet on its way started.
    void written(int fd, qint64 bytes)
    {
#ifdef SYNC_FILE_RANGE_WRITE
        pending += bytes;
        if (pending < every || cannotStart)
            return;
        pending = 0;
        if (!thread.joinable()) {
            try {
                thread = std::thread(&Writeback::run, this, fd);
            } catch (const std::system_error&) {
                cannotStart = true; // the sync then does it all
                return;
            }
        }
        {
            const std::lock_guard<std::mutex> lock(mutex);
            requested = true;
        }
        wake.notify_one();
#else
        Q_UNUSED(fd);
        Q_UNUSED(bytes);
#endif
    }

    /// Ends the thread; the file may then be closed.
    void stop()
    {
        if (!thread.joinable())
            return;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_one();
        thread.join();
    }

private:
    static constexpr qint64 every = 8 << 20;

    void run(int fd)
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return requested || stopping; });
            if (stopping)
                return;
            requested = false;
            lock.unlock();
#ifdef SYNC_FILE_RANGE_WRITE
            sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
            lock.lock();
        }
    }

    qint64 pending = 0;
    bool cannotStart = false;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    bool requested = false;
    bool stopping = false;
};

// A QSaveFile whose writes are whole or fail with the system's reason, which
// it keeps. When the disk fills in the middle of a write, Qt's file engine
// returns the part it wrote and sets no error: the writers could only say
// "Unknown error", and Qt's TIFF writer, which does not check, had a cut file
// committed as a success. The rest is written again here, which fails with
// the system's error. The reason is kept apart because a later seek, as
// OpenEXR makes to write its offsets, clears the file's error. Unbuffered:
// Qt's buffer would meet the short write in a flush, whose error has no text.
class OutputFile : public QSaveFile
{
public:
    explicit OutputFile(const QString& name) : QSaveFile(name) { }

    bool open(OpenMode mode) override { return QSaveFile::open(mode | QIODevice::Unbuffered); }

    /// Why the first write that failed did, empty while none has.
    QString failure() const { return firstFailure; }

    /// commit() and cancelWriting(), once the writeback has ended.
    bool finish()
    {
        writeback.stop();
        return commit();
    }
    void discard()
    {
        writeback.stop();
        cancelWriting();
    }

protected:
    qint64 writeData(const char* data, qint64 len) override
    {
        for (qint64 done = 0; done < len;) {
            const qint64 n = QSaveFile::writeData(data + done, len - done);
            if (n <= 0) {
                if (firstFailure.isEmpty())
                    firstFailure = errorString();
                return -1;
            }
            done += n;
        }
        writeback.written(handle(), len);
        return len;
    }

private:
    QString firstFailure;
    Writeback writeback;
};

// Why fileName must not be written: a symbolic link that leads nowhere would
// have its target created, as QSaveFile writes through links; cp refuses
// that too. Empty when it may be written.
QString linkRefusal(const QString& fileName)
{
    const QByteArray path = QFile::encodeName(fileName);
    struct stat st;
    if (lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode) || stat(path.constData(), &st) == 0)
        return QString();
    if (errno == ENOENT)
        return ImageFileWriter::tr("not writing through dangling symlink");
    return qt_error_string(errno); // a loop: "Too many levels of symbolic links"
}

// OpenEXR compresses ZIP files in blocks of this many scanlines.
const int zipBlockRows = 16;

// The scanlines of a strip's share for one thread: whole blocks of the
// compression (PIZ and DWAA take 32 rows a block, ZIPS and none one).
int blockRows(Imf::Compression compression)
{
    return compression == Imf::PIZ_COMPRESSION || compression == Imf::DWAA_COMPRESSION ? 32 : zipBlockRows;
}

Imf::Compression exrCompression(const QString& name)
{
    if (name == QLatin1String("none"))
        return Imf::NO_COMPRESSION;
    if (name == QLatin1String("zips"))
        return Imf::ZIPS_COMPRESSION;
    if (name == QLatin1String("piz"))
        return Imf::PIZ_COMPRESSION;
    if (name == QLatin1String("dwaa"))
        return Imf::DWAA_COMPRESSION;
    return Imf::ZIP_COMPRESSION;
}

// Blocks a strip holds for each of OpenEXR's threads. Each writePixels waits
// for its slowest block, but a strip is converted in about a millisecond and
// more blocks a thread bought no time at 24 MP (1.5 to 1.65 s at one, two and
// four), only memory: 17 MB a step there.
const int stripBlocksPerThread = 1;

// OpenEXR keeps two line buffers for each thread it is told of, each a block
// raw, reordered for the compressor, and compressed: 97 MB on 14 threads at
// 24 MP. A strip has one block a thread, and writePixels compresses no block
// beyond its strip, so it is told of half the threads, rounded up: a line
// buffer for each thread of its pool, which compresses the blocks as before.
const int blockCopiesPerLineBuffer = 3;

int exrThreads()
{
    return std::max(1, Imf::globalThreadCount());
}

int exrLineBuffers()
{
    return 2 * ((exrThreads() + 1) / 2);
}

// Rows of a strip of an image height high: whole ZIP blocks, so that no
// block is compressed from parts of two strips.
// Half samples take half a float strip's memory, which buys 32 rows a
// thread: two ZIP blocks, fewer waits for a strip's slowest block (at 24 MP
// on a loaded machine the half ZIP job took 950 ms against 1090 to 1240
// with one). PIZ's blocks are 32 rows already; two of them raised the job's
// peak by 50 MB.
const int halfStripRowsPerThread = 32;

// zlib's level for half samples. Level 1 deflates them in 10 to 20 % less
// time than OpenEXR's default 4 (24 MP: 1090 against 1260 ms for the whole
// job) for 4 % more bytes (57.5 against 55.2 MB). Floats hardly compress at
// any level and keep the default.
const int halfZipLevel = 1;

int exrStripRows(int height, Imf::Compression compression = Imf::ZIP_COMPRESSION,
                 int blocksPerThread = stripBlocksPerThread)
{
    const int rows = blockRows(compression) * blocksPerThread * exrThreads();
    return std::max(1, std::min(height, rows));
}

// Below this many pixels a strip is converted on the calling thread.
const qint64 parallelStripPixels = 1 << 16;

// Rows first to last of an RGB or Yxy image into rgb as linear RGB of type
// T (float or half), pixel for pixel as the library's toRgb converts. An RGB
// image is written as float from its own pixels and never comes here.
void convertRows(const HdrImage& image, int first, int last, float* rgb)
{
    const int width = image.size().width();
    for (int r = first; r < last; ++r)
        ExrRowConverter::yxyToFloat(&image[r][0][0], width, SrgbConverter::fromXyz,
                                    rgb + qint64(r - first) * width * 3);
}

void convertRows(const HdrImage& image, int first, int last, Imath::half* rgb)
{
    const int width = image.size().width();
    const bool yxy = image.colorSpace() == HdrImage::Yxy;
    for (int r = first; r < last; ++r) {
        Imath::half* out = rgb + qint64(r - first) * width * 3;
        if (yxy)
            ExrRowConverter::yxyToHalf(&image[r][0][0], width, SrgbConverter::fromXyz, out);
        else
            ExrRowConverter::floatToHalf(&image[r][0][0], width * 3, out);
    }
}

// The same, the rows shared among threads.
template <typename T>
void convertStrip(const HdrImage& image, int first, int last, T* rgb)
{
    const int width = image.size().width();
    const int count = last - first;
    if (qint64(width) * count < parallelStripPixels)
        return convertRows(image, first, last, rgb);
    const int parts = std::min(count, WorkerThreads::count() * 2);
    WorkerThreads::forEach(parts, [&](int p) {
        const int from = first + int(qint64(count) * p / parts);
        const int to = first + int(qint64(count) * (p + 1) / parts);
        convertRows(image, from, to, rgb + qint64(from - first) * width * 3);
    });
}

// Points the frame's R, G and B at rows of interleaved RGB samples of type
// T whose row firstRow lies at rows: OpenEXR addresses a slice by absolute
// row.
template <typename T>
void setRgbSlices(Imf::FrameBuffer& frame, T* rows, int firstRow, int width)
{
    const Imf::PixelType type = sizeof(T) == sizeof(float) ? Imf::FLOAT : Imf::HALF;
    const size_t xStride = 3 * sizeof(T);
    const size_t yStride = xStride * size_t(width);
    char* base = reinterpret_cast<char*>(rows) - ptrdiff_t(firstRow) * ptrdiff_t(yStride);
    frame.insert("R", Imf::Slice(type, base, xStride, yStride));
    frame.insert("G", Imf::Slice(type, base + sizeof(T), xStride, yStride));
    frame.insert("B", Imf::Slice(type, base + 2 * sizeof(T), xStride, yStride));
}

void addText(Imf::Header& header, const char* name, const QString& text)
{
    if (!text.isEmpty())
        header.insert(name, Imf::StringAttribute(text.toUtf8().toStdString()));
}

// The pixels of image into out, a strip at a time through one reused buffer
// of samples of type T, not through a whole linear RGB copy (288 MB at
// 24 MP as float). An RGB image written as float needs no buffer: its own
// pixels are handed over.
template <typename T>
void writeExrPixels(const HdrImage& image, Imf::OutputFile& out, int stripRows)
{
    const int width = image.size().width();
    const int height = image.size().height();
    Imf::FrameBuffer frame;
    if (image.colorSpace() == HdrImage::RGB && sizeof(T) == sizeof(float)) {
        T* pixels = width > 0 && height > 0 ? reinterpret_cast<T*>(const_cast<float*>(&image[0][0][0])) : nullptr;
        setRgbSlices(frame, pixels, 0, width);
        out.setFrameBuffer(frame);
        out.writePixels(height);
        return;
    }
    if (width <= 0 || height <= 0)
        return;
    const std::unique_ptr<T[]> strip(new T[size_t(stripRows) * size_t(width) * 3]);
    for (int first = 0; first < height; first += stripRows) {
        const int last = std::min(height, first + stripRows);
        convertStrip(image, first, last, strip.get());
        setRgbSlices(frame, strip.get(), first, width);
        out.setFrameBuffer(frame);
        out.writePixels(last - first);
    }
}

void writeExr(const HdrImage& image, QSaveFile& file, const OutputOptions& options)
{
    SrgbConverter::checkConvertible(image);
    const int width = image.size().width();
    const int height = image.size().height();

    Imf::Header header(width, height);
    Imf::addChromaticities(header, Imf::Chromaticities()); // BT.709 primaries, D65 white
    header.compression() = exrCompression(options.compressionFor(OutputFormat(OutputFormat::Exr)));
    const bool half = options.depthFor(OutputFormat(OutputFormat::Exr)) == OutputOptions::Half;
    const Imf::PixelType type = half ? Imf::HALF : Imf::FLOAT;
    if (half)
        header.zipCompressionLevel() = halfZipLevel;
    header.channels().insert("R", Imf::Channel(type));
    header.channels().insert("G", Imf::Channel(type));
    header.channels().insert("B", Imf::Channel(type));
    addText(header, "software", options.metadata.software);
    addText(header, "toneMappingSettings", options.metadata.settings);
    addText(header, "owner", options.metadata.owner);
    addText(header, "comments", options.metadata.comments);
    addText(header, "capDate", options.metadata.capDate);

    ExrDeviceStream stream(&file, QFile::encodeName(file.fileName()));
    {
        // The line offsets are written when the file object goes away, where
        // OpenEXR swallows errors: stream.failed() tells about them.
        const int threads = Imf::globalThreadCount();
        Imf::OutputFile out(stream, header, threads > 0 ? exrLineBuffers() / 2 : 0);
        const int stripRows = exrStripRows(height, header.compression(),
                                           half ? std::max(1, halfStripRowsPerThread / blockRows(header.compression()))
                                                : stripBlocksPerThread);
        if (half)
            writeExrPixels<Imath::half>(image, out, stripRows);
        else
            writeExrPixels<float>(image, out, stripRows);
    }
    if (stream.failed())
        throw Exception(file.errorString());
}

void writeSrgb(const HdrImage& image, QSaveFile& file, OutputFormat format, const OutputOptions& options)
{
    const bool sixteen = options.depthFor(format) == OutputOptions::Depth16;
    const OutputMetadata& text = options.metadata;
    if (format.kind() == OutputFormat::Png)
        return PngWriter::write(image, &file, 1, PngWriter::Up, 0, sixteen ? 16 : 8, text);
    if (format.kind() == OutputFormat::Tiff)
        return TiffWriter::write(image, &file, options.depthFor(format), options.compressionFor(format), text);
    QImage srgb = SrgbConverter::toSrgbImage(image);
    if (!QImageWriter::supportedImageFormats().contains(format.qtFormat()))
        throw Exception(ImageFileWriter::tr("no image writer for %1 is installed").arg(format.name()));
    QImageWriter writer(&file, format.qtFormat());
    writer.setQuality(options.quality >= 0 ? options.quality : OutputOptions::defaultQuality);
    // Qt's JPEG writer makes a comment "Key: text" of each; BMP has no place.
    const std::pair<const char*, const QString*> keys[] = { { "Software", &text.software },
                                                            { "Settings", &text.settings },
                                                            { "Copyright", &text.owner },
                                                            { "Description", &text.comments },
                                                            { "Creation Time", &text.capDate } };
    for (const auto& [key, value] : keys)
        if (!value->isEmpty())
            srgb.setText(QLatin1String(key), *value);
    if (!writer.write(srgb))
        throw Exception(writer.errorString());
}

}

qint64 ImageFileWriter::workingBytes(QSize size, OutputFormat format, const OutputOptions& options)
{
    const qint64 pixels = qint64(qMax(0, size.width())) * qMax(0, size.height());
    switch (format.kind()) {
    case OutputFormat::Exr: {
        // A strip of linear RGB, and OpenEXR's line buffers.
        const qint64 rowBytes = qint64(qMax(0, size.width())) * 3 * qint64(sizeof(float));
        const qint64 stripRows = exrStripRows(qMax(0, size.height()));
        const qint64 bufferRows = qint64(exrLineBuffers()) * blockCopiesPerLineBuffer * zipBlockRows;
        return (stripRows + bufferRows) * rowBytes;
    }
    case OutputFormat::Png:
        return PngWriter::workingBytes(size, options.depthFor(format) == OutputOptions::Depth16 ? 16 : 8);
    case OutputFormat::Tiff:
        return qint64(qMax(0, size.width())) * 24 + (qint64(1) << 17);
    default:
        return pixels * 4;
    }
}

void ImageFileWriter::write(const HdrImage& image, const QString& fileName, OutputFormat format, int quality)
{
    OutputOptions options;
    options.quality = quality;
    write(image, fileName, format, options);
}

void ImageFileWriter::write(const HdrImage& image, const QString& fileName, OutputFormat format,
                            const OutputOptions& options)
{
    const QString refusal = linkRefusal(fileName);
    if (!refusal.isEmpty())
        throw Exception(tr("Cannot write %1: %2").arg(fileName, refusal));
    OutputFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw Exception(tr("Cannot write %1: %2").arg(fileName, file.errorString()));
    // The file's own failure, once it has one, is the reason; the writers'
    // texts on top of it say less ("Unknown error").
    const auto reason = [&file](const QString& writers) { return file.failure().isEmpty() ? writers : file.failure(); };
    try {
        if (format.kind() == OutputFormat::Exr)
            writeExr(image, file, options);
        else
            writeSrgb(image, file, format, options);
    } catch (const std::bad_alloc&) {
        file.discard();
        throw;
    } catch (const std::exception&) {
        const QString why = reason(FailureReport::exceptionText());
        file.discard();
        throw Exception(tr("Cannot write %1: %2").arg(fileName, why));
    }
    // A writer may go on past a failed write (Qt's TIFF writer does), and
    // commit() misses a failure of its own final flush (a full disk): either
    // would put a short file in place of the old one.
    if (!file.failure().isEmpty() || !file.flush()) {
        const QString reason = file.failure().isEmpty() ? file.errorString() : file.failure();
        file.discard();
        throw Exception(tr("Cannot write %1: %2").arg(fileName, reason));
    }
    if (!file.finish())
        throw Exception(tr("Cannot write %1: %2").arg(fileName, file.errorString()));
}
