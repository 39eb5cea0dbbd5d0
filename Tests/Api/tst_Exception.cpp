// SPDX-License-Identifier: BSD-3-Clause
#include <Exceptions.h>

#include <QtTest>

#include <cstring>
#include <memory>

// Checks that an Exception gives its message both as a QString and as UTF-8 bytes, that the bytes
// stay readable across further calls, that a copy does not depend on its original, and that it can
// be caught as std::exception. Each test builds its own exceptions.
class tst_Exception : public QObject
{
    Q_OBJECT

private slots:
    void texts_data();
    void texts();
    void whatStaysValid();
    void copyOutlivesOriginal();
    void caughtAsStdException();
};

void tst_Exception::texts_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("eightBit");
    // what() must return an empty string here, not a null pointer, which strlen in texts() could
    // not take.
    QTest::newRow("empty") << QString() << QByteArray("");
    QTest::newRow("plain") << QStringLiteral("Error while loading a.exr : No extension found.")
                           << QByteArray("Error while loading a.exr : No extension found.");
    QTest::newRow("outside Latin-1") << QStringLiteral("Не удалось: 夜.exr")
                                     << QStringLiteral("Не удалось: 夜.exr").toUtf8();
    // The last letter is one character but two bytes in UTF-8, so qWhat() has length 4 and what()
    // length 5.
    QTest::newRow("Latin-1") << QStringLiteral("café") << QByteArray("caf\xc3\xa9");
}

void tst_Exception::texts()
{
    QFETCH(QString, message);
    QFETCH(QByteArray, eightBit);
    const Exception e(message);
    QCOMPARE(e.qWhat(), message);
    QCOMPARE(e.qWhat().size(), message.size());
    QCOMPARE(QByteArray(e.what()), eightBit);
    QCOMPARE(std::strlen(e.what()), size_t(eightBit.size()));
}

void tst_Exception::whatStaysValid()
{
    const Exception e(QStringLiteral("line one"));
    const char* first = e.what();
    e.qWhat();
    e.what();
    // QCOMPARE compares two const char* by their text, not their address: first must still read
    // the same after the later calls.
    QCOMPARE(first, e.what());
    QCOMPARE(QByteArray(first), QByteArray("line one"));
}

void tst_Exception::copyOutlivesOriginal()
{
    std::unique_ptr<Exception> original(new Exception(QStringLiteral("kept ✓")));
    const Exception copy(*original);
    // The original is destroyed before the copy is read, so text merely borrowed from it would be
    // gone.
    original.reset();
    QCOMPARE(copy.qWhat(), QStringLiteral("kept ✓"));
    QCOMPARE(QByteArray(copy.what()), QByteArray("kept \xe2\x9c\x93"));
}

void tst_Exception::caughtAsStdException()
{
    try {
        throw Exception(QStringLiteral("by value"));
    } catch (const std::exception& e) {
        QCOMPARE(QByteArray(e.what()), QByteArray("by value"));
        QVERIFY(dynamic_cast<const Exception*>(&e));
        return;
    }
    QFAIL("not caught");
}

QTEST_GUILESS_MAIN(tst_Exception)
#include "tst_Exception.moc"
