// SPDX-License-Identifier: BSD-3-Clause
// Outputs put in place with and without --no-clobber, including another
// process making the output while this one writes it.

#include "FileContents.h"
#include <OutputPlacement.h>

#include <Exceptions.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// True only when the file opens and write takes the full byte count. WriteOnly truncates, so a
// file already at path ends up with just these bytes.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

using GMTest::contents;

}

// Each test works in its own QTemporaryDir, so the directory listing afterwards shows exactly what
// OutputPlacement::place left behind.
class tst_OutputPlacement : public QObject
{
    Q_OBJECT

private slots:
    void place_data()
    {
        QTest::addColumn<bool>("noClobber");
        QTest::addColumn<QByteArray>("before"); // empty: no output before
        QTest::addColumn<bool>("madeMeanwhile"); // by another process, while this one writes
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("new output") << true << QByteArray() << false << int(OutputPlacement::Written)
                                    << QByteArray("mine");
        QTest::newRow("existing output kept")
            << true << QByteArray("old") << false << int(OutputPlacement::Kept) << QByteArray("old");
        QTest::newRow("made by another process meanwhile")
            << true << QByteArray() << true << int(OutputPlacement::Kept) << QByteArray("theirs");
        QTest::newRow("replaced without no-clobber")
            << false << QByteArray("old") << false << int(OutputPlacement::Written) << QByteArray("mine");
    }
    void place()
    {
        QFETCH(bool, noClobber);
        QFETCH(QByteArray, before);
        QFETCH(bool, madeMeanwhile);
        QFETCH(int, result);
        QFETCH(QByteArray, after);
        QTemporaryDir dir;
        const QString output = dir.filePath("out.png");
        if (!before.isEmpty())
            QVERIFY(writeFile(output, before));
        bool wrote = false;
        // The callback writes to the name that place hands it. Writing output as well, once its
        // own bytes are down, plays the other process that gets there first: place then has to
        // answer Kept and leave "theirs". A QVERIFY that fails in here returns from the lambda
        // only, so the comparisons below still run.
        const auto placed = OutputPlacement::place(output, noClobber, [&](const QString& fileName) {
            wrote = true;
            QVERIFY(writeFile(fileName, "mine"));
            if (madeMeanwhile)
                QVERIFY(writeFile(output, "theirs"));
        });
        QCOMPARE(int(placed), result);
        QCOMPARE(contents(output), after);
        // An output that is there already is not even written again.
        QCOMPARE(wrote, before.isEmpty() || !noClobber);
        // QDir::Hidden makes a leftover working file with a dot name show up too; out.png has to
        // be the only file left.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{ "out.png" });
    }

    void failedWriteLeavesNothing()
    {
        QTemporaryDir dir;
        const QString output = dir.filePath("out.png");
        // The callback leaves a partial file before it throws, so there is something to clear
        // away, and the Exception has to come through place to the caller.
        QVERIFY_THROWS_EXCEPTION(Exception, OutputPlacement::place(output, true, [](const QString& fileName) {
                                     writeFile(fileName, "half");
                                     throw Exception(QStringLiteral("disk full"));
                                 }));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void missingDirectoryIsAFailure()
    {
        QTemporaryDir dir;
        // The directory "no" does not exist, so place has to throw before it calls back. If the
        // callback did run, QFAIL would record the failure whatever place did next.
        QVERIFY_THROWS_EXCEPTION(
            Exception,
            OutputPlacement::place(dir.filePath("no/out.png"), true, [](const QString&) { QFAIL("written"); }));
    }
};

QTEST_GUILESS_MAIN(tst_OutputPlacement)
#include "tst_OutputPlacement.moc"
