// armel's tracer is armhf's.
#include "../armhf/tracee.cpp"  // NOLINT(bugprone-suspicious-include)
