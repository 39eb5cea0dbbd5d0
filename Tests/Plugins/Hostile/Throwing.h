// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_TEST_THROWING_H
#define GM_TEST_THROWING_H

#include <ImageLoader.h>
#include <ToneMappingOperator.h>

#include <QObject>

#include <stdexcept>

// Root objects that fail while the registries question them: in their
// constructor (GM_THROW_IN_CONSTRUCTOR) or when asked what they provide;
// or, with GM_THROW_IN_CREATE, only when asked for a loader.
class ThrowingLoaderFactory : public QObject, public ImageLoaderFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Glowmantle.ImageLoaderFactory/1.1")
    Q_INTERFACES(ImageLoaderFactory)

public:
    ThrowingLoaderFactory()
    {
#ifdef GM_THROW_IN_CONSTRUCTOR
        throw std::runtime_error("root object refuses to exist");
#endif
    }
#ifdef GM_THROW_IN_CREATE
    QStringList extensions() const override
    {
        return { QStringLiteral("throwing") };
    }
    ImageLoaderPtr createLoader(const QString&) const override
    {
        throw std::runtime_error("no loader today");
    }
#else
    QStringList extensions() const override
    {
        throw std::runtime_error("no extensions today");
    }
    ImageLoaderPtr createLoader(const QString&) const override
    {
        return ImageLoaderPtr();
    }
#endif
};

#endif
