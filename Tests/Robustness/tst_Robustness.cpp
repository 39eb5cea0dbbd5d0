// Hostile image files: crafted and mutated from valid ones with a fixed seed,
// and the public damaged OpenEXR images. Every load runs in a worker process
// (this program with --load-worker) and must end in an exception with a
// message or in a sound image, within a time and a memory bound.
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
#define GM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GM_ASAN 1
#endif
#endif

namespace {

const unsigned mutationSeed = 20240613;
// A load may take this long; the files are small, so more is a hang.
const int fileTimeoutMs = 10000;
#ifdef GM_ASAN
// The sanitizer's shadow and quarantine count towards the resident size.
const long peakRssLimitKb = 2048L * 1024;
#else
const long peakRssLimitKb = 1024L * 1024;
// Address space of a worker: a runaway allocation fails instead of swapping.
const rlim_t addressSpaceLimit = rlim_t(4) << 30;
#endif

// The kernel's high-water mark of this program since it started: getrusage
// would count the test process too, whose memory the worker was forked with.
long peakRssKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).simplified().split(' ').value(0).toLong();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Reads file names from stdin, one a line; for each prints "begin <i>" and,
// once the load is over, "end <i> <peak RSS in kB> <loaded|refused> <text>".
int loadWorker()
{
#ifndef GM_ASAN
    const rlimit limit{ addressSpaceLimit, addressSpaceLimit };
    setrlimit(RLIMIT_AS, &limit);
#endif
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    Singleton<ImageLoaderManager>::instance()->registerLoaders(QStringLiteral(GM_LOADERS_DIR));
    std::string line;
    for (int i = 0; std::getline(std::cin, line); ++i) {
        std::printf("begin %d\n", i);
        std::fflush(stdout);
        QString outcome;
        try {
            const HdrImage image(QString::fromStdString(line));
            const QSize size = image.size();
            if (image.isNull() || size.width() <= 0 || size.height() <= 0 || image.colorSpace() != HdrImage::Yxy) {
                outcome = QStringLiteral("unsound image");
            } else {
                // Every pixel is read, so that a short or freed array shows.
                double sum = 0;
                for (int y = 0; y < size.height(); ++y)
                    for (int x = 0; x < size.width(); ++x)
                        sum += image[y][x][0] + image[y][x][1] + image[y][x][2];
                outcome = QStringLiteral("loaded %1x%2 %3").arg(size.width()).arg(size.height()).arg(sum);
            }
        } catch (const Exception& e) {
            outcome = e.qWhat().isEmpty() ? QStringLiteral("empty message") : QStringLiteral("refused ") + e.qWhat();
        } catch (const std::exception& e) {
            outcome = *e.what() ? QStringLiteral("refused ") + QString::fromLocal8Bit(e.what())
                                : QStringLiteral("empty message");
        } catch (...) {
            outcome = QStringLiteral("unknown exception");
        }
        std::printf("end %d %ld %s\n", i, peakRssKb(), outcome.simplified().toLocal8Bit().constData());
        std::fflush(stdout);
    }
    return 0;
}

struct Tally
{
    int loaded = 0;
    int refused = 0;
    QStringList failures;
};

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
    void publicDamagedExr();
    void cleanupTestCase();

private:
    // Writes the files and loads each in a worker; QVERIFY2 on any failure.
    void loadAll(const QString& group, const QList<GMTest::Mutant>& files, const QString& extension);
    void loadFiles(const QStringList& paths, const QStringList& whats, Tally* tally);

    QTemporaryDir dir;
    QList<GMTest::ValidFile> exrFiles;
    QList<GMTest::ValidFile> ldrFiles;
    int filesTried = 0;
};

void tst_Robustness::initTestCase()
{
    QVERIFY(dir.isValid());
    exrFiles = GMTest::validExrFiles();
    ldrFiles = GMTest::validLdrFiles();
}

void tst_Robustness::validFilesLoad()
{
    // The mutations start from files that load, or they would prove little.
    for (const auto& f : exrFiles + ldrFiles) {
        QFile out(dir.filePath(QStringLiteral("valid-") + f.name));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(f.bytes);
    }
    QStringList paths, whats;
    for (const auto& f : exrFiles + ldrFiles) {
        paths << dir.filePath(QStringLiteral("valid-") + f.name);
        whats << f.name;
    }
    Tally tally;
    loadFiles(paths, whats, &tally);
    QVERIFY2(tally.failures.isEmpty(), qPrintable(tally.failures.join('\n')));
    QCOMPARE(tally.loaded, paths.size());
}

void tst_Robustness::craftedExr_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < exrFiles.size(); ++i)
        QTest::newRow(qPrintable(exrFiles[i].name)) << i;
}

void tst_Robustness::craftedExr()
{
    QFETCH(int, index);
    const GMTest::ValidFile& valid = exrFiles[index];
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
    const QString extension = QFileInfo(valid.name).suffix();
    GMTest::Mutations mutations(mutationSeed + 1000 + index);
    loadAll(valid.name, GMTest::Mutations::ldr(valid.bytes, extension) + mutations.bitFlips(valid.bytes, 100),
            extension);
}

void tst_Robustness::publicDamagedExr()
{
    const QDir damaged(QStringLiteral(GM_OPENEXR_IMAGES_DIR "/Damaged"));
    QStringList names = damaged.entryList(QDir::Files, QDir::Name);
    names.removeIf([](const QString& n) { return n.endsWith(QLatin1String(".rst")); });
    if (names.isEmpty())
        QSKIP(qPrintable("No damaged OpenEXR images in " + damaged.path()));
    // The names carry no .exr, which the registry needs.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("damaged")));
    QStringList paths;
    for (const QString& n : names) {
        paths << dir.filePath(QStringLiteral("damaged/%1.exr").arg(n));
        QVERIFY(QFile::link(damaged.filePath(n), paths.last()));
    }
    Tally tally;
    loadFiles(paths, names, &tally);
    filesTried += paths.size();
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
    const QString sub = QStringLiteral("%1-%2").arg(QTest::currentTestFunction(), group);
    QVERIFY(QDir(dir.path()).mkpath(sub));
    for (int i = 0; i < files.size(); ++i) {
        const QString path = dir.filePath(QStringLiteral("%1/%2.%3").arg(sub).arg(i).arg(extension));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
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

void tst_Robustness::loadFiles(const QStringList& paths, const QStringList& whats, Tally* tally)
{
    int next = 0;
    while (next < paths.size()) {
        QProcess worker;
        worker.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--load-worker") });
        QVERIFY2(worker.waitForStarted(), qPrintable(worker.errorString()));
        const int first = next;
        worker.write((paths.mid(first).join('\n') + '\n').toLocal8Bit());
        worker.closeWriteChannel();

        int current = -1; // the file being loaded, if any
        QElapsedTimer sinceBegin;
        bool hung = false;
        bool overBound = false;
        for (;;) {
            while (worker.canReadLine()) {
                const QList<QByteArray> fields = worker.readLine().trimmed().split(' ');
                const int i = first + fields.value(1).toInt();
                if (fields[0] == "begin") {
                    current = i;
                    sinceBegin.start();
                    continue;
                }
                current = -1;
                next = i + 1;
                const long rss = fields.value(2).toLong();
                const QByteArray outcome = fields.mid(3).join(' ');
                const QString label = whats[i] + " (" + paths[i] + ")";
                if (rss > peakRssLimitKb) {
                    // The peak only grows: a fresh worker goes on with the next file.
                    tally->failures << QStringLiteral("%1: peak RSS %2 MB").arg(label).arg(rss / 1024);
                    overBound = true;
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
            if (worker.state() == QProcess::NotRunning && !worker.canReadLine())
                break;
            if (current >= 0 && sinceBegin.elapsed() > fileTimeoutMs) {
                hung = true;
                worker.kill();
                worker.waitForFinished();
                break;
            }
            worker.waitForReadyRead(200);
        }
        const QString stderrTail = QString::fromLocal8Bit(worker.readAllStandardError().right(1500));
        if (current >= 0) {
            const QString label = whats[current] + " (" + paths[current] + ")";
            tally->failures << (hung ? QStringLiteral("%1: still loading after %2 ms").arg(label).arg(fileTimeoutMs)
                                     : QStringLiteral("%1: the worker died (exit %2): %3")
                                           .arg(label)
                                           .arg(worker.exitCode())
                                           .arg(stderrTail));
            next = current + 1;
        } else if (overBound) {
            continue;
        } else if (worker.exitStatus() != QProcess::NormalExit || worker.exitCode() != 0) {
            tally->failures << QStringLiteral("worker for %1 to %2 ended with %3: %4")
                                   .arg(whats[first], whats[next - 1])
                                   .arg(worker.exitCode())
                                   .arg(stderrTail);
        } else if (next == first) {
            tally->failures << QStringLiteral("the worker loaded nothing: %1").arg(stderrTail);
            return;
        }
    }
}

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 2 && qstrcmp(argv[1], "--load-worker") == 0)
        return loadWorker();
    tst_Robustness test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_Robustness.moc"
