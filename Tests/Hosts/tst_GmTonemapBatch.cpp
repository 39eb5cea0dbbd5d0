// SPDX-License-Identifier: BSD-3-Clause
// gm-tonemap in pipes and scripted batches, end to end: standard input and
// output, outputs kept, name templates, JSON figures, lists of inputs and
// their shards, and a batch's last line.

#include "FileContents.h"
#include <ExrFixture.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

namespace {

// The result of one finished run. code stays -1 when the program did not start, crashed or ran out
// of time, so a comparison with the exit codes 0, 1 or 2 fails by itself. out is kept as raw bytes
// because it may be an image, while err is decoded to text.
struct Run
{
    int code = -1;
    QByteArray out;
    QString err;
};

// Runs the program with input on its standard input and TMPDIR in tmp, so
// that a test sees every temporary file it leaves.
Run gmTonemap(const QStringList& args, const QString& workingDirectory, const QString& tmp,
              const QByteArray& input = QByteArray())
{
    QProcess p;
    // Starts from the environment of the test itself, so that library and plugin paths still reach
    // the program; TMPDIR alone is replaced.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), tmp);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(workingDirectory);
    p.start(QStringLiteral(GM_TONEMAP_EXE), args);
    Run r;
    if (!p.waitForStarted())
        return r;
    p.write(input);
    // Tells the program that its input ends here, once the bytes above are sent. Without it a run
    // that reads standard input to the end would wait until the timeout below. With no input
    // given, the program sees an empty standard input.
    p.closeWriteChannel();
    // The limit is two minutes. A crash also returns here, before the output is collected, so such
    // a run shows code -1 and empty out and err.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.code = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

using GMTest::contents;

// True if the file opened and every byte was accepted. A file already there is truncated first, so
// tests can write the same name again in each data row.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A width x height half-float EXR whose pixels grow with seed.
void writeExr(const QString& path, int width, int height, float seed)
{
    GMTest::ExrFile file(width, height);
    // Red climbs from pixel to pixel and scales with seed, green is constant over the image, and
    // blue depends on the position alone. For a.exr (4 x 3, seed 0.5) red runs from 0.5 to 6; for
    // b.exr (5 x 2, seed 2) from 2 to 20.
    for (int i = 0; i < width * height; ++i)
        file.pixels[i] = Imf::Rgba(seed * (1 + i), 0.5f * seed, 0.25f + 0.01f * i, 1.0f);
    file.write(path);
}

// A little-endian colour PFM, which the loader reads from its bottom row up.
QByteArray pfmBytes(int width, int height)
{
    // PF announces three channels per pixel, and the minus sign of the scale says that the floats
    // are little-endian.
    QByteArray bytes = QByteArray("PF\n") + QByteArray::number(width) + ' ' + QByteArray::number(height) + "\n-1.0\n";
    for (int i = 0; i < width * height * 3; ++i) {
        // Values cycle through 0, 0.05 ... 0.8. As 17 is no multiple of 3, the cycle shifts
        // against the channels, and the pixels are not all the same colour.
        const float v = 0.05f * float(i % 17);
        bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    return bytes;
}

// A flat (not run-length encoded) Radiance file, as narrow images are.
QByteArray radianceBytes(int width, int height)
{
    // The blank line ends the header; -Y before +X means rows from top to bottom, each from left
    // to right.
    QByteArray bytes = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + QByteArray::number(height) + " +X "
        + QByteArray::number(width) + "\n";
    // Four bytes a pixel: red, green, blue and the shared exponent. The ramps stay within a byte
    // for up to 21 pixels, where blue reaches 200 - 10 * 20 = 0; a larger image would wrap. Green
    // is fixed at 100, so no pixel can look like the 2, 2 that opens a run-length encoded row.
    for (int i = 0; i < width * height; ++i) {
        bytes += char(40 + 10 * i);
        bytes += char(100);
        bytes += char(200 - 10 * i);
        bytes += char(128 + i % 3);
    }
    return bytes;
}

// Empty parts are skipped because the text normally ends in a newline, which would otherwise give
// an empty last line. Text without any line gives an empty string.
QString lastLine(const QString& text)
{
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.constLast();
}

}

// Every test starts the real program in one shared temporary directory and judges it by exit code,
// the two output streams and the files it leaves. initTestCase() makes the inputs under in/ once,
// and later tests rely on them unchanged. Outputs go to directories that freshDirectory() empties
// for each row. Qt Test runs the slots in the order they are declared, and cleanup() after each
// data row.
class tst_GmTonemapBatch : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString tmp; // TMPDIR of the runs, which must stay empty

    // Takes names relative to the test's directory. The results are absolute, so they are extended
    // with + "/a.png" and not passed through here again.
    QString path(const QString& name) const { return dir.filePath(name); }
    // The program works in dir, so arguments such as in/a.exr, and the names it prints for them,
    // are the same wherever the temporary directory lies.
    Run run(const QStringList& args, const QByteArray& input = QByteArray()) const
    {
        return gmTonemap(args, dir.path(), tmp, input);
    }
    // A fresh empty directory under the test's own.
    QString freshDirectory(const QString& name) const
    {
        // Removing first matters: a test run for several rows would otherwise find the outputs of
        // the row before and could pass on them.
        QDir(path(name)).removeRecursively();
        QDir().mkpath(path(name));
        return path(name);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // Must be set before the first run(), which hands it to the program as TMPDIR.
        tmp = path("tmp");
        QVERIFY(QDir().mkpath(tmp));
        // Creates in/ as well, which writeExr() and writeFile() need, since neither makes
        // directories.
        QVERIFY(QDir().mkpath(path("in/sub")));
        writeExr(path("in/a.exr"), 4, 3, 0.5f);
        writeExr(path("in/b.exr"), 5, 2, 2.0f);
        writeExr(path("in/sub/c.exr"), 3, 3, 8.0f);
        QVERIFY(writeFile(path("in/d.pfm"), pfmBytes(6, 4)));
        QVERIFY(writeFile(path("in/e.hdr"), radianceBytes(4, 2)));
        QImage photo(5, 3, QImage::Format_RGB32);
        // The largest values are 50 * 4 = 200, 80 * 2 + 20 = 180 and 200, so every channel fits in
        // 0 to 255.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                photo.setPixel(x, y, qRgb(50 * x, 80 * y + 20, 200 - 30 * x));
        // Qt picks the format from the suffix. If the image plugin for one of them is not
        // installed, the set-up fails here and names the file, and no test runs.
        for (const char* name : { "in/f.png", "in/g.tif", "in/h.jpg", "in/i.bmp" })
            QVERIFY2(photo.save(path(name)), name);
        // The suffix promises an EXR but the contents do not, so this input is found and then
        // fails to load. It is the failing member of the batches below.
        QVERIFY(writeFile(path("in/bad.exr"), "not an image"));
    }

    // Runs after each row, so a temporary file left behind is reported against the run that left
    // it. Hidden entries and directories count too.
    void cleanup()
    {
        // Standard input and output pass through files of their own there.
        QCOMPARE(QDir(tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

    // What comes through a pipe is tone mapped exactly as the same file,
    // and standard output carries the output file and nothing more.
    void standardInputToStandardOutput_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QStringList>("extra");
        QTest::newRow("exr to png") << "in/a.exr"
                                    << "png" << QStringList();
        QTest::newRow("exr to exr, which seeks as it writes") << "in/b.exr"
                                                              << "exr" << QStringList();
        QTest::newRow("pfm to jpg") << "in/d.pfm"
                                    << "jpg" << QStringList();
        QTest::newRow("hdr to bmp") << "in/e.hdr"
                                    << "bmp" << QStringList();
        for (const char* photo : { "in/f.png", "in/g.tif", "in/h.jpg", "in/i.bmp" })
            QTest::addRow("%s to png", photo) << photo << "png" << QStringList();
        QTest::newRow("exr to tiff") << "in/sub/c.exr"
                                     << "tiff" << QStringList();
        // Debug and progress lines must not get into the image.
        QTest::newRow("verbose, with progress") << "in/a.exr"
                                                << "png" << QStringList{ "-v", "--progress" };
    }
    void standardInputToStandardOutput()
    {
        QFETCH(QString, input);
        QFETCH(QString, format);
        QFETCH(QStringList, extra);
        // Written by the run that reads the same input by name; the piped run must then match it
        // byte for byte. No image is decoded, so any difference in metadata or encoding shows as
        // well.
        const QString reference = path("reference." + format);
        const Run byName = run({ "-q", input, "-o", reference });
        QCOMPARE(byName.code, 0);
        // The format has to come from -f, as standard output has no suffix to tell it from. The
        // first - is the value of -o, the second is the input.
        const Run piped = run(QStringList{ "-f", format, "-o", "-", "-" } + extra, contents(path(input)));
        // Without extra options nothing may appear on standard error, even though -q is not given.
        // With them the progress line must appear there, with - standing for both ends; 4x3 is the
        // size of a.exr.
        if (extra.isEmpty())
            QCOMPARE(piped.err, QString());
        else
            QVERIFY2(piped.err.contains("- 4x3 -> -"), qPrintable(piped.err));
        QCOMPARE(piped.code, 0);
        QVERIFY(!piped.out.isEmpty());
        QVERIFY(piped.out == contents(reference));
        // A program that took - for an ordinary file name would have created this file.
        QVERIFY(!QFile::exists(path("-")));
    }

    void standardInputToAFile()
    {
        // Relies on no earlier test having made out/; standardInputNamedInBatches() does, so it
        // has to stay after this one.
        const Run r = run({ "-q", "-", "-o", "out/%n.%e" }, contents(path("in/a.exr")));
        QCOMPARE(r.code, 2); // out/ does not exist yet, which is told before anything is read
        QVERIFY2(r.err.contains("the output directory does not exist: out"), qPrintable(r.err));
        freshDirectory("out");
        const Run again = run({ "-q", "-", "-o", "out/%n.%e" }, contents(path("in/a.exr")));
        QCOMPARE(again.code, 0);
        // For standard input %n becomes stdin, and %e is png when neither -f nor a suffix chooses
        // a format.
        QCOMPARE(QImage(path("out/stdin.png")).size(), QSize(4, 3));
    }

    // Standard input is named "-" in every line about it, in one process or
    // in a worker given the batch's copy of it.
    void standardInputNamedInBatches_data()
    {
        QTest::addColumn<QString>("jobs");
        QTest::addColumn<bool>("damaged");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("summary");
        // One job keeps the work in a single process, two hand it to workers; the messages must be
        // the same either way.
        for (const char* jobs : { "1", "2" }) {
            QTest::addRow("damaged, -j %s", jobs) << jobs << true << "gm-tonemap: -: "
                                                  << "1 written, 1 failed: -";
            QTest::addRow("read, -j %s", jobs) << jobs << false << "- 4x3 -> out/stdin.png"
                                               << "2 written";
        }
    }
    void standardInputNamedInBatches()
    {
        QFETCH(QString, jobs);
        QFETCH(bool, damaged);
        QFETCH(QString, line);
        QFETCH(QString, summary);
        freshDirectory("out");
        // The four leading bytes are the OpenEXR magic number, so the input is recognised as an
        // EXR and fails later, while it is read. The escape \x01 ends at the g; a following letter
        // from a to f would be taken as part of it.
        const QByteArray input = damaged ? QByteArray("\x76\x2f\x31\x01garbage") : contents(path("in/a.exr"));
        // The second input makes this a batch, with a summary line, and must be written even when
        // standard input is damaged.
        const Run r = run({ "--progress", "-j", jobs, "-o", "out", "-", "in/b.exr" }, input);
        // One failed input is enough for exit code 1, although the other one was written.
        QCOMPARE(r.code, damaged ? 1 : 0);
        const QStringList lines = r.err.split('\n');
        // Looks for the line anywhere, because progress and error lines of the two inputs share
        // standard error.
        QVERIFY2(std::any_of(lines.cbegin(), lines.cend(), [&](const QString& l) { return l.startsWith(line); }),
                 qPrintable(r.err));
        // The private copy of it is named nowhere.
        QVERIFY2(!r.err.contains("gm-tonemap-") && !r.err.contains("stdin.exr 4x3"), qPrintable(r.err));
        QVERIFY2(r.err.endsWith(summary + "\n"), qPrintable(r.err));
    }

    // Code 1 is for an input that was tried and failed, code 2 for a request refused as a whole.
    // The last row gives 2 although the mistake sits in the list and not in the arguments.
    void pipeErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty input") << QStringList{ "-f", "png", "-o", "-", "-" } << QByteArray() << 1
                                     << "gm-tonemap: -: standard input is empty";
        QTest::newRow("unknown leading bytes")
            << QStringList{ "-f", "png", "-o", "-", "-" } << QByteArray("hello there") << 1
            << "gm-tonemap: -: no loader reads what standard input starts with";
        QTest::newRow("damaged image") << QStringList{ "-f", "png", "-o", "-", "-" }
                                       << QByteArray("\x76\x2f\x31\x01garbage") << 1 << "gm-tonemap: -: ";
        QTest::newRow("stdout without a format")
            << QStringList{ "-o", "-", "in/a.exr" } << QByteArray() << 2 << "needs -f";
        QTest::newRow("two inputs to stdout") << QStringList{ "-f", "png", "-o", "-", "in/a.exr", "in/b.exr" }
                                              << QByteArray() << 2 << "writes one input to standard output";
        QTest::newRow("stdin beside nothing")
            << QStringList{ "-" } << QByteArray() << 2 << "standard input (-) has no directory";
        QTest::newRow("stdin twice") << QStringList{ "-o", "out", "-", "-" } << QByteArray() << 2
                                     << "standard input (-) can be read only once";
        QTest::newRow("stdin as list and input")
            << QStringList{ "--from", "-", "-o", "x.png", "-" } << QByteArray() << 2 << "both the list of inputs";
        QTest::newRow("stdin in a list read from stdin")
            << QStringList{ "--from", "-", "-o", "out" } << QByteArray("in/a.exr\n-\n") << 2
            << "standard input (-) can be read only once";
    }
    void pipeErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        QFETCH(int, code);
        QFETCH(QString, message);
        const Run r = run(args, input);
        QCOMPARE(r.code, code);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        // Whatever went wrong, nothing may reach standard output, where a following program in the
        // pipe would take it for the image.
        QCOMPARE(r.out, QByteArray());
    }

    // An existing output is never replaced with -n, whether this process
    // or a worker writes, and the run still succeeds; without -n it is.
    void noClobber_data()
    {
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("in this process") << QStringList{ "-n" } << false;
        QTest::newRow("long name, in workers") << QStringList{ "--no-clobber", "-j", "2" } << false;
        QTest::newRow("without it") << QStringList{} << true;
    }
    void noClobber()
    {
        QFETCH(QStringList, extra);
        QFETCH(bool, replaced);
        const QString out = freshDirectory("kept");
        // The text is no image the program could produce, so finding it again proves that the file
        // was left alone.
        QVERIFY(writeFile(out + "/a.png", "old"));
        const Run r = run(QStringList{ "in/a.exr", "in/b.exr", "-o", out } + extra);
        QCOMPARE(r.code, 0);
        // Compares two truths: the old text is still there exactly when the row expects no
        // replacement.
        QCOMPARE(contents(out + "/a.png") == "old", !replaced);
        QCOMPARE(QImage(out + "/b.png").size(), QSize(5, 2));
        // A kept output is counted apart from the written ones and is not a failure, which is why
        // the code above is 0 in each row.
        QCOMPARE(lastLine(r.err), replaced ? QString("2 written") : QString("1 written, 1 kept"));
        // Nothing staged is left beside the outputs.
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), (QStringList{ "a.png", "b.png" }));
    }

    void noClobberKeepsALinkThatLeadsNowhere()
    {
        const QString out = freshDirectory("link");
        // a.png is the link and nowhere its missing target. A check that follows links would say
        // that a.png does not exist, and writing through it would create the target.
        QVERIFY(QFile::link(out + "/nowhere", out + "/a.png"));
        const Run r = run({ "-q", "-n", "in/a.exr", "-o", out + "/a.png" });
        QCOMPARE(r.code, 0);
        QVERIFY(!QFile::exists(out + "/nowhere"));
    }

    void templates_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("written");
        // Each input expands the template for itself: in/a.exr gives tpl/a_tm.png and in/sub/c.exr
        // gives tpl/c_tm.png. Directories of the inputs are not part of %n.
        QTest::newRow("base name and extension") << QStringList{ "-o", "tpl/%n_tm.%e", "in/a.exr", "in/sub/c.exr" }
                                                 << QStringList{ "tpl/a_tm.png", "tpl/c_tm.png" };
        QTest::newRow("extension of -f") << QStringList{ "-f", "exr", "-o", "tpl/%n.%e", "in/a.exr" }
                                         << QStringList{ "tpl/a.exr" };
        QTest::newRow("format from the template")
            << QStringList{ "-o", "tpl/%n.jpg", "in/a.exr" } << QStringList{ "tpl/a.jpg" };
        // %d keeps the directory of each input, so these outputs land among the shared inputs.
        QTest::newRow("input's directory") << QStringList{ "-o", "%d/%n-out.%e", "in/a.exr", "in/sub/c.exr" }
                                           << QStringList{ "in/a-out.png", "in/sub/c-out.png" };
        QTest::newRow("percent sign") << QStringList{ "-o", "tpl/100%%_%n.%e", "in/b.exr" }
                                      << QStringList{ "tpl/100%_b.png" };
    }
    void templates()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, written);
        freshDirectory("tpl");
        const Run r = run(QStringList{ "-q" } + args);
        QCOMPARE(r.err, QString());
        QCOMPARE(r.code, 0);
        for (const QString& name : written) {
            QVERIFY2(QFile::exists(path(name)), qPrintable(name));
            // freshDirectory() clears only tpl, so outputs beside the inputs are removed here;
            // left there, they would satisfy the check above in a later run.
            if (name.startsWith("in/"))
                QFile::remove(path(name));
        }
        // QDir::count() includes . and .., hence the 2. The rest must equal the number of names
        // expected in tpl/, which shows that nothing else was written; for the %d row that number
        // is 0.
        QCOMPARE(QDir(path("tpl")).count() - 2, uint(written.filter("tpl/").size()));
    }

    // Refused before anything is read or written.
    void templateErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        // %e is the same for both inputs, so each becomes tpl/same_png.png.
        QTest::newRow("two inputs, one name")
            << QStringList{ "-o", "tpl/same_%e.png", "in/a.exr", "in/b.exr" } << "two inputs would both be written to";
        // other/a.exr does not exist. The clash must be found from the names alone, before any
        // input is opened.
        QTest::newRow("same base name in two directories")
            << QStringList{ "-o", "tpl/%n.%e", "in/a.exr", "other/a.exr" } << "two inputs would both be written to";
        QTest::newRow("unknown placeholder") << QStringList{ "-o", "tpl/%x.png", "in/a.exr" } << "%x";
        QTest::newRow("percent at the end") << QStringList{ "-o", "tpl/a.png%", "in/a.exr" } << "is not %n";
        // There is no -f, no suffix and no %e to fall back on, so nothing names a format.
        QTest::newRow("no format") << QStringList{ "-o", "tpl/%n", "in/a.exr" } << "cannot tell the output format";
    }
    void templateErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        freshDirectory("tpl");
        const Run r = run(args);
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        // Just . and .., so nothing was written.
        QCOMPARE(QDir(path("tpl")).count(), 2u);
    }

    void infoAsJson_data()
    {
        QTest::addColumn<QString>("jobs");
        QTest::newRow("in this process") << "1";
        QTest::newRow("in workers") << "3";
    }
    void infoAsJson()
    {
        QFETCH(QString, jobs);
        // The bad input comes second on purpose: the others must still be reported, and its object
        // must keep its place among them, also when three workers share the inputs.
        const Run r = run({ "--info", "--json", "-j", jobs, "in/a.exr", "in/bad.exr", "in/b.exr", "in/d.pfm" });
        QCOMPARE(r.code, 1);
        QVERIFY(r.err.contains("in/bad.exr"));
        const QList<QByteArray> lines = r.out.split('\n');
        // Splitting after a final newline leaves one empty part, which the loop below leaves out.
        QCOMPARE(lines.constLast(), QByteArray()); // each object ends its line
        QList<QJsonObject> objects;
        for (const QByteArray& line : lines.mid(0, lines.size() - 1)) {
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
            QVERIFY2(error.error == QJsonParseError::NoError && doc.isObject(), line.constData());
            objects << doc.object();
        }
        QCOMPARE(objects.size(), 4);
        QCOMPARE(objects[0]["file"].toString(), QString("in/a.exr"));
        // A failed input has its object too, in its place, with the reason.
        QCOMPARE(objects[1]["file"].toString(), QString("in/bad.exr"));
        QVERIFY(!objects[1]["error"].toString().isEmpty());
        QVERIFY(!objects[1].contains("width"));
        QVERIFY(!objects[0].contains("error"));
        // With the failed input gone, 0 is a.exr, 1 is b.exr and 2 is d.pfm in all the checks that
        // follow.
        objects.removeAt(1);
        QCOMPARE(objects[1]["file"].toString(), QString("in/b.exr"));
        QCOMPARE(objects[2]["file"].toString(), QString("in/d.pfm"));
        QCOMPARE(objects[1]["width"].toInt(), 5);
        QCOMPARE(objects[1]["height"].toInt(), 2);
        QCOMPARE(objects[2]["width"].toInt(), 6);
        QCOMPARE(objects[0]["colorSpace"].toString(), QString("Yxy")); // as the EXR loader gives it
        // The default of -1 keeps a missing key from passing as the expected 0.
        QCOMPARE(objects[0]["nonFinitePixels"].toInt(-1), 0);
        // b's pixels are four times a's, and luminance is linear.
        const double maxA = objects[0]["maxLuminance"].toDouble();
        // A missing key reads as 0 and would fail here, before maxA is used as a bound.
        QVERIFY(maxA > 0);
        QVERIFY(objects[1]["maxLuminance"].toDouble() > maxA);
        // A logarithmic average is a geometric mean, so it must lie between the smallest and the
        // largest luminance.
        QVERIFY(objects[0]["minLuminance"].toDouble() <= objects[0]["logAverageLuminance"].toDouble());
        QVERIFY(objects[0]["logAverageLuminance"].toDouble() <= maxA);
        QVERIFY(objects[0]["dynamicRangeStops"].isDouble());
    }

    void infoOfStandardInputAsJson()
    {
        const Run r = run({ "--info", "--json", "-" }, contents(path("in/sub/c.exr")));
        QCOMPARE(r.code, 0);
        const QJsonObject o = QJsonDocument::fromJson(r.out).object();
        QCOMPARE(o["file"].toString(), QString("-"));
        QCOMPARE(o["width"].toInt(), 3);
    }

    void jsonNeedsInfo()
    {
        const Run r = run({ "--json", "in/a.exr" });
        QCOMPARE(r.code, 2);
        QVERIFY(r.err.contains("--json needs --info"));
    }

    void batchSummary_data()
    {
        QTest::addColumn<QString>("jobs");
        QTest::newRow("in this process") << "1";
        QTest::newRow("in workers") << "2";
    }
    // A damaged file and a missing one count alike, are named in the order given, and do not stop
    // b.exr after them. The later runs show when the line is left out: with -q, and when there is
    // a single input.
    void batchSummary()
    {
        QFETCH(QString, jobs);
        const QString out = freshDirectory("summary");
        const Run r = run({ "-j", jobs, "-o", out, "in/a.exr", "in/bad.exr", "missing.exr", "in/b.exr" });
        QCOMPARE(r.code, 1);
        QCOMPARE(lastLine(r.err), QString("2 written, 2 failed: in/bad.exr, missing.exr"));
        const Run quiet = run({ "-q", "-j", jobs, "-o", out, "in/a.exr", "in/b.exr" });
        QCOMPARE(quiet.err, QString());
        const Run one = run({ "-o", out + "/one.png", "in/a.exr" });
        QVERIFY2(!one.err.contains("written"), qPrintable(one.err));
    }

    // Lists of inputs: comments and blank lines skipped, names as they are.
    void inputList_data()
    {
        QTest::addColumn<bool>("fromStandardInput");
        QTest::newRow("from a file") << false;
        QTest::newRow("from standard input") << true;
    }
    void inputList()
    {
        QFETCH(bool, fromStandardInput);
        QVERIFY(writeFile(path("in/with space.exr"), contents(path("in/a.exr"))));
        // Six lines, of which three name inputs. The carriage return of a Windows line end is
        // dropped, while the space inside a name and the one before in/sub/c.exr belong to the
        // names.
        const QByteArray list = "# frames\nin/a.exr\n\n#in/b.exr\nin/with space.exr\r\n in/sub/c.exr\n";
        QVERIFY(writeFile(path("list.txt"), list));
        const Run r = fromStandardInput ? run({ "--info", "--json", "--from", "-", "in/b.exr" }, list)
                                        : run({ "--info", "--json", "--from", "list.txt", "in/b.exr" });
        QCOMPARE(r.code, 1);
        // The line with a leading space names a file that does not exist.
        QVERIFY2(r.err.contains("gm-tonemap:  in/sub/c.exr: No such file"), qPrintable(r.err));
        QStringList files;
        for (const QByteArray& line : r.out.split('\n'))
            if (!line.isEmpty())
                files << QJsonDocument::fromJson(line).object()["file"].toString();
        // Inputs from the command line come before those of the list. in/b.exr appears once, so
        // the line that comments it out was skipped, and the name that fails still has its object.
        QCOMPARE(files, (QStringList{ "in/b.exr", "in/a.exr", "in/with space.exr", " in/sub/c.exr" }));
    }

    void missingInputList()
    {
        const Run r = run({ "--from", "nothing.txt" });
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains("cannot read the list of inputs nothing.txt"), qPrintable(r.err));
    }

    // Tasks that each take a shard of one list cover it exactly once,
    // whatever the number of tasks, also when some get nothing.
    void shardsCoverTheListOnce_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("one task") << 1;
        QTest::newRow("three tasks") << 3;
        QTest::newRow("more tasks than inputs") << 7;
    }
    void shardsCoverTheListOnce()
    {
        QFETCH(int, count);
        QStringList list;
        for (int i = 0; i < 5; ++i) {
            const QString name = QString("in/frame%1.exr").arg(i);
            // QFile::copy() does not overwrite and returns false if the target exists. The frames
            // stay from the first row, so later rows must not copy them again.
            if (!QFile::exists(path(name)))
                QVERIFY(QFile::copy(path(i % 2 ? "in/a.exr" : "in/b.exr"), path(name)));
            list << name;
        }
        QVERIFY(writeFile(path("frames.txt"), list.join('\n').toUtf8() + '\n'));
        const QString out = freshDirectory("shards");
        QStringList covered;
        for (int k = 0; k < count; ++k) {
            const QString shard = QString("%1/%2").arg(k).arg(count);
            const Run r = run({ "--from", "frames.txt", "--shard", shard, "-o", out + "/%n.%e" });
            QCOMPARE(r.code, 0);
            // The share of task k when five inputs are dealt out in turn, that is (5 - k) / count
            // rounded up. Three tasks get 2, 2 and 1; of seven tasks the last two get (5 - 5 + 6)
            // / 7 = 0 and 0, and must still succeed and say 0 written.
            const int mine = (5 - k + count - 1) / count;
            QCOMPARE(lastLine(r.err), QString("%1 written").arg(mine));
            // The same shard again, this time only to learn the names of its inputs, which the
            // summary does not give.
            const Run info = run({ "--info", "--json", "--from", "frames.txt", "--shard", shard });
            for (const QByteArray& line : info.out.split('\n'))
                if (!line.isEmpty())
                    covered << QJsonDocument::fromJson(line).object()["file"].toString();
        }
        // Shards need not return the inputs in list order. The list is sorted already, and sorting
        // keeps duplicates, so the comparison fails for an input that is missing as well as for
        // one covered twice.
        std::sort(covered.begin(), covered.end());
        QCOMPARE(covered, list);
        QCOMPARE(QDir(out).entryList(QDir::Files),
                 (QStringList{ "frame0.png", "frame1.png", "frame2.png", "frame3.png", "frame4.png" }));
    }

    // Every task checks the whole list, so that none writes what another
    // refuses.
    void shardChecksTheWholeList()
    {
        freshDirectory("tpl");
        // The second and third inputs clash. Dealt out in turn, shard 0 would hold the first and
        // the third and could not see the clash in its own share.
        const Run r = run({ "--shard", "0/2", "-o", "tpl/%n.png", "in/a.exr", "in/b.exr", "other/b.exr" });
        QCOMPARE(r.code, 2);
        QVERIFY(r.err.contains("two inputs would both be written to"));
        QCOMPARE(QDir(path("tpl")).count(), 2u);
    }

    void shardErrors_data()
    {
        QTest::addColumn<QString>("shard");
        QTest::newRow("K equal to N") << "3/3";
        QTest::newRow("negative K") << "-1/2";
        QTest::newRow("no count") << "1";
        // No K satisfies 0 <= K < 0, so a count of zero is refused whatever stands before it.
        QTest::newRow("zero tasks") << "0/0";
        QTest::newRow("not numbers") << "a/b";
        QTest::newRow("counted from one past the end") << "2/1";
    }
    void shardErrors()
    {
        QFETCH(QString, shard);
        // The input is a good one, so exit code 2 can come only from the shard.
        const Run r = run({ "--shard", shard, "in/a.exr" });
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains("--shard takes K/N with 0 <= K < N"), qPrintable(r.err));
    }

    void progressIsDocumented()
    {
        const Run r = run({ "--help" });
        QCOMPARE(r.code, 0);
        // The texts include the value names, such as <K/N>, so renaming one in the help breaks
        // this test too. Help asked for goes to standard output with code 0.
        for (const char* option : { "--progress", "--no-clobber", "--json", "--from <FILE>", "--shard <K/N>" })
            QVERIFY2(r.out.contains(option), option);
    }
};

// A core application is enough, as QImage needs no display; the tests can run on a machine without
// one.
QTEST_GUILESS_MAIN(tst_GmTonemapBatch)
#include "tst_GmTonemapBatch.moc"
