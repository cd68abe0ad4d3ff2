// armhf's headers give the old signal set and sigaction.
#pragma once

#include "asm_generic_signals.h"
