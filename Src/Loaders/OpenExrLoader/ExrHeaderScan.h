#ifndef GM_EXRHEADERSCAN_H
#define GM_EXRHEADERSCAN_H

#include <QString>

namespace GMLoaders {

/// Why an OpenEXR file's headers claim more than the file holds, or an
/// empty string when they do not. The library allocates an attribute's
/// value at the size its header states before reading it (2 GB, zeroed, for
/// a 400-byte file whose string attribute claims 2^31 - 1 bytes), so every
/// attribute of every header is checked against the bytes that follow it,
/// reading only the names, type names and size fields. Whatever else is
/// wrong with a file (no file, no OpenEXR magic number, a name without its
/// end) is left to the library, which says so when it opens the file.
QString exrHeaderOverrun(const QString& fileName);

}

#endif
