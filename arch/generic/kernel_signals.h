// The kernel's signal set and sigaction as rt_sigaction and rt_sigprocmask take them, for
// sys_linux.cpp: on most architectures, those of the kernel's headers. An architecture whose
// headers give others has a file of this name in its own folder, which the include path finds
// first.
#pragma once

#include <asm/signal.h>

using KernelSignalSet = sigset_t;
using KernelSignalAction = struct sigaction;
// The initialiser of an action whose handler is SIG_IGN.
#define KELVOC_IGNORING_ACTION {.sa_handler = SIG_IGN}
