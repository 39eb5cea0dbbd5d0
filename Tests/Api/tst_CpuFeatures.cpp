// SPDX-License-Identifier: BSD-3-Clause
// The one detection of processor features, against the system's own view,
// and how a kernel family chooses among its instruction sets.

#include <CpuFeatures.h>

#include "IsaRows.h"

#include <QFile>
#include <QtTest>

class tst_CpuFeatures : public QObject
{
    Q_OBJECT

private slots:
    void detectionAgreesWithTheSystem();
    void familiesChooseWhatTheyHave();
};

// Linux lists the features it lets programs use, and leaves out those whose
// register state it does not save.
void tst_CpuFeatures::detectionAgreesWithTheSystem()
{
#ifdef GM_X86
    QFile cpuinfo(QStringLiteral("/proc/cpuinfo"));
    if (!cpuinfo.open(QIODevice::ReadOnly))
        QSKIP("no /proc/cpuinfo");
    QList<QByteArray> flags;
    for (const QByteArray& line : cpuinfo.readAll().split('\n'))
        if (line.startsWith("flags")) {
            flags = line.mid(line.indexOf(':') + 1).simplified().split(' ');
            break;
        }
    QVERIFY(!flags.isEmpty());
    const CpuFeatures& features = CpuFeatures::detected();
    QCOMPARE(features.sse2, flags.contains("sse2"));
    QCOMPARE(features.avx2, flags.contains("avx2"));
    QCOMPARE(features.f16c, flags.contains("f16c"));
    QCOMPARE(CpuFeatures::runs(Isa::Avx2), features.avx2 && features.f16c);
    QVERIFY(CpuFeatures::runs(Isa::Sse2)); // the x86-64 baseline
#else
    QSKIP("features are detected on x86-64 only");
#endif
    QVERIFY(CpuFeatures::runs(Isa::Scalar));
}

// What Family gets wrong, given the instruction sets it is written for: it
// offers one only when it has it and the processor runs it, its best is the
// highest of those, and any other request runs the best.
template <typename Family>
QString familyFault(const QList<Isa>& written)
{
    const Isa all[] = { Isa::Scalar, Isa::Sse2, Isa::Avx2 };
    if (QList<Isa>(std::begin(Family::isas), std::end(Family::isas)) != written)
        return QStringLiteral("isas lists other instruction sets");
    Isa highest = Isa::Scalar;
    for (Isa isa : all) {
        const bool expected = written.contains(isa) && CpuFeatures::runs(isa);
        if (Family::isAvailable(isa) != expected)
            return QStringLiteral("isAvailable(%1) is %2").arg(GMTest::isaName(isa), expected ? "false" : "true");
        if (expected)
            highest = isa;
    }
    if (Family::best() != highest)
        return QStringLiteral("best() is %1, not %2").arg(GMTest::isaName(Family::best()), GMTest::isaName(highest));
    for (Isa isa : all) {
        const Isa expected = Family::isAvailable(isa) ? isa : highest;
        if (Family::resolve(isa) != expected)
            return QStringLiteral("resolve(%1) is %2").arg(GMTest::isaName(isa), GMTest::isaName(Family::resolve(isa)));
    }
    return QString();
}

void tst_CpuFeatures::familiesChooseWhatTheyHave()
{
    QCOMPARE(familyFault<KernelFamily<Isa::Scalar>>({ Isa::Scalar }), QString());
    QCOMPARE((familyFault<KernelFamily<Isa::Scalar, Isa::Avx2>>({ Isa::Scalar, Isa::Avx2 })), QString());
    QCOMPARE((familyFault<KernelFamily<Isa::Scalar, Isa::Sse2, Isa::Avx2>>({ Isa::Scalar, Isa::Sse2, Isa::Avx2 })),
             QString());
}

QTEST_APPLESS_MAIN(tst_CpuFeatures)
#include "tst_CpuFeatures.moc"
