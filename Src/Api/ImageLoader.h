// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_IMAGELOADER_H
#define GM_IMAGELOADER_H

#include "Color.h"
#include "HdrImage.h"

#include <QSharedPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QtPlugin>

/// Reads one image file. Created by an ImageLoaderFactory with its file name
/// set, driven once by HdrImage::load in the order openFile, getSize,
/// getColorSpace, getData, and released afterwards.
class ImageLoader
{
public:
    /// Frees the loader's own resources, never an array getData handed out.
    virtual ~ImageLoader() { }

    /// Stores the name of the file to read; no input or output happens.
    virtual void setFileName(const QString& f) = 0;
    /// Opens the file and makes it ready to deliver the image. Every failure
    /// is reported through the result: the format library's exceptions
    /// become false.
    virtual bool openFile() = 0;
    /// Width and height in pixels; a dimension of 0 or less means that the
    /// image cannot be delivered.
    virtual QSize getSize() = 0;
    /// A new array, allocated with new[], of width * height triples, row by
    /// row from the top, each row from left to right. The caller owns it and
    /// frees it with delete[]. Each call allocates a new array.
    virtual Color* getData() = 0;
    /// The colour space of the triples getData delivers.
    virtual HdrImage::ColorSpace getColorSpace() = 0;
    /// A short, translated name of the loader for the user.
    virtual QString name() const = 0;
};

typedef QSharedPointer<ImageLoader> ImageLoaderPtr;

/// The root object of a loader plug-in.
class ImageLoaderFactory
{
public:
    virtual ~ImageLoaderFactory() { }

    /// The extensions the plug-in reads, without the leading dot, in any case.
    virtual QStringList extensions() const = 0;
    /// A new loader with its file name set; the file is not opened.
    virtual ImageLoaderPtr createLoader(const QString& fileName) const = 0;
};

#define GM_IMAGE_LOADER_FACTORY_IID "Glowmantle.ImageLoaderFactory/1.1"
Q_DECLARE_INTERFACE(ImageLoaderFactory, GM_IMAGE_LOADER_FACTORY_IID)

#endif
