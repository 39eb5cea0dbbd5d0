// SPDX-License-Identifier: BSD-3-Clause
#include "ParentWatch.h"

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

bool ParentWatch::follow(qint64 parentPid)
{
    // SIGKILL, not SIGTERM: SIGTERM is Interruption's, which lets the output
    // being written be completed. With the parent gone nobody reports that
    // output or collects its messages, and whoever killed the batch wants it
    // to stop. Outputs are committed only when complete, so the kill leaves
    // no half file and an earlier output intact.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        return false;
    // A parent that ended before the call above sent nothing: this process
    // has been handed to another one already.
    return qint64(getppid()) == parentPid;
}
