// SPDX-License-Identifier: BSD-3-Clause
// The panel driven as a user drives it: each completed change of a spin
// box gives exactly one result, that of the values the panel then shows;
// typing alone gives none; setImage puts the defaults back.

#include "FattalFixture.h"

#include <QApplication>
#include <QWheelEvent>
#include <QtTest>

using namespace GMTest;

namespace {

// Runs the operator's panel through its spin boxes, with arrow keys, wheel events, typed text and
// direct setValue calls, and compares what comes out with a reference computed from the values the
// boxes hold. One image is built before the tests and shared by them; each test function makes its
// own Fattal, so no box state carries over from one row to the next. The spies count results from
// construction on, so a test either clears them before the change it measures or counts the result
// of setImage too.
enum class Change { ArrowUp, ArrowDown, Wheel, TypedAndReturn };

void wheel(QWidget* widget, int delta)
{
    // The event goes to the middle of the widget, and a delta of 120 is one notch of an ordinary
    // wheel. sendEvent delivers it before returning, so the caller can check the spies straight
    // away.
    const QPointF pos(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent event(pos, widget->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

// Copies the pixels, so the values outlast the operator's next result. It reads on from the first
// row through the whole image, which needs three floats a pixel and rows that follow each other
// without padding.
QVector<float> floatsOf(const HdrImage& image)
{
    const float* p = reinterpret_cast<const float*>(image[0]);
    return QVector<float>(p, p + 3 * image.size().width() * image.size().height());
}

}

// Lets Change be a column of test data and be fetched by QFETCH; the macro has to stand outside
// the unnamed namespace.
Q_DECLARE_METATYPE(Change)

class tst_FattalPanel : public QObject
{
    Q_OBJECT

    std::unique_ptr<HdrImage> image;

private slots:
    void initTestCase()
    {
        registerRawLoader();
        registerOperators();
        // With 1200 pixels, 0.1 % is 1.2 of them, so even a small step of the percentile picks
        // another pixel and can change the result.
        image = yxyImage(randomScene(1200, 21, 2.5f), 40); // 99.4 and 99.5 % of them differ by one rank
        QVERIFY(image);
    }

    void boxesAndDefaults_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<double>("value");
        QTest::newRow("alpha") << "alphaSpinBox" << 0.05 << 5.0 << 1.0;
        QTest::newRow("beta") << "betaSpinBox" << 0.75 << 0.95 << 0.85;
        QTest::newRow("percentile") << "percentileSpinBox" << 50.0 << 100.0 << 99.5;
        QTest::newRow("saturation") << "saturationSpinBox" << 0.4 << 1.0 << 0.8;
    }
    void boxesAndDefaults()
    {
        QFETCH(QString, box);
        QFETCH(double, minimum);
        QFETCH(double, maximum);
        QFETCH(double, value);
        Fattal o;
        QDoubleSpinBox* b = o.child<QDoubleSpinBox>(qPrintable(box));
        QVERIFY(b);
        // Read before the first setImage, so these are the values the panel is built with.
        QCOMPARE(b->minimum(), minimum);
        QCOMPARE(b->maximum(), maximum);
        QCOMPARE(b->value(), value);
        // setImage puts a changed box back to its default, with one result.
        o.op->setImage(image.get());
        // Moves the box off its default; the result this may give is cleared before the second
        // setImage is counted.
        b->setValue(minimum);
        o.clearSpies();
        o.op->setImage(image.get());
        QCOMPARE(b->value(), value);
        QCOMPARE(o.updates.count(), 1);
    }

    void completedChangeGivesOneResult_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<Change>("change");
        QTest::addColumn<QString>("typed");
        const struct
        {
            const char* box;
            Change step; // the arrow that moves it off its default
            const char* typed;
        } boxes[] = { { "alphaSpinBox", Change::ArrowUp, "0.4" },
                      { "betaSpinBox", Change::ArrowDown, "0.78" },
                      { "percentileSpinBox", Change::ArrowDown, "92" },
                      { "saturationSpinBox", Change::ArrowUp, "0.5" } };
        for (const auto& b : boxes) {
            const QByteArray name(b.box);
            QTest::newRow(name + ", arrow key") << b.box << b.step << QString();
            QTest::newRow(name + ", wheel") << b.box << Change::Wheel << QString();
            QTest::newRow(name + ", typed and Return") << b.box << Change::TypedAndReturn << QString(b.typed);
        }
    }
    void completedChangeGivesOneResult()
    {
        QFETCH(QString, box);
        QFETCH(Change, change);
        QFETCH(QString, typed);
        Fattal o;
        o.form.show();
        o.op->setImage(image.get());
        // Kept as a copy to compare with after the change.
        const QVector<float> defaultResult = floatsOf(*o.op->getToneMappedImage());
        QDoubleSpinBox* b = o.child<QDoubleSpinBox>(qPrintable(box));
        const double start = b->value();
        o.clearSpies();
        switch (change) {
        case Change::ArrowUp:
            QTest::keyClick(b, Qt::Key_Up);
            break;
        case Change::ArrowDown:
            QTest::keyClick(b, Qt::Key_Down);
            break;
        case Change::Wheel:
            // Up from the default, down for the percentile (already near its top).
            wheel(b, box == "percentileSpinBox" ? -120 : 120);
            break;
        case Change::TypedAndReturn:
            b->setFocus();
            // The typed text has to replace the number shown, not be inserted into it. On the way
            // to 92 the box holds 9, below its minimum of 50.
            b->selectAll();
            QTest::keyClicks(b, typed);
            QCOMPARE(o.updates.count(), 0); // typing alone is no change yet
            QTest::keyClick(b, Qt::Key_Return);
            QCOMPARE(b->value(), typed.toDouble());
            break;
        }
        // Guards the row itself: a box that had not moved would test nothing.
        QVERIFY(b->value() != start);
        QCOMPARE(o.updates.count(), 1);
        QCOMPARE(o.messages.count(), 1);

        // Taken from the boxes, so the test need not know how far an arrow or a notch moves each
        // one.
        const Parameters shown =
            with(o.alpha()->value(), o.beta()->value(), o.percentile()->value(), o.saturation()->value());
        const HdrImage& out = *o.op->getToneMappedImage();
        const QString fault = compareResult(*image, out, referenceResult(*image, shown));
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        // A result left over from the defaults would fail here.
        QVERIFY(floatsOf(out) != defaultResult);
    }

    // A change of beta after one of the percentile solves again; the other
    // way round, the solution kept is used: both give the panel's result.
    void changesInTurn()
    {
        Fattal o;
        o.op->setImage(image.get());
        o.percentile()->setValue(97.0);
        o.beta()->setValue(0.8);
        o.saturation()->setValue(0.6);
        o.alpha()->setValue(2.0);
        o.percentile()->setValue(99.0);
        // One result from setImage and one from each of the five changes, as the spies are not
        // cleared.
        QCOMPARE(o.updates.count(), 6);
        const QString fault =
            compareResult(*image, *o.op->getToneMappedImage(), referenceResult(*image, with(2.0, 0.8, 99.0, 0.6)));
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    void sameValueGivesNoResult()
    {
        Fattal o;
        o.op->setImage(image.get());
        o.clearSpies();
        // 0.85 is already the default of beta, so this must add nothing to the count.
        o.beta()->setValue(0.85);
        QTest::keyClick(o.saturation(), Qt::Key_Up);
        QTest::keyClick(o.saturation(), Qt::Key_Up);
        QTest::keyClick(o.saturation(), Qt::Key_Up);
        QTest::keyClick(o.saturation(), Qt::Key_Up);
        QTest::keyClick(o.saturation(), Qt::Key_Up); // past the maximum
        QCOMPARE(o.saturation()->value(), 1.0);
        // Four presses take the saturation from 0.8 to 1.0; the fifth leaves it there and gives no
        // result.
        QCOMPARE(o.updates.count(), 4);
    }
};

QTEST_MAIN(tst_FattalPanel)

#include "tst_FattalPanel.moc"
