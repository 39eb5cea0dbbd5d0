// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_PARENTWATCH_H
#define GM_PARENTWATCH_H

#include <QtGlobal>

/// A worker of a batch (-j) ends with the gm-tonemap process that started it.
namespace ParentWatch {

/// Has the system kill this process as soon as its parent ends, then checks
/// that the parent is still parentPid, which may have ended before that;
/// false when it has. The parent must start this process from its main
/// thread: the system watches the thread.
bool follow(qint64 parentPid);

}

#endif
