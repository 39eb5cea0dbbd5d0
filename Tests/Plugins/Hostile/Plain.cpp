// SPDX-License-Identifier: BSD-3-Clause
// A shared library that is no Qt plug-in at all.
extern "C" int gm_test_plain_function()
{
    return 42;
}
