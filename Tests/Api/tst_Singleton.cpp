// SPDX-License-Identifier: BSD-3-Clause
#include <ImageLoaderManager.h>
#include <Singleton.h>
#include <ToneMappingOperatorManager.h>

#include <QPointer>
#include <QtTest>

namespace {
// A small class with a Singleton of its own that counts how often it is made and destroyed, so the
// tests can follow the instance's lifetime without a real registry.
struct Probe : public Singleton<Probe>
{
    Probe() { ++made; }
    ~Probe() { ++destroyed; }
    // State that must not outlive the instance: a new Probe starts at 0 again.
    int value = 0;
    static int made;
    static int destroyed;
};
int Probe::made = 0;
int Probe::destroyed = 0;
}

class tst_Singleton : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void createdOnFirstUseOnly();
    void destroyLeavesInstanceUsable();
    void registriesSurviveDestroy();
};

// Each function starts with no instance and counts from zero, whichever
// functions ran before it.
void tst_Singleton::init()
{
    // Has to come before the counters are cleared, because destroying a leftover Probe increments
    // destroyed.
    Singleton<Probe>::destroy();
    Probe::made = 0;
    Probe::destroyed = 0;
}

void tst_Singleton::createdOnFirstUseOnly()
{
    // Still 0 after init(), so destroy() does not create an instance just to delete it.
    QCOMPARE(Probe::made, 0);
    Probe* first = Singleton<Probe>::instance();
    QCOMPARE(Singleton<Probe>::instance(), first);
    QCOMPARE(Probe::made, 1);
    static_assert(!std::is_copy_constructible<Probe>::value, "a registry cannot be copied");
}

void tst_Singleton::destroyLeavesInstanceUsable()
{
    // Marks the first instance, so that the 0 read below proves that a new object was made.
    Singleton<Probe>::instance()->value = 7;
    Singleton<Probe>::destroy();
    QCOMPARE(Probe::destroyed, 1);
    Singleton<Probe>::destroy(); // nothing left to destroy
    QCOMPARE(Probe::destroyed, 1);
    QCOMPARE(Singleton<Probe>::instance()->value, 0);
    // One construction before destroy() and one by the instance() call after it.
    QCOMPARE(Probe::made, 2);
}

void tst_Singleton::registriesSurviveDestroy()
{
    ImageLoaderManager* loaders = Singleton<ImageLoaderManager>::instance();
    loaders->registerLoaders(QStringLiteral(GM_TEST_PLUGINS_DIR "/raw"));
    QVERIFY(!loaders->empty());
    // The pointer in loaders dangles from here on, so the lines below ask instance() again.
    Singleton<ImageLoaderManager>::destroy();
    QVERIFY(Singleton<ImageLoaderManager>::instance()->empty());
    // Plug-ins stay loaded, so a fresh registry files the same factories again.
    Singleton<ImageLoaderManager>::instance()->registerLoaders(QStringLiteral(GM_TEST_PLUGINS_DIR "/raw"));
    QCOMPARE(Singleton<ImageLoaderManager>::instance()->extensions(), QStringList{ "gmraw" });

    Singleton<ToneMappingOperatorManager>::instance()->registerOperators(
        QStringLiteral(GM_TEST_PLUGINS_DIR "/operators"));
    Singleton<ToneMappingOperatorManager>::instance()->setActiveOperator(QStringLiteral("Other Operator"));
    // Watches without owning, which leaves the registry as the operator's only owner.
    QPointer<ToneMappingOperator> active =
        Singleton<ToneMappingOperatorManager>::instance()->getActiveOperator().data();
    QVERIFY(active);
    Singleton<ToneMappingOperatorManager>::destroy();
    QVERIFY(!active); // the active operator went with its registry
    // instance() makes a new registry here, and it does not inherit the old one's active operator.
    QVERIFY(Singleton<ToneMappingOperatorManager>::instance()->getActiveOperator().isNull());
}

QTEST_GUILESS_MAIN(tst_Singleton)
#include "tst_Singleton.moc"
