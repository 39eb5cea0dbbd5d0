// SPDX-License-Identifier: BSD-3-Clause
// setImage when the output copy cannot be allocated. The program replaces
// the array forms of new and delete, process-wide, so that a large array
// allocation can be made to fail on demand.

#include "ReinhardFixture.h"

#include <QtTest>

#include <cstdlib>
#include <limits>
#include <new>

namespace {

std::size_t failFrom = std::numeric_limits<std::size_t>::max();

void* allocate(std::size_t size)
{
    if (size >= failFrom)
        return nullptr;
    return std::malloc(size ? size : 1);
}

}

void* operator new[](std::size_t size)
{
    if (void* p = allocate(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

using namespace GMTest;

class tst_ReinhardAllocation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void failedCopyLeavesNoFreedOutput();
};

void tst_ReinhardAllocation::initTestCase()
{
    registerRawLoader();
    registerOperators();
}

void tst_ReinhardAllocation::failedCopyLeavesNoFreedOutput()
{
    ReinhardPanel panel;
    panel.setImage({ 0.5f, 1.0f, 4.0f, 8.0f }, 2);
    QVERIFY(panel.op->getToneMappedImage());
    panel.burnOutBox()->setChecked(true);

    const int side = 100;
    const QVector<float> large(side * side, 2.0f);
    std::unique_ptr<HdrImage> image = makeYxyImage(large, side);
    QVERIFY(image);
    panel.clearSpies();

    failFrom = sizeof(Color) * side * side;
    QVERIFY_THROWS_EXCEPTION(std::bad_alloc, panel.op->setImage(image.get()));
    failFrom = std::numeric_limits<std::size_t>::max();

    QVERIFY(!panel.op->getToneMappedImage());
    QCOMPARE(panel.updates.count(), 0);
    // Every way of asking for a tone map now does nothing.
    panel.toneMap();
    panel.okButton()->click();
    panel.burnOutBox()->setChecked(false);
    QCOMPARE(panel.messages.count(), 0);
    QCOMPARE(panel.updates.count(), 0);
    QVERIFY(!panel.op->getToneMappedImage());

    panel.op->setImage(image.get());
    QVERIFY(panel.op->getToneMappedImage());
    QCOMPARE(panel.updates.count(), 1);
    QVERIFY(sameFloats(panel.output(), expectedOutputs(large, 0.18f, false, 0.0f)));
}

QTEST_MAIN(tst_ReinhardAllocation)
#include "tst_ReinhardAllocation.moc"
