// SPDX-License-Identifier: BSD-3-Clause
#include <WorkerThreads.h>

#include <QtTest>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <vector>

// Drives WorkerThreads::forEachInOrder with two callbacks, one for the work and one for the
// delivery, and checks its contract from the counts they leave behind. The data rows vary the
// number of items, the window and the index at which one of the callbacks throws. The work
// callback may run on several threads at once, so its counters are atomic and it records what it
// sees instead of asserting; the delivery callback belongs to the calling thread and fills a plain
// vector. The assertions on the counts follow once the call has returned or thrown.
class tst_WorkerThreads : public QObject
{
    Q_OBJECT

private slots:
    // Each item worked on once, by a worker in range, delivered in order on
    // the calling thread, never more than window of them begun and not yet
    // delivered; a failure in work or in delivery is rethrown and stops
    // what follows.
    void forEachInOrder_data()
    {
        QTest::addColumn<int>("items");
        QTest::addColumn<int>("window");
        QTest::addColumn<int>("failingWork"); // -1 for none
        QTest::addColumn<int>("failingDelivery"); // -1 for none
        QTest::newRow("no items") << 0 << 4 << -1 << -1;
        QTest::newRow("one item") << 1 << 4 << -1 << -1;
        QTest::newRow("window of one") << 50 << 1 << -1 << -1;
        QTest::newRow("window below the threads") << 300 << 2 << -1 << -1;
        QTest::newRow("window of two a thread") << 300 << 2 * WorkerThreads::count() << -1 << -1;
        QTest::newRow("window beyond the items") << 10 << 100 << -1 << -1;
        QTest::newRow("work fails first") << 100 << 8 << 0 << -1;
        QTest::newRow("work fails midway") << 100 << 8 << 37 << -1;
        QTest::newRow("delivery fails first") << 100 << 8 << -1 << 0;
        QTest::newRow("delivery fails midway") << 100 << 8 << -1 << 37;
    }
    void forEachInOrder()
    {
        QFETCH(int, items);
        QFETCH(int, window);
        QFETCH(int, failingWork);
        QFETCH(int, failingDelivery);
        const QThread* caller = QThread::currentThread();
        // Sized once and never resized, since atomics cannot be moved; an item's own counter shows
        // whether two workers took it.
        std::vector<std::atomic<int>> worked(static_cast<size_t>(items));
        std::atomic<int> begun(0), delivered(0), mostInFlight(0), badWorker(0);
        std::vector<int> order;
        bool deliveredElsewhere = false;
        bool thrown = false;
        try {
            WorkerThreads::forEachInOrder(
                items, window,
                [&](int i, int worker) {
                    // An item counts as in flight until its delivery callback ends, since
                    // delivered rises on that callback's last line.
                    const int inFlight = ++begun - delivered;
                    // A failed exchange loads the current maximum into m and the test is made
                    // again: with inFlight 5 and m 3, another thread storing 6 ends the loop.
                    for (int m = mostInFlight; inFlight > m && !mostInFlight.compare_exchange_weak(m, inFlight);)
                        ;
                    if (worker < 0 || worker >= WorkerThreads::count())
                        ++badWorker;
                    ++worked[size_t(i)];
                    if (i == failingWork)
                        throw std::runtime_error("work");
                    QThread::yieldCurrentThread();
                },
                [&](int i) {
                    deliveredElsewhere |= QThread::currentThread() != caller;
                    // Thrown before the push, so a delivery failing at 37 leaves at most items 0
                    // to 36 in order.
                    if (i == failingDelivery)
                        throw std::runtime_error("delivery");
                    order.push_back(i);
                    ++delivered;
                });
        } catch (const std::runtime_error& e) {
            thrown = true;
            QCOMPARE(QByteArray(e.what()), QByteArray(failingWork >= 0 ? "work" : "delivery"));
        }
        const int failure = failingWork >= 0 ? failingWork : failingDelivery;
        QCOMPARE(thrown, failure >= 0);
        QVERIFY(!deliveredElsewhere);
        QCOMPARE(badWorker.load(), 0);
        QVERIFY(mostInFlight <= window);
        for (int i = 0; i < items; ++i)
            QVERIFY2(worked[size_t(i)] <= 1, qPrintable(QString("item %1 worked on twice").arg(i)));
        // In order from the first, and all of them unless something failed,
        // nothing at or after the failure.
        const int expected = failure >= 0 ? int(order.size()) : items;
        // After a failure the size is compared with itself, as the number delivered by then can
        // depend on timing; the bound further down applies instead.
        QCOMPARE(int(order.size()), expected);
        for (int i = 0; i < int(order.size()); ++i)
            QCOMPARE(order[size_t(i)], i);
        if (failure >= 0)
            QVERIFY(int(order.size()) <= failure);
        else
            for (int i = 0; i < items; ++i)
                QCOMPARE(worked[size_t(i)].load(), 1);
    }
};

QTEST_GUILESS_MAIN(tst_WorkerThreads)
#include "tst_WorkerThreads.moc"
