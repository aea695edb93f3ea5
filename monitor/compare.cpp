/*
 * Decides whether two endpoint descriptions conflict, words the reasons, and joins such texts into
 * a bounded status message. Both entity_compare and compare_profile_of go through side_of, which
 * tells writers from readers by the key and borrows pointers into the description. Type hashes are
 * checked first, with the metastrings parsed when known hashes differ; the QoS rules then run for
 * a writer-reader pair in either order. A profile copies the fields that decide the outcome, so
 * its equality and hash must keep covering whatever the comparison reads. No locks are taken here,
 * and descriptions must stay unchanged during a call.
 */
#include "monitor/compare.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "app/logger.h"
#include "middleware/type_support.h"
#include "monitor/entity_key.h"

namespace {

// A bounded text being appended to; what does not fit is dropped.
class Text {
 public:
  // Needs a capacity of at least 1, because the terminator is written at once.
  Text(char* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) { buffer_[0] = '\0'; }
  void append(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    // With room for the terminator alone nothing more can be added, so later appends do nothing.
    if (length_ + 1 >= capacity_) return;
    va_list args;
    va_start(args, format);
    const int written = vsnprintf(buffer_ + length_, capacity_ - length_, format, args);
    va_end(args);
    // On a formatting error the terminator is put back at the old end, which drops whatever
    // vsnprintf may have left there.
    if (written < 0) {
      buffer_[length_] = '\0';
      return;
    }
    // vsnprintf returns the length the whole text would have had, not what it stored. With
    // capacity 64 and length 60, a text of 10 gives 70, which the next line brings down to 63, the
    // terminator's place.
    length_ += static_cast<size_t>(written);
    if (length_ >= capacity_) length_ = capacity_ - 1;
  }

 private:
  char* buffer_;
  size_t capacity_;
  // Characters held without the terminator; stays below capacity_.
  size_t length_ = 0;
};

// What the comparison reads of one description.
struct Side {
  EntityKind kind = EntityKind::none;
  // The pointers from here to reader_qos borrow from the description, so a Side must not outlive
  // it. They stay null when kind is none, and just one of the two QoS pointers is set otherwise.
  const uint8_t* typehash = nullptr;
  const char* metastring = nullptr;
  const DDS::DataWriterQos* writer_qos = nullptr;
  const DDS::DataReaderQos* reader_qos = nullptr;
  char key_text[ENTITY_KEY_TEXT_LENGTH + 1] = "";
};

Side side_of(const void* description) {
  Side side;
  // Reading the key before the type is known relies on both description types beginning with their
  // entity_key.
  const auto* key = static_cast<const DDS::EntityKey_t*>(description);
  entity_key_format(key, side.key_text);
  side.kind = entity_key_kind(key);
  if (side.kind == EntityKind::writer) {
    const auto* writer = static_cast<const DDSMonitoring::DataWriterDescription*>(description);
    side.typehash = writer->typehash;
    side.metastring = writer->metastring;
    side.writer_qos = &writer->qos;
  } else if (side.kind == EntityKind::reader) {
    const auto* reader = static_cast<const DDSMonitoring::DataReaderDescription*>(description);
    side.typehash = reader->typehash;
    side.metastring = reader->metastring;
    side.reader_qos = &reader->qos;
  } else {
    // Other kinds, such as a participant, become none too, so callers have a single value to test
    // before they use typehash.
    side.kind = EntityKind::none;
  }
  return side;
}

// Must not be called for a side of kind none: its typehash is null and is read here without a
// check.
void append_entity(Text& text, const char* title, const Side& side) {
  text.append("  %s:\n", title);
  text.append("    EntityId: %s\n", side.key_text);
  text.append("    typehash: ");
  for (int i = 0; i < 16; ++i) text.append("%02x", side.typehash[i]);
  text.append("\n");
  text.append("    metastring: %s\n", side.metastring != nullptr ? side.metastring : "");
}

// Lets types_fit return at any point without a leak, for example when the first metastring parses
// and the second does not.
struct MetaDeleter {
  void operator()(DDS::TypeMeta* meta) const { DDS::TypeMeta::free(meta); }
};
using MetaPtr = std::unique_ptr<DDS::TypeMeta, MetaDeleter>;

// Whether two types with different hashes still fit: for a writer and a
// reader, the reader's type is assignable from the writer's; for two
// writers or two readers, each from the other. False when either
// metastring is missing or does not parse (then the hashes decide). Each
// metastring is parsed once; parsing is bounded in size and depth.
bool types_fit(const Side& entity1, const Side& entity2) {
  if (entity1.metastring == nullptr || entity2.metastring == nullptr) return false;
  const MetaPtr meta1(DDS::TypeMeta::parse(entity1.metastring));
  if (!meta1) return false;
  const MetaPtr meta2(DDS::TypeMeta::parse(entity2.metastring));
  if (!meta2) return false;
  if (entity1.kind == EntityKind::writer && entity2.kind == EntityKind::reader)
    return DDS::TypeMeta::is_assignable(meta1.get(), meta2.get());
  // The arguments are swapped so that the writer's type comes first here too; the result does not
  // depend on which entity was given first.
  if (entity1.kind == EntityKind::reader && entity2.kind == EntityKind::writer)
    return DDS::TypeMeta::is_assignable(meta2.get(), meta1.get());
  return DDS::TypeMeta::is_assignable(meta1.get(), meta2.get()) &&
         DDS::TypeMeta::is_assignable(meta2.get(), meta1.get());
}

// Returns -1, 0 or 1. Seconds decide before nanoseconds, so 1 s 900 ns is less than 2 s 0 ns; this
// matches the order in time as long as nanosec stays below one second.
int duration_compare(const DDS::Duration_t& a, const DDS::Duration_t& b) {
  if (a.sec != b.sec) return a.sec < b.sec ? -1 : 1;
  if (a.nanosec != b.nanosec) return a.nanosec < b.nanosec ? -1 : 1;
  return 0;
}

// Makes the kind comparisons unsigned: a negative value ranks above the ordinary ones, -1 becoming
// 4294967295.
uint32_t kind(int32_t value) { return static_cast<uint32_t>(value); }

struct RuleText {
  RxoRule rule;
  const char* header;
  const char* lines;
};

// Has no entry for RxoRule::none, which is how rule_text returns null for a pair that passed. A
// new rule needs an entry here, or its failure is reported without text.
const RuleText kRuleTexts[] = {
    {RxoRule::reliability, "Cannot pass RxO test on Reliability QoS\n",
     "  - offered->reliability.kind >= requested->reliability.kind\n"},
    {RxoRule::liveliness, "Cannot pass RxO test on Liveliness QoS\n",
     "  - offered->liveliness.lease_duration <= requested->liveliness.lease_duration\n"
     "  - offered->liveliness.kind >= requested->liveliness.kind\n"},
    {RxoRule::deadline, "Cannot pass RxO test on Deadline QoS\n",
     "  - offered->deadline.period <= requested->deadline.period\n"},
    {RxoRule::latency_budget, "Cannot pass RxO test on LatencyBudget QoS\n",
     "  - offered->latency_budget.duration <= requested->latency_budget.duration\n"},
    {RxoRule::destination_order, "Cannot pass RxO test on DestinationOrder QoS\n",
     "  - offered->destination_order.kind >= requested->destination_order.kind\n"},
    {RxoRule::ownership, "Cannot pass RxO test on Ownership QoS\n",
     "  - offered->ownership.kind == requested->ownership.kind\n"},
    {RxoRule::durability, "Cannot pass RxO test on Durability QoS\n",
     "  - offered->durability.kind >= requested->durability.kind\n"},
};

const RuleText* rule_text(RxoRule rule) {
  for (const RuleText& text : kRuleTexts)
    if (text.rule == rule) return &text;
  return nullptr;
}

}  // namespace

bool typehash_is_unknown(const uint8_t typehash[16]) {
  for (int i = 0; i < 16; ++i)
    if (typehash[i] != 0) return false;
  return true;
}

// Every rule is tested and a later failure overwrites an earlier one, so the order of the tests is
// part of the result: a pair failing both reliability and durability reports durability.
RxoRule rxo_last_failed_rule(const DDS::DataWriterQos* offered, const DDS::DataReaderQos* requested) {
  RxoRule failed = RxoRule::none;
  if (kind(offered->reliability.kind) < kind(requested->reliability.kind)) failed = RxoRule::reliability;
  // Liveliness fails on either count: an offered lease longer than the requested one, or a lower
  // offered kind.
  if (duration_compare(offered->liveliness.lease_duration, requested->liveliness.lease_duration) > 0 ||
      kind(offered->liveliness.kind) < kind(requested->liveliness.kind))
    failed = RxoRule::liveliness;
  if (duration_compare(offered->deadline.period, requested->deadline.period) > 0) failed = RxoRule::deadline;
  if (duration_compare(offered->latency_budget.duration, requested->latency_budget.duration) > 0)
    failed = RxoRule::latency_budget;
  if (kind(offered->destination_order.kind) < kind(requested->destination_order.kind))
    failed = RxoRule::destination_order;
  // Ownership must be equal; unlike the other kinds, a higher offered value does not satisfy the
  // request.
  if (kind(offered->ownership.kind) != kind(requested->ownership.kind)) failed = RxoRule::ownership;
  if (kind(offered->durability.kind) < kind(requested->durability.kind)) failed = RxoRule::durability;
  return failed;
}

bool entity_compare(const void* description1, const void* description2, EntityComparison* result) {
  result->type_mismatch = false;
  result->rxo_failed = RxoRule::none;
  // Constructing the three Texts also empties the result's buffers, so a reused result carries no
  // text over from an earlier pair.
  Text type_text(result->type_check_text, sizeof result->type_check_text);
  Text rxo_text(result->rxo_text, sizeof result->rxo_text);
  Text status(result->status_text, sizeof result->status_text);

  const Side entity1 = side_of(description1);
  const Side entity2 = side_of(description2);
  if (entity1.kind == EntityKind::none || entity2.kind == EntityKind::none) {
    // Without a type hash the pair counts as a mismatch, with no text.
    if (entity1.kind == EntityKind::none) ZLOG(DDS::LOG_LEVEL_ERROR, "EntityInfo Cannot get typehash1");
    if (entity2.kind == EntityKind::none) ZLOG(DDS::LOG_LEVEL_ERROR, "EntityInfo Cannot get typehash2");
    // This branch must come first, since the next condition reads both type hashes. That condition
    // in turn leaves the costly parsing in types_fit until both hashes are known and differ.
    result->type_mismatch = true;
  } else if (!typehash_is_unknown(entity1.typehash) && !typehash_is_unknown(entity2.typehash) &&
             memcmp(entity1.typehash, entity2.typehash, 16) != 0 && !types_fit(entity1, entity2)) {
    result->type_mismatch = true;
    type_text.append("Cannot pass type check\n");
    append_entity(type_text, "Entity1", entity1);
    append_entity(type_text, "Entity2", entity2);
  }

  // Sorts the pair by role, whatever the argument order. Two writers, two readers or a side of
  // kind none leave a pointer null, and the QoS rules are skipped.
  const Side* writer = entity1.kind == EntityKind::writer ? &entity1 : entity2.kind == EntityKind::writer ? &entity2 : nullptr;
  const Side* reader = entity1.kind == EntityKind::reader ? &entity1 : entity2.kind == EntityKind::reader ? &entity2 : nullptr;
  if (writer != nullptr && reader != nullptr) {
    result->rxo_failed = rxo_last_failed_rule(writer->writer_qos, reader->reader_qos);
    if (const RuleText* text = rule_text(result->rxo_failed)) {
      rxo_text.append("%s", text->header);
      rxo_text.append("  offered: %s\n", writer->key_text);
      rxo_text.append("  requested: %s\n", reader->key_text);
      rxo_text.append("  RxO rule:\n");
      rxo_text.append("%s", text->lines);
    }
  }

  const bool rxo_failed = result->rxo_failed != RxoRule::none;
  if (result->type_mismatch && rxo_failed)
    status.append("Topic type mismatched!\nInconsistent topic!");
  else if (result->type_mismatch || rxo_failed)
    status.append("Topic type mismatched!");
  return result->type_mismatch || rxo_failed;
}

namespace {

// A template because writer and reader QoS are separate types with the same member names. It
// copies what rxo_last_failed_rule reads; a policy added there must be added here, to operator==
// and to hash, or differing pairs would share one result.
template <typename Qos>
void profile_qos(const Qos& qos, CompareProfile* profile) {
  profile->reliability = qos.reliability.kind;
  profile->liveliness = qos.liveliness.kind;
  profile->destination_order = qos.destination_order.kind;
  profile->ownership = qos.ownership.kind;
  profile->durability = qos.durability.kind;
  profile->lease = qos.liveliness.lease_duration;
  profile->deadline = qos.deadline.period;
  profile->latency_budget = qos.latency_budget.duration;
}

bool same_duration(const DDS::Duration_t& a, const DDS::Duration_t& b) {
  return a.sec == b.sec && a.nanosec == b.nanosec;
}

// The running hash feeds into each step, so the order of values matters: swapping lease and
// deadline generally gives another hash.
void mix(uint64_t* hash, uint64_t value) { *hash ^= value + 0x9e3779b97f4a7c15ull + (*hash << 6) + (*hash >> 2); }

}  // namespace

CompareProfile compare_profile_of(const void* description) {
  CompareProfile profile;
  const Side side = side_of(description);
  profile.kind = side.kind;
  // Must return before the copy below, as typehash is null for kind none; the profile keeps its
  // defaults.
  if (side.kind == EntityKind::none) return profile;
  memcpy(profile.typehash, side.typehash, sizeof profile.typehash);
  // The string is left empty for a null metastring, so this flag is what records the difference.
  profile.has_metastring = side.metastring != nullptr;
  if (side.metastring != nullptr) profile.metastring = side.metastring;
  if (side.writer_qos != nullptr) profile_qos(*side.writer_qos, &profile);
  if (side.reader_qos != nullptr) profile_qos(*side.reader_qos, &profile);
  return profile;
}

// The metastring, possibly long, comes last and is compared when all else agrees.
bool CompareProfile::operator==(const CompareProfile& other) const {
  return kind == other.kind && memcmp(typehash, other.typehash, sizeof typehash) == 0 &&
         has_metastring == other.has_metastring && reliability == other.reliability &&
         liveliness == other.liveliness && destination_order == other.destination_order &&
         ownership == other.ownership && durability == other.durability && same_duration(lease, other.lease) &&
         same_duration(deadline, other.deadline) && same_duration(latency_budget, other.latency_budget) &&
         metastring == other.metastring;
}

// Built from the same fields as operator==, so equal profiles hash equally. The value depends on
// the host's byte order and on std::hash, so it suits tables in memory, not storage or exchange.
uint64_t CompareProfile::hash() const {
  uint64_t h = static_cast<uint64_t>(kind);
  uint64_t octets[2];
  memcpy(octets, typehash, sizeof octets);
  for (int64_t value : {int64_t{has_metastring}, int64_t{reliability}, int64_t{liveliness}, int64_t{destination_order},
                        int64_t{ownership}, int64_t{durability}, int64_t{lease.sec}, int64_t{lease.nanosec},
                        int64_t{deadline.sec}, int64_t{deadline.nanosec}, int64_t{latency_budget.sec},
                        int64_t{latency_budget.nanosec}})
    mix(&h, static_cast<uint64_t>(value));
  mix(&h, octets[0]);
  mix(&h, octets[1]);
  mix(&h, std::hash<std::string>()(metastring));
  return h;
}

void entity_comparison_diagnostic(const EntityComparison* result, char* buffer, size_t size) {
  const bool rxo_failed = result->rxo_failed != RxoRule::none;
  // The size is checked before a Text is made, because its constructor writes the first octet.
  if (size == 0 || (!result->type_mismatch && !rxo_failed)) return;
  Text text(buffer, size);
  if (result->type_mismatch) text.append("%s\n", result->type_check_text);
  if (rxo_failed) text.append("%s\n", result->rxo_text);
}

// Doubles as the marker that ends_with_cut_line looks for. Its size is known in this file alone,
// as the header declares the array without one.
const char STATUS_MESSAGE_CUT_LINE[] = "[further diagnostics cut: a status message holds at most 1 MB]\n";

namespace {

bool ends_with_cut_line(const char* message, size_t length) {
  // Less 1 for the terminator, giving 63. The length test that follows keeps the comparison from
  // starting before the message.
  const size_t cut_length = sizeof STATUS_MESSAGE_CUT_LINE - 1;
  return length >= cut_length && memcmp(message + length - cut_length, STATUS_MESSAGE_CUT_LINE, cut_length) == 0;
}

// The longest prefix of text[0, length) that does not end inside a UTF-8
// sequence (continuation octets are 10xxxxxx).
size_t character_boundary(const char* text, size_t length) {
  // Reads the octet just after the prefix, so text[length] must be readable. For the two octets c3
  // a9 and length 1, text[1] is a continuation octet and the result steps back to 0.
  size_t end = length;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
  return end;
}

}  // namespace

void status_message_append(char** message, const char* text) {
  size_t old_length = *message != nullptr ? strlen(*message) : 0;
  // Without this, a short text could be added after the cut line, and the line would no longer
  // mark the end.
  if (old_length > 0 && ends_with_cut_line(*message, old_length)) return;
  size_t added = strlen(text);
  bool cut = false;
  if (old_length + added > STATUS_MESSAGE_MAX_LENGTH) {
    // Room for a line break and the cut line after what is kept.
    const size_t keep = STATUS_MESSAGE_MAX_LENGTH - (sizeof STATUS_MESSAGE_CUT_LINE - 1) - 1;
    if (old_length > keep) {
      // The old text alone passes the limit for kept text, so it is shortened itself and nothing
      // of the new text is taken.
      old_length = character_boundary(*message, keep);
      added = 0;
    } else {
      // The index is within text: the sum exceeded the maximum, which is above keep, so keep -
      // old_length is less than added.
      added = character_boundary(text, keep - old_length);
    }
    cut = true;
  }
  const size_t length = old_length + added;
  // When cut, the extra 65 octets are a line break, the 63 of the cut line and the terminator.
  // With 1048512 characters kept, the message comes to exactly 1048576.
  auto* joined = static_cast<char*>(malloc(length + (cut ? sizeof STATUS_MESSAGE_CUT_LINE + 1 : 1)));
  if (joined == nullptr) return;
  if (old_length > 0) memcpy(joined, *message, old_length);
  memcpy(joined + old_length, text, added);
  joined[length] = '\0';
  if (cut) {
    // Appending from joined + length spares a scan of the long kept part; the break is left out
    // when the kept text already ends with one.
    if (length > 0 && joined[length - 1] != '\n') strcat(joined + length, "\n");
    strcat(joined + length, STATUS_MESSAGE_CUT_LINE);
  }
  // The old string is released after its content has been copied; on a failed allocation the early
  // return leaves it in place, still owned by the caller.
  free(*message);
  *message = joined;
}
