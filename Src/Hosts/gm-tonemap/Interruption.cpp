// SPDX-License-Identifier: BSD-3-Clause
#include "Interruption.h"

#include <csignal>

namespace {

// Turns a signal into a flag for callers to poll, since a handler may do very little itself.
volatile std::sig_atomic_t flag = 0;

extern "C" void onSignal(int)
{
    flag = 1;
}

}

void Interruption::install()
{
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // System calls that a signal interrupts are resumed where possible, instead of failing.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool Interruption::requested()
{
    return flag != 0;
}
