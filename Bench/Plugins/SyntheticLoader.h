// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_BENCH_SYNTHETICLOADER_H
#define GM_BENCH_SYNTHETICLOADER_H

#include <ImageLoader.h>

#include <QObject>

/// Makes Yxy images of any size without a file of that size: a ".gmsyn" file
/// holds "<width> <height> <seed>", and the pixels follow from the seed, with
/// luminances spread log-uniformly over about six orders of magnitude.
class SyntheticLoader : public ImageLoader
{
public:
    void setFileName(const QString& f) override { fileName = f; }
    bool openFile() override;
    QSize getSize() override { return QSize(width, height); }
    Color* getData() override;
    HdrImage::ColorSpace getColorSpace() override { return HdrImage::Yxy; }
    QString name() const override { return QStringLiteral("Synthetic Loader"); }

private:
    QString fileName;
    int width = 0;
    int height = 0;
    quint32 seed = 0;
};

class SyntheticLoaderFactory : public QObject, public ImageLoaderFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Glowmantle.ImageLoaderFactory/1.1")
    Q_INTERFACES(ImageLoaderFactory)

public:
    QStringList extensions() const override { return { QStringLiteral("gmsyn") }; }
    ImageLoaderPtr createLoader(const QString& fileName) const override;
};

#endif
