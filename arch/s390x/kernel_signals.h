// s390x's header names a sigaction's handler through a union, whose first member it is, and defines
// sa_handler as a macro for that, which no designated initialiser can name.
#pragma once

#include <asm/signal.h>

using KernelSignalSet = sigset_t;
using KernelSignalAction = struct sigaction;
// clang-format off
#define KELVOC_IGNORING_ACTION {{SIG_IGN}}
// clang-format on
