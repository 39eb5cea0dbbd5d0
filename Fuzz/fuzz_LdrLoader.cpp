// SPDX-License-Identifier: BSD-3-Clause
#include "FuzzSupport.h"

namespace {
QTemporaryDir* dir = nullptr;
// The first byte of an input picks the extension the file is named with.
const char* const extensions[] = { "bmp", "gif", "jpg", "png", "tiff" };
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    dir = GMFuzz::setUp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    GMFuzz::loadAs(*dir, extensions[data[0] % 5], data + 1, size - 1);
    return 0;
}
