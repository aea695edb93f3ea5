// zomlet-ls --echo TOPIC: the samples of a topic as JSON lines, one object
// per sample, through the same dynamic type the window's capture builds
// from a writer's metastring:
//   {"writer":"<EntityId text>","source_timestamp":{"sec":S,"nanosec":N},
//    "instance_state":"ALIVE","data":{...}}
// ("data" is null for a sample without data: a dispose or unregister).
// Waits up to --wait seconds for an alive writer on the topic whose
// description carries a metastring, then prints until --count samples
// (0: no bound) or SIGINT/SIGTERM. Only that writer's QoS shapes the reader
// (as in the window); samples of other writers on the topic are printed too.
#pragma once
#include <cstdio>

#include "monitor/registry.h"
#include "options.h"

// The exit status: LS_EXIT_OK after printing, LS_EXIT_NO_TYPE when no
// writer's type could be had (the reason on standard error),
// LS_EXIT_START_UP_FAILED when the reader could not be made.
int ls_echo(Monitor* monitor, const LsOptions& options, FILE* out);
