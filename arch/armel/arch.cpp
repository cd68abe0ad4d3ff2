// armel's entry code and primitives are armhf's: the two differ only in their float ABI.
#include "../armhf/arch.cpp"  // NOLINT(bugprone-suspicious-include)
