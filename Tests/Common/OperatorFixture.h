// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_TEST_OPERATORFIXTURE_H
#define GM_TEST_OPERATORFIXTURE_H

// An operator as a host gets it: from the real operator registry, with its
// panel built into a widget and both its signals counted. Each operator's
// fixture derives from it, adding the accessors of its own controls and the
// formulas its results are judged by.

#include "RawImage.h"

#include <Exceptions.h>
#include <HdrImage.h>
#include <ImageLoader.h>
#include <ToneMappingOperatorManager.h>

#include <QMetaObject>
#include <QPluginLoader>
#include <QSignalSpy>
#include <QString>
#include <QThreadPool>
#include <QVector>
#include <QWidget>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

namespace GMTest {

/// The global pool with a thread count of a test's choosing, for one scope.
struct PoolThreads
{
    explicit PoolThreads(int n) : saved(QThreadPool::globalInstance()->maxThreadCount())
    {
        QThreadPool::globalInstance()->setMaxThreadCount(n);
    }
    ~PoolThreads() { QThreadPool::globalInstance()->setMaxThreadCount(saved); }
    int saved;
};

/// Yxy pixels with the given luminances and a chromaticity that differs from
/// pixel to pixel, so that a pixel's x and y cannot come from another.
inline QVector<float> yxyValues(const QVector<float>& Ys)
{
    QVector<float> values;
    for (int i = 0; i < Ys.size(); ++i)
        values << Ys[i] << 0.2f + 0.0001f * float(i % 1000) << 0.25f + 0.0002f * float(i % 700);
    return values;
}

/// Luminances spread over many decades, as a scene's are (spread: the
/// standard deviation of their natural log).
inline QVector<float> lognormalScene(int count, unsigned seed, float spread = 3.0f)
{
    std::mt19937 random(seed);
    std::lognormal_distribution<float> scene(0.0f, spread);
    QVector<float> Ys(count);
    for (float& y : Ys)
        y = scene(random);
    return Ys;
}

/// "pixel i: got, expected want", for a failed comparison with a reference.
inline QByteArray mismatch(const QVector<float>& got, const QVector<double>& want, int i)
{
    return "pixel " + QByteArray::number(i) + ": " + QByteArray::number(got.value(i), 'g', 9) + ", expected "
        + QByteArray::number(want.value(i), 'g', 17);
}

/// Loads the operator plug-ins the build put in place.
inline void registerOperators()
{
    Singleton<ToneMappingOperatorManager>::instance()->registerOperators(QStringLiteral(GM_OPERATORS_DIR));
}

/// Whether the registry keeps the operator it hands out active, as a host
/// has it, or lets it go and then holds no reference to it.
enum class Registry { KeepsActive, LetsGo };

inline ToneMappingOperatorPtr operatorNamed(const QString& name, Registry registry)
{
    ToneMappingOperatorManager* manager = Singleton<ToneMappingOperatorManager>::instance();
    manager->setActiveOperator(name);
    ToneMappingOperatorPtr op = manager->getActiveOperator();
    if (registry == Registry::LetsGo)
        manager->setActiveOperator(QString());
    return op;
}

/// The operator named name as the registry and its plug-in file give it:
/// the registry lists it and hands out one of class className with no
/// parent and no result yet; the file libraryFile in the operators' folder
/// has a factory for that name, not a loader's, making a new operator each
/// time. Reports through QtTest; the caller's test ends after it.
inline void verifyOperatorPlugin(const QString& name, const char* className, const QString& libraryFile)
{
    const QStringList names =
        Singleton<ToneMappingOperatorManager>::instance()->registerOperators(QStringLiteral(GM_OPERATORS_DIR));
    QVERIFY2(names.contains(name), qPrintable(names.join(',')));
    QVERIFY(names.contains(QStringLiteral("Reinhard Global Operator")));

    const ToneMappingOperatorPtr op = operatorNamed(name, Registry::LetsGo);
    QVERIFY(op);
    QCOMPARE(op->name(), name);
    QCOMPARE(op->metaObject()->className(), className);
    QVERIFY(!op->parent());
    QVERIFY(!op->getToneMappedImage());

    QPluginLoader loader(QStringLiteral(GM_OPERATORS_DIR "/") + libraryFile);
    QObject* root = loader.instance();
    QVERIFY2(root, qPrintable(loader.errorString()));
    ToneMappingOperatorFactory* factory = qobject_cast<ToneMappingOperatorFactory*>(root);
    QVERIFY(factory);
    QVERIFY(!qobject_cast<ImageLoaderFactory*>(root));
    QCOMPARE(factory->operatorName(), name);
    const ToneMappingOperatorPtr a = factory->createOperator();
    const ToneMappingOperatorPtr b = factory->createOperator();
    QVERIFY(a && b && a != b);
}

inline QVector<float> luminancesOf(const HdrImage& image)
{
    QVector<float> values;
    for (int i = 0; i < image.size().height(); ++i)
        for (int j = 0; j < image.size().width(); ++j)
            values << image[i][j][image.YIndex()];
    return values;
}

/// exp of the mean of ln(Y+ + 0.0001) summed in double, Y+ being Y where it
/// is finite and above 0 and 0 elsewhere.
inline double logAverage(const QVector<float>& luminances)
{
    double sum = 0.0;
    for (float Y : luminances) {
        const double y = Y;
        sum += std::log((std::isfinite(y) && y > 0.0 ? y : 0.0) + 0.0001);
    }
    return std::exp(sum / luminances.size());
}

/// Within 1e-5 of the reference, relative above 1; never for a NaN.
inline bool closeTo(double got, double expected)
{
    return std::fabs(got - expected) <= 1e-5 * std::max(1.0, std::fabs(expected));
}

/// An operator, with its panel unless told otherwise, the image it was
/// last given and spies on both its signals.
struct OperatorFixture
{
    OperatorFixture(ToneMappingOperatorPtr fromRegistry, bool buildPanel)
        : op(std::move(fromRegistry)), messages(op.data(), &ToneMappingOperator::message),
          updates(op.data(), &ToneMappingOperator::imageUpdated)
    {
        if (op && buildPanel)
            op->setupUi(&form);
    }

    template <typename T>
    T* child(const char* name) const
    {
        return form.findChild<T*>(QLatin1String(name));
    }

    void setImage(std::unique_ptr<HdrImage> newImage)
    {
        image = std::move(newImage);
        op->setImage(image.get());
    }
    /// A Yxy image of these luminances, width pixels a row.
    void setImage(const QVector<float>& luminances, int width) { setImage(makeYxyImage(luminances, width)); }
    /// The result's luminances, none when there is no result.
    QVector<float> output() const
    {
        const HdrImage* out = op->getToneMappedImage();
        return out ? luminancesOf(*out) : QVector<float>();
    }
    void clearSpies()
    {
        messages.clear();
        updates.clear();
    }
    void toneMap() { QMetaObject::invokeMethod(op.data(), "toneMap"); }
    /// The text setImage refuses an image with, empty when it takes it.
    QString refusalOf(const HdrImage* refused)
    {
        try {
            op->setImage(refused);
        } catch (const Exception& e) {
            return e.qWhat();
        }
        return QString();
    }

    // The image outlives the operator, which may still point at it.
    std::unique_ptr<HdrImage> image;
    QWidget form;
    ToneMappingOperatorPtr op;
    QSignalSpy messages;
    QSignalSpy updates;
};

}

#endif
