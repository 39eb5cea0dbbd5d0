// SPDX-License-Identifier: BSD-3-Clause
#include "DodgeAndBurn.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The band's buffers, kept by each pool thread from band to band, so that
// a band neither allocates nor touches fresh pages.
struct Workspace
{
    // current and next hold the blurs of scales i and i + 1 for the band's rows.
    std::vector<float> scratch, current, next;
    std::vector<unsigned char> stopped;
};

// One workspace for each thread, so const calls on several threads do not share buffers.
Workspace& workspace()
{
    thread_local Workspace w;
    return w;
}

}

double DodgeAndBurn::scale(int i)
{
    return std::pow(1.6, i);
}

DodgeAndBurn::DodgeAndBurn(double phi, double epsilon, int scales, double unit) : epsilon(float(epsilon))
{
    // n differences need n + 1 blurs, as the last one compares B_(n-1) with B_n.
    const int n = std::max(scales, 1);
    for (int i = 0; i <= n; ++i)
        blurs.append(GaussianBlur(scale(i) / (2.0 * std::sqrt(2.0))));
    // For example, phi = 8 and unit = 1 give c_0 = 256 and c_1 = 256 / 2.56 = 100.
    for (int i = 0; i < n; ++i)
        surroundTerms.append(float(std::exp2(phi) * unit / (scale(i) * scale(i))));
}

void DodgeAndBurn::chooseRows(const float* plane, int width, int height, int first, int rows, float* chosen,
                              unsigned char* chosenScale, Isa isa) const
{
    const qint64 count = qint64(rows) * width;
    Workspace& w = workspace();
    // The largest need of all the blurs, so that one scratch buffer serves every scale.
    qint64 scratchSize = 0;
    for (const GaussianBlur& blur : blurs)
        scratchSize = std::max(scratchSize, blur.scratchFloats(width, rows));
    w.scratch.resize(std::size_t(scratchSize));
    w.current.resize(std::size_t(count));
    w.next.resize(std::size_t(count));
    // Unlike the resized buffers, this one must be cleared: marks left from the previous band
    // would stop pixels at once.
    w.stopped.assign(std::size_t(count), 0);

    float* current = w.current.data();
    float* next = w.next.data();
    unsigned char* stopped = w.stopped.data();
    blurs[0].blurRows(plane, width, height, first, rows, current, w.scratch.data(), isa);
    // The result for pixels that fail at scale 0, which the loop never writes.
    std::copy(current, current + count, chosen);
    if (chosenScale)
        std::fill(chosenScale, chosenScale + count, 0);

    const int n = scales();
    for (int i = 0; i < n; ++i) {
        blurs[i + 1].blurRows(plane, width, height, first, rows, next, w.scratch.data(), isa);
        const float c = surroundTerms[i];
        bool allStopped = true;
        for (qint64 j = 0; j < count; ++j) {
            const float v = (current[j] - next[j]) / (c + current[j]);
            // Stopping is final, even if a later difference is small again. With c = 1, epsilon =
            // 0.05 and current = 1, a next of 0.95 gives 0.025 and keeps, while 0.8 gives 0.1 and
            // stops.
            const bool keeps = !stopped[j] && std::fabs(v) < epsilon;
            if (keeps) {
                chosen[j] = current[j];
                if (chosenScale)
                    chosenScale[j] = (unsigned char)i;
            }
            stopped[j] = !keeps;
            allStopped = allStopped && !keeps;
        }
        // Once every pixel of the band has stopped, the larger blurs (the
        // dearest) change nothing.
        if (allStopped)
            break;
        // Only the pointers change places: B_(i+1) becomes the next centre without a second blur,
        // and the old centre's buffer is overwritten.
        std::swap(current, next);
    }
}
