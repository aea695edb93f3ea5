// Type supports, type metadata and dynamic types of the ovrendds middleware.
//
// A TypeSupport describes one type: built from a metadata array
// (create_from_metadata, refer_to_type for each referenced type, then
// finish_initialization) or from a parsed metastring (a dynamic type). It
// knows the in-memory layout of the type's samples (natural alignment,
// strings as owned char pointers, sequence members as one pointer to a
// DDS::Sequence object, arrays and nested records inline) and serializes
// them as XCDR1 or XCDR2, in either byte order.
//
// Ownership: a TypeSupport made from metadata lives for the process; a
// dynamic one is released with DynamicTypeSupport::delete_type_support.
// Samples made by alloc_sample, clone_sample or a reader's take belong to
// the caller (or the loan) and are released with free_sample of the same
// type support.
//
// Absent values: a null string member is a valid value (encoded, compared
// and copied as the empty string; rendered as NULL) and a null sequence
// pointer is a valid empty sequence, in every operation. alloc_sample gives
// empty sequence objects; deserialize gives every string and sequence it
// decodes an owned object. A sequence object's buffer is malloc'd and its
// elements past `length` own nothing.
//
// Metadata codes beyond the monitoring types' (b int8, S uint16, l int64,
// f float32, d float64, c char8; '<' without maximum = unbounded sequence;
// an array or sequence line may be followed by another one as its element;
// a last header attribute extensibility=final|appendable|mutable). Every
// metastring valid without them reads as it did; additions:
// - a record member line may carry, between `key` and `name`, the flag
//   `optional` (the member may be absent; in a sample a pointer to an owned
//   value, null when absent) and `id=N` (its member id in a mutable record;
//   without it the declaration index): "i(key,id=100,name=k)".
// - union: "!au(type=T,member=N[,extensibility=appendable])", then the
//   discriminator as an element line ("s()", "e(type=E)", ...), then N
//   branch lines: a member line whose name is followed by `labels=1|-2`
//   and/or the flag `default`: "'(name=b,labels=2|3)", "d(name=c,default)".
//   A member or element of union type is "u(type=T...)".
// - bitmask: "!ak(type=T,member=N,bit_bound=B)" (1 to 64 bits), then N flag
//   lines "z(name=F,value=position)"; a member of bitmask type "k(type=T...)".
// Map ("m") and bitset ("t") are refused with "unsupported type kind ...",
// as is a mutable union.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "middleware/dds_basic.h"

namespace DDS {

class DomainParticipant;
class TypeMeta;

// Data representation ids (XTypes).
constexpr int16_t XCDR_DATA_REPRESENTATION = 0;
constexpr int16_t XML_DATA_REPRESENTATION = 1;
constexpr int16_t XCDR2_DATA_REPRESENTATION = 2;

// One serialized sample: the 4-octet encapsulation header followed by the body.
struct SerializedPayload {
  std::vector<uint8_t> bytes;
};

class TypeSupport {
 public:
  // Parses a metadata array (one line per element). Null when the array is
  // rejected; the reason goes to GLOBAL_LOGGER.
  static TypeSupport* create_from_metadata(const char* const* lines, uint32_t line_count);
  // Attaches the support of the next referenced type, in order of first
  // appearance in the array. A null reference is accepted here and makes
  // finish_initialization fail for a type that needs it.
  static ReturnCode_t refer_to_type(TypeSupport* ts, TypeSupport* referenced);
  // Resolves the referenced types (matched by name among the attached
  // supports, which must be finished) and computes the layout; until it
  // succeeds the support has a name but no samples, layout or codec.
  // RETCODE_PRECONDITION_NOT_MET (reason to GLOBAL_LOGGER) when a referenced
  // type is missing. is_keyed: the record has a member flagged key.
  static ReturnCode_t finish_initialization(TypeSupport* ts);

  static ReturnCode_t register_type(TypeSupport* ts, DomainParticipant* participant, const char* type_name);
  static const char* get_type_name(TypeSupport* ts);

  static void* alloc_sample(TypeSupport* ts);
  static void free_sample(TypeSupport* ts, void* sample);
  static void* clone_sample(TypeSupport* ts, const void* sample);
  // Deep equality of two samples of the type (a null string equals "", a
  // null sequence an empty one); false when either is null.
  static bool equal_samples(const TypeSupport* ts, const void* a, const void* b);

  // XCDR1 little endian for types whose records are all final; XCDR2 when
  // any is appendable or mutable. serialize_w_repr_id takes
  // XCDR_DATA_REPRESENTATION or XCDR2_DATA_REPRESENTATION (others:
  // RETCODE_UNSUPPORTED; XCDR1 of a mutable type is a PL_CDR parameter
  // list). A string or sequence beyond its bound gives RETCODE_BAD_PARAMETER.
  static ReturnCode_t serialize(TypeSupport* ts, const void* sample, SerializedPayload* out);
  static ReturnCode_t serialize_w_repr_id(TypeSupport* ts, const void* sample, SerializedPayload* out,
                                          int32_t representation_id);
  // Decodes XCDR1 or XCDR2 in either byte order into a sample made by
  // alloc_sample (whose previous contents are released). Hostile input gives
  // an error code, never a crash, and leaves the sample empty (zeroed).
  // Enumeration values outside the enumerators are kept as they are.
  static ReturnCode_t deserialize(TypeSupport* ts, void* sample, const SerializedPayload* in);
  // A 16-octet digest (128-bit XXH3) of a serialized payload's encapsulation
  // id and body, the body taken as padded with zeros to a multiple of 4: the
  // encapsulation options and the zero padding after the body (what a
  // transport may add) do not change it. The hash is seeded at random per
  // process: compare digests within one process only. payload_digest takes
  // the octets as they arrived, sample_digest serializes the sample as
  // serialize does.
  static void payload_digest(const uint8_t* payload, size_t size, uint8_t out[16]);
  static ReturnCode_t sample_digest(TypeSupport* ts, const void* sample, uint8_t out[16]);

  // Layout introspection (what the codec and sample operations use).
  static size_t get_sample_size(const TypeSupport* ts);
  static size_t get_sample_alignment(const TypeSupport* ts);
  static uint32_t get_member_count(const TypeSupport* ts);
  static const char* get_member_name(const TypeSupport* ts, uint32_t index);
  static size_t get_member_offset(const TypeSupport* ts, uint32_t index);
  static bool is_keyed(const TypeSupport* ts);

  static bool is_dynamic(const TypeSupport* ts);
  // The parsed description of the type (for dump_sample); owned by ts (never
  // pass it to TypeMeta::free). Null until finish_initialization succeeded.
  static const TypeMeta* get_type_meta(const TypeSupport* ts);

 protected:
  TypeSupport() = default;
  ~TypeSupport() = default;
};

// Parsed type metadata: one topic type and the types it refers to.
class TypeMeta {
 public:
  // Parses a metastring: the lines of the topic type, then those of each
  // type it refers to, each type once, separated by newlines. Null on error,
  // with the reason in *error when given. Bounded in size, dimension, depth.
  static TypeMeta* parse(const char* text, std::string* error = nullptr);
  static void free(TypeMeta* meta);
  // Renders a sample as indented text, one line per member, ending with a
  // line break. Writes at most size - 1 characters and a terminator; returns
  // the number of characters written, or -1 on error.
  static int32_t dump_sample(const TypeMeta* meta, const void* sample, char* buffer, size_t size,
                             int32_t indent);
  // Appends `length` octets of network text (they may hold NULs) to *out as
  // one JSON string, quotes included.
  using JsonStringWriter = void (*)(const char* text, size_t length, std::string* out);
  // The same sample as one line of JSON in *out (replaced): records as
  // objects, enumerators by name, unions as their discriminator and selected
  // branch, absent optional members null (middleware/typesys/dump_json.cpp);
  // every text written by `strings`. False on a null argument.
  static bool dump_sample_json(const TypeMeta* meta, const void* sample, JsonStringWriter strings, std::string* out);
  // Whether samples of the writer's topic type can be read as the reader's,
  // as XTypes assignability decides it for the default type consistency
  // (type coercion allowed, sequence and string bounds ignored, member names
  // compared): the same rule by which a DDS implementation that compares
  // types matches the two endpoints. When not, *reason (when given) says
  // what does not fit, naming the member or type.
  static bool is_assignable(const TypeMeta* writer, const TypeMeta* reader, std::string* reason = nullptr);
};

class DynamicType;

class DynamicTypeBuilder {
 public:
  // Null when the metadata cannot describe a type (for example an
  // unsupported type kind). Copies what it needs from meta.
  static DynamicTypeBuilder* create_from_meta(const TypeMeta* meta);
  // The built type belongs to the caller until handed to create_type_support.
  static DynamicType* build(DynamicTypeBuilder* builder);
  static void destroy(DynamicTypeBuilder* builder);
};

class DynamicTypeSupport {
 public:
  // Takes ownership of type.
  static TypeSupport* create_type_support(DynamicType* type);
  static ReturnCode_t register_type(TypeSupport* ts, DomainParticipant* participant, const char* type_name);
  static ReturnCode_t delete_type_support(TypeSupport* ts);
};

}  // namespace DDS
