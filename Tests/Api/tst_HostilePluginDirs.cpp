#include <HdrImage.h>
#include <ImageLoaderManager.h>
#include <MessageCapture.h>
#include <ToneMappingOperatorManager.h>

#include <QtTest>

#include <stdexcept>

// tests/plugins/hostile holds one good loader and one good operator among
// files that must be skipped: a plain shared library, a truncated plug-in,
// root objects that throw when made or questioned, a plug-in of an earlier
// loader interface, one that lacks a symbol, looping and dangling links, a
// directory, an empty and an unreadable file. One more loader registers but
// throws when asked for a loader.
class tst_HostilePluginDirs : public QObject
{
    Q_OBJECT

private slots:
    void loaderRegistryGoesOn();
    void operatorRegistryGoesOn();
};

void tst_HostilePluginDirs::loaderRegistryGoesOn()
{
    GMTest::MessageCapture capture;
    ImageLoaderManager* registry = Singleton<ImageLoaderManager>::instance();
    registry->registerLoaders(QStringLiteral(GM_TEST_PLUGINS_DIR "/hostile"));
    // The link to a good plug-in counts as a plug-in file.
    QCOMPARE(registry->extensions(), (QStringList{ "gmraw", "good", "throwing" }));
    QCOMPARE(registry->getLoader(QStringLiteral("x.good"))->name(), QStringLiteral("Good Loader"));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, HdrImage(QStringLiteral("x.throwing")));
    const QStringList lines = capture.debugLines();
    QVERIFY2(lines.contains(QStringLiteral("Opening libplain.so...")), qPrintable(lines.join('\n')));
    for (const char* skipped : { "libt_throwing_root.so", "libo_old_interface.so", "libc_missing_symbol.so" })
        QVERIFY2(lines.contains(QStringLiteral("Opening %1...").arg(skipped)), skipped);
    QVERIFY(!lines.contains(QStringLiteral("Opening directory.so...")));
}

void tst_HostilePluginDirs::operatorRegistryGoesOn()
{
    ToneMappingOperatorManager* registry = Singleton<ToneMappingOperatorManager>::instance();
    QCOMPARE(registry->registerOperators(QStringLiteral(GM_TEST_PLUGINS_DIR "/hostile")),
             QStringList{ "Good Operator" });
    registry->setActiveOperator(QStringLiteral("Good Operator"));
    QVERIFY(registry->getActiveOperator());
}

QTEST_GUILESS_MAIN(tst_HostilePluginDirs)
#include "tst_HostilePluginDirs.moc"
