// Printing a snapshot as text or JSON.
#pragma once
#include <cstdio>

#include "snapshot.h"

void ls_print_text(const LsSnapshot& snapshot, FILE* out);
void ls_print_json(const LsSnapshot& snapshot, FILE* out);
