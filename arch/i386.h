// i386's quirks: its headers give the old signal set and sigaction.
#pragma once

#include "generic_signals.h"
