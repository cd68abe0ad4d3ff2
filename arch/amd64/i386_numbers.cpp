/*
 * Expands the shared call list into i386's numbers, matched by index with the tracer's x86-64
 * table.
 */
#include <asm/unistd_32.h>

#include "i386_calls.h"

namespace tracee {

#define KELVOC_I386_NUMBER(i386, x86_64) __NR_##i386,
const long kI386CallNumbers[] = {KELVOC_I386_CALLS(KELVOC_I386_NUMBER)};

}  // namespace tracee
