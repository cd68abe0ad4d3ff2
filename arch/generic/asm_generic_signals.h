// For an architecture whose headers give the old signal set and sigaction (one word of 32 signals,
// the mask second in the structure) and leave out the kernel's _NSIG, while its kernel's
// rt_sigaction and rt_sigprocmask take the generic set and sigaction of asm-generic/signal.h: with
// the old ones rt_sigaction(SIGXFSZ, ..., 4) fails with EINVAL, and a file-size limit would kill
// kelvoc. The generic header goes in a namespace of its own, so that its sigset_t and struct
// sigaction stand beside the old ones. The old struct's sa_handler is a macro, which would rename
// the generic struct's member.
#pragma once

#include <asm/signal.h>

#undef sa_handler
namespace generic {
#include <asm-generic/signal.h>
}  // namespace generic

using KernelSignalSet = generic::sigset_t;
using KernelSignalAction = generic::sigaction;
#define KELVOC_IGNORING_ACTION {.sa_handler = SIG_IGN}
