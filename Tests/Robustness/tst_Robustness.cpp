// SPDX-License-Identifier: BSD-3-Clause
// Hostile image files: crafted and mutated from valid ones with a fixed seed,
// and the public damaged OpenEXR images. Every load runs in a worker process
// (this program with --load-worker) and must end in an exception with a
// message or in a sound image, within a time and a memory bound.
#include "ClaimedSizes.h"
#include "Mutations.h"
#include "ValidFiles.h"

#include <Exceptions.h>
#include <HdrImage.h>
#include <ImageLoaderManager.h>

#include <QtTest>

#include <cstdio>
#include <iostream>
#include <string>
#include <sys/resource.h>

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with this macro, Clang through __has_feature. GM_ASAN stands for
// both, so the limits below and the worker ask one question.
#define GM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The test sits in an #if of its own because a compiler without __has_feature could not parse the
// call, even behind a defined() in the same condition.
#define GM_ASAN 1
#endif
#endif

namespace {

// Each crafted test adds an offset and the index of its valid file, so a file meets the same bit
// flips in every run and a failure can be repeated.
const unsigned mutationSeed = 20240613;
// %1 takes the bare file name, not the path; ldrSizeLimits compares the whole message.
const char* const ldrLoadError = "Error while loading %1: LDR Formats Loader was unable to load the file.";
const char* const tiffLoadError = "Error while loading %1: TIFF Loader was unable to load the file.";
// A load may take this long; the files are small, so more is a hang.
const int fileTimeoutMs = 10000;
// A file refused for its size is refused before anything of that size is
// allocated: the worker stays near its size at start (20 MB, 30 under ASan).
const long refusalRssLimitKb = 128L * 1024;
#ifdef GM_ASAN
// The sanitizer's shadow and quarantine count towards the resident size.
const long peakRssLimitKb = 2048L * 1024;
#else
// Well below the 4 GB of address space a worker gets: memory that is really used between the two
// bounds does not make an allocation fail, but is reported as a failure by loadFiles.
const long peakRssLimitKb = 1024L * 1024;
// Address space of a worker: a runaway allocation fails instead of swapping.
const rlim_t addressSpaceLimit = rlim_t(4) << 30;
#endif

// The kernel's high-water mark of this program since it started: getrusage
// would count the test process too, whose memory the worker was forked with.
long peakRssKb()
{
    // The line reads like "VmHWM:   20480 kB"; cutting the six characters of the label and taking
    // the first word leaves 20480.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).simplified().split(' ').value(0).toLong();
    // Reached only when /proc gives no such line. Linux counts ru_maxrss in kB as well, so the
    // unit stays the same.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Warnings given since the last file was reported. The message handler is a lambda without
// captures, as Qt takes a plain function pointer, so the list has to be reachable without an
// argument.
QStringList& workerWarnings()
{
    static QStringList warnings;
    return warnings;
}

// Reads file names from stdin, one a line; for each prints "begin <i>" and,
// once the load is over, "warning <i> <text>" for each warning it gave and
// "end <i> <peak RSS in kB> <loaded|refused> <text>".
int loadWorker()
{
#ifndef GM_ASAN
    // Soft and hard limit are equal. Under AddressSanitizer no limit is set, since its shadow
    // memory reserves far more address space than this.
    const rlimit limit{ addressSpaceLimit, addressSpaceLimit };
    setrlimit(RLIMIT_AS, &limit);
#endif
    // Debug and info messages are dropped. Each text is simplified to one line, because the
    // protocol is read line by line. The handler is in place before the loaders register, so a
    // warning given there is printed with file 0.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtWarningMsg || type == QtCriticalMsg)
            workerWarnings().append(text.simplified());
    });
    Singleton<ImageLoaderManager>::instance()->registerLoaders(QStringLiteral(GM_LOADERS_DIR));
    std::string line;
    // Ends at the end of input, which loadFiles brings about by closing the write channel.
    for (int i = 0; std::getline(std::cin, line); ++i) {
        std::printf("begin %d\n", i);
        // Stdout is a pipe and would be buffered: without the flush a crash during the load would
        // take the "begin" line with it, and the parent could not tell which file was to blame.
        std::fflush(stdout);
        QString outcome;
        try {
            // The constructor does the load and reports a refusal by throwing.
            const HdrImage image(QString::fromStdString(line));
            const QSize size = image.size();
            if (image.isNull() || size.width() <= 0 || size.height() <= 0 || image.colorSpace() != HdrImage::Yxy) {
                // Starts with neither "loaded" nor "refused", so loadFiles counts it as a failure;
                // "empty message" and "unknown exception" below work the same way.
                outcome = QStringLiteral("unsound image");
            } else {
                // Every pixel is read, so that a short or freed array shows.
                double sum = 0;
                for (int y = 0; y < size.height(); ++y)
                    for (int x = 0; x < size.width(); ++x)
                        sum += image[y][x][0] + image[y][x][1] + image[y][x][2];
                // Printing the sum also keeps the compiler from dropping the reads as unused.
                outcome = QStringLiteral("loaded %1x%2 %3").arg(size.width()).arg(size.height()).arg(sum);
            }
        } catch (const Exception& e) {
            // A refusal counts only if it says something: an exception without a text is a
            // failure, whichever type carries it.
            outcome = e.qWhat().isEmpty() ? QStringLiteral("empty message") : QStringLiteral("refused ") + e.qWhat();
        } catch (const std::exception& e) {
            outcome = *e.what() ? QStringLiteral("refused ") + QString::fromLocal8Bit(e.what())
                                : QStringLiteral("empty message");
        } catch (...) {
            outcome = QStringLiteral("unknown exception");
        }
        // The exchange empties the list, so that the next file starts without this one's warnings.
        for (const QString& w : std::exchange(workerWarnings(), {}))
            std::printf("warning %d %s\n", i, w.toLocal8Bit().constData());
        // The image is already destroyed here, but the high-water mark still includes it. The mark
        // covers the files loaded earlier by the same worker too. A message of several lines is
        // folded into one to keep to the protocol.
        std::printf("end %d %ld %s\n", i, peakRssKb(), outcome.simplified().toLocal8Bit().constData());
        std::fflush(stdout);
    }
    return 0;
}

// Totals over one call of loadFiles. A file over the memory bound is entered in failures only, and
// an entry there may also concern a worker as a whole rather than one file.
struct Tally
{
    int loaded = 0;
    int refused = 0;
    QStringList failures;
};

// What one file's load in a worker came to.
struct Load
{
    QString outcome; // "loaded ..." or "refused <message>", as the worker printed it
    // The worker's peak up to the end of this file, so it is the file's own only if the worker
    // loaded nothing before. Stays 0, and the outcome empty, when the worker died or hung on the
    // file.
    long peakRssKb = 0;
    QStringList warnings;
};

// Runs the files through workers and judges what they print. Qt Test calls initTestCase first,
// which fills the lists that the _data functions turn into rows; the crafted tests write their
// mutants with loadAll, which hands them to loadFiles. The other tests call loadFiles directly.
class tst_Robustness : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void validFilesLoad();
    void craftedExr_data();
    void craftedExr();
    void craftedLdr_data();
    void craftedLdr();
    void craftedPfm_data();
    void craftedPfm();
    void craftedTiff_data();
    void craftedTiff();
    void craftedRadiance_data();
    void craftedRadiance();
    void ldrSizeLimits_data();
    void ldrSizeLimits();
    void publicDamagedExr();
    void cleanupTestCase();

private:
    // Writes the files and loads each in a worker; QVERIFY2 on any failure.
    void loadAll(const QString& group, const QList<GMTest::Mutant>& files, const QString& extension);
    // With loads, also what each file's load came to, in the order of paths.
    void loadFiles(const QStringList& paths, const QStringList& whats, Tally* tally, QList<Load>* loads = nullptr);

    // Holds every file handed to a worker, and is removed together with the test object.
    QTemporaryDir dir;
    QList<GMTest::ValidFile> exrFiles;
    QList<GMTest::ValidFile> ldrFiles;
    QList<GMTest::ValidFile> pfmFiles;
    QList<GMTest::ValidFile> tiffFiles;
    QList<GMTest::ValidFile> radianceFiles;
    // Counts crafted, mutated and damaged files, not the valid ones of validFilesLoad.
    int filesTried = 0;
};

void tst_Robustness::initTestCase()
{
    QVERIFY(dir.isValid());
    exrFiles = GMTest::validExrFiles();
    ldrFiles = GMTest::validLdrFiles();
    pfmFiles = GMTest::validPfmFiles();
    tiffFiles = GMTest::validTiffFiles();
    radianceFiles = GMTest::validRadianceFiles();
}

void tst_Robustness::validFilesLoad()
{
    // The mutations start from files that load, or they would prove little.
    for (const auto& f : exrFiles + ldrFiles + pfmFiles + tiffFiles + radianceFiles) {
        // An empty entry is caught here under its own name, before it could appear as a puzzling
        // refusal.
        QVERIFY2(!f.bytes.isEmpty(), qPrintable(f.name));
        // The QFile goes out of scope with each turn of the loop, which flushes it before any
        // worker reads the file.
        QFile out(dir.filePath(QStringLiteral("valid-") + f.name));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(f.bytes);
    }
    QStringList paths, whats;
    for (const auto& f : exrFiles + ldrFiles + pfmFiles + tiffFiles + radianceFiles) {
        paths << dir.filePath(QStringLiteral("valid-") + f.name);
        whats << f.name;
    }
    Tally tally;
    loadFiles(paths, whats, &tally);
    QVERIFY2(tally.failures.isEmpty(), qPrintable(tally.failures.join('\n')));
    // A refusal with a message is no failure to loadFiles, so the empty list above does not prove
    // that every file loaded; this count does.
    QCOMPARE(tally.loaded, paths.size());
}

void tst_Robustness::craftedExr_data()
{
    // A row carries only an index into the list, which initTestCase has filled by the time Qt Test
    // asks for the rows.
    QTest::addColumn<int>("index");
    for (int i = 0; i < exrFiles.size(); ++i)
        QTest::newRow(qPrintable(exrFiles[i].name)) << i;
}

void tst_Robustness::craftedExr()
{
    QFETCH(int, index);
    const GMTest::ValidFile& valid = exrFiles[index];
    // The crafted mutants come from a static function and are the same for any seed; only bitFlips
    // draws on the generator seeded here.
    GMTest::Mutations mutations(mutationSeed + index);
    loadAll(valid.name, GMTest::Mutations::exr(valid.bytes) + mutations.bitFlips(valid.bytes, 100),
            QStringLiteral("exr"));
}

void tst_Robustness::craftedLdr_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < ldrFiles.size(); ++i)
        QTest::newRow(qPrintable(ldrFiles[i].name)) << i;
}

void tst_Robustness::craftedLdr()
{
    QFETCH(int, index);
    const GMTest::ValidFile& valid = ldrFiles[index];
    // This list mixes formats, so the extension is taken from each name. It selects the mutations
    // to craft as well as the loader that the mutants reach.
    const QString extension = QFileInfo(valid.name).suffix();
    GMTest::Mutations mutations(mutationSeed + 1000 + index);
    loadAll(valid.name, GMTest::Mutations::ldr(valid.bytes, extension) + mutations.bitFlips(valid.bytes, 100),
            extension);
}

void tst_Robustness::craftedPfm_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < pfmFiles.size(); ++i)
        QTest::newRow(qPrintable(pfmFiles[i].name)) << i;
}

void tst_Robustness::craftedPfm()
{
    QFETCH(int, index);
    const GMTest::ValidFile& valid = pfmFiles[index];
    GMTest::Mutations mutations(mutationSeed + 2000 + index);
    loadAll(valid.name, GMTest::Mutations::pfm(valid.bytes) + mutations.bitFlips(valid.bytes, 100),
            QStringLiteral("pfm"));
}

void tst_Robustness::craftedTiff_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < tiffFiles.size(); ++i)
        QTest::newRow(qPrintable(tiffFiles[i].name)) << i;
}

void tst_Robustness::craftedTiff()
{
    QFETCH(int, index);
    const GMTest::ValidFile& valid = tiffFiles[index];
    GMTest::Mutations mutations(mutationSeed + 2000 + index);
    // The TIFF loader's files go through the same crafted mutations as the 8-bit formats, with
    // "tiff" choosing the kind.
    loadAll(valid.name,
            GMTest::Mutations::ldr(valid.bytes, QStringLiteral("tiff")) + mutations.bitFlips(valid.bytes, 100),
            QStringLiteral("tiff"));
}

void tst_Robustness::craftedRadiance_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < radianceFiles.size(); ++i)
        QTest::newRow(qPrintable(radianceFiles[i].name)) << i;
}

void tst_Robustness::craftedRadiance()
{
    QFETCH(int, index);
    const GMTest::ValidFile& valid = radianceFiles[index];
    GMTest::Mutations mutations(mutationSeed + 3000 + index);
    // Mutants keep the suffix of the valid file they come from instead of a fixed one.
    loadAll(valid.name, GMTest::Mutations::radiance(valid.bytes) + mutations.bitFlips(valid.bytes, 100),
            QFileInfo(valid.name).suffix());
}

// Rows come in pairs around a limit where the format allows it: one just over, refused with its
// cause, and one just within, which loads. A row's name becomes a file name and part of the
// compared message, so it must hold no slash and no run of blanks.
void tst_Robustness::ldrSizeLimits_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QSize>("loads"); // the size it loads with, or empty when refused
    QTest::addColumn<QString>("cause"); // the warning that says why it was refused

    using namespace GMTest;
    // 268435456 is 16384 × 16384. One column more, 16385 × 16384 = 268451840, is over, while both
    // sides stay far below 65536.
    const auto pixels = [](int w, int h) {
        return QStringLiteral("%1 × %2 is more than the 268435456 pixels this loader accepts").arg(w).arg(h);
    };
    const auto side = [](int w, int h) {
        return QStringLiteral("%1 × %2 is more than the 65536 pixels a side this loader accepts").arg(w).arg(h);
    };
    // The bound is 65536 pixels for each byte of the file, so the byte count in the text must
    // match the size of the crafted file exactly.
    const auto fileHolds = [](int w, int h, int bytes) {
        return QStringLiteral("%1 × %2 is more than a file of %3 bytes can hold").arg(w).arg(h).arg(bytes);
    };
    const QString png("png"), bmp("bmp"), gif("gif"), jpg("jpg"), tiff("tiff");
    // A default QSize is invalid, which is how ldrSizeLimits tells a row that must be refused.
    const QSize refused;

    // 109 KB; decoded in place it once cost 21 GB and 36 s, and loaded.
    QTest::newRow("1-bit PNG 30000 square")
        << zeroPng(30000, 30000, 1, 0, 30000) << png << refused << pixels(30000, 30000);
    QTest::newRow("1-bit PNG 16385 x 16384")
        << zeroPng(16385, 16384, 1, 0, 16384) << png << refused << pixels(16385, 16384);
    // 65537 pixels in all are far below the pixel limit, so only the limit on a side can refuse
    // this one.
    QTest::newRow("PNG 65537 x 1") << zeroPng(65537, 1, 1, 0, 1) << png << refused << side(65537, 1);
    QTest::newRow("PNG 1 x 65537") << zeroPng(1, 65537, 1, 0, 65537) << png << refused << side(1, 65537);
    QTest::newRow("PNG 65536 x 1") << zeroPng(65536, 1, 1, 0, 1) << png << QSize(65536, 1) << QString();
    // The tall counterpart of the row above, in 8-bit RGB: width and height are bounded
    // separately.
    QTest::newRow("PNG 1 x 65536") << zeroPng(1, 65536, 8, 2, 65536) << png << QSize(1, 65536) << QString();
    // Within both limits, but 8 bytes a pixel put it over the reader's.
    QTest::newRow("16-bit RGBA PNG 16384 x 8193") << zeroPng(16384, 8193, 16, 6, 0, 4096) << png << refused
                                                  << QStringLiteral("16384 × 8193 decodes to 1025 MB, more than the "
                                                                    "1024 MB this loader lets the image reader use");

    // Qt's reader refuses BMP headers of more pixels itself, before it
    // tells a size.
    QTest::newRow("RLE BMP 16385 x 16384")
        << bmpHeader(16385, 16384, true) << bmp << refused << QStringLiteral("Unable to read image data");
    // These rows stay small in total, so that the limit on a side is what refuses them.
    QTest::newRow("BMP 65537 x 1") << bmpHeader(65537, 1, false) << bmp << refused << side(65537, 1);
    // A negative height marks a BMP stored top-down; the warning has to name the size without the
    // sign.
    QTest::newRow("BMP 1 x 65537, top-down") << bmpHeader(1, -65537, false) << bmp << refused << side(1, 65537);
    QTest::newRow("RLE BMP 1 x 65537") << bmpHeader(1, 65537, true) << bmp << refused << side(1, 65537);
    QTest::newRow("RLE BMP 1 x 65536") << bmpHeader(1, 65536, true) << bmp << QSize(1, 65536) << QString();
    // 64 bytes may claim 64 * 65536 pixels.
    QTest::newRow("RLE BMP 4097 x 1024") << bmpHeader(4097, 1024, true) << bmp << refused << fileHolds(4097, 1024, 64);
    QTest::newRow("RLE BMP 4097 x 1024, top-down")
        << bmpHeader(4097, -1024, true) << bmp << refused << fileHolds(4097, 1024, 64);
    // 4096 × 1024 = 4194304 is exactly 64 × 65536, so the bound itself is still accepted; one
    // column more gives 4195328.
    QTest::newRow("RLE BMP 4096 x 1024") << bmpHeader(4096, 1024, true) << bmp << QSize(4096, 1024) << QString();

    // The reader decodes onto the logical screen, whatever it reports.
    QTest::newRow("GIF screen 16385 x 16384") << gifScreen(16385, 16384) << gif << refused << pixels(16385, 16384);
    // The sides of a GIF screen are 16-bit fields, so 65535 is the largest and the limit on a side
    // cannot be reached. The product, 4294836225, does not fit a signed 32-bit integer.
    QTest::newRow("GIF screen 65535 square") << gifScreen(65535, 65535) << gif << refused << pixels(65535, 65535);
    // 35 bytes may claim 35 * 65536 pixels.
    QTest::newRow("GIF screen 8961 x 256") << gifScreen(8961, 256) << gif << refused << fileHolds(8961, 256, 35);
    // 8960 × 256 = 2293760 equals 35 × 65536; the row above has 256 pixels more.
    QTest::newRow("GIF screen 8960 x 256") << gifScreen(8960, 256) << gif << QSize(8960, 256) << QString();
    // The widest screen there is, 65535 × 35 = 2293725 pixels, again just under what 35 bytes may
    // claim.
    QTest::newRow("GIF screen 65535 x 35") << gifScreen(65535, 35) << gif << QSize(65535, 35) << QString();

    QTest::newRow("grey JPEG 30000 square")
        << jpegClaiming(30000, 30000, 16384) << jpg << refused << pixels(30000, 30000);
    QTest::newRow("grey JPEG 16385 x 16384")
        << jpegClaiming(16385, 16384, 4200) << jpg << refused << pixels(16385, 16384);
    // 65500 is the largest side libjpeg accepts. The product, 4290250000, is beyond a signed
    // 32-bit integer, so a check that multiplied in int would go astray.
    QTest::newRow("grey JPEG 65500 square") << jpegClaiming(65500, 65500) << jpg << refused << pixels(65500, 65500);
    QTest::newRow("grey JPEG 65500 x 1") << jpegClaiming(65500, 1) << jpg << QSize(65500, 1) << QString();

    QTest::newRow("bilevel TIFF 30000 square")
        << tiffClaiming(30000, 30000, false) << tiff << refused << pixels(30000, 30000);
    QTest::newRow("RGB TIFF 16385 x 16384")
        << tiffClaiming(16385, 16384, true) << tiff << refused << pixels(16385, 16384);
    // At one bit a pixel a row of 65537 pixels takes 8193 bytes, and the 65536 of the next row
    // take 8192.
    QTest::newRow("bilevel TIFF 65537 x 1") << tiffClaiming(65537, 1, false, 8193) << tiff << refused << side(65537, 1);
    QTest::newRow("bilevel TIFF 65536 x 1")
        << tiffClaiming(65536, 1, false, 8192) << tiff << QSize(65536, 1) << QString();
}

// Files that claim sizes beyond the 8-bit loader's limits are refused
// before anything of that size is allocated, saying why; files just within
// them load. One worker a file, so that its peak is that file's.
void tst_Robustness::ldrSizeLimits()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, extension);
    QFETCH(QSize, loads);
    QFETCH(QString, cause);

    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("limits")));
    const QString name = QStringLiteral("%1.%2").arg(QString::fromLatin1(QTest::currentDataTag()), extension);
    const QString path = dir.filePath(QStringLiteral("limits/") + name);
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    QCOMPARE(out.write(bytes), qint64(bytes.size()));
    // The worker opens the file by name, so the bytes must have left the buffer before it starts.
    out.close();

    Tally tally;
    QList<Load> result;
    loadFiles({ path }, { name }, &tally, &result);
    filesTried += 1;
    QVERIFY2(tally.failures.isEmpty(), qPrintable(tally.failures.join('\n')));
    const Load& load = result.first();
    // A valid size in the row means the file must load. The bound on memory below is for refusals
    // only.
    if (loads.isValid()) {
        // The blank after the height is part of the prefix, so that a height of 256 does not match
        // 2560.
        QVERIFY2(load.outcome.startsWith(QStringLiteral("loaded %1x%2 ").arg(loads.width()).arg(loads.height())),
                 qPrintable(load.outcome));
        return;
    }
    // The TIFF loader serves "tiff" in the 8-bit loader's place.
    const char* const loadError = extension == QLatin1String("tiff") ? tiffLoadError : ldrLoadError;
    QCOMPARE(load.outcome, QStringLiteral("refused ") + QString::fromLatin1(loadError).arg(name));
    // Exactly one warning, with this very text: a file refused for some other reason, or with
    // further complaints, fails here.
    QCOMPARE(load.warnings, QStringList{ cause });
    QVERIFY2(load.peakRssKb < refusalRssLimitKb,
             qPrintable(QStringLiteral("peak RSS %1 MB").arg(load.peakRssKb / 1024)));
}

void tst_Robustness::publicDamagedExr()
{
    const QDir damaged(QStringLiteral(GM_OPENEXR_IMAGES_DIR "/Damaged"));
    QStringList names = damaged.entryList(QDir::Files, QDir::Name);
    // The .rst files lie among the images but are text.
    names.removeIf([](const QString& n) { return n.endsWith(QLatin1String(".rst")); });
    if (names.isEmpty())
        QSKIP(qPrintable("No damaged OpenEXR images in " + damaged.path()));
    // The names carry no .exr, which the registry needs.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("damaged")));
    QStringList paths;
    for (const QString& n : names) {
        paths << dir.filePath(QStringLiteral("damaged/%1.exr").arg(n));
        // A symbolic link, so nothing is copied. A relative target would be looked up from the
        // link's directory, not from the current one.
        QVERIFY(QFile::link(damaged.filePath(n), paths.last()));
    }
    Tally tally;
    loadFiles(paths, names, &tally);
    filesTried += paths.size();
    // Either result is fine for a damaged file, so the numbers are only told; hangs, crashes and
    // silent refusals are what fails.
    qInfo("%lld damaged files: %d loaded, %d refused with a message", qlonglong(paths.size()), tally.loaded,
          tally.refused);
    QVERIFY2(tally.failures.isEmpty(), qPrintable(tally.failures.join('\n')));
}

void tst_Robustness::cleanupTestCase()
{
    qInfo("%d crafted, mutated and damaged files tried", filesTried);
}

void tst_Robustness::loadAll(const QString& group, const QList<GMTest::Mutant>& files, const QString& extension)
{
    QStringList paths, whats;
    // Test function and group together give every data row a directory of its own, so the numbered
    // files of one row never overwrite another's.
    const QString sub = QStringLiteral("%1-%2").arg(QTest::currentTestFunction(), group);
    QVERIFY(QDir(dir.path()).mkpath(sub));
    for (int i = 0; i < files.size(); ++i) {
        const QString path = dir.filePath(QStringLiteral("%1/%2.%3").arg(sub).arg(i).arg(extension));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // A short write would test a truncated file instead of the mutant named in the report.
        QCOMPARE(out.write(files[i].bytes), qint64(files[i].bytes.size()));
        paths << path;
        whats << group + ": " + files[i].what;
    }
    Tally tally;
    loadFiles(paths, whats, &tally);
    filesTried += paths.size();
    qInfo("%lld files: %d loaded, %d refused with a message", qlonglong(paths.size()), tally.loaded, tally.refused);
    QVERIFY2(tally.failures.isEmpty(), qPrintable(tally.failures.join('\n')));
}

// Feeds the files to one worker after another. A worker gets all the files still to do and goes on
// until it is through, dies, hangs or passes the memory bound; the next worker then starts behind
// the file where that happened. One bad file thus costs one entry in the tally, and those after it
// are still tried.
void tst_Robustness::loadFiles(const QStringList& paths, const QStringList& whats, Tally* tally, QList<Load>* loads)
{
    // Sized before the first load, so that the entries match paths even where a load never
    // reports.
    if (loads)
        *loads = QList<Load>(paths.size());
    // The first file without a verdict. It must grow with each worker, or the loop would not end.
    int next = 0;
    while (next < paths.size()) {
        QProcess worker;
        worker.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--load-worker") });
        QVERIFY2(worker.waitForStarted(), qPrintable(worker.errorString()));
        const int first = next;
        // A worker numbers its files from 0, so first is added back to each number it prints:
        // started at file 7, its "end 2" means file 9, and next becomes 10.
        worker.write((paths.mid(first).join('\n') + '\n').toLocal8Bit());
        // The end of input is what lets the worker leave its loop and exit.
        worker.closeWriteChannel();

        int current = -1; // the file being loaded, if any
        QElapsedTimer sinceBegin;
        bool hung = false;
        bool overBound = false;
        for (;;) {
            // Only whole lines are taken; a part of one stays in the buffer until the rest
            // arrives.
            while (worker.canReadLine()) {
                const QList<QByteArray> fields = worker.readLine().trimmed().split(' ');
                const int i = first + fields.value(1).toInt();
                if (fields[0] == "begin") {
                    current = i;
                    sinceBegin.start();
                    continue;
                }
                if (fields[0] == "warning") {
                    // The text was split at its blanks along with the fields, so it is joined
                    // again from the third one on.
                    if (loads)
                        (*loads)[i].warnings << QString::fromLocal8Bit(fields.mid(2).join(' '));
                    continue;
                }
                // What is neither "begin" nor "warning" is taken as "end": the file has its
                // verdict, and a worker that dies from here on is not held against it.
                current = -1;
                next = i + 1;
                const long rss = fields.value(2).toLong();
                const QByteArray outcome = fields.mid(3).join(' ');
                if (loads) {
                    (*loads)[i].outcome = QString::fromLocal8Bit(outcome);
                    (*loads)[i].peakRssKb = rss;
                }
                const QString label = whats[i] + " (" + paths[i] + ")";
                if (rss > peakRssLimitKb) {
                    // The peak only grows: a fresh worker goes on with the next file.
                    tally->failures << QStringLiteral("%1: peak RSS %2 MB").arg(label).arg(rss / 1024);
                    overBound = true;
                    // Leaves the reading loop only. Lines about later files may still be unread;
                    // they are dropped, as next makes a fresh worker load those files again.
                    break;
                }
                if (outcome.startsWith("loaded"))
                    ++tally->loaded;
                else if (outcome.startsWith("refused"))
                    ++tally->refused;
                else
                    tally->failures << label + ": " + QString::fromLocal8Bit(outcome);
            }
            if (overBound) {
                worker.kill();
                worker.waitForFinished();
                break;
            }
            // A worker that has exited may have left its last lines in the pipe, so the loop goes
            // on until those are read too.
            if (worker.state() == QProcess::NotRunning && !worker.canReadLine())
                break;
            // Checked after all lines at hand have been read, so a load whose "end" has already
            // arrived is not taken for a hang. The clock runs from the moment "begin" was read
            // here.
            if (current >= 0 && sinceBegin.elapsed() > fileTimeoutMs) {
                hung = true;
                worker.kill();
                worker.waitForFinished();
                break;
            }
            // Returns after 200 ms even if nothing came, so that the time limit is also checked
            // while a worker is silent; a hang is noticed shortly after the 10 s.
            worker.waitForReadyRead(200);
        }
        // The end of the output is kept, as the last words before a crash usually tell the most.
        const QString stderrTail = QString::fromLocal8Bit(worker.readAllStandardError().right(1500));
        // A "begin" without its "end": the worker was killed for hanging or died by itself during
        // this file.
        if (current >= 0) {
            const QString label = whats[current] + " (" + paths[current] + ")";
            tally->failures << (hung ? QStringLiteral("%1: still loading after %2 ms").arg(label).arg(fileTimeoutMs)
                                     : QStringLiteral("%1: the worker died (exit %2): %3")
                                           .arg(label)
                                           .arg(worker.exitCode())
                                           .arg(stderrTail));
            // Steps over the file at fault; starting with it again would end every further worker
            // in the same way.
            next = current + 1;
        } else if (overBound) {
            // Already entered in the tally, with next behind the file. The exit status after
            // kill() says nothing about the loads, so it is not looked at.
            continue;
        } else if (worker.exitStatus() != QProcess::NormalExit || worker.exitCode() != 0) {
            tally->failures << QStringLiteral("worker for %1 to %2 ended with %3: %4")
                                   .arg(whats[first], whats[next - 1])
                                   .arg(worker.exitCode())
                                   .arg(stderrTail);
        } else if (next == first) {
            tally->failures << QStringLiteral("the worker loaded nothing: %1").arg(stderrTail);
            // No file was finished although the worker exited normally. Another one would do the
            // same, so the loop is left instead of starting workers for ever.
            return;
        }
    }
}

}

// One program in two roles, so a worker runs the same build, sanitizer included, as the test that
// starts it.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Only this single argument makes a worker; any other command line goes to Qt Test unchanged.
    if (argc == 2 && qstrcmp(argv[1], "--load-worker") == 0)
        return loadWorker();
    tst_Robustness test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_Robustness.moc"
