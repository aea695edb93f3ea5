// Comparison of two writer or reader descriptions: type hashes, and for a
// writer-reader pair the requested-versus-offered (RxO) QoS rules, with the
// diagnostic texts the entity tree and zomlet-ls show. Plain functions on
// descriptions; the caller holds whatever lock guards them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "monitor/entity_key.h"
#include "types/monitoring_types.h"

constexpr size_t COMPARE_TEXT_CAPACITY = 32768;        // type check text, RxO text
constexpr size_t COMPARE_DIAGNOSTIC_CAPACITY = 65536;  // the joined diagnostic
constexpr size_t COMPARE_STATUS_CAPACITY = 64;         // the status column's text

// The RxO rules, in the order they are applied.
enum class RxoRule : uint8_t {
  none,
  reliability,
  liveliness,
  deadline,
  latency_budget,
  destination_order,
  ownership,
  durability
};

// The working texts of one comparison (about 64 KB: keep it out of small
// stacks). Texts are cut short, never overrun, when a metastring is huge.
struct EntityComparison {
  bool type_mismatch;
  RxoRule rxo_failed;  // the last failed rule; none when passed or not applicable
  char type_check_text[COMPARE_TEXT_CAPACITY];
  char rxo_text[COMPARE_TEXT_CAPACITY];
  char status_text[COMPARE_STATUS_CAPACITY];  // empty when there is no conflict
};

// Compares Entity1 with Entity2. Each description is a
// DDSMonitoring::DataWriterDescription or DataReaderDescription, told apart
// by the kind byte of its entity_key (both begin with it). A type hash of 16
// zero octets is unknown and conflicts with nothing. Different hashes are a
// type mismatch unless both metastrings parse and the types are assignable
// (the reader's from the writer's; for two writers or two readers, each from
// the other), as a DDS implementation that compares types would still match
// them. True when the pair
// conflicts (type mismatch or RxO failure); `result` is filled in any case.
bool entity_compare(const void* description1, const void* description2, EntityComparison* result);

// What entity_compare reads of a writer or reader description besides its
// key: whether two descriptions conflict depends on their profiles alone
// (the texts also name the two keys), so one comparison stands for every
// pair of descriptions with the same two profiles.
struct CompareProfile {
  EntityKind kind = EntityKind::none;
  uint8_t typehash[16] = {};
  bool has_metastring = false;
  std::string metastring;
  int32_t reliability = 0, liveliness = 0, destination_order = 0, ownership = 0, durability = 0;
  DDS::Duration_t lease{}, deadline{}, latency_budget{};
  bool operator==(const CompareProfile& other) const;
  uint64_t hash() const;
};

// The profile of a DataWriterDescription or DataReaderDescription (told
// apart as entity_compare does); kind none for anything else.
CompareProfile compare_profile_of(const void* description);

// Writes the diagnostic of a conflicting comparison into buffer (the type
// check text and/or the RxO text, each followed by one more newline);
// leaves buffer unchanged when there was no conflict.
void entity_comparison_diagnostic(const EntityComparison* result, char* buffer, size_t size);

// The RxO rules alone, writer offering and reader requesting: the last
// failed rule, or none.
RxoRule rxo_last_failed_rule(const DDS::DataWriterQos* offered, const DDS::DataReaderQos* requested);

// True when all 16 octets are zero: the type is unknown.
bool typehash_is_unknown(const uint8_t typehash[16]);

// A record's status message holds at most this many characters. Each
// conflict adds a diagnostic of up to 64 KB, so without a bound many
// conflicting peers on one topic would grow the messages quadratically.
constexpr size_t STATUS_MESSAGE_MAX_LENGTH = 1024 * 1024;
// The last line of a message that reached its bound.
extern const char STATUS_MESSAGE_CUT_LINE[];

// Appends text to a malloc'd status message: the result is a fresh string of
// the old text followed by text (a copy of text when there was none); the
// old string is freed. When the result would exceed
// STATUS_MESSAGE_MAX_LENGTH, text is cut at a character boundary and the
// message ends with STATUS_MESSAGE_CUT_LINE; a message so ended takes
// nothing more. Unchanged when memory cannot be had.
void status_message_append(char** message, const char* text);
