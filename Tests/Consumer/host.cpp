/*
 * Registers loaders and operators from two directories fixed at compile time and prints what they
 * gave. The exit code is 1 when the operator cannot be activated and 2 when too few extensions are
 * known.
 */
#include <HdrImage.h>
#include <ImageLoaderManager.h>
#include <ToneMappingOperatorManager.h>

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

// Exits 0 when its own operator plug-in and the installed loaders are found.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Singleton<ImageLoaderManager>::instance()->registerLoaders(QStringLiteral(INSTALLED_LOADERS_DIR));
    const QStringList names = Singleton<ToneMappingOperatorManager>::instance()->registerOperators(
        QStringLiteral(OWN_OPERATORS_DIR));
    const QStringList extensions = Singleton<ImageLoaderManager>::instance()->extensions();
    std::printf("operators: %s\nextensions: %s\n", qPrintable(names.join(", ")), qPrintable(extensions.join(" ")));
    Singleton<ToneMappingOperatorManager>::instance()->setActiveOperator(QStringLiteral("Consumer Operator"));
    if (!Singleton<ToneMappingOperatorManager>::instance()->getActiveOperator())
        return 1;
    // Without an argument, or with one that is not a number, wanted is 0 and the extension count
    // cannot fail.
    const int wanted = app.arguments().size() > 1 ? app.arguments().at(1).toInt() : 0;
    return extensions.size() >= wanted ? 0 : 2;
}
