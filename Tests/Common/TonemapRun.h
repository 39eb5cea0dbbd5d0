// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_TEST_TONEMAPRUN_H
#define GM_TEST_TONEMAPRUN_H

// gm-tonemap run to a float EXR and its pixels read back, and the comparison
// of those pixels with an image converted in this process, for the tests
// that hold the program's output to the operator's own result.

#include "ExrFixture.h"
#include "ProgramRun.h"

#include <HdrImage.h>

#include <QFile>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cmath>
#include <vector>

namespace GMTest {

/// The RGB floats and size of what the program wrote; error is what it said
/// when it failed, empty otherwise.
struct TonemapOutput
{
    std::vector<float> rgb;
    QSize size;
    QString error;
};

/// Runs program with options, then "-f exr -o output input", and reads output.
inline TonemapOutput tonemapToExr(const QString& program, const QStringList& options, const QString& input,
                                  const QString& output)
{
    QFile::remove(output);
    const ProgramRun r = runProgram(program, options + QStringList{ "-f", "exr", "-o", output, input });
    TonemapOutput result;
    if (r.code != 0) {
        result.error = QStringLiteral("exit code %1: %2%3").arg(r.code).arg(r.out, r.err);
        return result;
    }
    result.rgb = readFloatRgb(output, &result.size);
    return result;
}

/// The index of the first float of got that differs from rgb's values by more
/// than relative times the larger of 1 and the value's magnitude, -1 when
/// none does (got as long as rgb's pixels are expected).
inline long firstDifference(const std::vector<float>& got, const HdrImage& rgb, float relative)
{
    const float* want = reinterpret_cast<const float*>(rgb[0]);
    for (size_t i = 0; i < got.size(); ++i)
        if (!(std::fabs(got[i] - want[i]) <= relative * std::fmax(1.0f, std::fabs(want[i]))))
            return long(i);
    return -1;
}

}

#endif
