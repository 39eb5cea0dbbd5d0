// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_IMAGEFILEWRITER_H
#define GM_IMAGEFILEWRITER_H

#include "OutputFormat.h"
#include "OutputOptions.h"

#include <HdrImage.h>

#include <QCoreApplication>
#include <QSize>
#include <QString>

/// Writes tone-mapped images to files. Each file is written under a
/// temporary name and renamed into place once complete, so a failure never
/// leaves a partial file and never touches an existing one. A symbolic link
/// is written through to the file it leads to; one that leads nowhere (to no
/// file, or round in a loop) is refused, so that its target is never made.
class ImageFileWriter
{
    Q_DECLARE_TR_FUNCTIONS(ImageFileWriter)

public:
    /// Writes image to fileName in format: PNG, TIFF, JPEG and BMP as sRGB
    /// (PNG and TIFF 8- or 16-bit) with an sRGB colour-space tag, EXR as
    /// 32-bit float or half linear RGB with BT.709/D65 chromaticities,
    /// unclamped. options.quality is used for JPEG, options.compression for
    /// TIFF and EXR; options.metadata goes where the format has a place
    /// (JPEG: a comment "Key: text" for each; EXR: the software and
    /// toneMappingSettings attributes, owner, comments and capDate). Throws Exception "Cannot write <fileName>:
    /// <reason>" on failure, the reason being the system's where it has one ("No space left on device"); an allocation
    /// failure passes as std::bad_alloc.
    static void write(const HdrImage& image, const QString& fileName, OutputFormat format,
                      const OutputOptions& options);
    /// The same with the default options but quality.
    static void write(const HdrImage& image, const QString& fileName, OutputFormat format, int quality = -1);

    /// The memory that writing an image of size in format with options takes
    /// beyond the image itself, roughly.
    static qint64 workingBytes(QSize size, OutputFormat format, const OutputOptions& options = OutputOptions());
};

#endif
