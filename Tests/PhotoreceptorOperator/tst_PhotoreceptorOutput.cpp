// SPDX-License-Identifier: BSD-3-Clause
// The operator's results against a double evaluation of its formulas, on
// tables of pixels and on real images; the same bits on any number of
// threads; its contract with the host: one result per setImage, refused
// images, no panel.

#include "PhotoreceptorFixture.h"

#include <Exceptions.h>
#include <ImageLoaderManager.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThreadPool>
#include <QtTest>

#include <cstring>
#include <limits>
#include <random>

using namespace GMTest;

namespace {

// The image a loader reads from path, or null when it cannot.
std::unique_ptr<HdrImage> loaded(const QString& path)
{
    // The HdrImage constructor throws when it cannot read the file. The exception becomes a null
    // pointer here, so that a row fails with its path through QVERIFY2 instead of ending in an
    // uncaught exception.
    try {
        return std::make_unique<HdrImage>(path);
    } catch (const Exception&) {
        return nullptr;
    }
}

}

// Each test makes its own Photoreceptor and reads the result from getToneMappedImage. Nothing is
// carried from one test to the next but the registered loaders and operators.
class tst_PhotoreceptorOutput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        registerRawLoader();
        Singleton<ImageLoaderManager>::instance()->registerLoaders(QStringLiteral(GM_LOADERS_DIR));
        registerOperators();
        // A failure here keeps Qt Test from running the tests, so a missing operator is reported
        // once instead of by each of them.
        QVERIFY(newPhotoreceptor());
    }

    void formulas_data() { addFormulaRows(); }
    void formulas()
    {
        QFETCH(QVector<float>, pixels);
        QFETCH(int, width);
        QFETCH(Parameters, parameters);
        const std::unique_ptr<HdrImage> image = yxyImage(pixels, width);
        QVERIFY(image);
        Photoreceptor o;
        // setImage must come before set: it puts every control back to its default and would undo
        // the parameters.
        o.op->setImage(image.get());
        o.set(parameters);
        const HdrImage* out = o.op->getToneMappedImage();
        QVERIFY(out && out != image.get());
        const Expected expected = expectedResult(*image, parameters);
        const QString fault = compareResult(*image, *out, expected);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        // The label shows the contrast in use to two decimals, whether it comes from the slider or
        // from the image.
        QCOMPARE(o.shown("contrastValue"), QString::number(expected.contrast, 'f', 2));
        // The input is left as it was.
        const QVector<float> before = pixels;
        // Compared as bytes, so that a NaN in the table equals itself and a change from 0 to -0
        // would show.
        QCOMPARE(std::memcmp(image->operator[](0), before.constData(), before.size() * sizeof(float)), 0);
    }

    // One pixel stretches its own three responses: the weakest becomes 0 and
    // the strongest 1, so the result is a primary mix of known weights.
    void onePixelSpansTheRange()
    {
        const std::unique_ptr<HdrImage> image = yxyImage({ 5.0f, 0.64f, 0.33f }, 1); // the red primary
        Photoreceptor o;
        o.op->setImage(image.get());
        // toRgb returns a new image that the caller owns, hence the scoped pointer. The result for
        // this pixel is close to (1, 0, 0): red has the strongest response, and green and blue
        // have the weakest.
        QScopedPointer<HdrImage> rgb(o.op->getToneMappedImage()->toRgb(Bt709::fromXyz));
        const Color& c = (*rgb)[0][0];
        QVERIFY2(std::fabs(c[0] - 1.0f) < 1e-5f && std::fabs(c[1]) < 1e-5f && std::fabs(c[2]) < 1e-5f,
                 qPrintable(QString("%1 %2 %3").arg(c[0]).arg(c[1]).arg(c[2])));
    }

    void realImages_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<Parameters>("parameters");
        QTest::newRow("sample scene") << QStringLiteral(GM_SAMPLE_FILE) << Parameters();
        QTest::newRow("sample scene, adapted") << QStringLiteral(GM_SAMPLE_FILE) << with(-15, 60, false, 70, 30);
        const QString dir = QStringLiteral(GM_OPENEXR_IMAGES_DIR);
        for (const char* name : { "ScanLines/Desk.exr", "ScanLines/MtTamWest.exr", "TestImages/BrightRingsNanInf.exr",
                                  "TestImages/WideFloatRange.exr", "TestImages/WideColorGamut.exr" })
            QTest::newRow(name) << dir + '/' + name << with(5, 30, true, 20, 90);
    }
    void realImages()
    {
        QFETCH(QString, path);
        QFETCH(Parameters, parameters);
        // A missing file is skipped, for these images may not be installed; a file that is there
        // but cannot be read, or has no luminance, fails the row below.
        if (!QFileInfo::exists(path))
            QSKIP(qPrintable("skipped: " + path + " does not exist (the public OpenEXR images are not there)"));
        const std::unique_ptr<HdrImage> image = loaded(path);
        QVERIFY2(image && image->hasY(), qPrintable(path));
        Photoreceptor o;
        o.op->setImage(image.get());
        o.set(parameters);
        const QString fault = compareResult(*image, *o.op->getToneMappedImage(), expectedResult(*image, parameters));
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    void sameBitsOnAnyNumberOfThreads()
    {
        const int width = 1500;
        const std::unique_ptr<HdrImage> image = yxyImage(randomScene(width * 300, 11), width);
        const size_t floats = size_t(3) * width * 300;
        std::vector<float> first;
        // One thread comes first because its result is the reference; the runs on 16 and on 3
        // threads are compared with it. Automatic contrast is on, so the contrast taken from the
        // whole image must not depend on the number of threads either.
        for (int threads : { 1, 16, 3 }) {
            PoolThreads pool(threads);
            Photoreceptor o;
            o.op->setImage(image.get());
            o.set(with(-7, 30, true, 45, 60));
            const float* out = reinterpret_cast<const float*>((*o.op->getToneMappedImage())[0]);
            if (first.empty()) {
                // A copy, because the operator of this pass is gone when the next one begins.
                first.assign(out, out + floats);
                continue;
            }
            QVERIFY2(std::memcmp(first.data(), out, floats * sizeof(float)) == 0,
                     qPrintable(QString("%1 threads differ from one").arg(threads)));
        }
    }

    void setImageGivesOneResult_data()
    {
        QTest::addColumn<bool>("withPanel");
        QTest::newRow("with a panel") << true;
        QTest::newRow("without a panel") << false;
    }
    void setImageGivesOneResult()
    {
        QFETCH(bool, withPanel);
        const std::unique_ptr<HdrImage> image = yxyImage(scene(), 4);
        Photoreceptor o(withPanel);
        QCOMPARE(o.op->name(), photoreceptorName());
        QVERIFY(!o.op->getToneMappedImage());
        o.op->setImage(image.get());
        // setImage tone maps by itself: one update and one message, without a call to toneMap or a
        // touch on the panel.
        QCOMPARE(o.updates.count(), 1);
        QCOMPARE(o.messages.count(), 1);
        const QString message = o.messages.first().first().toString();
        QVERIFY2(QRegularExpression("^Operator Init: \\d+ ms  Tone Mapping: \\d+ ms$").match(message).hasMatch(),
                 qPrintable(message));
        // Without a panel there are no controls to read, and the result must still be the one for
        // the default parameters.
        const QString fault = compareResult(*image, *o.op->getToneMappedImage(), expectedResult(*image, {}));
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    // A second image resets every control, and its result is fresh.
    void setImageResetsThePanel()
    {
        const std::unique_ptr<HdrImage> first = yxyImage(scene(), 4);
        const std::unique_ptr<HdrImage> second = yxyImage(randomScene(500, 3), 50);
        Photoreceptor o;
        o.op->setImage(first.get());
        // Every control leaves its default, so that one the second setImage missed would show in
        // the checks below.
        o.set(with(-40, 70, false, 80, 20));
        // Kept for its address only: the second setImage may have replaced this image by the time
        // the pointers are compared.
        const HdrImage* before = o.op->getToneMappedImage();
        o.clearSpies();
        o.op->setImage(second.get());
        QCOMPARE(o.updates.count(), 1);
        QCOMPARE(o.intensity()->value(), 0);
        QCOMPARE(o.contrast()->value(), 30);
        QVERIFY(o.automatic()->isChecked());
        QVERIFY(!o.contrast()->isEnabled());
        QCOMPARE(o.chromatic()->value(), 0);
        QCOMPARE(o.light()->value(), 100);
        QCOMPARE(o.shown("intensityValue"), QString("0.0"));
        QCOMPARE(o.shown("chromaticValue"), QString("0.00"));
        QCOMPARE(o.shown("lightValue"), QString("1.00"));
        const Expected expected = expectedResult(*second, {});
        // The contrast slider is back at 30, but its label shows the contrast of the second image,
        // since automatic contrast is on again.
        QCOMPARE(o.shown("contrastValue"), QString::number(expected.contrast, 'f', 2));
        const HdrImage* out = o.op->getToneMappedImage();
        QVERIFY(out != before);
        const QString fault = compareResult(*second, *out, expected);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    void toneMapWithoutImageDoesNothing()
    {
        Photoreceptor o;
        // toneMap is called by name, through the meta-object. The key press and the click then
        // change two controls that would each give a result if there were an image.
        QMetaObject::invokeMethod(o.op.data(), "toneMap");
        QTest::keyClick(o.intensity(), Qt::Key_Right);
        o.automatic()->click();
        QCOMPARE(o.updates.count(), 0);
        QCOMPARE(o.messages.count(), 0);
        QVERIFY(!o.op->getToneMappedImage());
    }

    void refusesAnImageWithoutLuminance_data()
    {
        QTest::addColumn<bool>("rgb");
        QTest::newRow("no colour space") << false;
        QTest::newRow("RGB") << true;
    }
    void refusesAnImageWithoutLuminance()
    {
        QFETCH(bool, rgb);
        const std::unique_ptr<HdrImage> image = yxyImage(scene(), 4);
        const std::unique_ptr<HdrImage> refused(rgb ? image->toRgb(Bt709::fromXyz) : new HdrImage);
        QVERIFY(!refused->hasY());

        Photoreceptor o;
        o.op->setImage(image.get());
        // Settings away from the defaults tell a refusal that changes nothing from one that resets
        // the panel first: intensity would then read 0, not -40.
        const Parameters set = with(-40, 70, false, 80, 20);
        o.set(set);
        const HdrImage* before = o.op->getToneMappedImage();
        o.clearSpies();
        const QString why = o.refusalOf(refused.get());
        QCOMPARE(why, QString("Reinhard Photoreceptor cannot tone map an image without luminance (Y)"));
        // Nothing changed: no signal, the same result, the panel as it was,
        // and the next tone map still works on the old image.
        QCOMPARE(o.updates.count(), 0);
        QCOMPARE(o.messages.count(), 0);
        // The same pointer, not just equal pixels: the old result was not replaced by a new image.
        QCOMPARE(o.op->getToneMappedImage(), before);
        QCOMPARE(o.intensity()->value(), -40);
        QVERIFY(!o.automatic()->isChecked());
        QMetaObject::invokeMethod(o.op.data(), "toneMap");
        QCOMPARE(o.updates.count(), 1);
        const QString fault = compareResult(*image, *o.op->getToneMappedImage(), expectedResult(*image, set));
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }
};

QTEST_MAIN(tst_PhotoreceptorOutput)

#include "tst_PhotoreceptorOutput.moc"
