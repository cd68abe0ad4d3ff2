// armel's are armhf's.
#pragma once

#include "../armhf/kernel_signals.h"
