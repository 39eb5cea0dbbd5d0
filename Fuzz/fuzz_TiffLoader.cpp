// SPDX-License-Identifier: BSD-3-Clause
#include "FuzzSupport.h"

GM_LOADER_FUZZ_TARGET("tif")
