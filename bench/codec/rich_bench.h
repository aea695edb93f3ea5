// The rich type's half of the codec benchmark (rich_bench.cpp).
#pragma once
#include <cstdint>

// Prints the rich type's figures in XCDR2 (the only version Cyclone writes
// an @appendable type in); non-zero when our octets differ from Cyclone's.
int run_rich_bench();
