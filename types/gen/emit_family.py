"""Emits the generated type-support family: per record 33 operations with C
linkage, per enumeration or alias only TypeSupport_get_instance."""

from emit_types import BANNER
from model import references

# Parameter lists of the generic DCPS operations (middleware/dcps.h).
W = ("DDS::DataWriter*", "writer")
R = ("DDS::DataReader*", "reader")
HANDLE = ("const DDS::InstanceHandle_t*", "handle")
TIME = ("const DDS::Time_t*", "timestamp")
SEQS = [("DDS::DataSeq*", "data"), ("DDS::SampleInfoSeq*", "infos"), ("int32_t", "max_samples")]
STATES = [("DDS::SampleStateMask", "sample_states"), ("DDS::ViewStateMask", "view_states"),
          ("DDS::InstanceStateMask", "instance_states")]
COND = ("DDS::ReadCondition*", "condition")
PREV = ("const DDS::InstanceHandle_t*", "previous")

HND, RC = "DDS::InstanceHandle_t", "DDS::ReturnCode_t"

# (result, operation, parameters); the unregister operations widen their code.
WRITER_OPS = [
    (HND, "register_instance", [W, ("const void*", "instance")]),
    (HND, "register_instance_w_timestamp", [W, ("const void*", "instance"), TIME]),
    ("int64_t", "unregister_instance", [W, ("const void*", "instance"), HANDLE]),
    ("int64_t", "unregister_instance_w_timestamp", [W, ("const void*", "instance"), HANDLE, TIME]),
    (RC, "write", [W, ("const void*", "data"), HANDLE]),
    (RC, "write_w_timestamp", [W, ("const void*", "data"), HANDLE, TIME]),
    (RC, "dispose", [W, ("const void*", "data"), HANDLE]),
    (RC, "dispose_w_timestamp", [W, ("const void*", "data"), HANDLE, TIME]),
    (RC, "get_key_value", [W, ("void*", "key_holder"), HANDLE]),
    (HND, "lookup_instance", [W, ("const void*", "instance")]),
]

READER_OPS = [
    (RC, "read", [R] + SEQS + STATES),
    (RC, "take", [R] + SEQS + STATES),
    (RC, "read_w_condition", [R] + SEQS + [COND]),
    (RC, "take_w_condition", [R] + SEQS + [COND]),
    (RC, "read_next_sample", [R, ("void*", "data"), ("DDS::SampleInfo*", "info")]),
    (RC, "take_next_sample", [R, ("void*", "data"), ("DDS::SampleInfo*", "info")]),
    (RC, "read_instance", [R] + SEQS + [HANDLE] + STATES),
    (RC, "take_instance", [R] + SEQS + [HANDLE] + STATES),
    (RC, "read_next_instance", [R] + SEQS + [PREV] + STATES),
    (RC, "take_next_instance", [R] + SEQS + [PREV] + STATES),
    (RC, "read_next_instance_w_condition", [R] + SEQS + [PREV, COND]),
    (RC, "take_next_instance_w_condition", [R] + SEQS + [PREV, COND]),
    (RC, "return_loan", [R, ("DDS::DataSeq*", "data"), ("DDS::SampleInfoSeq*", "infos")]),
    (RC, "get_key_value", [R, ("void*", "key_holder"), HANDLE]),
    (HND, "lookup_instance", [R, ("const void*", "instance")]),
]


def _sig(result, name, params):
    plist = ", ".join("%s %s" % p for p in params) if params else "void"
    return "%s %s(%s)" % (result, name, plist)


def _type_support_ops(d):
    """(result, name, params, body) of the eight type-support operations."""
    p, t, ts = d.prefix, d.name, "%s_ts" % d.prefix
    get = "%sTypeSupport_get_instance" % p
    ensure = get + "()"
    ops = [("DDS::TypeSupport*", get, [], _get_instance_body(d, ts))]
    if d.kind != "record":
        return ops
    n = p + "TypeSupport_"
    ops += [
        (RC, n + "register_type", [("DDS::DomainParticipant*", "participant"), ("const char*", "type_name")],
         ["return DDS::TypeSupport::register_type(%s, participant, type_name);" % ensure]),
        ("const char*", n + "get_type_name", [], ["return DDS::TypeSupport::get_type_name(%s);" % ensure]),
        (t + "*", n + "alloc", [], ["return static_cast<%s*>(DDS::TypeSupport::alloc_sample(%s));" % (t, ensure)]),
        ("void", n + "free", [(t + "*", "sample")], ["DDS::TypeSupport::free_sample(%s, sample);" % ensure]),
        (RC, n + "serialize", [("const %s*" % t, "sample"), ("DDS::SerializedPayload*", "payload")],
         ["return DDS::TypeSupport::serialize(%s, sample, payload);" % ensure]),
        (RC, n + "serialize_w_repr_id",
         [("const %s*" % t, "sample"), ("DDS::SerializedPayload*", "payload"),
          ("DDS::DataRepresentationId_t", "representation_id")],
         ["return DDS::TypeSupport::serialize_w_repr_id(%s, sample, payload, static_cast<int32_t>(representation_id));"
          % ensure]),
        (RC, n + "deserialize", [(t + "*", "sample"), ("const DDS::SerializedPayload*", "payload")],
         ["return DDS::TypeSupport::deserialize(%s, sample, payload);" % ensure]),
    ]
    return ops


def _get_instance_body(d, ts):
    body = [
        "DDS::TypeSupport*& ts = %s;" % ts,
        "if (ts != nullptr) {",
        "  return ts;",
        "}",
        "// Stored at once: a reference back to this type during its own",
        "// construction gets the unfinished support.",
        "ts = DDS::TypeSupport::create_from_metadata(monitoring_metadata::%s_metadata_str_arr," % d.prefix,
        "                                          monitoring_metadata::%s_line_count);" % d.prefix,
        "if (ts == nullptr) {",
        "  return nullptr;",
        "}",
    ]
    body += ["DDS::TypeSupport::refer_to_type(ts, %sTypeSupport_get_instance());" % r.prefix for r in references(d)]
    body += ["DDS::TypeSupport::finish_initialization(ts);", "return ts;"]
    return body


def _typed_ops(d):
    ops = []
    for cls, table in (("DataWriter", WRITER_OPS), ("DataReader", READER_OPS)):
        for result, op, params in table:
            call = "DDS::%s::%s(%s)" % (cls, op, ", ".join(name for _, name in params))
            if result == "int64_t":
                call = "static_cast<int64_t>(%s)" % call
            ops.append((result, "%s%s_%s" % (d.prefix, cls, op), params, ["return %s;" % call]))
    return ops


def operations(d):
    ops = _type_support_ops(d)
    if d.kind == "record":
        ops += _typed_ops(d)
    return ops


def family_header(defs):
    out = [BANNER + "// Declarations of the type-support family (see types/typesupport_family.h).",
           "#pragma once", "#include <cstdint>", "", '#include "middleware/dcps.h"',
           '#include "types/monitoring_types.h"', "", 'extern "C" {']
    for d in defs:
        out.append("")
        out += [_sig(r, n, p) + ";" for r, n, p, _ in operations(d)]
    out += ["", '}  // extern "C"', ""]
    return "\n".join(out)


def family_source(defs):
    out = [BANNER, '#include "types/typesupport_family.h"', '#include "types_gen/metadata_arrays.h"', "",
           "namespace {", ""]
    out += ["DDS::TypeSupport* %s_ts = nullptr;" % d.prefix for d in defs]
    out += ["", "}  // namespace", "", 'extern "C" {']
    for d in defs:
        for r, n, p, body in operations(d):
            out += ["", _sig(r, n, p) + " {"] + ["  " + b for b in body] + ["}"]
    out += ["", '}  // extern "C"', ""]
    return "\n".join(out)


def family_symbols(defs):
    return "".join(n + "\n" for d in defs for _, n, _, _ in operations(d))
