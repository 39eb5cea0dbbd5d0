// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_BENCH_OPERATORRUNS_H
#define GM_BENCH_OPERATORRUNS_H

// An operator as a host drives it, for the benchmarks that put each new
// operator beside the Reinhard operator in the same run.

#include <BenchImages.h>

#include <ToneMappingOperatorManager.h>

#include <QMetaObject>

#include <benchmark/benchmark.h>

namespace GMBench {

/// A fresh operator of that name from the build's operator plug-ins, or
/// null.
inline ToneMappingOperatorPtr newOperator(const char* name)
{
    static bool registered = false;
    ToneMappingOperatorManager* manager = Singleton<ToneMappingOperatorManager>::instance();
    if (!registered) {
        manager->registerOperators(QStringLiteral(GM_OPERATORS_DIR));
        registered = true;
    }
    manager->setActiveOperator(QString::fromLatin1(name));
    ToneMappingOperatorPtr op = manager->getActiveOperator();
    manager->setActiveOperator(QString());
    return op;
}

/// setImage without a panel, as a batch host runs it: the copy, the
/// statistics and the first result.
inline void runSetImage(benchmark::State& state, const char* name)
{
    const HdrImage& image = syntheticImage(int(state.range(0)));
    const ToneMappingOperatorPtr op = newOperator(name);
    if (!op) {
        state.SkipWithError("operator not found");
        return;
    }
    for (auto _ : state) {
        op->setImage(&image);
        benchmark::DoNotOptimize(op->getToneMappedImage());
    }
}

/// One tone map, as after a change on the panel.
inline void runToneMap(benchmark::State& state, const char* name)
{
    const HdrImage& image = syntheticImage(int(state.range(0)));
    const ToneMappingOperatorPtr op = newOperator(name);
    if (!op) {
        state.SkipWithError("operator not found");
        return;
    }
    op->setImage(&image);
    for (auto _ : state) {
        QMetaObject::invokeMethod(op.data(), "toneMap");
        benchmark::DoNotOptimize(op->getToneMappedImage());
    }
}

}

#endif
