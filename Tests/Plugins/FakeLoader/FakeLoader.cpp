// SPDX-License-Identifier: BSD-3-Clause
#include "FakeLoader.h"

#ifdef GM_FAKE_MISSING_SYMBOL
// Defined nowhere: the plug-in must fail to load instead of dying here.
extern "C" const char* gm_test_symbol_defined_nowhere();
#endif

QStringList FakeLoaderFactory::extensions() const
{
#ifdef GM_FAKE_MISSING_SYMBOL
    return { QString::fromLatin1(gm_test_symbol_defined_nowhere()) };
#else
    return QString::fromLatin1(GM_FAKE_EXTENSIONS).split(QLatin1Char(' '));
#endif
}

ImageLoaderPtr FakeLoaderFactory::createLoader(const QString& fileName) const
{
    ImageLoaderPtr loader(new FakeLoader);
    loader->setFileName(fileName);
    return loader;
}
