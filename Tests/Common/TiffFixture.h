// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_TEST_TIFFFIXTURE_H
#define GM_TEST_TIFFFIXTURE_H

// Small TIFF files written through libtiff for the tests: any sample type
// and count, contiguous or separate planes, strips or tiles, any
// compression and predictor, LogLuv, palettes and the colour tags.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace GMTest {

struct TiffFile
{
    int width = 1;
    int height = 1;
    int samplesPerPixel = 3;
    int bitsPerSample = 32;
    int sampleFormat = 3; // SAMPLEFORMAT_IEEEFP
    int photometric = 2; // PHOTOMETRIC_RGB
    int planarConfig = 1; // PLANARCONFIG_CONTIG
    bool tiled = false;
    int tileWidth = 16;
    int tileHeight = 16;
    int rowsPerStrip = 4;
    int compression = 1; // COMPRESSION_NONE
    int predictor = 0; // no tag
    int orientation = 0; // no tag
    std::vector<uint16_t> extraSamples; // their kinds, for samples beyond the colour ones
    std::vector<float> primaries; // six values, or no tag when empty
    std::vector<float> whitePoint; // two values, or no tag when empty
    std::vector<uint16_t> colorMap; // red, green, blue tables for a palette
    bool bigEndian = false;
    /// Row-major, the samples of a pixel in order: each stored as the sample
    /// type holds it (the nearest half for 16-bit floats; values of fewer
    /// than 8 bits packed from the high bit). LogLuv files take float X, Y,
    /// Z (or Y) and let the codec encode them.
    std::vector<double> values;

    /// The value of sample s of pixel i as the file holds it, for floats;
    /// the value as it is for integers.
    double stored(size_t i, int s) const;

    /// Writes the file (libtiff's messages are silenced); false when libtiff
    /// refused.
    bool write(const QString& fileName) const;
    /// The file's bytes; empty when libtiff refused.
    QByteArray bytes() const;
};

}

#endif
