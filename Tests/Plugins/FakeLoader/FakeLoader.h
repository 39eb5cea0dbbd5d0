// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_TEST_FAKELOADER_H
#define GM_TEST_FAKELOADER_H

#include <ImageLoader.h>

#include <QObject>

// One source, several plug-ins: GM_FAKE_NAME names the variant and
// GM_FAKE_EXTENSIONS lists what it declares.
class FakeLoader : public ImageLoader
{
public:
    void setFileName(const QString& f) override { fileName = f; }
    // No file opens, whatever its name, so the size stays empty, the data null and the colour
    // space NONE.
    bool openFile() override { return false; }
    QSize getSize() override { return QSize(); }
    Color* getData() override { return nullptr; }
    HdrImage::ColorSpace getColorSpace() override { return HdrImage::NONE; }
    QString name() const override { return QStringLiteral(GM_FAKE_NAME); }

    QString fileName;
};

class FakeLoaderFactory : public QObject, public ImageLoaderFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Glowmantle.ImageLoaderFactory/1.1")
    Q_INTERFACES(ImageLoaderFactory)

public:
    // GM_FAKE_EXTENSIONS is split at spaces, so "abc def" declares two extensions. With
    // GM_FAKE_MISSING_SYMBOL defined, the list comes from a symbol defined nowhere.
    QStringList extensions() const override;
    ImageLoaderPtr createLoader(const QString& fileName) const override;
};

#endif
