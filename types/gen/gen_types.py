#!/usr/bin/env python3
"""Generates the monitoring records, metadata arrays and type-support family
from types/monitoring_types.def.

usage: gen_types.py <definition file> <output dir>

Writes under <output dir>: include/types_gen/{records.h, metadata_arrays.h,
family.h, layout_cases.inc}, src/{metadata_table.cpp, family.cpp} and
family_symbols.txt (the exported family, one name per line). A file whose
content is unchanged is left alone, so nothing rebuilds needlessly.
"""

import os
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import emit_family  # noqa: E402
import emit_types  # noqa: E402
from model import DefError, parse  # noqa: E402


def write_if_changed(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(path + ".tmp", path)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    try:
        defs = parse(argv[1])
    except DefError as e:
        sys.stderr.write("gen_types: %s\n" % e)
        return 1
    out = argv[2]
    inc = os.path.join(out, "include", "types_gen")
    outputs = {
        os.path.join(inc, "records.h"): emit_types.records_header(defs),
        os.path.join(inc, "metadata_arrays.h"): emit_types.arrays_header(defs),
        os.path.join(inc, "family.h"): emit_family.family_header(defs),
        os.path.join(inc, "layout_cases.inc"): emit_types.layout_cases(defs),
        os.path.join(out, "src", "metadata_table.cpp"): emit_types.metadata_source(defs),
        os.path.join(out, "src", "family.cpp"): emit_family.family_source(defs),
        os.path.join(out, "family_symbols.txt"): emit_family.family_symbols(defs),
    }
    for path, text in outputs.items():
        write_if_changed(path, text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
