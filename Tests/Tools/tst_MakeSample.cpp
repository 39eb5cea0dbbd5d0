// SPDX-License-Identifier: BSD-3-Clause
// gm-make-sample as a program: its arguments, and the files it leaves.

#include <ProgramRun.h>

#include <ImfRgbaFile.h>
#include <ImfStandardAttributes.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <vector>

namespace {

using Run = GMTest::ProgramRun;

// Runs the program in dir, the working directory of a build step.
Run makeSample(const QString& dir, const QStringList& args)
{
    return GMTest::runProgram(QStringLiteral(GM_MAKE_SAMPLE_EXE), args, dir);
}

// Bare names sorted by name, so a result can be compared with a fixed list; hidden entries count
// too, so a leftover dot file would fail the test.
QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Gives the pixels packed row by row from the top left of the data window, and their dimensions
// through size, which must not be null. A file that is missing or not an EXR makes the library
// throw, and nothing here catches it.
std::vector<Imf::Rgba> readPixels(const QString& path, QSize* size)
{
    Imf::RgbaInputFile file(QFile::encodeName(path).constData());
    // Both corners of the window are inclusive, hence the + 1: 0 to 47 is 48 pixels wide.
    const Imath::Box2i dw = file.dataWindow();
    *size = QSize(dw.max.x - dw.min.x + 1, dw.max.y - dw.min.y + 1);
    std::vector<Imf::Rgba> px(size_t(size->width()) * size->height());
    // The library stores pixel (x, y) at base + x + y * width, so the base is moved back by the
    // window's origin. With an origin of (2, 1) and a width of 4 it is data - 6, and pixel (2, 1)
    // lands on element 0.
    file.setFrameBuffer(px.data() - dw.min.x - dw.min.y * size->width(), 1, size->width());
    file.readPixels(dw.min.y, dw.max.y);
    return px;
}

}

// Each run starts in a temporary directory of its own test and is judged from outside: by exit
// code, output streams and the files found afterwards.
class tst_MakeSample : public QObject
{
    Q_OBJECT

private slots:
    // What is no output file writes none.
    void writesNothing_data()
    {
        QTest::addColumn<QStringList>("args");
        // 0 for help, 2 for arguments that are refused, 1 when good arguments lead to a failure.
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("fragment"); // of stdout for exit 0, otherwise of stderr
        QTest::newRow("--help") << QStringList{ "--help" } << 0 << "Usage: ";
        QTest::newRow("-h with an output") << QStringList{ "-h", "out.exr" } << 0 << "--size <WxH>";
        QTest::newRow("--help-all") << QStringList{ "--help-all" } << 0 << "--grain <AMOUNT>";
        QTest::newRow("no output") << QStringList{} << 2 << "gm-make-sample: no output file\n";
        QTest::newRow("two outputs") << QStringList{ "a.exr", "b.exr" } << 2 << "takes one output file, not 2";
        QTest::newRow("unknown option") << QStringList{ "--frobnicate", "out.exr" } << 2
                                        << "Unknown option 'frobnicate'";
        // The option comes last because in front of out.exr it would take that name as its value.
        QTest::newRow("size without a value")
            << QStringList{ "out.exr", "--size" } << 2 << "Missing value after '--size'";
        QTest::newRow("size of one side") << QStringList{ "--size", "64", "out.exr" } << 2 << "--size takes WxH";
        QTest::newRow("size zero") << QStringList{ "--size", "0x10", "out.exr" } << 2 << "not \"0x10\"";
        // The other side is 1, so the pixel count stays small and the length of one side alone has
        // to cause the refusal.
        QTest::newRow("size too large") << QStringList{ "--size", "65537x1", "out.exr" } << 2 << "--size takes WxH";
        QTest::newRow("size with more") << QStringList{ "--size", "4x4x4", "out.exr" } << 2 << "--size takes WxH";
        // Either size would do alone; only the repetition is wrong.
        QTest::newRow("size twice") << QStringList{ "--size", "4x4", "--size", "8x8", "out.exr" } << 2
                                    << "--size is given more than once";
        QTest::newRow("grain of 1") << QStringList{ "--grain", "1", "out.exr" } << 2 << "--grain takes a number";
        // Number parsers commonly accept this word, and NaN fails every ordered comparison, so a
        // range check can let it slip through.
        QTest::newRow("grain not a number") << QStringList{ "--grain", "nan", "out.exr" } << 2 << "not \"nan\"";
        QTest::newRow("directory that is not there")
            << QStringList{ "--size", "4x4", "nosuch/out.exr" } << 1 << "gm-make-sample: nosuch/out.exr: ";
    }
    void writesNothing()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, fragment);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const Run r = makeSample(dir.path(), args);
        QVERIFY2(r.code == code, qPrintable(QString("exit %1: %2").arg(r.code).arg(r.err)));
        const QString text = code == 0 ? r.out : r.err;
        QVERIFY2(text.contains(fragment), qPrintable(text));
        // The hint belongs to wrong usage; the row that exits with 1 is not checked for it.
        if (code == 2)
            QVERIFY2(r.err.endsWith("Try 'gm-make-sample --help' for more information.\n"), qPrintable(r.err));
        // Holds for the help row that names an output as well, and shows that the absent directory
        // was not created.
        QCOMPARE(entries(dir.path()), QStringList());
    }

    // The scene at the size asked for, with the chromaticities it declares;
    // grain changes the pixels and nothing else; the file replaces one of
    // the same name and the name "--help" is an output after "--".
    void writesTheScene()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The old content is no EXR, so reading this name as an image below succeeds only if the
        // program replaced it.
        QFile old(dir.filePath("--help"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an earlier file");
        old.close();

        Run r = makeSample(dir.path(), { "--size", "48x32", "--", "--help" });
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // Help would also exit with 0; the empty stdout shows that the name after "--" was not
        // taken as the option.
        QVERIFY(r.out.isEmpty());
        r = makeSample(dir.path(), { "--grain", "0.5", "--size", "48x32", "grain.exr" });
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(entries(dir.path()), (QStringList{ "--help", "grain.exr" }));

        QSize size, grainSize;
        const std::vector<Imf::Rgba> plain = readPixels(dir.filePath("--help"), &size);
        const std::vector<Imf::Rgba> grainy = readPixels(dir.filePath("grain.exr"), &grainSize);
        QCOMPARE(size, QSize(48, 32));
        // Equal sizes let the loop below use one index for both images.
        QCOMPARE(grainSize, size);
        Imf::RgbaInputFile file(QFile::encodeName(dir.filePath("--help")).constData());
        QVERIFY(Imf::hasChromaticities(file.header()));
        QCOMPARE(Imf::chromaticities(file.header()).white, Imath::V2f(0.3127f, 0.3290f));
        int differing = 0;
        for (size_t i = 0; i < plain.size(); ++i)
            differing += float(plain[i].g) != float(grainy[i].g);
        // 48 × 32 is 1536 pixels, so at least 769 must differ; some may stay equal once rounded to
        // half floats.
        QVERIFY2(differing > int(plain.size()) / 2, qPrintable(QString::number(differing)));
    }
};

// No GUI application is created, so the test needs no display.
QTEST_GUILESS_MAIN(tst_MakeSample)

#include "tst_MakeSample.moc"
