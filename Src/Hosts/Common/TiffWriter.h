// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_TIFFWRITER_H
#define GM_TIFFWRITER_H

#include "OutputOptions.h"

#include <HdrImage.h>

#include <QCoreApplication>
#include <QString>

class QIODevice;

/// Writes an RGB or Yxy image as an sRGB TIFF through libtiff, a row at a
/// time: 8-bit samples as SrgbConverter::toSrgbImage encodes them, 16-bit
/// ones as SrgbConverter::encode16.
class TiffWriter
{
    Q_DECLARE_TR_FUNCTIONS(TiffWriter)

public:
    /// compression is "none", "lzw" or "deflate" (both with the horizontal
    /// predictor). The metadata goes to Software, ImageDescription (the
    /// comments, then the settings), Copyright (the owner) and DateTime
    /// (the capture date). device must be seekable. Throws Exception with
    /// libtiff's message or the device's.
    static void write(const HdrImage& image, QIODevice* device, OutputOptions::Depth depth, const QString& compression,
                      const OutputMetadata& metadata);
};

#endif
