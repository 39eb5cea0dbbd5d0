// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_PNGWRITER_H
#define GM_PNGWRITER_H

#include "OutputOptions.h"

#include <HdrImage.h>

#include <QCoreApplication>
#include <QSize>

class QIODevice;

/// Writes an RGB or Yxy image as an 8- or 16-bit sRGB PNG, converting and
/// compressing bands of rows on all cores, each band written as soon as it
/// and those before it are done: the 8-bit image is never whole in memory.
/// The 8-bit pixels are those of SrgbConverter::toSrgbImage, the 16-bit ones
/// SrgbConverter::encode16's.
class PngWriter
{
    Q_DECLARE_TR_FUNCTIONS(PngWriter)

public:
    /// Row filter of every row, one of PNG's filter types.
    enum Filter { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4 };

    /// level is zlib's (0 stores). The defaults, level 1 with the Up filter,
    /// each band Huffman coded alone or run-length matched as its content
    /// calls for, give photographs about the size that Qt's default settings
    /// give, in a fraction of the time. Throws Exception
    /// when the device or compression fails or the image cannot be
    /// converted. rowsPerBand 0 gives bands of about a megabyte. bitDepth
    /// is 8 or 16. The metadata goes to tEXt chunks (iTXt for text beyond
    /// Latin-1): Software, Comment (the settings), Copyright (the owner),
    /// Description (the comments) and Creation Time.
    static void write(const HdrImage& image, QIODevice* device, int level = 1, Filter filter = Up, int rowsPerBand = 0,
                      int bitDepth = 8, const OutputMetadata& metadata = OutputMetadata());

    /// The most memory that write takes beyond the image, with the default
    /// bands, for an image of size at bitDepth 8 or 16.
    static qint64 workingBytes(QSize size, int bitDepth = 8);
};

#endif
