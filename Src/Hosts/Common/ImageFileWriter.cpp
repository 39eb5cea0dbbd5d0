// SPDX-License-Identifier: BSD-3-Clause
#include "ImageFileWriter.h"

#include "ExrDeviceStream.h"
#include "FailureReport.h"
#include "PngWriter.h"
#include "SrgbConverter.h"
#include "WorkerThreads.h"

#include <Exceptions.h>

#include <ImfChannelList.h>
#include <ImfChromaticities.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfStandardAttributes.h>
#include <ImfThreading.h>

#include <QFile>
#include <QImageWriter>
#include <QSaveFile>

#include <cerrno>
#include <memory>
#include <new>
#include <sys/stat.h>

namespace {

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
        return len;
    }

private:
    QString firstFailure;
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

void writeExr(const HdrImage& image, QSaveFile& file)
{
    const std::unique_ptr<HdrImage> rgb = SrgbConverter::toLinearRgb(image);
    const int width = rgb->size().width();
    const int height = rgb->size().height();

    Imf::Header header(width, height);
    Imf::addChromaticities(header, Imf::Chromaticities()); // BT.709 primaries, D65 white
    header.channels().insert("R", Imf::Channel(Imf::FLOAT));
    header.channels().insert("G", Imf::Channel(Imf::FLOAT));
    header.channels().insert("B", Imf::Channel(Imf::FLOAT));

    Imf::FrameBuffer frame;
    char* base = reinterpret_cast<char*>(&(*rgb)[0][0][0]);
    const size_t xStride = sizeof(Color);
    const size_t yStride = xStride * size_t(width);
    frame.insert("R", Imf::Slice(Imf::FLOAT, base, xStride, yStride));
    frame.insert("G", Imf::Slice(Imf::FLOAT, base + sizeof(float), xStride, yStride));
    frame.insert("B", Imf::Slice(Imf::FLOAT, base + 2 * sizeof(float), xStride, yStride));

    ExrDeviceStream stream(&file, QFile::encodeName(file.fileName()));
    {
        // The line offsets are written when the file object goes away, where
        // OpenEXR swallows errors: stream.failed() tells about them.
        Imf::OutputFile out(stream, header, Imf::globalThreadCount());
        out.setFrameBuffer(frame);
        out.writePixels(height);
    }
    if (stream.failed())
        throw Exception(file.errorString());
}

void writeEightBit(const HdrImage& image, QSaveFile& file, OutputFormat format, int quality)
{
    if (format.kind() == OutputFormat::Png)
        return PngWriter::write(image, &file);
    const QImage srgb = SrgbConverter::toSrgbImage(image);
    if (!QImageWriter::supportedImageFormats().contains(format.qtFormat()))
        throw Exception(ImageFileWriter::tr("no image writer for %1 is installed").arg(format.name()));
    QImageWriter writer(&file, format.qtFormat());
    if (quality >= 0)
        writer.setQuality(quality);
    if (!writer.write(srgb))
        throw Exception(writer.errorString());
}

}

qint64 ImageFileWriter::workingBytes(QSize size, OutputFormat format)
{
    const qint64 pixels = qint64(qMax(0, size.width())) * qMax(0, size.height());
    switch (format.kind()) {
    case OutputFormat::Exr:
        return pixels * qint64(sizeof(Color));
    case OutputFormat::Png:
        return PngWriter::workingBytes(size);
    default:
        return pixels * 4;
    }
}

void ImageFileWriter::write(const HdrImage& image, const QString& fileName, OutputFormat format, int quality)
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
            writeExr(image, file);
        else
            writeEightBit(image, file, format, quality);
    } catch (const std::bad_alloc&) {
        file.cancelWriting();
        throw;
    } catch (const std::exception&) {
        const QString why = reason(FailureReport::exceptionText());
        file.cancelWriting();
        throw Exception(tr("Cannot write %1: %2").arg(fileName, why));
    }
    // A writer may go on past a failed write (Qt's TIFF writer does), and
    // commit() misses a failure of its own final flush (a full disk): either
    // would put a short file in place of the old one.
    if (!file.failure().isEmpty() || !file.flush()) {
        const QString reason = file.failure().isEmpty() ? file.errorString() : file.failure();
        file.cancelWriting();
        throw Exception(tr("Cannot write %1: %2").arg(fileName, reason));
    }
    if (!file.commit())
        throw Exception(tr("Cannot write %1: %2").arg(fileName, file.errorString()));
}
