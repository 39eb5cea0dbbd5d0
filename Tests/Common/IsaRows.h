// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_TEST_ISAROWS_H
#define GM_TEST_ISAROWS_H

// How tests run a kernel family on each of its instruction sets: a column
// "isa" filled from the family's Kernels::isas, rows named with isaName, and
// GM_SKIP_UNLESS_AVAILABLE at the start of the test function.

#include <CpuFeatures.h>

#include <QMetaType>
#include <QtTest>

Q_DECLARE_METATYPE(Isa)

namespace GMTest {

/// The name of an instruction set in row names and messages.
inline const char* isaName(Isa isa)
{
    switch (isa) {
    case Isa::Scalar:
        return "scalar";
    case Isa::Sse2:
        return "SSE2";
    case Isa::Avx2:
        return "AVX2";
    }
    return "?";
}

}

/// Skips the current row when this processor cannot run family Kernels on
/// isa, which a kernel would otherwise replace with the best it can.
#define GM_SKIP_UNLESS_AVAILABLE(Kernels, isa)                                                                         \
    do {                                                                                                               \
        if (!Kernels::isAvailable(isa))                                                                                \
            QSKIP(qPrintable(QStringLiteral("this processor does not run the %1 kernels")                              \
                                 .arg(QLatin1String(GMTest::isaName(isa)))));                                          \
    } while (false)

#endif
