// SPDX-License-Identifier: BSD-3-Clause
#include <HdrImage.h>
#include <ImageLoaderManager.h>
#include <MessageCapture.h>
#include <ToneMappingOperatorManager.h>

#include <QtTest>

#include <pwd.h>
#include <stdexcept>
#include <unistd.h>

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
    void pluginsOthersMayWriteAreSkipped_data();
    void pluginsOthersMayWriteAreSkipped();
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

void tst_HostilePluginDirs::pluginsOthersMayWriteAreSkipped_data()
{
    QTest::addColumn<QString>("changed"); // the plug-in "file", its "directory", or a "link" to it
    QTest::addColumn<QString>("change"); // "none", "g+w", "o+w" or "owner"
    QTest::addColumn<QString>("reason"); // empty when it is loaded

    const QString group = QStringLiteral("its group may write it");
    const QString everyone = QStringLiteral("every user may write it");
    const QString owner = QStringLiteral("belongs to nobody");
    QTest::newRow("file of this user") << "file"
                                       << "none"
                                       << "";
    QTest::newRow("file its group may write") << "file"
                                              << "g+w" << group;
    QTest::newRow("file every user may write") << "file"
                                               << "o+w" << everyone;
    QTest::newRow("file of another user") << "file"
                                          << "owner" << owner;
    QTest::newRow("directory its group may write") << "directory"
                                                   << "g+w" << group;
    QTest::newRow("directory every user may write") << "directory"
                                                    << "o+w" << everyone;
    QTest::newRow("directory of another user") << "directory"
                                               << "owner" << owner;
    // A link's own mode, rwxrwxrwx, does not count.
    QTest::newRow("link to a file of this user") << "link"
                                                 << "none"
                                                 << "";
    QTest::newRow("link to a file every user may write") << "link"
                                                         << "o+w" << everyone;
    QTest::newRow("link to a file of another user") << "link"
                                                    << "owner" << owner;
}

// Copies of a good loader in directories of their own, with one thing
// changed, as a root process sees them.
void tst_HostilePluginDirs::pluginsOthersMayWriteAreSkipped()
{
    QFETCH(QString, changed);
    QFETCH(QString, change);
    QFETCH(QString, reason);

    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QFile::Permissions dirMode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
        | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    const QFile::Permissions fileMode = dirMode;
    const QString dir = base.filePath("plugins");
    const QString elsewhere = base.filePath("elsewhere");
    QVERIFY(QDir().mkdir(dir, dirMode) && QDir().mkdir(elsewhere, dirMode));
    const QString listed = dir + "/libgood.so";
    const QString real = changed == "link" ? elsewhere + "/libgood.so" : listed;
    QVERIFY(QFile::copy(GM_TEST_PLUGINS_DIR "/hostile/libm_good_loader.so", real));
    QVERIFY(QFile::setPermissions(real, fileMode));
    if (changed == "link")
        QVERIFY(QFile::link(real, listed));

    const QString target = changed == "directory" ? dir : real;
    if (change == "g+w" || change == "o+w") {
        const QFile::Permission write = change == "g+w" ? QFile::WriteGroup : QFile::WriteOther;
        QVERIFY(QFile::setPermissions(target, QFile::permissions(target) | write));
    } else if (change == "owner") {
        const passwd* nobody = getpwnam("nobody");
        if (!nobody || chown(QFile::encodeName(target).constData(), nobody->pw_uid, gid_t(-1)) != 0)
            QSKIP("cannot give a file to the user nobody: run as root to test this");
    }

    GMTest::MessageCapture capture;
    Singleton<ImageLoaderManager>::instance()->registerLoaders(dir);
    const QStringList lines = capture.debugLines();
    const QStringList warnings = capture.otherLines();
    if (reason.isEmpty()) {
        QCOMPARE(lines, (QStringList{ "Opening libgood.so...", "\tAdding support for .good" }));
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
        return;
    }
    QCOMPARE(lines, changed == "directory" ? QStringList() : QStringList{ "Opening libgood.so..." });
    QCOMPARE(warnings.size(), 1);
    const QString named = changed == "directory" ? dir : listed;
    QVERIFY2(warnings.first().contains(named + (changed == "link" ? " (a link to " + real + "): " : ": ")),
             qPrintable(warnings.first()));
    QVERIFY2(warnings.first().contains(reason), qPrintable(warnings.first()));
}

QTEST_GUILESS_MAIN(tst_HostilePluginDirs)
#include "tst_HostilePluginDirs.moc"
