// SPDX-License-Identifier: BSD-3-Clause
#include "FuzzSupport.h"

namespace {
QTemporaryDir* dir = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Has to come before the first input, as LLVMFuzzerTestOneInput dereferences dir untested;
    // libFuzzer calls this function first.
    dir = GMFuzz::setUp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GMFuzz::loadAs(*dir, "hdr", data, size);
    return 0;
}
