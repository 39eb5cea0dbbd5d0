// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_OPERATORS_BANDS_H
#define GM_OPERATORS_BANDS_H

#include <QtGlobal>

#include <functional>

/// An operator's per-pixel pass split into bands of a fixed number of
/// pixels, run on Qt's global thread pool and on the calling thread.
///
/// The bands do not depend on the number of threads, so a pass that keeps
/// one partial result per band and combines them in band order gives the
/// same bits on any machine and under any load.
class Bands
{
public:
    /// Pixels in every band but the last.
    static constexpr qint64 size = qint64(1) << 16;

    /// The number of bands of count pixels.
    static qint64 count(qint64 pixels) { return (pixels + size - 1) / size; }

    /// Calls work(band, begin, end) once for every band of count pixels,
    /// [begin, end) being its pixels, and returns when all have ended. The
    /// calling thread takes bands as well, so the work is done even when the
    /// pool cannot start a thread. The first exception that work throws is
    /// rethrown here once every band has ended; bands not yet begun are then
    /// skipped.
    static void run(qint64 pixels, const std::function<void(qint64 band, qint64 begin, qint64 end)>& work);

    /// As run above, with bands of bandSize pixels (at least 1): for a pass
    /// whose work per pixel is large enough that a small image's few bands
    /// leave threads idle in the last round.
    static void run(qint64 pixels, qint64 bandSize,
                    const std::function<void(qint64 band, qint64 begin, qint64 end)>& work);
};

#endif
