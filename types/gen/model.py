"""Reads monitoring_types.def into type definitions and forms metadata lines."""

import re
from dataclasses import dataclass, field
from typing import List, Optional

# basic type -> (metadata code, C++ type)
BASIC = {
    "int16": ("s", "int16_t"),
    "int32": ("i", "int32_t"),
    "uint32": ("I", "uint32_t"),
    "uint64": ("L", "uint64_t"),
    "octet": ("B", "uint8_t"),
    "boolean": ("z", "bool"),
}

IDENT = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")
SCOPED = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*(::[A-Za-z_][A-Za-z0-9_]*)+$")


class DefError(Exception):
    pass


@dataclass
class TypeUse:
    """The type of a member or of an element."""
    form: str  # basic, string, array, sequence, named
    basic: str = ""
    bound: Optional[int] = None  # string maximum, array dimension, sequence maximum
    element: Optional["TypeUse"] = None
    target: Optional["TypeDef"] = None


@dataclass
class Member:
    type: TypeUse
    name: str
    key: bool = False


@dataclass
class TypeDef:
    kind: str  # record, enum, alias
    name: str  # scoped: DDS::Duration_t
    qos: bool = False
    members: List[Member] = field(default_factory=list)
    enumerators: List[tuple] = field(default_factory=list)  # (name, value)
    alias_of: str = ""  # basic type name

    @property
    def prefix(self):
        return self.name.replace("::", "_")

    @property
    def module(self):
        return self.name.split("::")[0]

    @property
    def local(self):
        return self.name.split("::")[-1]


def _split_top_comma(text):
    depth = 0
    for i in range(len(text) - 1, -1, -1):
        c = text[i]
        if c == ">":
            depth += 1
        elif c == "<":
            depth -= 1
        elif c == "," and depth == 0:
            return text[:i], text[i + 1:]
    raise DefError("sequence needs <element,maximum>: " + text)


def _parse_type(text, defined):
    if text.endswith("]"):
        base, _, dim = text[:-1].rpartition("[")
        return TypeUse("array", bound=int(dim), element=_parse_type(base, defined))
    if text.startswith("sequence<") and text.endswith(">"):
        elem, bound = _split_top_comma(text[len("sequence<"):-1])
        return TypeUse("sequence", bound=int(bound), element=_parse_type(elem, defined))
    if text == "string":
        return TypeUse("string")
    m = re.match(r"^string<(\d+)>$", text)
    if m:
        return TypeUse("string", bound=int(m.group(1)))
    if text in BASIC:
        return TypeUse("basic", basic=text)
    if SCOPED.match(text):
        if text not in defined:
            raise DefError("type used before its definition: " + text)
        return TypeUse("named", target=defined[text])
    raise DefError("unknown type: " + text)


def parse(path):
    """Returns the type definitions of the file, in file order."""
    defs, defined, current = [], {}, None
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            try:
                words = line.split()
                if not raw[0].isspace():
                    current = _parse_head(words)
                    if current.name in defined:
                        raise DefError("defined twice: " + current.name)
                    defs.append(current)
                    defined[current.name] = current
                elif current is None or current.kind == "alias":
                    raise DefError("indented line outside a record or enumeration")
                elif current.kind == "enum":
                    if len(words) != 3 or words[1] != "=" or not IDENT.match(words[0]):
                        raise DefError("enumerator must read NAME = value")
                    current.enumerators.append((words[0], int(words[2])))
                else:
                    if len(words) not in (2, 3) or not IDENT.match(words[1]):
                        raise DefError("member must read <type> <name> [@key]")
                    key = len(words) == 3
                    if key and words[2] != "@key":
                        raise DefError("unknown member flag " + words[2])
                    current.members.append(Member(_parse_type(words[0], defined), words[1], key))
            except (DefError, ValueError) as e:
                raise DefError("%s:%d: %s" % (path, number, e)) from None
    return defs


def _parse_head(words):
    if words[0] == "alias" and len(words) == 4 and words[2] == "=" and words[3] in ("int16", "int32"):
        return TypeDef("alias", words[1], alias_of=words[3])
    if words[0] == "enum" and len(words) == 2:
        return TypeDef("enum", words[1])
    if words[0] == "record" and len(words) in (2, 3):
        if len(words) == 3 and words[2] != "@qos":
            raise DefError("unknown record flag " + words[2])
        return TypeDef("record", words[1], qos=len(words) == 3)
    raise DefError("cannot read definition: " + " ".join(words))


# ---- metadata lines ----

NAMED_CODE = {"record": "{", "enum": "e", "alias": "a"}

def _line(code, attrs):
    return "%s(%s)" % (code, ",".join(attrs))


def _use_line(use, tail):
    """The line of a member (tail ends with name=...) or element (tail empty)."""
    if use.form == "basic":
        return _line(BASIC[use.basic][0], tail)
    if use.form == "string":
        bound = [] if use.bound is None else ["maximum=%d" % use.bound]
        return _line("'", bound + tail)
    if use.form == "named":
        return _line(NAMED_CODE[use.target.kind], ["type=" + use.target.name] + tail)
    raise DefError("an array or sequence cannot be an element type")


def member_lines(member):
    name = ["name=" + member.name]
    use = member.type
    if use.form in ("array", "sequence"):
        code, attr = ("[", "dimension") if use.form == "array" else ("<", "maximum")
        return [_line(code, ["%s=%d" % (attr, use.bound)] + name), _use_line(use.element, [])]
    if member.key and use.form != "named":
        raise DefError("a key member must be of a named type: " + member.name)
    # The key flag stands between type and name.
    return [_use_line(use, (["key"] if member.key else []) + name)]


def metadata_lines(d):
    if d.kind == "alias":
        return [_line("!aa", ["type=" + d.name, "member=1"]), _line(BASIC[d.alias_of][0], [])]
    if d.kind == "enum":
        head = _line("!ae", ["type=" + d.name, "member=%d" % len(d.enumerators), "bit_bound=0"])
        return [head] + [_line("z", ["name=" + n, "value=%d" % v]) for n, v in d.enumerators]
    lines = [_line("!a{", ["type=" + d.name, "member=%d" % len(d.members)])]
    for m in d.members:
        lines += member_lines(m)
    return lines


def references(d):
    """Directly referenced types, first appearance first, without repeats."""
    seen = []
    for m in d.members:
        use = m.type.element if m.type.form in ("array", "sequence") else m.type
        if use.form == "named" and all(t.name != use.target.name for t in seen):
            seen.append(use.target)
    return seen
