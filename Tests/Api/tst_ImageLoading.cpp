// SPDX-License-Identifier: BSD-3-Clause
#include <Exceptions.h>
#include <HdrImage.h>
#include <MessageCapture.h>
#include <RawImage.h>

#include <QtTest>

#include <memory>
#include <sys/resource.h>

// HdrImage::load driven through the raw test loader, whose files script what
// the loader reports, and where it fails.
class tst_ImageLoading : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void loadsAndReplaces();
    void debugLineNamesTheFullPath();
    void failures_data();
    void failures();
    void registryErrorsPassUnchanged_data();
    void registryErrorsPassUnchanged();
    void failedConstructionLeavesNothing();
    void outOfMemoryLeavesImageIntact();

private:
    QString write(const QString& name, int w, int h, HdrImage::ColorSpace space, const QVector<float>& values,
                  const char* flags = "-");
    static void checkOriginal(const HdrImage& image);

    // Holds the files the tests write and is removed along with the test object.
    QTemporaryDir dir;
    // Path of the 2 x 1 Yxy file made in initTestCase. checkOriginal has its contents written in,
    // so the two must change together.
    QString originalPath;
};

void tst_ImageLoading::initTestCase()
{
    QVERIFY(dir.isValid());
    GMTest::registerRawLoader();
    originalPath = write(QStringLiteral("original.gmraw"), 2, 1, HdrImage::Yxy, { 1, 0.3f, 0.3f, 2, 0.3f, 0.3f });
}

// Writes a scripted file into dir and returns its full path. Failure ends the whole program
// through qFatal, because QVERIFY expands to a bare return, which cannot stand in a function that
// returns a value.
QString tst_ImageLoading::write(const QString& name, int w, int h, HdrImage::ColorSpace space,
                                const QVector<float>& values, const char* flags)
{
    const QString path = dir.filePath(name);
    if (!GMTest::writeRawImage(path, w, h, space, values, flags))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Compares an image with the contents of original.gmraw, and so shows that a failed load left it
// alone. A failing check returns from this function only: the test is marked as failed, but its
// caller goes on.
void tst_ImageLoading::checkOriginal(const HdrImage& image)
{
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), QSize(2, 1));
    QCOMPARE(image.colorSpace(), HdrImage::Yxy);
    QCOMPARE(image[0][0][0], 1.0f);
    QCOMPARE(image[0][1][0], 2.0f);
}

void tst_ImageLoading::loadsAndReplaces()
{
    HdrImage image(originalPath);
    checkOriginal(image);
    QVERIFY(image.hasY());

    // Differs from the first file in size, shape and colour space, so anything left over from the
    // first load would show.
    const QString rgb = write(QStringLiteral("rgb.gmraw"), 1, 3, HdrImage::RGB, { 7, 8, 9, 1, 1, 1, 2, 2, 2 });
    image.load(rgb);
    QCOMPARE(image.size(), QSize(1, 3));
    QCOMPARE(image.colorSpace(), HdrImage::RGB);
    QVERIFY(!image.hasY());
    QCOMPARE(image[0][0][2], 9.0f);
    // Row 2 of a one-pixel-wide image starts at value 6, the first 2 in the list.
    QCOMPARE(image[2][0][0], 2.0f);

    // No colour space is one of the three a loader may report.
    const QString none = write(QStringLiteral("none.gmraw"), 1, 1, HdrImage::NONE, { 4, 5, 6 });
    image.load(none);
    QVERIFY(!image.isNull());
    QCOMPARE(image.colorSpace(), HdrImage::NONE);
    QCOMPARE(image.YIndex(), -1);
    QCOMPARE(image[0][0][1], 5.0f);

    // Loading must work into an image that never held pixels, too.
    HdrImage empty;
    empty.load(originalPath);
    checkOriginal(empty);
}

void tst_ImageLoading::debugLineNamesTheFullPath()
{
    const QString path = write(QStringLiteral("night.gmraw"), 1, 1, HdrImage::Yxy, { 1, 0.3f, 0.3f });
    // Starts after the file is written and before the load, since the list compared below must
    // hold the load's line and nothing else.
    GMTest::MessageCapture capture;
    HdrImage image(path);
    QCOMPARE(capture.debugLines(), QStringList{ path + QStringLiteral(" loaded.") });
}

// Two outcomes are expected. If opening fails or the loader throws, the image keeps its old
// contents; if the loader reports a size, colour space or array that cannot be used, the image
// ends up empty.
void tst_ImageLoading::failures_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("space");
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("untouched"); // else: the empty state

    // The message gives the file name without its directory, followed by the name of the loader.
    const QString loadError =
        QStringLiteral("Error while loading night.gmraw: Raw Test Loader was unable to load the file.");
    const int Yxy = HdrImage::Yxy;
    QTest::newRow("openFile fails") << 2 << 2 << Yxy << "failopen" << loadError << true;
    QTest::newRow("0 x 0") << 0 << 0 << Yxy << "-" << loadError << false;
    QTest::newRow("zero height") << 4 << 0 << Yxy << "-" << loadError << false;
    QTest::newRow("negative width") << -3 << 2 << Yxy << "-" << loadError << false;
    QTest::newRow("no array") << 2 << 2 << Yxy << "nulldata" << loadError << false;
    // Read as an index, these went past the luminance table.
    QTest::newRow("colour space 7") << 2 << 2 << 7 << "-" << loadError << false;
    QTest::newRow("colour space 3") << 2 << 2 << 3 << "-" << loadError << false;
    QTest::newRow("colour space -1") << 2 << 2 << -1 << "-" << loadError << false;
    // An exception thrown by the loader arrives with its own text, not the general load error.
    QTest::newRow("getSize throws") << 2 << 2 << Yxy << "throwsize"
                                    << "size failed" << true;
    QTest::newRow("getColorSpace throws") << 2 << 2 << Yxy << "throwspace"
                                          << "colour space failed" << true;
    QTest::newRow("getData throws") << 2 << 2 << Yxy << "throwdata"
                                    << "data failed" << true;
}

void tst_ImageLoading::failures()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, space);
    QFETCH(QString, flags);
    QFETCH(QString, message);
    QFETCH(bool, untouched);

    // Twelve values are the 2 x 2 pixels of three floats that many rows ask for. The temporary
    // from toLatin1() lives until the call ends, so its pointer is valid throughout write.
    const QString path = write(QStringLiteral("night.gmraw"), width, height, HdrImage::ColorSpace(space),
                               QVector<float>(12, 0.5f), flags.toLatin1().constData());
    // Starts from known contents in every row, so that an untouched image can be told from an
    // emptied one.
    HdrImage image(originalPath);
    try {
        image.load(path);
        // QFAIL returns from the test, so the checks after the handler run only when load has
        // thrown.
        QFAIL("no exception");
    } catch (const std::exception& e) {
        // Thrown inside the plug-in or the library, it is the host's Exception.
        const Exception* exception = dynamic_cast<const Exception*>(&e);
        QVERIFY(exception);
        QCOMPARE(exception->qWhat(), message);
    }
    if (untouched) {
        checkOriginal(image);
    } else {
        QVERIFY(image.isNull());
        QCOMPARE(image.size(), QSize(0, 0));
        QCOMPARE(image.colorSpace(), HdrImage::NONE);
        QVERIFY(!image.hasY());
        QCOMPARE(image.YIndex(), -1);
    }
    // Whatever the failure, the image can be loaded into again.
    image.load(originalPath);
    checkOriginal(image);
}

void tst_ImageLoading::registryErrorsPassUnchanged_data()
{
    // No test writes these files: the errors concern the extension in the name, and the expected
    // messages leave out the directory.
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("message");
    QTest::newRow("no extension") << "/data/shots/README"
                                  << "Error while loading README : No extension found.";
    QTest::newRow("unknown extension") << "/data/shots/night.xyz"
                                       << "Error while loading night.xyz : No suitable loader found.";
}

void tst_ImageLoading::registryErrorsPassUnchanged()
{
    QFETCH(QString, fileName);
    QFETCH(QString, message);
    HdrImage image(originalPath);
    try {
        image.load(fileName);
        QFAIL("no exception");
    } catch (const Exception& e) {
        QCOMPARE(e.qWhat(), message);
    }
    // With no loader found, the image must keep its earlier pixels.
    checkOriginal(image);
}

void tst_ImageLoading::failedConstructionLeavesNothing()
{
    const QString path = write(QStringLiteral("broken.gmraw"), 1, 1, HdrImage::Yxy, {}, "failopen");
    std::unique_ptr<HdrImage> image;
    try {
        // If the constructor throws, reset is not called and image stays null. The new expression
        // gives back the object's own memory; anything else obtained before the throw must be
        // released by the class itself.
        image.reset(new HdrImage(path));
        QFAIL("no exception");
    } catch (const Exception& e) {
        QCOMPARE(e.qWhat(),
                 QStringLiteral("Error while loading broken.gmraw: Raw Test Loader was unable to load the file."));
    }
    QVERIFY(!image); // a leak of the half-made image would show under LeakSanitizer
}

void tst_ImageLoading::outOfMemoryLeavesImageIntact()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer reserves its own address space; an address-space limit cannot apply");
#else
    // 65536 x 65537 pixels overflow int: the array must be the full 51 GB,
    // which this process is not allowed to map, not a wrapped-around 768 KB.
    const QString path = write(QStringLiteral("huge.gmraw"), 65536, 65537, HdrImage::Yxy, {});
    // Loaded before the limit is set, so that only the huge file meets it.
    HdrImage image(originalPath);
    rlimit saved;
    QCOMPARE(getrlimit(RLIMIT_AS, &saved), 0);
    rlimit limited = saved;
    // 8 GiB, far below the array's size. The cast comes before the shift because 8 << 30 is 2 to
    // the power 33, too large for int. Only the soft limit is lowered, since a process without
    // privileges may raise that again up to the hard limit.
    limited.rlim_cur = rlim_t(8) << 30;
    QCOMPARE(setrlimit(RLIMIT_AS, &limited), 0);
    bool threw = false;
    try {
        // Running out of memory must reach the caller as std::bad_alloc, not as the Exception that
        // other failed loads give.
        image.load(path);
    } catch (const std::bad_alloc&) {
        threw = true;
    }
    // Restored before any check, because a failing QVERIFY returns at once and would leave the
    // limit in force for whatever runs next.
    setrlimit(RLIMIT_AS, &saved);
    QVERIFY(threw);
    checkOriginal(image);
#endif
}

QTEST_GUILESS_MAIN(tst_ImageLoading)
#include "tst_ImageLoading.moc"
