// SPDX-License-Identifier: BSD-3-Clause
#include <Exceptions.h>
#include <IsaRows.h>
#include <PngWriter.h>
#include <RawImage.h>
#include <SrgbConverter.h>
#include <SrgbRowEncoder.h>

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QRandomGenerator>
#include <QtEndian>
#include <QtTest>

#include <zlib.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

const float inf = std::numeric_limits<float>::infinity();
const float notANumber = std::numeric_limits<float>::quiet_NaN();

// The plain computation: the library's toRgb, then each component encoded.
std::vector<quint32> reference(const HdrImage& image)
{
    const std::unique_ptr<HdrImage> rgb = SrgbConverter::toLinearRgb(image);
    std::vector<quint32> out;
    for (int r = 0; r < rgb->size().height(); ++r)
        for (int c = 0; c < rgb->size().width(); ++c) {
            // qRgb sets the alpha byte to 0xff, so the kernels have to produce opaque pixels to
            // match.
            const Color& p = (*rgb)[r][c];
            out.push_back(qRgb(SrgbConverter::encode(p[0]), SrgbConverter::encode(p[1]), SrgbConverter::encode(p[2])));
        }
    return out;
}

// Random pixels across and beyond the usual ranges, with the values that
// take the special roads scattered among them.
std::unique_ptr<HdrImage> mixedImage(int width, int height, HdrImage::ColorSpace space, quint32 seed)
{
    // A fixed seed gives the same image on every run, so a failing pixel can be looked at again,
    // and a test can build the same image twice.
    QRandomGenerator rng(seed);
    const float special[] = { notANumber, inf, -inf, 0.0f, -0.0f, 1.0f, -1.0f, 1e38f, 1e-40f, 0.9999999f, 2.0f };
    QVector<float> values;
    for (int i = 0; i < width * height * 3; ++i) {
        // One component in ten on average takes a special value, which puts at least one into
        // roughly a quarter of the pixels (1 - 0.9^3 = 0.27). The rest run from -0.5 to 2.5 for
        // luminance and linear values and from -0.05 to 0.85 for chromaticities.
        const int pick = rng.bounded(10);
        float v;
        if (pick == 0)
            v = special[rng.bounded(int(sizeof(special) / sizeof(special[0])))];
        else if (i % 3 == 0 || space == HdrImage::RGB)
            v = float(rng.generateDouble() * 3.0 - 0.5); // luminance or linear value
        else
            v = float(rng.generateDouble() * 0.9 - 0.05); // chromaticity, a few below 0
        values.append(v);
    }
    return GMTest::makeImage(width, height, space, values);
}

// QImage::pixel gives the colour whatever the row padding, so two images can be compared without
// regard to their memory layout.
std::vector<quint32> pixels(const QImage& image)
{
    std::vector<quint32> out;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            out.push_back(image.pixel(x, y));
    return out;
}

// Bands of rows of one flat colour between bands of mixedImage's noise, so
// that a writer may treat the two apart within one image.
std::unique_ptr<HdrImage> stripedImage(int width, int height, int stripeRows)
{
    // A noisy stripe takes its pixels from the same place in this image. With stripeRows 8, rows 0
    // to 7 are flat, 8 to 15 noisy, 16 to 23 flat again.
    const auto noise = mixedImage(width, height, HdrImage::Yxy, 11);
    QVector<float> values;
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            for (int k = 0; k < 3; ++k)
                values.append((r / stripeRows) % 2 ? (*noise)[r][c][k] : (k == 0 ? 0.3f : 0.31f));
    return GMTest::makeImage(width, height, HdrImage::Yxy, values);
}

// A device that takes so many bytes, then fails every write.
class ShortDevice : public QIODevice
{
public:
    // Opens itself, so a test can hand it straight to the writer.
    explicit ShortDevice(qint64 room) : room(room) { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    // A write is taken whole or refused whole: one longer than the room left returns -1 and leaves
    // room as it was.
    qint64 writeData(const char*, qint64 len) override
    {
        if (len > room) {
            // The text that pngDeviceFailsPartWay expects to find in the Exception.
            setErrorString(QStringLiteral("device full"));
            return -1;
        }
        room -= len;
        return len;
    }

private:
    qint64 room;
};

// Lists the chunk types of a PNG in file order, separated by spaces. Neighbours of the same type
// are listed once, so the result does not depend on how many IDAT chunks the data was split into.
QByteArray chunkTypes(const QByteArray& png)
{
    QByteArray types;
    // Starts after the 8-byte signature. The condition makes sure that the length and the type can
    // be read.
    for (qsizetype i = 8; i + 8 <= png.size();) {
        // The length is big-endian. Without the casts to uchar, a byte of 0x80 or more would be
        // sign-extended where char is signed and spoil the sum.
        const quint32 len = quint32(uchar(png[i])) << 24 | quint32(uchar(png[i + 1])) << 16
            | quint32(uchar(png[i + 2])) << 8 | quint32(uchar(png[i + 3]));
        const QByteArray type = png.mid(i + 4, 4);
        if (!types.endsWith(type + ' '))
            types += type + ' ';
        // Length, type and CRC take 4 bytes each around the data: IHDR with its 13 bytes of data
        // leads from 8 to 33.
        i += 12 + qsizetype(len);
    }
    return types.trimmed();
}

}

// The tests build on each other: the row kernels are held against reference(), then toSrgbImage
// against the same reference, and the PNG tests compare what is read back with toSrgbImage. A
// fault in a kernel can therefore show up in the later tests too, and the kernel tests are the
// place to look first.
class tst_SrgbOutput : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the first test, so the registration is in place before any
    // test calls GMTest::makeImage.
    void initTestCase() { GMTest::registerRawLoader(); }

    void kernelsEqualThePlainConversion_data()
    {
        QTest::addColumn<Isa>("isa");
        QTest::addColumn<int>("space");
        for (Isa isa : SrgbRowEncoder::Kernels::isas) {
            QTest::addRow("%s Yxy", GMTest::isaName(isa)) << isa << int(HdrImage::Yxy);
            QTest::addRow("%s RGB", GMTest::isaName(isa)) << isa << int(HdrImage::RGB);
        }
    }
    void kernelsEqualThePlainConversion()
    {
        QFETCH(Isa, isa);
        QFETCH(int, space);
        // Has to come before the kernel is called, since running instructions that the processor
        // lacks would end the whole program, not just this row.
        GM_SKIP_UNLESS_AVAILABLE(SrgbRowEncoder::Kernels, isa);
        // 1003 columns: whole groups of eight and a remainder.
        const int width = 1003, height = 7;
        const auto image = mixedImage(width, height, HdrImage::ColorSpace(space), 17 + quint32(space));
        const std::vector<quint32> expected = reference(*image);
        std::vector<quint32> row(width);
        for (int r = 0; r < height; ++r) {
            // The kernels read 3 * width floats onward from here, so the pixels of a row have to
            // lie packed one after another.
            const float* src = &(*image)[r][0][0];
            if (space == HdrImage::Yxy)
                SrgbRowEncoder::encodeYxy(src, width, SrgbConverter::fromXyz, row.data(), isa);
            else
                SrgbRowEncoder::encodeRgb(src, width, row.data(), isa);
            // The match has to be exact, without even one step of rounding difference, so that the
            // output does not depend on the processor.
            for (int c = 0; c < width; ++c)
                if (row[c] != expected[size_t(r) * width + c])
                    QFAIL(qPrintable(QString("pixel %1,%2 (%3 %4 %5): %6 instead of %7")
                                         .arg(c)
                                         .arg(r)
                                         .arg((*image)[r][c][0])
                                         .arg((*image)[r][c][1])
                                         .arg((*image)[r][c][2])
                                         .arg(row[c], 8, 16)
                                         .arg(expected[size_t(r) * width + c], 8, 16)));
        }
    }

    void edgeCasesOfTheConversion_data()
    {
        QTest::addColumn<Isa>("isa");
        QTest::addColumn<float>("Y");
        QTest::addColumn<float>("x");
        QTest::addColumn<float>("y");
        for (Isa isa : SrgbRowEncoder::Kernels::isas) {
            // Adds the row with its isa and returns it, so that each line below only has to stream
            // Y, x and y.
            const auto row = [isa](const char* name) -> QTestData& {
                return QTest::addRow("%s: %s", GMTest::isaName(isa), name) << isa;
            };
            // The conversion from Yxy divides by y, which makes 0 a case of its own.
            row("y = 0") << 2.0f << 0.3f << 0.0f;
            row("x = 0") << 2.0f << 0.0f << 0.3f;
            row("Y = 0") << 0.0f << 0.3f << 0.3f;
            row("negative Y") << -1.0f << 0.3f << 0.3f;
            row("NaN Y") << notANumber << 0.3f << 0.3f;
            row("NaN y") << 0.5f << 0.3f << notANumber;
            row("infinite Y") << inf << 0.3f << 0.3f;
            // The quotients reach about 3.5e29, still within the range of float, so this is a huge
            // finite pixel and not an infinite one.
            row("tiny y") << 0.5f << 0.3f << 1e-30f;
            row("above 1") << 40.0f << 0.3127f << 0.329f;
            row("D65 grey") << 0.18f << 0.3127f << 0.329f;
        }
    }
    void edgeCasesOfTheConversion()
    {
        QFETCH(Isa, isa);
        QFETCH(float, Y);
        QFETCH(float, x);
        QFETCH(float, y);
        GM_SKIP_UNLESS_AVAILABLE(SrgbRowEncoder::Kernels, isa);
        // Nine copies so that the vector path sees the pixel too.
        QVector<float> values;
        for (int i = 0; i < 9; ++i)
            values << Y << x << y;
        // Nine pixels are one group of eight and one left over, so the same values pass through
        // both the group and the remainder, and the results have to agree with the reference in
        // both places.
        const auto image = GMTest::makeImage(9, 1, HdrImage::Yxy, values);
        std::vector<quint32> row(9);
        SrgbRowEncoder::encodeYxy(&(*image)[0][0][0], 9, SrgbConverter::fromXyz, row.data(), isa);
        QCOMPARE(row, reference(*image));
    }

    void upFilterKernels_data()
    {
        QTest::addColumn<Isa>("isa");
        QTest::addColumn<int>("width");
        // Fewer pixels than a group of eight, exactly one group, one pixel more, and 125 groups
        // with three pixels left.
        for (Isa isa : SrgbRowEncoder::Kernels::isas)
            for (int width : { 1, 7, 8, 9, 1003 })
                QTest::addRow("%s, %d pixels", GMTest::isaName(isa), width) << isa << width;
    }
    // Every byte pair, borrows across components included, and the bytes
    // past the row left as they were but for the four the kernel may use.
    void upFilterKernels()
    {
        QFETCH(Isa, isa);
        QFETCH(int, width);
        GM_SKIP_UNLESS_AVAILABLE(SrgbRowEncoder::Kernels, isa);
        QRandomGenerator rng(static_cast<quint32>(width));
        std::vector<quint32> row(static_cast<size_t>(width)), above(static_cast<size_t>(width));
        for (int i = 0; i < width; ++i) {
            row[size_t(i)] = 0xff000000u | (rng.generate() & 0xffffffu);
            above[size_t(i)] = 0xff000000u | (rng.generate() & 0xffffffu);
        }
        row[0] = 0xff000000u; // 0 less anything borrows in every byte
        // The bytes above are 01, ff, 01 and the row's are 0, so the result has to be ff, 01, ff.
        // A subtraction that let a borrow run into the next component would get the neighbours
        // wrong.
        above[0] = 0xff01ff01u;
        const size_t n = size_t(width) * 3;
        // Room for the row, the four bytes that the kernel may overwrite, and eight guard bytes
        // whose 0xa5 has to survive.
        std::vector<uchar> out(n + 4 + 8, 0xa5);
        SrgbRowEncoder::upFilterRgb24(row.data(), above.data(), width, out.data(), isa);
        for (int i = 0; i < width; ++i)
            for (int k = 0; k < 3; ++k) {
                // Shifts of 16, 8 and 0 take red, green and blue in turn, the order in which PNG
                // stores them.
                const int shift = 16 - 8 * k;
                // PNG filters subtract modulo 256, which the cast to uchar does: 0 - 1 becomes
                // 255.
                const uchar expected = uchar(((row[size_t(i)] >> shift) & 0xff) - ((above[size_t(i)] >> shift) & 0xff));
                QCOMPARE(int(out[size_t(i) * 3 + size_t(k)]), int(expected));
            }
        for (size_t i = n + 4; i < out.size(); ++i)
            QCOMPARE(int(out[i]), 0xa5);
    }

    // Large enough to be shared among threads, with a width no band divides.
    void displayImageEqualsThePlainConversion()
    {
        const auto image = mixedImage(641, 203, HdrImage::Yxy, 5);
        const QImage out = SrgbConverter::toSrgbImage(*image);
        QCOMPARE(out.size(), QSize(641, 203));
        QCOMPARE(out.format(), QImage::Format_RGB32);
        QVERIFY(pixels(out) == reference(*image));
    }

    // Converting into an image: its own memory when nothing else shares it
    // and it has the size and format; otherwise a new one, the old pixels
    // left as they were for whoever shares them.
    void displayImageIntoAnother_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("shared");
        QTest::addColumn<bool>("reused");
        QTest::newRow("unshared, same size") << QSize(641, 203) << int(QImage::Format_RGB32) << false << true;
        QTest::newRow("shared") << QSize(641, 203) << int(QImage::Format_RGB32) << true << false;
        QTest::newRow("another size") << QSize(640, 203) << int(QImage::Format_RGB32) << false << false;
        QTest::newRow("another format") << QSize(641, 203) << int(QImage::Format_ARGB32) << false << false;
        // An invalid size leaves out a null image, so there is no memory to reuse.
        QTest::newRow("null") << QSize() << int(QImage::Format_Invalid) << false << false;
    }

    void displayImageIntoAnother()
    {
        QFETCH(QSize, size);
        QFETCH(int, format);
        QFETCH(bool, shared);
        QFETCH(bool, reused);
        const auto image = mixedImage(641, 203, HdrImage::Yxy, 5);
        QImage out;
        if (size.isValid()) {
            out = QImage(size, QImage::Format(format));
            // Old pixels in a known colour, so any that the conversion fails to overwrite show up
            // in the comparison.
            out.fill(Qt::red);
        }
        // Assigning a QImage shares its pixels, which makes out a shared image for as long as
        // holder lives.
        const QImage holder = shared ? out : QImage();
        // copy() makes a deep copy, a record of the old pixels that stays right even if the
        // conversion wrote into the memory that holder shares.
        const QImage untouched = shared ? out.copy() : QImage();
        // constBits, because bits() would detach a shared image and so undo the very state under
        // test.
        const uchar* memory = out.constBits();
        SrgbConverter::toSrgbImage(*image, out);
        QCOMPARE(out.size(), QSize(641, 203));
        QCOMPARE(out.format(), QImage::Format_RGB32);
        QCOMPARE(out.colorSpace(), QColorSpace(QColorSpace::SRgb));
        QVERIFY(pixels(out) == reference(*image));
        QCOMPARE(out.constBits() == memory, reused);
        if (shared)
            QCOMPARE(holder, untouched);

        // A second image converted into the first one's memory.
        const auto next = mixedImage(641, 203, HdrImage::RGB, 6);
        // Whatever the row, out is by now an unshared RGB32 image of the right size, so this
        // second conversion has to keep its memory.
        memory = out.constBits();
        SrgbConverter::toSrgbImage(*next, out);
        QVERIFY(out.constBits() == memory);
        QVERIFY(pixels(out) == reference(*next));
    }

    // A rowsPerBand of 0 asks for the writer's default. The filter rows cut 50 rows into seven
    // bands of 7 and one of 1; Up, Average and Paeth refer to the row above, so the first row of a
    // later band depends on the last row of the band before it.
    void pngRoundTrip_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("space");
        QTest::addColumn<int>("filter");
        QTest::addColumn<int>("rowsPerBand");
        QTest::addColumn<int>("level");
        QTest::newRow("1x1") << QSize(1, 1) << int(HdrImage::Yxy) << int(PngWriter::Up) << 0 << 1;
        QTest::newRow("odd size, default bands")
            << QSize(333, 77) << int(HdrImage::Yxy) << int(PngWriter::Up) << 0 << 1;
        // More bands than two rounds of threads, one of them a single row.
        QTest::newRow("many bands, last short")
            << QSize(129, 301) << int(HdrImage::Yxy) << int(PngWriter::Up) << 3 << 1;
        QTest::newRow("one row per band") << QSize(5, 40) << int(HdrImage::RGB) << int(PngWriter::Up) << 1 << 1;
        QTest::newRow("filter none") << QSize(64, 50) << int(HdrImage::Yxy) << int(PngWriter::None) << 7 << 1;
        QTest::newRow("filter sub") << QSize(64, 50) << int(HdrImage::Yxy) << int(PngWriter::Sub) << 7 << 1;
        QTest::newRow("filter average") << QSize(64, 50) << int(HdrImage::Yxy) << int(PngWriter::Average) << 7 << 1;
        QTest::newRow("filter paeth") << QSize(64, 50) << int(HdrImage::Yxy) << int(PngWriter::Paeth) << 7 << 1;
        QTest::newRow("stored, level 0") << QSize(64, 50) << int(HdrImage::Yxy) << int(PngWriter::Up) << 7 << 0;
        QTest::newRow("level 9") << QSize(64, 50) << int(HdrImage::Yxy) << int(PngWriter::Up) << 7 << 9;
        // Far more bands than are compressed at once, one or two rows each.
        QTest::newRow("bands far beyond the window")
            << QSize(37, 517) << int(HdrImage::RGB) << int(PngWriter::Up) << 2 << 1;
    }
    void pngRoundTrip()
    {
        QFETCH(QSize, size);
        QFETCH(int, space);
        QFETCH(int, filter);
        QFETCH(int, rowsPerBand);
        QFETCH(int, level);
        const auto image = mixedImage(size.width(), size.height(), HdrImage::ColorSpace(space), 99);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        PngWriter::write(*image, &buffer, level, PngWriter::Filter(filter), rowsPerBand);
        const QByteArray png = buffer.data();
        // The three colour chunks have to stand before the image data, as PNG requires. IDAT
        // appears once here however many chunks hold it.
        QCOMPARE(chunkTypes(png), QByteArray("IHDR sRGB gAMA cHRM IDAT IEND"));
        const QImage read = QImage::fromData(png, "png");
        QVERIFY(!read.isNull());
        QCOMPARE(read.size(), size);
        QCOMPARE(read.colorSpace(), QColorSpace(QColorSpace::SRgb));
        // PNG is lossless, so the pixels have to equal the display conversion exactly. The reader
        // may choose another format, hence the conversion to RGB32 first.
        QVERIFY(pixels(read.convertToFormat(QImage::Format_RGB32)) == pixels(SrgbConverter::toSrgbImage(*image)));
    }

    // Checked apart from any PNG reader: every chunk's CRC, and the joined
    // IDAT data as one zlib stream whose Adler-32 zlib verifies.
    void pngChecksums()
    {
        const auto image = mixedImage(40, 30, HdrImage::Yxy, 3);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        // Bands of 4 cut the 30 rows into seven full ones and a last one of 2, so the stream
        // checked below is a joined one.
        PngWriter::write(*image, &buffer, 1, PngWriter::Up, 4);
        const QByteArray png = buffer.data();
        QByteArray idat;
        for (qsizetype i = 8; i < png.size();) {
            // Even an empty chunk takes 12 bytes, so the length can be read after this.
            QVERIFY(i + 12 <= png.size());
            const quint32 len = qFromBigEndian<quint32>(png.constData() + i);
            const quint32 crc = qFromBigEndian<quint32>(png.constData() + i + 8 + len);
            const auto* typeAndData = reinterpret_cast<const Bytef*>(png.constData() + i + 4);
            // The CRC covers the type and the data but not the length field, hence the start at i
            // + 4 and the count of len + 4.
            QCOMPARE(quint32(crc32(0, typeAndData, len + 4)), crc);
            if (png.mid(i + 4, 4) == "IDAT")
                idat += png.mid(i + 8, len);
            i += 12 + qsizetype(len);
        }
        // Each row is one filter byte and 40 * 3 colour bytes, so 30 rows make 3630. The extra
        // byte lets a stream that is one byte too long show in rawSize.
        std::vector<uchar> raw(30 * (40 * 3 + 1) + 1);
        uLongf rawSize = uLongf(raw.size());
        // rawSize goes in as the room available and comes back as the number of bytes produced.
        // Z_OK means that the stream was complete and its checksum matched.
        QCOMPARE(uncompress(raw.data(), &rawSize, reinterpret_cast<const Bytef*>(idat.constData()), uLong(idat.size())),
                 Z_OK);
        QCOMPARE(qsizetype(rawSize), qsizetype(30 * (40 * 3 + 1)));
    }

    // Flat bands and noisy ones compressed each their own way, joined into
    // one stream; bands that begin within a stripe or across its edge.
    void pngMixedContent_data()
    {
        QTest::addColumn<int>("rowsPerBand");
        QTest::addColumn<int>("level");
        // The stripes are 8 rows high too, so each band is either all flat or all noise.
        QTest::newRow("bands of stripes") << 8 << 1;
        // Bands of 5 do not line up with the stripes: rows 0 to 4 are all flat, while rows 5 to 9
        // cross the edge at row 8.
        QTest::newRow("bands across stripes") << 5 << 1;
        QTest::newRow("one band") << 0 << 1;
        QTest::newRow("level 6") << 5 << 6;
    }
    void pngMixedContent()
    {
        QFETCH(int, rowsPerBand);
        QFETCH(int, level);
        // Fifteen stripes, eight flat and seven noisy, beginning and ending with a flat one.
        const auto image = stripedImage(300, 120, 8);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        PngWriter::write(*image, &buffer, level, PngWriter::Up, rowsPerBand);
        const QImage read = QImage::fromData(buffer.data(), "png");
        QVERIFY(!read.isNull());
        QVERIFY(pixels(read.convertToFormat(QImage::Format_RGB32)) == pixels(SrgbConverter::toSrgbImage(*image)));
    }

    // A device that fails part of the way: the error, raised on the calling
    // thread, stops the bands still to come, wherever it falls.
    void pngDeviceFailsPartWay_data()
    {
        QTest::addColumn<qint64>("room");
        // The signature and the chunks ahead of IDAT take 8 + 25 + 13 + 16 + 44 = 106 bytes. A
        // room of 40 runs out among them, 130 leaves 24 bytes for image data, and 20000 lasts into
        // the run of 200 bands of two rows.
        QTest::newRow("in the header chunks") << qint64(40);
        QTest::newRow("at the first band") << qint64(130);
        QTest::newRow("after some bands") << qint64(20000);
    }
    void pngDeviceFailsPartWay()
    {
        QFETCH(qint64, room);
        const auto image = mixedImage(64, 400, HdrImage::Yxy, 8);
        ShortDevice device(room);
        try {
            PngWriter::write(*image, &device, 1, PngWriter::Up, 2);
            // QFAIL records the failure and returns; it throws no Exception that the handler below
            // could take for the expected one.
            QFAIL("no exception");
        } catch (const Exception& e) {
            // The device's own error string has to reach the caller, not a general message about
            // writing.
            QCOMPARE(e.qWhat(), QStringLiteral("device full"));
        }
    }

    void pngFailures()
    {
        const HdrImage empty;
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QVERIFY_THROWS_EXCEPTION(Exception, PngWriter::write(empty, &buffer));
        // Never opened, so QIODevice::write prints a warning and returns -1, which the writer has
        // to turn into an Exception.
        QBuffer closed;
        const auto image = mixedImage(4, 4, HdrImage::Yxy, 1);
        // Has to be set before the write. Qt Test also fails the test if the announced warning
        // does not come.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("QIODevice::write.*"));
        QVERIFY_THROWS_EXCEPTION(Exception, PngWriter::write(*image, &closed));
    }
};

QTEST_GUILESS_MAIN(tst_SrgbOutput)
#include "tst_SrgbOutput.moc"
