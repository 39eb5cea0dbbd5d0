// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_TEST_VALIDFILES_H
#define GM_TEST_VALIDFILES_H

#include <QByteArray>
#include <QList>
#include <QString>

namespace GMTest {

/// A small valid image file, held in memory: the robustness test mutates
/// these, and the fuzz targets start from them.
struct ValidFile
{
    QString name; // with the extension its loader is chosen by
    QByteArray bytes;
};

/// OpenEXR files: scan lines with every compression, tiles, chromaticities,
/// a data window off the origin, luminance and chroma, channels of mixed
/// types, colours in a layer only, and string, vector and preview attributes.
QList<ValidFile> validExrFiles();

/// BMP, GIF, JPEG, PNG and TIFF files, in colour, indexed and grey.
QList<ValidFile> validLdrFiles();

/// PFM files: colour and grey, in both byte orders, with the header's fields
/// on one line or on three.
QList<ValidFile> validPfmFiles();
/// TIFF files of the TIFF loader: every sample type, strips and tiles,
/// separate planes, compressions with predictors, LogLuv, a palette, colour
/// tags and a turning orientation.
QList<ValidFile> validTiffFiles();
/// Radiance pictures: run-length, flat and old-run scan lines, rows and
/// columns, XYZE, exposures, colour corrections and primaries.
QList<ValidFile> validRadianceFiles();

}

#endif
