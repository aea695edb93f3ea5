// One process of the load: its participants, their writers and readers,
// the writing and reading once a second, and the churn.
#pragma once
#include <csignal>

#include "options.h"

namespace load {

// Runs process `index` (0 .. processes - 1) of the load until *stop is set
// or the duration has passed, writing one byte to ready_fd once every
// entity exists. Burst sizes are steady while options.steady differs from
// whether *switches is odd. Deletes everything before it returns; 0 on
// success.
int run_load_process(const Options& options, int index, int ready_fd, const volatile sig_atomic_t* stop,
                     const volatile sig_atomic_t* switches);

}  // namespace load
