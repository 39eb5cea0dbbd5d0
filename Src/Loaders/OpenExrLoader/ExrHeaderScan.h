// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_EXRHEADERSCAN_H
#define GM_EXRHEADERSCAN_H

#include <QString>

namespace GMLoaders {

/// Why an OpenEXR file's headers claim more than the file holds, or an
/// empty string when they do not. The library allocates an attribute's
/// value at the size its header states before reading it (2 GB, zeroed, for
/// a 400-byte file whose string attribute claims 2^31 - 1 bytes), so every
/// attribute of every header is checked against the bytes that follow it.
/// The scan moves from attribute to attribute as the library does, which
/// reads channel lists up to their end and numbers, boxes and the like at
/// their own size, whatever size the header gives them. Whatever else is
/// wrong with a file (no file, no OpenEXR magic number, a name without its
/// end) is left to the library, which says so when it opens the file.
QString exrHeaderOverrun(const QString& fileName);

}

#endif
