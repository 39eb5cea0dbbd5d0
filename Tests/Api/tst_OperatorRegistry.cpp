// SPDX-License-Identifier: BSD-3-Clause
#include <Exceptions.h>
#include <ImageLoader.h>
#include <MessageCapture.h>
#include <RawImage.h>
#include <ToneMappingOperatorManager.h>

#include <QLibrary>
#include <QPluginLoader>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <dlfcn.h>

// Against tests/plugins/operators: "Fake Operator" twice (op_1, op_2),
// "Other Operator", "Throwing Operator" (its factory throws) and a plug-in
// lacking a symbol.
class tst_OperatorRegistry : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void nothingActiveYet();
    void missingDirectory();
    void registersInNameOrder();
    void laterPluginWinsTheName();
    void registeringAgainGivesTheSameNames();
    void onlyLoadersGiveNoNames();
    void activationMakesFreshOperators();
    void unknownNamesClearTheActiveOperator_data();
    void unknownNamesClearTheActiveOperator();
    void throwingFactoryKeepsTheActiveOperator();
    void exceptionFromPluginReachesHost();
    void inheritedSignalsComeFirst();
    void exportHandsOutOneRootObject();

private:
    // Fetched anew at each call, since init() destroys the registry between functions.
    ToneMappingOperatorManager* registry() { return Singleton<ToneMappingOperatorManager>::instance(); }
    void registerFakes() { registry()->registerOperators(QStringLiteral("plugins/operators")); }
    // Gives the file name of the plug-in an object comes from, to tell apart operators that report
    // the same name.
    static QString moduleOf(const void* object);
};

// Each function starts from an empty registry, whichever ran before it; the
// plug-ins stay loaded.
void tst_OperatorRegistry::init()
{
    Singleton<ToneMappingOperatorManager>::destroy();
}

QString tst_OperatorRegistry::moduleOf(const void* object)
{
    // The module whose code made the object: the one holding its vtable.
    Dl_info info;
    // Reads the first word of the object, which on this platform's C++ ABI is its vtable pointer,
    // and asks the dynamic linker which module holds that address. The object must therefore be
    // non-null, alive and polymorphic, with the vtable pointer at its start. An address in no
    // known module gives an empty string, which fails the callers' comparisons.
    if (!dladdr(*static_cast<void* const*>(object), &info) || !info.dli_fname)
        return QString();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).fileName();
}

void tst_OperatorRegistry::nothingActiveYet()
{
    QVERIFY(registry()->empty());
    QVERIFY(registry()->getActiveOperator().isNull());
    // Activating a name in an empty registry is no error: nothing is thrown and the active
    // operator stays null.
    registry()->setActiveOperator(QStringLiteral("Fake Operator"));
    QVERIFY(registry()->getActiveOperator().isNull());
}

void tst_OperatorRegistry::missingDirectory()
{
    GMTest::MessageCapture capture;
    // The returned list is the only report of what was found, and a missing directory leaves it
    // empty.
    QVERIFY(registry()->registerOperators(QStringLiteral("plugins/no-such-directory")).isEmpty());
    QVERIFY(capture.debugLines().isEmpty());
    QVERIFY(registry()->empty());
}

void tst_OperatorRegistry::registersInNameOrder()
{
    GMTest::MessageCapture capture;
    const QStringList names = registry()->registerOperators(QStringLiteral("plugins/operators"));
    // The list has one entry for each operator plug-in, so a name declared twice appears twice,
    // although only one of the two factories can be activated by it.
    QCOMPARE(names, (QStringList{ "Fake Operator", "Fake Operator", "Other Operator", "Throwing Operator" }));
    // The plug-in lacking a symbol gets its "Opening" line but no "Loaded" line, and the pass goes
    // on with the next file. The throwing factory registers normally, because it throws only when
    // asked to make an operator.
    QCOMPARE(capture.debugLines(),
             (QStringList{
                 "Opening libc_missing_symbol.so...",
                 "Opening libop_1.so...",
                 "\tLoaded: Fake Operator.",
                 "Opening libop_2.so...",
                 "\tLoaded: Fake Operator.",
                 "Opening libop_3_other.so...",
                 "\tLoaded: Other Operator.",
                 "Opening libop_4_throwing.so...",
                 "\tLoaded: Throwing Operator.",
             }));
    QVERIFY(!registry()->empty());
}

void tst_OperatorRegistry::laterPluginWinsTheName()
{
    registerFakes();
    registry()->setActiveOperator(QStringLiteral("Fake Operator"));
    const ToneMappingOperatorPtr op = registry()->getActiveOperator();
    QVERIFY(op);
    // Both candidates call themselves "Fake Operator", so only the module shows that op_2,
    // registered later, replaced op_1.
    QCOMPARE(moduleOf(op.data()), QStringLiteral("libop_2.so"));
    registry()->setActiveOperator(QStringLiteral("Other Operator"));
    // Shows that moduleOf() follows the object and does not give one answer for all plug-ins.
    QCOMPARE(moduleOf(registry()->getActiveOperator().data()), QStringLiteral("libop_3_other.so"));
}

void tst_OperatorRegistry::registeringAgainGivesTheSameNames()
{
    registerFakes();
    GMTest::MessageCapture capture;
    QCOMPARE(registry()->registerOperators(QStringLiteral(GM_TEST_PLUGINS_DIR "/operators")),
             (QStringList{ "Fake Operator", "Fake Operator", "Other Operator", "Throwing Operator" }));
    // Five files opened and four operators loaded: a repeated pass reports as much as the first.
    QCOMPARE(capture.debugLines().size(), 9);
    registry()->setActiveOperator(QStringLiteral("Fake Operator"));
    // The second pass files op_1 over the earlier op_2 and then op_2 over op_1, so the winner
    // stays the same.
    QCOMPARE(moduleOf(registry()->getActiveOperator().data()), QStringLiteral("libop_2.so"));
}

void tst_OperatorRegistry::onlyLoadersGiveNoNames()
{
    GMTest::MessageCapture capture;
    QVERIFY(registry()->registerOperators(QStringLiteral("plugins/only-loaders")).isEmpty());
    // The loader plug-in is opened, but its root object is no operator factory, so no "Loaded"
    // line follows and no name is returned.
    QCOMPARE(capture.debugLines(), QStringList{ "Opening liba_loader.so..." });
}

void tst_OperatorRegistry::activationMakesFreshOperators()
{
    registerFakes();
    registry()->setActiveOperator(QStringLiteral("Fake Operator"));
    // A QPointer watches without owning and turns null when the object is deleted. The shared
    // pointer returned here is a temporary, so afterwards only the registry keeps the operator
    // alive.
    QPointer<ToneMappingOperator> first = registry()->getActiveOperator().data();
    QVERIFY(first);
    // Lifetime belongs to the shared pointers alone. A parent would delete the operator a second
    // time.
    QVERIFY(!first->parent());
    QCOMPARE(first->name(), QStringLiteral("Fake Operator"));

    registry()->setActiveOperator(QStringLiteral("Fake Operator"));
    // From here on the operator has two owners, the registry and this copy, so the next activation
    // cannot delete it.
    ToneMappingOperatorPtr held = registry()->getActiveOperator();
    QVERIFY(!first); // nobody held the first one: it went at the second activation
    QVERIFY(held);

    registry()->setActiveOperator(QStringLiteral("Fake Operator"));
    QPointer<ToneMappingOperator> third = registry()->getActiveOperator().data();
    // The second operator is still held, so the third cannot have been given its address, and
    // unequal pointers do mean a new object.
    QVERIFY(third != held.data());
    QCOMPARE(held->name(), QStringLiteral("Fake Operator")); // a copy keeps it alive
    QPointer<ToneMappingOperator> watched = held.data();
    // Drops the last reference to the second operator. It must go at once, without an event loop,
    // and the third, owned by the registry, must not be touched.
    held.reset();
    QVERIFY(!watched);
    QVERIFY(third);
}

void tst_OperatorRegistry::unknownNamesClearTheActiveOperator_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << QString();
    QTest::newRow("unknown") << "Nonexistent Operator";
    // Operator names are matched exactly, unlike the extensions of the loader registry, which
    // ignore case. Blanks are not trimmed either.
    QTest::newRow("wrong case") << "fake operator";
    QTest::newRow("trailing blank") << "Fake Operator ";
}

void tst_OperatorRegistry::unknownNamesClearTheActiveOperator()
{
    QFETCH(QString, name);
    registerFakes();
    registry()->setActiveOperator(QStringLiteral("Fake Operator"));
    QPointer<ToneMappingOperator> old = registry()->getActiveOperator().data();
    QVERIFY(old);
    // An unknown name is a valid request that leaves no operator active. The previous one is
    // released, and as nobody else holds it, it is deleted.
    registry()->setActiveOperator(name);
    QVERIFY(registry()->getActiveOperator().isNull());
    QVERIFY(!old);
}

void tst_OperatorRegistry::throwingFactoryKeepsTheActiveOperator()
{
    registerFakes();
    registry()->setActiveOperator(QStringLiteral("Other Operator"));
    // Only an address to compare with. It holds no reference, so the registry alone must keep the
    // operator alive through the failed activation.
    ToneMappingOperator* before = registry()->getActiveOperator().data();
    try {
        registry()->setActiveOperator(QStringLiteral("Throwing Operator"));
        QFAIL("no exception");
    } catch (const Exception& e) {
        // The exception thrown in the plug-in passes through setActiveOperator() with its text
        // unchanged.
        QCOMPARE(e.qWhat(), QStringLiteral("cannot create"));
    }
    // The same object is still active, so the new operator must be made before the old one is
    // released. An unknown name, by contrast, clears it.
    QCOMPARE(registry()->getActiveOperator().data(), before);
}

void tst_OperatorRegistry::exceptionFromPluginReachesHost()
{
    registerFakes();
    GMTest::registerRawLoader();
    auto rgb = GMTest::makeImage(1, 1, HdrImage::RGB, { 1, 1, 1 });
    auto yxy = GMTest::makeYxyImage({ 2 }, 1);
    registry()->setActiveOperator(QStringLiteral("Other Operator"));
    ToneMappingOperatorPtr op = registry()->getActiveOperator();

    // A flag rather than a check inside the handler, so that an exception that never comes fails
    // the test too.
    bool caughtAsException = false;
    try {
        // This operator refuses an RGB image. The handler is in the host and the throw in the
        // plug-in, so the catch matches only if both sides agree on the type information of
        // Exception.
        op->setImage(rgb.get());
    } catch (Exception& e) {
        caughtAsException = e.qWhat() == QStringLiteral("Other Operator needs luminance");
    }
    QVERIFY(caughtAsException);
    bool caughtAsStd = false;
    try {
        // The same failure again, now caught through the standard base class, where what() must
        // give the same text.
        op->setImage(rgb.get());
    } catch (std::exception& e) {
        caughtAsStd = QByteArray(e.what()) == "Other Operator needs luminance";
    }
    QVERIFY(caughtAsStd);

    // Connected only now, so that the counts cover the one successful call below.
    QSignalSpy updated(op.data(), &ToneMappingOperator::imageUpdated);
    QSignalSpy message(op.data(), &ToneMappingOperator::message);
    op->setImage(yxy.get());
    // Both signals have arrived by the time setImage() returns, since no event loop runs in
    // between.
    QCOMPARE(updated.count(), 1);
    QCOMPARE(message.count(), 1);
    // The first index picks the emission, the second its argument.
    QCOMPARE(message.at(0).at(0).toString(), QStringLiteral("done"));
    QCOMPARE((*op->getToneMappedImage())[0][0][0], 2.0f);
}

void tst_OperatorRegistry::inheritedSignalsComeFirst()
{
    const QMetaObject& base = ToneMappingOperator::staticMetaObject;
    QCOMPARE(base.className(), "ToneMappingOperator");
    QCOMPARE(base.superClass(), &QObject::staticMetaObject);
    // methodCount() includes the inherited methods and methodOffset() is their number, so the
    // difference is what the class itself declares: its two signals.
    QCOMPARE(base.methodCount() - base.methodOffset(), 2);
    // The order of declaration fixes the indices, and the methods of a subclass are numbered after
    // them. If the offset were 5, the signals would be 5 and 6 and the first method of a subclass
    // 7. Adding or reordering signals would shift this.
    QCOMPARE(base.indexOfSignal("imageUpdated()"), base.methodOffset());
    QCOMPARE(base.indexOfSignal("message(QString)"), base.methodOffset() + 1);
    QCOMPARE(base.method(base.methodOffset() + 1).parameterNames(), QList<QByteArray>{ "msg" });
    QCOMPARE(base.propertyCount(), QObject::staticMetaObject.propertyCount());

    registerFakes();
    registry()->setActiveOperator(QStringLiteral("Other Operator"));
    const QMetaObject* sub = registry()->getActiveOperator()->metaObject();
    QCOMPARE(sub->superClass(), &base);
    QCOMPARE(sub->methodOffset(), base.methodOffset() + 2);
    // The slot is the first method of the subclass itself, directly after the two inherited
    // signals.
    QCOMPARE(sub->indexOfSlot("poke()"), sub->methodOffset());
    QVERIFY(registry()->getActiveOperator()->qt_metacast("ToneMappingOperator"));
}

void tst_OperatorRegistry::exportHandsOutOneRootObject()
{
    const QString path = QStringLiteral(GM_TEST_PLUGINS_DIR "/operators/libop_1.so");
    QLibrary library(path);
    typedef QObject* (*Instance)();
    // Calls the entry point that Qt plug-ins export, without QPluginLoader in between. resolve()
    // loads the library if needed and gives null on failure, which the next check catches.
    const Instance instance = reinterpret_cast<Instance>(library.resolve("qt_plugin_instance"));
    QVERIFY(instance);
    QObject* root = instance();
    QVERIFY(root);
    QCOMPARE(instance(), root);
    // QPluginLoader ends up at the same loaded library and so at the same root object.
    QCOMPARE(QPluginLoader(path).instance(), root);
    QVERIFY(!root->parent());
    QCOMPARE(root->metaObject()->className(), "FakeOperatorFactory");
    ToneMappingOperatorFactory* factory = qobject_cast<ToneMappingOperatorFactory*>(root);
    QVERIFY(factory);
    // The interface identifier and the interface's class name both lead to the interface part of
    // the object. The name of the class itself leads to the object as a whole, which may have
    // another address.
    QCOMPARE(root->qt_metacast(GM_TONE_MAPPING_OPERATOR_FACTORY_IID), static_cast<void*>(factory));
    QCOMPARE(root->qt_metacast("ToneMappingOperatorFactory"), static_cast<void*>(factory));
    QCOMPARE(root->qt_metacast("FakeOperatorFactory"), static_cast<void*>(root));
    QVERIFY(!qobject_cast<ImageLoaderFactory*>(root));
    QVERIFY(!qobject_cast<ToneMappingOperatorFactory*>(static_cast<QObject*>(nullptr)));
}

QTEST_GUILESS_MAIN(tst_OperatorRegistry)
#include "tst_OperatorRegistry.moc"
