// SPDX-License-Identifier: BSD-3-Clause
// A starting point for a host: fills the two registries, loads an image,
// tone maps it with an operator and prints what came out.
//   template-host IMAGE [OPERATOR]      (OPERATOR: "Template Gain")

#include <Exceptions.h>
#include <HdrImage.h>
#include <ImageLoaderManager.h>
#include <ToneMappingOperatorManager.h>

#include <QApplication>
#include <QStringList>
#include <QWidget>

#include <cstdio>

namespace {

void printLine(const QString& line)
{
    std::printf("%s\n", line.toLocal8Bit().constData());
}

double meanLuminance(const HdrImage& image)
{
    const int width = image.size().width(), height = image.size().height();
    if (!image.hasY() || width == 0 || height == 0)
        return 0.0;
    double sum = 0.0;
    for (int row = 0; row < height; ++row) {
        const Color* pixels = image[row];
        for (int col = 0; col < width; ++col)
            sum += pixels[col][image.YIndex()];
    }
    return sum / (double(width) * height);
}

// A fresh operator for this host alone: the registry keeps no reference, so
// the operator goes before the image it points to.
ToneMappingOperatorPtr borrowOperator(const QString& name)
{
    ToneMappingOperatorManager* registry = Singleton<ToneMappingOperatorManager>::instance();
    registry->setActiveOperator(name);
    ToneMappingOperatorPtr op = registry->getActiveOperator();
    registry->setActiveOperator(QString());
    if (!op)
        throw Exception(QCoreApplication::translate("main", "there is no operator named \"%1\"").arg(name));
    return op;
}

}

int main(int argc, char** argv)
{
    // An operator's panel is made of widgets, but this program shows no window.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2 || args.size() > 3) {
        std::fprintf(stderr, "usage: template-host IMAGE [OPERATOR]\n");
        return 2;
    }
    const QString operatorName = args.size() > 2 ? args.at(2) : QStringLiteral("Template Gain");

    // The installed Glowmantle's plug-ins, then this project's own operators
    // (a relative directory is taken from this program's directory). A later
    // plug-in of the same name replaces an earlier one.
    Singleton<ImageLoaderManager>::instance()->registerLoaders(QStringLiteral(GLOWMANTLE_LOADERS_DIR));
    ToneMappingOperatorManager* operators = Singleton<ToneMappingOperatorManager>::instance();
    QStringList names = operators->registerOperators(QStringLiteral(GLOWMANTLE_OPERATORS_DIR));
    names += operators->registerOperators(QStringLiteral(OWN_OPERATORS_DIR));
    names.removeDuplicates();
    printLine(QStringLiteral("loaders read: ") + Singleton<ImageLoaderManager>::instance()->extensions().join(' '));
    printLine(QStringLiteral("operators: ") + names.join(QLatin1String(", ")));

    try {
        const HdrImage image(args.at(1));
        const ToneMappingOperatorPtr op = borrowOperator(operatorName);
        QWidget panel;
        op->setupUi(&panel);
        QObject::connect(op.data(), &ToneMappingOperator::message, [](const QString& text) { printLine(text); });
        op->setImage(&image);
        const HdrImage* result = op->getToneMappedImage();
        if (!result)
            throw Exception(QCoreApplication::translate("main", "%1 produced no image").arg(op->name()));
        printLine(QStringLiteral("%1: %2 x %3, mean luminance %4 -> %5")
                      .arg(op->name())
                      .arg(result->size().width())
                      .arg(result->size().height())
                      .arg(meanLuminance(image))
                      .arg(meanLuminance(*result)));
    } catch (const std::exception& e) {
        // Exception's what() is its message; anything else (std::bad_alloc) says what it is.
        std::fprintf(stderr, "template-host: %s\n", e.what());
        return 1;
    }
    return 0;
}
