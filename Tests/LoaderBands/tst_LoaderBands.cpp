// SPDX-License-Identifier: BSD-3-Clause
// The loaders' bands: every band done once whatever threads start, and the
// first failing band's exception, in band order, rethrown on the caller.
#include "LoaderBands.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace {

enum class StartFailure { SystemError, BadAlloc };

// Starts the first `startable` threads asked for and refuses the rest as
// std::thread does when the system has none to give.
struct LimitedStarter
{
    int startable;
    StartFailure failure = StartFailure::SystemError;
    std::atomic<int> asked{ 0 };

    GMLoaders::BandThreadStarter starter()
    {
        return [this](std::function<void()> body) {
            if (asked.fetch_add(1) >= startable) {
                if (failure == StartFailure::BadAlloc)
                    throw std::bad_alloc();
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            }
            return std::thread(std::move(body));
        };
    }
};

}

Q_DECLARE_METATYPE(StartFailure)

class tst_LoaderBands : public QObject
{
    Q_OBJECT

private slots:
    void everyBandOnce_data();
    void everyBandOnce();
    void firstFailureInOrder_data();
    void firstFailureInOrder();
    void failureTypePasses();
};

void tst_LoaderBands::everyBandOnce_data()
{
    QTest::addColumn<int>("bands");
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("startable"); // threads the system gives
    QTest::addColumn<StartFailure>("failure");

    QTest::newRow("no bands") << 0 << 4 << 8 << StartFailure::SystemError;
    QTest::newRow("one band, many threads") << 1 << 8 << 8 << StartFailure::SystemError;
    QTest::newRow("fewer bands than threads") << 3 << 16 << 16 << StartFailure::SystemError;
    QTest::newRow("many bands, 4 threads") << 500 << 4 << 8 << StartFailure::SystemError;
    QTest::newRow("calling thread alone") << 50 << 1 << 8 << StartFailure::SystemError;
    QTest::newRow("threads asked for: none") << 50 << 0 << 8 << StartFailure::SystemError;
    QTest::newRow("no thread starts") << 50 << 8 << 0 << StartFailure::SystemError;
    QTest::newRow("two of seven start") << 50 << 8 << 2 << StartFailure::SystemError;
    QTest::newRow("no memory for a thread") << 50 << 8 << 1 << StartFailure::BadAlloc;
}

// Each band runs exactly once, also when threads cannot start; with none,
// all on the calling thread.
void tst_LoaderBands::everyBandOnce()
{
    QFETCH(int, bands);
    QFETCH(int, threads);
    QFETCH(int, startable);
    QFETCH(StartFailure, failure);

    LimitedStarter start{ startable, failure };
    std::vector<std::atomic<int>> runs(static_cast<size_t>(bands));
    std::atomic<int> outside{ 0 }, elsewhere{ 0 };
    const std::thread::id caller = std::this_thread::get_id();
    GMLoaders::runBands(
        bands, threads,
        [&](int k) {
            if (k < 0 || k >= bands) {
                ++outside;
                return;
            }
            ++runs[size_t(k)];
            if (std::this_thread::get_id() != caller)
                ++elsewhere;
        },
        start.starter());
    QCOMPARE(outside.load(), 0);
    for (int k = 0; k < bands; ++k)
        QVERIFY2(runs[size_t(k)] == 1, qPrintable(QStringLiteral("band %1 ran %2 times").arg(k).arg(runs[size_t(k)])));
    QVERIFY(start.asked <= qMax(0, qMin(bands, threads) - 1));
    if (startable == 0 || threads <= 1)
        QCOMPARE(elsewhere.load(), 0);
}

void tst_LoaderBands::firstFailureInOrder_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("startable");

    QTest::newRow("4 threads") << 4 << 8;
    QTest::newRow("15 threads") << 15 << 15;
    QTest::newRow("no thread starts") << 8 << 0;
    QTest::newRow("one of three starts") << 4 << 1;
}

// Bands 7 and 23 fail. Where another thread runs, band 7 fails only after
// band 23 has, and its failure is still the one reported; every band before
// it is done, none twice.
void tst_LoaderBands::firstFailureInOrder()
{
    QFETCH(int, threads);
    QFETCH(int, startable);

    const int bands = 40;
    LimitedStarter start{ startable };
    std::vector<std::atomic<int>> runs(static_cast<size_t>(bands));
    std::mutex mutex;
    std::condition_variable laterFailed;
    bool failed23 = false;
    const auto work = [&](int k) {
        ++runs[size_t(k)];
        if (k == 23) {
            {
                const std::lock_guard<std::mutex> lock(mutex);
                failed23 = true;
            }
            laterFailed.notify_all();
            throw std::runtime_error("band 23");
        }
        if (k == 7) {
            // Alone, band 23 comes after this one and is then left undone;
            // the wait has a bound so that a fault cannot hang the test.
            if (startable > 0) {
                std::unique_lock<std::mutex> lock(mutex);
                laterFailed.wait_for(lock, std::chrono::seconds(30), [&] { return failed23; });
                if (!failed23)
                    qWarning("band 23 did not fail first");
            }
            throw std::runtime_error("band 7");
        }
    };
    try {
        GMLoaders::runBands(bands, threads, work, start.starter());
        QFAIL("no exception");
    } catch (const std::runtime_error& e) {
        QCOMPARE(QString::fromLatin1(e.what()), QStringLiteral("band 7"));
    }
    for (int k = 0; k < bands; ++k)
        QVERIFY2(runs[size_t(k)] <= 1, qPrintable(QStringLiteral("band %1 ran twice").arg(k)));
    for (int k = 0; k <= 7; ++k)
        QVERIFY2(runs[size_t(k)] == 1, qPrintable(QStringLiteral("band %1 was left undone").arg(k)));
    if (startable == 0) {
        // On one thread the bands after the failure are left undone.
        for (int k = 8; k < bands; ++k)
            QCOMPARE(runs[size_t(k)].load(), 0);
    } else {
        QCOMPARE(runs[23].load(), 1);
    }
}

// What a band throws reaches the caller as it was thrown: an allocation
// failure stays std::bad_alloc.
void tst_LoaderBands::failureTypePasses()
{
    bool caught = false;
    try {
        GMLoaders::runBands(20, 4, [](int k) {
            if (k == 5)
                throw std::bad_alloc();
        });
    } catch (const std::bad_alloc&) {
        caught = true;
    }
    QVERIFY(caught);
}

QTEST_GUILESS_MAIN(tst_LoaderBands)
#include "tst_LoaderBands.moc"
