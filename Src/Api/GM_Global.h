// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_GLOBAL_H
#define GM_GLOBAL_H

#include <QtCore/qglobal.h>

// Symbols of libGM_Api that hosts and plug-ins see. The plug-ins resolve them
// from the host process, so they must stay in the dynamic symbol table.
#if defined(GM_API_BUILD)
#define GM_API Q_DECL_EXPORT
#else
#define GM_API Q_DECL_IMPORT
#endif

#endif
