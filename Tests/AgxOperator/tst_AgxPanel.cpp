// SPDX-License-Identifier: BSD-3-Clause
// The AgX operator's panel driven as a user drives it: one result for each
// completed change, and each control's effect on the result.

#include "AgxFixture.h"

#include <QApplication>
#include <QRegularExpression>
#include <QWheelEvent>
#include <QtTest>

class tst_AgxPanel : public QObject
{
    Q_OBJECT

    // A dark and a bright pixel in a few colours: the automatic exposure is
    // well inside the slider's range.
    std::unique_ptr<HdrImage> scene() const
    {
        return GMTest::makeImage(3, 2, HdrImage::Yxy,
                                 { 0.01f, 0.3127f, 0.329f, 0.2f, 0.64f, 0.33f, 1.5f, 0.3f, 0.6f, 12.0f, 0.15f, 0.06f,
                                   0.05f, 0.45f, 0.41f, 0.0f, 0.3127f, 0.329f });
    }

    // Empty when exactly one result came, with its message, and it is the
    // rendering at these settings.
    static QString oneResult(GMTest::AgxPanel& panel, int tenths, int look)
    {
        if (panel.updates.count() != 1)
            return QStringLiteral("%1 results").arg(panel.updates.count());
        const QRegularExpression format(QStringLiteral("^Operator Init: \\d+ ms  Tone Mapping: \\d+ ms$"));
        if (panel.messages.count() != 1 || !format.match(panel.messages.at(0).at(0).toString()).hasMatch())
            return QStringLiteral("message not as expected");
        panel.clearSpies();
        return panel.mismatch(tenths, look);
    }

private slots:
    void initTestCase()
    {
        GMTest::registerAgx();
        QVERIFY(GMTest::activateAgx());
    }

    void panelControls()
    {
        GMTest::AgxPanel panel;
        QVERIFY(panel.slider() && panel.exposureLabel() && panel.autoButton() && panel.lookBox());
        QCOMPARE(panel.slider()->minimum(), -100);
        QCOMPARE(panel.slider()->maximum(), 100);
        QStringList looks;
        for (int i = 0; i < panel.lookBox()->count(); ++i)
            looks << panel.lookBox()->itemText(i);
        QCOMPARE(looks, (QStringList{ "None", "Punchy", "Golden" }));
    }

    // setImage: the automatic exposure and no look, whatever was set for
    // the image before, in one result.
    void setImageResetsThePanel()
    {
        GMTest::AgxPanel panel;
        panel.setImage(scene());
        const int automatic = GMTest::referenceAutoTenths(*panel.image);
        QVERIFY(automatic > -90 && automatic < 90);
        QVERIFY(automatic != 0);
        QString wrong = oneResult(panel, automatic, GMTest::None);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QCOMPARE(panel.slider()->value(), automatic);
        QCOMPARE(panel.exposureLabel()->text(), QString::number(automatic / 10.0, 'f', 1));

        panel.lookBox()->setCurrentIndex(GMTest::Golden);
        panel.slider()->setValue(automatic + 30);
        panel.clearSpies();
        panel.setImage(scene());
        wrong = oneResult(panel, automatic, GMTest::None);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QCOMPARE(panel.lookBox()->currentText(), QStringLiteral("None"));
        QCOMPARE(panel.exposureLabel()->text(), QString::number(automatic / 10.0, 'f', 1));
    }

    void exposureSlider()
    {
        GMTest::AgxPanel panel;
        panel.setImage(scene());
        const int automatic = panel.slider()->value();
        panel.clearSpies();
        QSlider* slider = panel.slider();

        // A drag: the label follows, one result on release.
        slider->setSliderDown(true);
        for (int v = automatic - 1; v >= automatic - 15; --v)
            slider->setValue(v);
        QCOMPARE(panel.updates.count(), 0);
        QCOMPARE(panel.exposureLabel()->text(), QString::number((automatic - 15) / 10.0, 'f', 1));
        slider->setSliderDown(false);
        QString wrong = oneResult(panel, automatic - 15, GMTest::None);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));

        // A keyboard step, a page step and a wheel step.
        QTest::keyClick(slider, Qt::Key_Right);
        wrong = oneResult(panel, automatic - 14, GMTest::None);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QTest::keyClick(slider, Qt::Key_PageUp);
        wrong = oneResult(panel, automatic - 4, GMTest::None);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QWheelEvent wheel(QPointF(5, 5), slider->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(slider, &wheel);
        const int wheeled = slider->value();
        QVERIFY(wheeled != automatic - 4);
        wrong = oneResult(panel, wheeled, GMTest::None);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QCOMPARE(panel.exposureLabel()->text(), QString::number(wheeled / 10.0, 'f', 1));
    }

    // The button brings the slider back to the automatic exposure in one
    // result, and gives one result again when it is there already.
    void autoExposureButton()
    {
        GMTest::AgxPanel panel;
        panel.setImage(scene());
        const int automatic = panel.slider()->value();
        panel.lookBox()->setCurrentIndex(GMTest::Punchy);
        panel.slider()->setValue(-100);
        panel.clearSpies();
        QTest::mouseClick(panel.autoButton(), Qt::LeftButton);
        QCOMPARE(panel.slider()->value(), automatic);
        QCOMPARE(panel.exposureLabel()->text(), QString::number(automatic / 10.0, 'f', 1));
        QString wrong = oneResult(panel, automatic, GMTest::Punchy);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QTest::mouseClick(panel.autoButton(), Qt::LeftButton);
        wrong = oneResult(panel, automatic, GMTest::Punchy);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    // Each look chosen from the keyboard gives one result, and a different
    // one from the look before.
    void lookComboBox()
    {
        GMTest::AgxPanel panel;
        panel.setImage(scene());
        const int automatic = panel.slider()->value();
        panel.clearSpies();
        QComboBox* box = panel.lookBox();
        const auto pixels = [&] {
            const HdrImage* out = panel.op->getToneMappedImage();
            const float* p = reinterpret_cast<const float*>((*out)[0]);
            return QVector<float>(p, p + 18);
        };
        QVector<float> previous = pixels();
        for (int look : { GMTest::Punchy, GMTest::Golden }) {
            QTest::keyClick(box, Qt::Key_Down);
            QCOMPARE(box->currentIndex(), look);
            const QString wrong = oneResult(panel, automatic, look);
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
            QVERIFY(pixels() != previous);
            previous = pixels();
        }
        QTest::keyClick(box, Qt::Key_Down); // past the last item: no change
        QCOMPARE(panel.updates.count(), 0);
        QTest::keyClick(box, Qt::Key_Home);
        const QString wrong = oneResult(panel, automatic, GMTest::None);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    // More exposure, brighter output, up to the top of the encoding, past
    // which the grey stays at the rendering's white.
    void exposureBrightens()
    {
        GMTest::AgxPanel panel;
        panel.setImage(GMTest::makeYxyImage({ 0.18f }, 1));
        const auto luminance = [&] { return (*panel.op->getToneMappedImage())[0][0][0]; };
        float previous = -1.0f;
        for (int tenths : { -100, -50, 0, 30, 60 }) {
            panel.slider()->setValue(tenths);
            QVERIFY2(luminance() > previous,
                     qPrintable(QStringLiteral("EV %1: %2 after %3").arg(tenths).arg(luminance()).arg(previous)));
            previous = luminance();
        }
        panel.slider()->setValue(90);
        const float white = luminance();
        QVERIFY(white > 0.99f && white < 1.0f);
        panel.slider()->setValue(100);
        QCOMPARE(luminance(), white);
        QVERIFY(panel.mismatch(100, GMTest::None).isEmpty());
    }
};

QTEST_MAIN(tst_AgxPanel)
#include "tst_AgxPanel.moc"
