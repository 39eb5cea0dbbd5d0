// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_INTERRUPTION_H
#define GM_INTERRUPTION_H

/// Ctrl+C (SIGINT) and SIGTERM end a batch between two inputs, so that the
/// output being written is completed and no half file is left behind.
namespace Interruption {

/// Catches SIGINT and SIGTERM from now on.
void install();
/// True once either signal has arrived.
bool requested();

}

#endif
