// SPDX-License-Identifier: BSD-3-Clause
// gm-tonemap when the world gives way: a full or read-only target, an input
// that disappears while a batch runs, too little memory for an input, Ctrl+C
// in the middle of a batch, and a batch killed outright.
#include "FileContents.h"
#include <ExrFixture.h>

#include <ImfRgbaFile.h>

#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

using GMTest::contents;

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// An EXR large enough that tone mapping it takes a noticeable moment; with
// noise, one whose outputs compress little.
void writeExr(const QString& path, int side, bool noise = false)
{
    GMTest::ExrFile file(side, side);
    file.rgbaChannels = Imf::WRITE_RGB;
    quint32 state = 1;
    const auto random = [&state] { return float((state = state * 1664525u + 1013904223u) >> 8) / float(1 << 24); };
    for (size_t i = 0; i < file.pixels.size(); ++i)
        file.pixels[i] = noise ? Imf::Rgba(random(), random(), random(), 1.0f)
                               : Imf::Rgba(float(i % 97) / 9.0f, float(i % 89) / 13.0f, 0.5f, 1.0f);
    file.write(path);
}

void putChunk(QFile& f, const char* type, const QByteArray& data)
{
    const QByteArray body = QByteArray(type, 4) + data;
    const quint32 length = quint32(data.size());
    const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size())));
    const uchar head[4] = { uchar(length >> 24), uchar(length >> 16), uchar(length >> 8), uchar(length) };
    const uchar tail[4] = { uchar(crc >> 24), uchar(crc >> 16), uchar(crc >> 8), uchar(crc) };
    f.write(reinterpret_cast<const char*>(head), 4);
    f.write(body);
    f.write(reinterpret_cast<const char*>(tail), 4);
}

// A valid 8-bit RGB PNG of side x side pixels in a few megabytes: one row of
// a gradient, and below it rows that repeat it (PNG's Up filter: all zeros).
bool writeLargePng(const QString& path, int side)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write("\x89PNG\r\n\x1a\n", 8);
    QByteArray ihdr;
    for (int shift = 24; shift >= 0; shift -= 8)
        ihdr += char(side >> shift);
    ihdr += ihdr;
    ihdr += QByteArray("\x08\x02\x00\x00\x00", 5);
    putChunk(f, "IHDR", ihdr);
    std::vector<uchar> first(1 + 3 * size_t(side)), repeat(first.size(), 0);
    for (size_t i = 1; i < first.size(); ++i)
        first[i] = uchar(i * 7);
    repeat[0] = 2;
    z_stream z = {};
    deflateInit2(&z, 1, Z_DEFLATED, 15, 8, Z_RLE);
    QByteArray idat;
    std::vector<uchar> out(1 << 20);
    for (int y = 0; y <= side; ++y) {
        std::vector<uchar>& row = y == 0 ? first : repeat;
        z.next_in = row.data();
        z.avail_in = y < side ? uInt(row.size()) : 0;
        int rc;
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            rc = deflate(&z, y < side ? Z_NO_FLUSH : Z_FINISH);
            idat.append(reinterpret_cast<const char*>(out.data()), int(out.size() - z.avail_out));
        } while (z.avail_out == 0 && rc == Z_OK);
    }
    deflateEnd(&z);
    putChunk(f, "IDAT", idat);
    putChunk(f, "IEND", QByteArray());
    return f.error() == QFile::NoError;
}

// Waits until dir holds a file named like an output, or the process ends.
bool waitForFirstOutput(QProcess& p, const QString& dir, const char* suffix)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 120000 && p.state() != QProcess::NotRunning) {
        if (!QDir(dir).entryList({ QString("*") + suffix }, QDir::Files).isEmpty())
            return true;
        QThread::msleep(5);
    }
    return false;
}

// The fields of /proc/<pid>/stat after the command name, which may hold
// blanks: the state first, then the parent's id. Empty once pid has gone.
QList<QByteArray> procStat(qint64 pid)
{
    QFile f(QString("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = f.readAll();
    return line.mid(line.lastIndexOf(')') + 2).split(' ');
}

QList<qint64> childrenOf(qint64 parent)
{
    QList<qint64> children;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        const QList<QByteArray> fields = isPid ? procStat(pid) : QList<QByteArray>();
        if (fields.size() > 1 && fields[1].toLongLong() == parent)
            children << pid;
    }
    return children;
}

// Neither gone nor a zombie that nobody has reaped yet.
bool running(qint64 pid)
{
    const QList<QByteArray> fields = procStat(pid);
    return !fields.isEmpty() && fields[0] != "Z" && fields[0] != "X";
}

void installTree(const QString& tree, const QStringList& loaders, const QStringList& operators)
{
    const QFile::Permissions dirMode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
        | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    for (const char* dir : { "/bin", "/lib/glowmantle/loaders", "/lib/glowmantle/operators" }) {
        QVERIFY(QDir().mkpath(tree + dir));
        QVERIFY(QFile::setPermissions(tree + dir, dirMode));
    }
    QVERIFY(QFile::copy(GM_TONEMAP_EXE, tree + "/bin/gm-tonemap"));
    QVERIFY(QFile::copy(GM_BINARY_DIR "/lib/libGM_Api.so.1", tree + "/lib/libGM_Api.so.1"));
    for (const QString& plugin : loaders)
        QVERIFY(QFile::copy(plugin, tree + "/lib/glowmantle/loaders/" + QFileInfo(plugin).fileName()));
    for (const QString& plugin : operators)
        QVERIFY(QFile::copy(plugin, tree + "/lib/glowmantle/operators/" + QFileInfo(plugin).fileName()));
}

}

class tst_HostSurvival : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void unwritableTarget_data();
    void unwritableTarget();
    void inputDisappearsMidBatch();
    void tooLittleMemoryIsToldInWords_data();
    void tooLittleMemoryIsToldInWords();
    void interruptLeavesNoHalfFile_data();
    void interruptLeavesNoHalfFile();
    void killedBatchLeavesNoWorker();
    void workerWhoseBatchIsGone_data();
    void workerWhoseBatchIsGone();

private:
    QString path(const QString& name) const { return dir.filePath(name); }
    // A tiny file system of its own at mountPoint, or an empty string and a reason.
    QString mountSmall(const QString& name, QString* reason, const char* size = "64k");

    QTemporaryDir dir;
    QString input;
    QString noise;
    QStringList mounted;
};

void tst_HostSurvival::initTestCase()
{
    QVERIFY(dir.isValid());
    input = path("scene.exr");
    writeExr(input, 64);
    noise = path("noise.exr");
    writeExr(noise, 512, true);
}

void tst_HostSurvival::cleanup()
{
    for (const QString& m : mounted)
        umount2(QFile::encodeName(m).constData(), MNT_DETACH);
    mounted.clear();
}

QString tst_HostSurvival::mountSmall(const QString& name, QString* reason, const char* size)
{
    const QString point = path(name);
    QDir().mkpath(point);
    if (mount("tmpfs", QFile::encodeName(point).constData(), "tmpfs", 0, QByteArray("size=") + size) != 0) {
        *reason = QStringLiteral("cannot mount a small file system here (%1)").arg(qt_error_string(errno));
        return QString();
    }
    mounted << point;
    return point;
}

void tst_HostSurvival::unwritableTarget_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("words"); // @ for the output
    const QString full = "No space left on device";
    QTest::newRow("full disk, png") << "full"
                                    << "png" << full;
    QTest::newRow("full disk, exr") << "full"
                                    << "exr" << full;
    // The disk fills in the middle of a write, which then writes a part.
    for (const char* format : { "png", "exr", "tiff", "jpg" })
        QTest::addRow("disk fills while writing, %s", format) << "fills" << format << full;
    // Past the first megabytes, with the system already writing the start
    // of the file to the disk.
    QTest::newRow("disk fills after megabytes, exr") << "fills late"
                                                     << "exr" << full;
    QTest::newRow("read-only, png") << "read-only"
                                    << "png"
                                    << "Existing file @ is not writable";
    QTest::newRow("read-only, exr") << "read-only"
                                    << "exr"
                                    << "Existing file @ is not writable";
}

// The earlier output stays as it was, nothing else is left, and the system's
// reason is told.
void tst_HostSurvival::unwritableTarget()
{
    QFETCH(QString, kind);
    QFETCH(QString, format);
    QFETCH(QString, words);
    QString reason;
    const bool late = kind == "fills late";
    const QString target =
        mountSmall(QString("%1-%2").arg(kind, format).replace(' ', '-'), &reason, late ? "12m" : "64k");
    if (target.isEmpty())
        QSKIP(qPrintable(reason));
    const QString output = target + "/out." + format;
    const QByteArray earlier("an earlier result");
    QVERIFY(writeFile(output, earlier));
    QString source = kind == "fills" ? noise : input;
    if (late) {
        // Float samples of noise: about 17 MB.
        source = path("big-noise.exr");
        writeExr(source, 1200, true);
    } else if (kind != "read-only") {
        // Fill what is left; the output of a 64 x 64 image needs more than the
        // last few bytes. 32 KB back hold the start of a noisy 512 x 512 one.
        QFile filler(target + "/filler");
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(512, 'x');
        while (filler.write(block) == block.size()) { }
        if (kind == "fills")
            QVERIFY(filler.resize(filler.size() - 32768));
    } else {
        QVERIFY(mount("tmpfs", QFile::encodeName(target).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0);
    }
    const QStringList before = QDir(target).entryList(QDir::Files);

    QProcess p;
    p.start(GM_TONEMAP_EXE, { "-q", "-o", output, source });
    QVERIFY(p.waitForFinished(120000));
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    QVERIFY2(err.contains("Cannot write " + output + ": " + words.replace('@', output) + "\n"), qPrintable(err));
    QCOMPARE(contents(output), earlier);
    QCOMPARE(QDir(target).entryList(QDir::Files), before);
}

void tst_HostSurvival::inputDisappearsMidBatch()
{
    const QString out = path("vanishing-out");
    QVERIFY(QDir().mkpath(out));
    QStringList inputs;
    for (int i = 0; i < 6; ++i) {
        inputs << path(QString("big%1.exr").arg(i));
        writeExr(inputs.last(), 512);
    }
    const QString victim = inputs.last();

    QProcess p;
    p.start(GM_TONEMAP_EXE, QStringList{ "-q", "-o", out } + inputs);
    QVERIFY(waitForFirstOutput(p, out, ".png"));
    QVERIFY(QFile::remove(victim));
    QVERIFY(p.waitForFinished(120000));
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    QVERIFY2(err.contains("big5.exr"), qPrintable(err));
    QCOMPARE(QDir(out).entryList(QDir::Files),
             (QStringList{ "big0.png", "big1.png", "big2.png", "big3.png", "big4.png" }));
    for (int i = 0; i < 5; ++i)
        QCOMPARE(QImage(out + QString("/big%1.png").arg(i)).size(), QSize(512, 512));
}

void tst_HostSurvival::tooLittleMemoryIsToldInWords_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("limit"); // megabytes of address space
    QTest::addColumn<QString>("words");
    QTest::addColumn<int>("needs"); // at least, megabytes
    // 12000 x 12000 pixels: 1648 MB of triples, as many again for the
    // operator's result, and 549 MB for the 8-bit image that Qt's BMP writer
    // takes (EXR, PNG and TIFF are written by strips or rows, in about 130 MB
    // at most, too close to the tone map's own need for a limit between them). Each limit leaves
    // the program itself (350 MB of address space on 15 cores) room for the
    // steps before the one that fails; the load's, for Qt's 576 MB decoded
    // image as well.
    QTest::newRow("load") << "png" << 1200 << "not enough memory to load big.png" << 1648;
    QTest::newRow("tone map") << "png" << 2600 << "not enough memory to tone map big.png" << 3296;
    QTest::newRow("write") << "bmp" << 3900 << "not enough memory to write @/big.bmp" << 3845;
}

// An input that needs more memory than there is fails in words, in a batch
// that goes on; nothing of it is written, and the process ends normally.
void tst_HostSurvival::tooLittleMemoryIsToldInWords()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer reserves its own address space; an address-space limit cannot apply");
#endif
    QFETCH(QString, format);
    QFETCH(int, limit);
    QFETCH(QString, words);
    QFETCH(int, needs);
    const QString big = path("big.png");
    if (!QFileInfo::exists(big))
        QVERIFY(writeLargePng(big, 12000));
    const QString out = path("memory-" + QString(QTest::currentDataTag()).replace(' ', '-'));
    QVERIFY(QDir().mkpath(out));

    QProcess p;
    p.setChildProcessModifier([limit] {
        const rlimit as{ rlim_t(limit) << 20, rlim_t(limit) << 20 };
        setrlimit(RLIMIT_AS, &as);
    });
    p.start(GM_TONEMAP_EXE, { "-q", "-f", format, "-o", out, big, input });
    QVERIFY(p.waitForFinished(300000));
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    const QRegularExpression told("^gm-tonemap: "
                                      + QRegularExpression::escape(big + ": " + QString(words).replace('@', out))
                                      + ": it needs about (\\d+) MB$",
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = told.match(err);
    QVERIFY2(m.hasMatch(), qPrintable(err));
    QVERIFY2(m.captured(1).toInt() >= needs && m.captured(1).toInt() < needs + 256, qPrintable(err));
    QCOMPARE(err.count("gm-tonemap: "), 1);
    QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{ "scene." + format });
}

void tst_HostSurvival::interruptLeavesNoHalfFile_data()
{
    QTest::addColumn<QString>("jobs");
    QTest::newRow("one at a time") << "1";
    QTest::newRow("two at a time") << "2";
}

// Ctrl+C ends the batch after the outputs being written are complete: every
// file in the output directory is a whole image, and no temporary is left.
void tst_HostSurvival::interruptLeavesNoHalfFile()
{
    QFETCH(QString, jobs);
    const QString out = path("interrupted-" + jobs);
    QVERIFY(QDir().mkpath(out));
    QStringList inputs;
    for (int i = 0; i < 16; ++i) {
        inputs << path(QString("int%1-%2.exr").arg(jobs).arg(i, 2, 10, QChar('0')));
        writeExr(inputs.last(), 512);
    }

    QProcess p;
    p.start(GM_TONEMAP_EXE, QStringList{ "-q", "-j", jobs, "-f", "exr", "-o", out } + inputs);
    QVERIFY(waitForFirstOutput(p, out, ".exr"));
    ::kill(pid_t(p.processId()), SIGINT);
    QVERIFY(p.waitForFinished(120000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 128 + SIGINT);
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    QVERIFY2(err.contains("interrupted"), qPrintable(err));

    const QStringList written = QDir(out).entryList(QDir::Files | QDir::Hidden | QDir::System);
    QVERIFY2(written.size() < inputs.size(), qPrintable(written.join(' ')));
    for (const QString& name : written) {
        QVERIFY2(name.endsWith(".exr") && name.startsWith("int"), qPrintable(name));
        Imf::RgbaInputFile file(QFile::encodeName(out + '/' + name).constData());
        QVERIFY2(file.isComplete(), qPrintable(name));
    }
}

// SIGKILL of a batch ends its workers with it. The inputs are named pipes
// read by the raw test loader, so each worker waits on its input until the
// test writes it; a worker left behind would then tone map it and write its
// output.
void tst_HostSurvival::killedBatchLeavesNoWorker()
{
    const QString tree = path("killed");
    installTree(tree, { GM_TEST_PLUGINS_DIR "/raw/libgm_test_raw_loader.so" },
                { GM_OPERATORS_DIR "/libReinhardOperatorPlugin.so" });
    if (QTest::currentTestFailed())
        return;
    const QString out = tree + "/out";
    QVERIFY(QDir().mkpath(out));
    QStringList inputs;
    for (int i = 0; i < 4; ++i) {
        inputs << tree + QString("/pipe%1.gmraw").arg(i);
        QCOMPARE(mkfifo(QFile::encodeName(inputs.last()).constData(), 0600), 0);
    }

    QProcess p;
    p.start(tree + "/bin/gm-tonemap", QStringList{ "-q", "-j", "4", "-o", out } + inputs);
    QVERIFY(p.waitForStarted());
    // A pipe opens for writing once a worker has it open for reading; the
    // worker then waits for the image.
    std::vector<int> pipes(inputs.size(), -1);
    QElapsedTimer t;
    t.start();
    while (std::count(pipes.begin(), pipes.end(), -1) > 0 && t.elapsed() < 60000) {
        for (int i = 0; i < inputs.size(); ++i)
            if (pipes[i] < 0)
                pipes[i] = ::open(QFile::encodeName(inputs[i]).constData(), O_WRONLY | O_NONBLOCK);
        QThread::msleep(5);
    }
    QCOMPARE(std::count(pipes.begin(), pipes.end(), -1), 0);
    const QList<qint64> workers = childrenOf(p.processId());
    QCOMPARE(workers.size(), 4);
    ::kill(pid_t(p.processId()), SIGKILL);
    QVERIFY(p.waitForFinished(60000));

    QByteArray image("GMRAW 2 2 2 -\n");
    const float pixels[12] = { 1, 0.3f, 0.3f, 2, 0.3f, 0.3f, 3, 0.3f, 0.3f, 4, 0.3f, 0.3f };
    image.append(reinterpret_cast<const char*>(pixels), sizeof pixels);
    // The pipe of a worker that is gone has no reader: EPIPE, not SIGPIPE.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    for (int fd : pipes) {
        (void)!::write(fd, image.constData(), size_t(image.size()));
        ::close(fd);
    }
    std::signal(SIGPIPE, previous);

    t.restart();
    QList<qint64> left = workers;
    while (!left.isEmpty() && t.elapsed() < 10000) {
        QThread::msleep(20);
        left.erase(std::remove_if(left.begin(), left.end(), [](qint64 pid) { return !running(pid); }), left.end());
    }
    for (qint64 pid : left)
        ::kill(pid_t(pid), SIGKILL);
    QVERIFY2(left.isEmpty(), qPrintable(QString("%1 workers outlived the batch").arg(left.size())));
    const QStringList written = QDir(out).entryList(QDir::Files | QDir::Hidden | QDir::System);
    QVERIFY2(written.isEmpty(), qPrintable("written after the batch was killed: " + written.join(' ')));
}

void tst_HostSurvival::workerWhoseBatchIsGone_data()
{
    QTest::addColumn<bool>("batchIsParent");
    QTest::newRow("started by its batch") << true;
    // As when the batch ended before the worker could ask to end with it.
    QTest::newRow("handed to another process") << false;
}

void tst_HostSurvival::workerWhoseBatchIsGone()
{
    QFETCH(bool, batchIsParent);
    const QString output = path(QString("worker-%1.png").arg(batchIsParent));
    const qint64 batch = batchIsParent ? QCoreApplication::applicationPid() : 1;
    QProcess p;
    p.start(GM_TONEMAP_EXE, { "-q", "--worker-of", QString::number(batch), "-o", output, input });
    QVERIFY(p.waitForFinished(120000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), batchIsParent ? 0 : 1);
    QCOMPARE(QFile::exists(output), batchIsParent);
}

QTEST_GUILESS_MAIN(tst_HostSurvival)
#include "tst_HostSurvival.moc"
