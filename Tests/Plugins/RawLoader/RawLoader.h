// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_TEST_RAWLOADER_H
#define GM_TEST_RAWLOADER_H

#include <ImageLoader.h>

#include <QByteArray>
#include <QObject>
#include <QStringList>

/// Reads the tests' own ".gmraw" files: any pixels in any colour space, and
/// failures on demand, so that image loading can be driven step by step.
/// The format is written by Tests/Common/RawImage.h.
class RawLoader : public ImageLoader
{
public:
    void setFileName(const QString& f) override { fileName = f; }
    bool openFile() override;
    QSize getSize() override;
    Color* getData() override;
    HdrImage::ColorSpace getColorSpace() override;
    QString name() const override { return QStringLiteral("Raw Test Loader"); }

private:
    QString fileName;
    int width = 0;
    int height = 0;
    int space = 0;
    QStringList flags;
    QByteArray pixels;
};

class RawLoaderFactory : public QObject, public ImageLoaderFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Glowmantle.ImageLoaderFactory/1.1")
    Q_INTERFACES(ImageLoaderFactory)

public:
    QStringList extensions() const override { return { QStringLiteral("gmraw") }; }
    ImageLoaderPtr createLoader(const QString& fileName) const override;
};

#endif
