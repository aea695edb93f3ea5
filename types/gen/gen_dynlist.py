#!/usr/bin/env python3
"""Writes the linker version script of the zomlet executable: the names it
exports, and every other symbol local.

usage: gen_dynlist.py <output> <nm> <family symbols file> <extra symbols file>...
                      -- <archive>...

The list holds the generated type-support family (one name per line in the
family file), every global symbol that the static archives define (mbed TLS,
linked whole), and the names of the extra files (one per line; '#' starts a
comment; several names may share a line; a version-script pattern such as
__asan_* stands for every name it matches). Names are matched exactly: C++ names must be given mangled or
declared with C linkage. Everything else is local, also a standard-library
template instance the program's code instantiated: a linker exports a
program's definition of any symbol a shared library it links also defines
(libstdc++ defines many), unless the program's version script makes it local.
"""

import subprocess
import sys


def read_names(path):
    names = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            names += line.split("#", 1)[0].split()
    return names


def archive_symbols(nm, archive):
    out = subprocess.run([nm, "--defined-only", "--extern-only", "--format=posix", archive],
                         check=True, capture_output=True, text=True).stdout
    names = []
    for line in out.splitlines():
        parts = line.split()
        # posix format: "<name> <type> <value> <size>"; member headers end in ':'
        if len(parts) >= 2 and not parts[0].endswith(":") and len(parts[1]) == 1:
            names.append(parts[0])
    return names


def main(argv):
    if len(argv) < 6 or "--" not in argv[5:]:
        sys.stderr.write(__doc__)
        return 2
    split = argv.index("--", 5)
    output, nm, family, extras, archives = argv[1], argv[2], argv[3], argv[4:split], argv[split + 1:]
    names = read_names(family)
    for extra in extras:
        names += read_names(extra)
    for archive in archives:
        names += archive_symbols(nm, archive)
    unique = sorted(set(names))
    text = "{\n  global:\n" + "".join("    %s;\n" % n for n in unique) + "  local:\n    *;\n};\n"
    with open(output, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
