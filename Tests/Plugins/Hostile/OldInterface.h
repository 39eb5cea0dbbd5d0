// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_TEST_OLDINTERFACE_H
#define GM_TEST_OLDINTERFACE_H

#include <QObject>
#include <QStringList>

// A loader plug-in built against an earlier version of the loader interface:
// the same class name, another identifier.
class ImageLoaderFactoryV10
{
public:
    virtual ~ImageLoaderFactoryV10() = default;
    virtual QStringList extensions() const = 0;
};
Q_DECLARE_INTERFACE(ImageLoaderFactoryV10, "Glowmantle.ImageLoaderFactory/1.0")

class OldInterfaceLoaderFactory : public QObject, public ImageLoaderFactoryV10
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Glowmantle.ImageLoaderFactory/1.0")
    Q_INTERFACES(ImageLoaderFactoryV10)

public:
    QStringList extensions() const override { return { QStringLiteral("old") }; }
};

#endif
