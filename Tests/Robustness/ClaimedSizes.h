// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_TEST_CLAIMEDSIZES_H
#define GM_TEST_CLAIMEDSIZES_H

// 8-bit image files built to claim a chosen size, with few or no pixels
// behind the claim: the loader's size limits are tried with them.

#include <QByteArray>
#include <QtGlobal>

namespace GMTest {

/// The CRC of PNG chunks (and of zlib's crc32).
quint32 crc32(const char* data, qsizetype size);

/// A PNG that claims w x h pixels of the given bit depth and colour type
/// (0 grey, 2 RGB, 6 RGBA), with a text chunk of padBytes and the first
/// rows of its pixels, all zero. Qt's reader tells its size only once the
/// pixel data has begun, so there is always some, if an empty stream.
QByteArray zeroPng(quint32 w, quint32 h, int depth, int colourType, quint32 rows, int padBytes = 0);

/// A BMP header of w x h: 24 bits a pixel with no pixels behind it, or,
/// with rle, 8 bits a pixel run-length coded, two colours and only the end
/// of the bitmap (64 bytes in all), which leaves every pixel undefined.
QByteArray bmpHeader(qint32 w, qint32 h, bool rle);

/// A GIF whose logical screen is w x h, with one frame of 1 x 1 (35 bytes).
QByteArray gifScreen(quint16 w, quint16 h);

/// A grey JPEG written by Qt at 8 x 8 whose frame header then claims w x h,
/// with a comment of padBytes after its start.
QByteArray jpegClaiming(quint16 w, quint16 h, int padBytes = 0);

/// An uncompressed TIFF directory of w x h, bilevel or 8-bit RGB, whose one
/// strip holds pixelBytes zero bytes.
QByteArray tiffClaiming(quint32 w, quint32 h, bool rgb, int pixelBytes = 0);

}

#endif
