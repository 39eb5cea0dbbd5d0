// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_TEST_MUTATIONS_H
#define GM_TEST_MUTATIONS_H

#include <QByteArray>
#include <QList>
#include <QString>

#include <random>

namespace GMTest {

/// One crafted file: what was done to which valid file, and its bytes.
struct Mutant
{
    QString what;
    QByteArray bytes;
};

/// Crafted variants of valid files, the same for every run of a given seed.
class Mutations
{
public:
    explicit Mutations(unsigned seed) : random(seed) { }

    /// count copies, each with 1 to 16 random bits flipped (half of them
    /// within the first 512 bytes, where the headers are).
    QList<Mutant> bitFlips(const QByteArray& valid, int count);
    /// Cut at every offset of offsets, and one byte either side.
    static QList<Mutant> truncations(const QByteArray& valid, QList<qint64> offsets);

    /// OpenEXR: cuts at every header, offset table and chunk boundary; huge,
    /// negative and inverted data and display windows; absurd chunk offsets,
    /// chunk sizes, attribute sizes, tile sizes, version flags and chunk counts.
    static QList<Mutant> exr(const QByteArray& valid);
    /// The header fields of PNG, BMP, GIF, JPEG and TIFF that give sizes,
    /// counts and offsets, made huge, zero or negative; cuts in the headers.
    static QList<Mutant> ldr(const QByteArray& valid, const QString& extension);
    /// PFM: the signature, width, height and scale replaced by huge, zero,
    /// negative, malformed and missing values; cuts in the header, at its
    /// end and in the pixels.
    static QList<Mutant> pfm(const QByteArray& valid);
    /// Radiance: cuts in every header line and every scan line; resolution
    /// lines of huge, zero, negative and overlong sizes; the first scan
    /// line's stated length and its first run count made huge, zero and
    /// odd.
    static QList<Mutant> radiance(const QByteArray& valid);

private:
    std::mt19937 random;
};

}

#endif
