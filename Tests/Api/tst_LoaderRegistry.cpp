// SPDX-License-Identifier: BSD-3-Clause
#include <Exceptions.h>
#include <HdrImage.h>
#include <ImageLoaderManager.h>
#include <MessageCapture.h>
#include <ToneMappingOperator.h>

#include <QPluginLoader>
#include <QtTest>

// Against the plug-ins of tests/plugins/loaders: two fake loaders, A
// ("FAKE fk .dotted MiXeD") and B ("fake"), a plug-in lacking a symbol, an
// operator plug-in, an empty "empty.so", a text file and a directory named
// like a plug-in.
class tst_LoaderRegistry : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and before each row of a data-driven one, so
    // lookUp() and lookUpErrors() register the fakes afresh for every row.
    void init();
    void nothingRegisteredYet();
    void missingDirectory();
    void registersInNameOrder();
    void lookUp_data();
    void lookUp();
    void lookUpErrors_data();
    void lookUpErrors();
    void eachLookUpMakesALoader();
    void registeringAgainChangesNothing();
    void rootObjectsAnswerTheirInterfaceOnly();

private:
    // Asks the Singleton afresh at each call. A pointer kept across destroy() would dangle.
    ImageLoaderManager* registry() { return Singleton<ImageLoaderManager>::instance(); }
    void registerFakes() { registry()->registerLoaders(QStringLiteral("plugins/loaders")); }
    // The debug output of one pass over plugins/loaders, the same for a first pass and a repeated
    // one.
    static QStringList expectedLines();
};

// Each function starts from an empty registry, whichever ran before it; the
// plug-ins stay loaded.
void tst_LoaderRegistry::init()
{
    Singleton<ImageLoaderManager>::destroy();
}

void tst_LoaderRegistry::nothingRegisteredYet()
{
    QVERIFY(registry()->empty());
    // Repeated calls must give the same registry, or the loaders registered through one call would
    // be lost to the next.
    QCOMPARE(registry(), Singleton<ImageLoaderManager>::instance());
    QVERIFY_THROWS_EXCEPTION(Exception, registry()->getLoader(QStringLiteral("photo.png")));
    try {
        // The constructor looks up its loader in the same registry, so it fails in the same way.
        // The message carries the bare file name: "/data/photo.png" is reported as "photo.png".
        HdrImage image(QStringLiteral("/data/photo.png"));
        QFAIL("no exception");
    } catch (const Exception& e) {
        QCOMPARE(e.qWhat(), QStringLiteral("Error while loading photo.png : No suitable loader found."));
    }
}

void tst_LoaderRegistry::missingDirectory()
{
    // The capture has to exist before the calls whose output it checks.
    GMTest::MessageCapture capture;
    registry()->registerLoaders(QStringLiteral("plugins/no-such-directory"));
    registry()->registerLoaders(QStringLiteral("/no/such/directory"));
    // A directory that does not exist, given relative or absolute, is passed over without a debug
    // line, a warning or an exception.
    QVERIFY(capture.debugLines().isEmpty());
    QVERIFY(capture.otherLines().isEmpty());
    QVERIFY(registry()->empty());
}

QStringList tst_LoaderRegistry::expectedLines()
{
    // Files come in case-blind order, so libB stands between liba and libc. Every file is opened,
    // even notes.txt, but the directory gives no line. The string of A is split at its blanks, and
    // each part is printed as declared behind an added dot, which turns ".dotted" into "..dotted".
    // Files that yield no loader factory leave only their "Opening" line.
    return {
        "Opening empty.so...",         "Opening liba_loader.so...",     "\tAdding support for .FAKE",
        "\tAdding support for .fk",    "\tAdding support for ..dotted", "\tAdding support for .MiXeD",
        "Opening libB_loader.so...",   "\tAdding support for .fake",    "Opening libc_missing_symbol.so...",
        "Opening libop_3_other.so...", "Opening notes.txt...",
    };
}

void tst_LoaderRegistry::registersInNameOrder()
{
    GMTest::MessageCapture capture;
    // Relative to the program's directory, as hosts name it.
    registry()->registerLoaders(QStringLiteral("plugins/loaders"));
    QCOMPARE(capture.debugLines(), expectedLines());
    QVERIFY(!registry()->empty());
    // Keys are lower-cased, so "FAKE" of A and "fake" of B share one entry: five declarations give
    // four extensions. They come sorted, the dot before the letters. The dot of ".dotted" stays
    // part of its key.
    QCOMPARE(registry()->extensions(), (QStringList{ ".dotted", "fake", "fk", "mixed" }));
}

void tst_LoaderRegistry::lookUp_data()
{
    // Each row pairs a file name with the name of the loader that must answer for it. None of the
    // files has to exist, since the look-up goes by the name alone.
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("loader");
    // "fake" is declared by both; B comes later in case-blind name order.
    QTest::newRow("lower case, replaced") << "photo.fake"
                                          << "Fake Loader B";
    QTest::newRow("upper case, replaced") << "photo.FAKE"
                                          << "Fake Loader B";
    QTest::newRow("mixed case, replaced") << "/a/b/photo.Fake"
                                          << "Fake Loader B";
    QTest::newRow("second extension") << "a.fk"
                                      << "Fake Loader A";
    QTest::newRow("declared mixed case") << "x.mixed"
                                         << "Fake Loader A";
    // Only "fk" counts here, not "tar.fk".
    QTest::newRow("last dot decides") << "archive.tar.fk"
                                      << "Fake Loader A";
    QTest::newRow("relative path") << "../shots/night.Fk"
                                   << "Fake Loader A";
}

void tst_LoaderRegistry::lookUp()
{
    QFETCH(QString, fileName);
    QFETCH(QString, loader);
    registerFakes();
    // Besides finding the factory, this has it make a loader, whose name shows which of the two
    // plug-ins answered.
    const ImageLoaderPtr found = registry()->getLoader(fileName);
    QVERIFY(found);
    QCOMPARE(found->name(), loader);
    // The factory sets the name; opening is left to the caller.
    try {
        // Runs the look-up a second time inside HdrImage, then tries to open the file. The message
        // names the loader, so it also proves that HdrImage chose the same one: "/a/b/photo.Fake"
        // gives "Error while loading photo.Fake: Fake Loader B was unable to load the file."
        HdrImage image(fileName);
        QFAIL("the fake loaders open nothing");
    } catch (const Exception& e) {
        QCOMPARE(e.qWhat(),
                 QStringLiteral("Error while loading %1: %2 was unable to load the file.")
                     .arg(QFileInfo(fileName).fileName(), loader));
    }
}

void tst_LoaderRegistry::lookUpErrors_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("message");
    // Two messages are told apart: one for a name without any dot, one for an extension that no
    // loader has declared.
    QTest::newRow("no dot") << "README"
                            << "Error while loading README : No extension found.";
    QTest::newRow("no dot, with directories") << "a/b/photo"
                                              << "Error while loading photo : No extension found.";
    QTest::newRow("unknown") << "archive.tar.gz"
                             << "Error while loading archive.tar.gz : No suitable loader found.";
    // The last dot is sought in the whole path, so the one in "set.2" counts as the start of an
    // extension, and the message is that of an unknown one.
    QTest::newRow("dot in a directory only") << "/data/set.2/image"
                                             << "Error while loading image : No suitable loader found.";
    // An empty extension after a dot counts as unknown, not as absent.
    QTest::newRow("trailing dot") << "image."
                                  << "Error while loading image. : No suitable loader found.";
    // The key holds its own dot, while the look-up asks for what follows the last dot, "dotted".
    // The two never match, and a second dot in the file name does not help.
    QTest::newRow("declared with a dot") << "x.dotted"
                                         << "Error while loading x.dotted : No suitable loader found.";
    QTest::newRow("double dot") << "x..dotted"
                                << "Error while loading x..dotted : No suitable loader found.";
}

void tst_LoaderRegistry::lookUpErrors()
{
    QFETCH(QString, fileName);
    QFETCH(QString, message);
    registerFakes();
    // Taken before the failing look-up, to show below that a miss adds no entry: after
    // "archive.tar.gz" there must be no "gz" among the extensions.
    const QStringList before = registry()->extensions();
    try {
        registry()->getLoader(fileName);
        QFAIL("no exception");
    } catch (const Exception& e) {
        QCOMPARE(e.qWhat(), message);
    }
    QCOMPARE(registry()->extensions(), before);
}

void tst_LoaderRegistry::eachLookUpMakesALoader()
{
    registerFakes();
    const ImageLoaderPtr first = registry()->getLoader(QStringLiteral("a.fk"));
    const ImageLoaderPtr second = registry()->getLoader(QStringLiteral("b.FAKE"));
    // The first and third names both lead to loader A, so this pair shows that one factory makes a
    // new object each time. All three pointers are held until the end, so no address can be reused
    // and confuse the comparison.
    const ImageLoaderPtr third = registry()->getLoader(QStringLiteral("c.fk"));
    QVERIFY(first != third);
    QVERIFY(first != second);
}

void tst_LoaderRegistry::registeringAgainChangesNothing()
{
    registerFakes();
    // Created after the first registration, so that it holds the lines of the second one only.
    GMTest::MessageCapture capture;
    registry()->registerLoaders(QStringLiteral(GM_TEST_PLUGINS_DIR "/loaders"));
    QCOMPARE(capture.debugLines(), expectedLines());
    QCOMPARE(registry()->extensions(), (QStringList{ ".dotted", "fake", "fk", "mixed" }));
    // In the second pass A is filed again before B, so B must replace it once more.
    QCOMPARE(registry()->getLoader(QStringLiteral("p.fake"))->name(), QStringLiteral("Fake Loader B"));
}

void tst_LoaderRegistry::rootObjectsAnswerTheirInterfaceOnly()
{
    // The temporary QPluginLoader goes at the end of the statement, but its destructor does not
    // unload the library, so the root object stays valid.
    QObject* loader = QPluginLoader(QStringLiteral(GM_TEST_PLUGINS_DIR "/loaders/liba_loader.so")).instance();
    QObject* op = QPluginLoader(QStringLiteral(GM_TEST_PLUGINS_DIR "/loaders/libop_3_other.so")).instance();
    QVERIFY(loader);
    QVERIFY(op);
    QVERIFY(qobject_cast<ImageLoaderFactory*>(loader));
    // Asking by interface identifier must give the address of the interface part, which can differ
    // from that of the QObject when a class inherits both. Hence the comparison with the cast
    // pointer and not with loader itself.
    QCOMPARE(loader->qt_metacast(GM_IMAGE_LOADER_FACTORY_IID),
             static_cast<void*>(qobject_cast<ImageLoaderFactory*>(loader)));
    QVERIFY(!qobject_cast<ToneMappingOperatorFactory*>(loader));
    QVERIFY(!qobject_cast<ImageLoaderFactory*>(op));
    QVERIFY(!qobject_cast<ImageLoaderFactory*>(static_cast<QObject*>(nullptr)));
    // The same file hands out the same root object every time.
    QCOMPARE(QPluginLoader(QStringLiteral(GM_TEST_PLUGINS_DIR "/loaders/liba_loader.so")).instance(), loader);
    // A plug-in that lacks a symbol does not load at all.
    QPluginLoader missing(QStringLiteral(GM_TEST_PLUGINS_DIR "/loaders/libc_missing_symbol.so"));
    // Has to be set before instance() loads the file. With lazy binding the absent symbol might go
    // unnoticed until something called it.
    missing.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    QVERIFY(!missing.instance());
}

QTEST_GUILESS_MAIN(tst_LoaderRegistry)
#include "tst_LoaderRegistry.moc"
