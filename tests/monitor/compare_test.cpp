// The comparison of two descriptions: type hashes, the seven RxO rules with
// only the last failure reported, the texts and the status column's text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "monitor/compare.h"
#include "monitor/entity_key.h"

namespace {

// Fills the whole key with the prefix and then overwrites octet 12 with the kind, so key(0x01,
// 0x02) prints as 01010101 01010101 01010101 02010101. Different prefixes stand for different
// participants, and the kind octet is what tells a writer from a reader.
DDS::EntityKey_t key(uint8_t prefix, uint8_t kind) {
  DDS::EntityKey_t k;
  memset(k.value, prefix, sizeof k.value);
  k.value[12] = kind;
  return k;
}

// A writer and a reader of different participants that match cleanly.
struct Pair {
  // Value initialisation zeroes the descriptions, so a QoS field the constructor does not set is
  // equal on both sides, and the metastrings are null.
  DDSMonitoring::DataWriterDescription writer{};
  DDSMonitoring::DataReaderDescription reader{};
  Pair() {
    writer.entity_key = key(0x01, 0x02);
    reader.entity_key = key(0x02, 0x07);
    // Both hashes must be equal and not all zero. An all-zero hash conflicts with nothing, so it
    // would hide whether equal hashes are really compared.
    memset(writer.typehash, 0x5a, 16);
    memset(reader.typehash, 0x5a, 16);
    writer.qos.reliability.kind = DDS::RELIABLE_RELIABILITY_QOS;
    reader.qos.reliability.kind = DDS::BEST_EFFORT_RELIABILITY_QOS;
    // Both leases are 10 s, so a case breaks the rule with a single nanosecond more on the writer:
    // {10, 1} is longer than {10, 0}.
    writer.qos.liveliness.lease_duration = reader.qos.liveliness.lease_duration = {10, 0};
    // Both periods are equal and very long. A case about deadlines therefore has to set both
    // sides, because lowering only the writer's period would still pass.
    writer.qos.deadline.period = reader.qos.deadline.period = {0x7fffffff, 0xffffffffu};
  }
};

// Returns the result on the heap, value-initialised before entity_compare fills it, because it
// carries whole text buffers. The two pointers are untyped: entity_compare has to tell writer from
// reader by itself, and the caller may pass them in either order. The conflict flag is optional.
std::unique_ptr<EntityComparison> compare(const void* a, const void* b, bool* conflict = nullptr) {
  auto result = std::make_unique<EntityComparison>();
  const bool c = entity_compare(a, b, result.get());
  if (conflict != nullptr) *conflict = c;
  return result;
}

// Text without a newline comes back whole, so an empty text gives an empty string and not a
// failure.
std::string first_line(const char* text) {
  const char* end = strchr(text, '\n');
  return end == nullptr ? std::string(text) : std::string(text, end);
}

// Each case starts from a pair that matches and changes only what it names, so a wrong result
// points at one rule.
TEST(RxoRules, EachRuleFailsAndPassesAsOfferedAgainstRequested) {
  struct Case {
    const char* why;
    // A lambda without captures converts to this plain function pointer, so a case can depend on
    // nothing but the Pair it is given.
    void (*set)(Pair&);
    RxoRule failed;
  };
  // Rules are judged from the writer's offer towards the reader's request. In the last case -1
  // read as unsigned is the largest value, so the writer's volatile kind, 0, falls short of it and
  // durability fails; a signed comparison would let it pass.
  const Case cases[] = {
      {"clean pair", [](Pair&) {}, RxoRule::none},
      {"best effort offered, reliable requested",
       [](Pair& p) {
         // Both sides change because the clean pair has them the other way round, reliable offered
         // and best effort requested, which passes.
         p.writer.qos.reliability.kind = DDS::BEST_EFFORT_RELIABILITY_QOS;
         p.reader.qos.reliability.kind = DDS::RELIABLE_RELIABILITY_QOS;
       },
       RxoRule::reliability},
      {"reliable offered, reliable requested",
       [](Pair& p) { p.reader.qos.reliability.kind = DDS::RELIABLE_RELIABILITY_QOS; }, RxoRule::none},
      {"offered lease longer", [](Pair& p) { p.writer.qos.liveliness.lease_duration = {10, 1}; },
       RxoRule::liveliness},
      {"offered liveliness kind weaker",
       [](Pair& p) { p.reader.qos.liveliness.kind = DDS::MANUAL_BY_TOPIC_LIVELINESS_QOS; }, RxoRule::liveliness},
      {"deadline 2 s offered, 1 s requested",
       [](Pair& p) {
         // The offered period may not exceed the requested one: 2 s is longer than 1 s, so the
         // rule fails.
         p.writer.qos.deadline.period = {2, 0};
         p.reader.qos.deadline.period = {1, 0};
       },
       RxoRule::deadline},
      {"deadline 1 s offered, 1 s requested",
       [](Pair& p) { p.writer.qos.deadline.period = p.reader.qos.deadline.period = {1, 0}; }, RxoRule::none},
      {"deadline 1.5 s offered, 1 s requested",
       [](Pair& p) {
         // The seconds tie at 1, so the nanoseconds decide: 500000000 is more than 0 and the offer
         // is too long. The next case swaps the two values and passes.
         p.writer.qos.deadline.period = {1, 500000000};
         p.reader.qos.deadline.period = {1, 0};
       },
       RxoRule::deadline},
      {"deadline 1 s offered, 1.5 s requested",
       [](Pair& p) {
         p.writer.qos.deadline.period = {1, 0};
         p.reader.qos.deadline.period = {1, 500000000};
       },
       RxoRule::none},
      {"latency budget offered longer", [](Pair& p) { p.writer.qos.latency_budget.duration = {0, 1}; },
       RxoRule::latency_budget},
      {"destination order by reception offered, by source requested",
       [](Pair& p) { p.reader.qos.destination_order.kind = DDS::BY_SOURCE_TIMESTAMP_DESTINATION_ORDER_QOS; },
       RxoRule::destination_order},
      {"ownership differs either way",
       [](Pair& p) { p.writer.qos.ownership.kind = DDS::EXCLUSIVE_OWNERSHIP_QOS; }, RxoRule::ownership},
      {"volatile offered, transient local requested",
       [](Pair& p) { p.reader.qos.durability.kind = DDS::TRANSIENT_LOCAL_DURABILITY_QOS; }, RxoRule::durability},
      {"persistent offered, transient requested",
       [](Pair& p) {
         // Persistent ranks above transient, so the writer offers more than is asked. Only a
         // weaker offer fails.
         p.writer.qos.durability.kind = DDS::PERSISTENT_DURABILITY_QOS;
         p.reader.qos.durability.kind = DDS::TRANSIENT_DURABILITY_QOS;
       },
       RxoRule::none},
      {"reliability and durability fail: the last one is named",
       [](Pair& p) {
         // Two rules fail here. Durability is reported because its check comes after that of
         // reliability and replaces the earlier finding.
         p.writer.qos.reliability.kind = DDS::BEST_EFFORT_RELIABILITY_QOS;
         p.reader.qos.reliability.kind = DDS::RELIABLE_RELIABILITY_QOS;
         p.reader.qos.durability.kind = DDS::TRANSIENT_LOCAL_DURABILITY_QOS;
       },
       RxoRule::durability},
      {"a kind outside the enumeration compares unsigned",
       [](Pair& p) { p.reader.qos.durability.kind = static_cast<DDS::DurabilityQosPolicyKind>(-1); },
       RxoRule::durability},
  };
  for (const Case& c : cases) {
    // A fresh pair for each case keeps one case's changes out of the next.
    Pair p;
    c.set(p);
    // The direct call takes the offered QoS first and the requested QoS second.
    EXPECT_EQ(rxo_last_failed_rule(&p.writer.qos, &p.reader.qos), c.failed) << c.why;
    bool conflict = false;
    // The reader goes first here, so a comparison that took its first argument for the offering
    // side would fail the cases that are not symmetric.
    auto result = compare(&p.reader, &p.writer, &conflict);
    EXPECT_EQ(result->rxo_failed, c.failed) << c.why;
    // The hashes are equal throughout, so the conflict flag can only come from a failed rule.
    EXPECT_EQ(conflict, c.failed != RxoRule::none) << c.why;
    EXPECT_FALSE(result->type_mismatch) << c.why;
  }
}

TEST(RxoRules, TextNamesTheLastFailedRuleWithOfferedAndRequestedKeys) {
  Pair p;
  p.writer.qos.reliability.kind = DDS::BEST_EFFORT_RELIABILITY_QOS;
  p.reader.qos.reliability.kind = DDS::RELIABLE_RELIABILITY_QOS;
  // The reader is passed first again, yet the text must list the writer's key as offered and the
  // reader's as requested.
  auto result = compare(&p.reader, &p.writer);
  EXPECT_STREQ(result->rxo_text,
               "Cannot pass RxO test on Reliability QoS\n"
               "  offered: 01010101 01010101 01010101 02010101\n"
               "  requested: 02020202 02020202 02020202 07020202\n"
               "  RxO rule:\n"
               "  - offered->reliability.kind >= requested->reliability.kind\n");
  // A failed rule alone gives the same status text as a type mismatch alone; rxo_failed and
  // type_mismatch tell the two apart.
  EXPECT_STREQ(result->status_text, "Topic type mismatched!");

  // Reliability still fails from above, so two rules are now broken and the new text may mention
  // only the later one.
  p.reader.qos.durability.kind = DDS::TRANSIENT_LOCAL_DURABILITY_QOS;
  result = compare(&p.writer, &p.reader);
  EXPECT_EQ(first_line(result->rxo_text), "Cannot pass RxO test on Durability QoS");
  EXPECT_EQ(strstr(result->rxo_text, "Reliability"), nullptr) << "only the last failed rule";

  Pair lively;
  // Only the lease breaks the rule, 11 s offered against 10 s requested; the kinds are equal. The
  // text still prints both conditions.
  lively.writer.qos.liveliness.lease_duration = {11, 0};
  result = compare(&lively.writer, &lively.reader);
  EXPECT_NE(strstr(result->rxo_text,
                   "  RxO rule:\n"
                   "  - offered->liveliness.lease_duration <= requested->liveliness.lease_duration\n"
                   "  - offered->liveliness.kind >= requested->liveliness.kind\n"),
            nullptr)
      << "both liveliness lines, whichever part failed";
}

TEST(TypeCheck, DifferentHashesListBothEntities) {
  // The second metastring stays null, and the expected text shows it as an empty value after its
  // label.
  DDSMonitoring::DataWriterDescription first{}, second{};
  first.entity_key = key(0x01, 0x02);
  second.entity_key = key(0x02, 0x03);
  for (int i = 0; i < 16; ++i) {
    // The first hash runs from 00 to 0f and the second from f0 to ff, so the printed digits show
    // the octet order and the leading zeros.
    first.typehash[i] = static_cast<uint8_t>(i);
    second.typehash[i] = static_cast<uint8_t>(0xf0 + i);
  }
  // The metastring field takes a writable char pointer, hence an array and not a literal. Its
  // newline is copied into the text as it is, without indentation.
  char meta[] = "Shape\nx,l";
  first.metastring = meta;
  bool conflict = false;
  auto result = compare(&first, &second, &conflict);
  EXPECT_TRUE(conflict);
  EXPECT_TRUE(result->type_mismatch);
  EXPECT_EQ(result->rxo_failed, RxoRule::none) << "two writers compare by type hash alone";
  EXPECT_STREQ(result->type_check_text,
               "Cannot pass type check\n"
               "  Entity1:\n"
               "    EntityId: 01010101 01010101 01010101 02010101\n"
               "    typehash: 000102030405060708090a0b0c0d0e0f\n"
               "    metastring: Shape\nx,l\n"
               "  Entity2:\n"
               "    EntityId: 02020202 02020202 02020202 03020202\n"
               "    typehash: f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff\n"
               "    metastring: \n");
  EXPECT_STREQ(result->status_text, "Topic type mismatched!");
  // The starting content shows that a conflict overwrites the buffer from its beginning.
  char diagnostic[COMPARE_DIAGNOSTIC_CAPACITY] = "untouched";
  entity_comparison_diagnostic(result.get(), diagnostic, sizeof diagnostic);
  // No rule failed, so the diagnostic is the type text and one more newline, which leaves a blank
  // line after it.
  EXPECT_EQ(std::string(diagnostic), std::string(result->type_check_text) + "\n");
}

// A writer (kind 0x02, 0x03) or reader (0x04, 0x07) description with a
// type hash and a metastring; the QoS are all default and match.
struct Endpoint {
  DDSMonitoring::DataWriterDescription writer{};
  DDSMonitoring::DataReaderDescription reader{};
  std::string metastring;
  bool is_writer;
  Endpoint(uint8_t prefix, uint8_t kind, const std::string& meta)
      : metastring(meta), is_writer(kind == 0x02 || kind == 0x03) {
    DDS::EntityKey_t& k = is_writer ? writer.entity_key : reader.entity_key;
    uint8_t* hash = is_writer ? writer.typehash : reader.typehash;
    k = key(prefix, kind);
    // One octet is enough to make the hash known and, as the two endpoints of a case have prefixes
    // 0x01 and 0x02, different.
    hash[0] = prefix;
    (is_writer ? writer.metastring : reader.metastring) = metastring.data();
  }
  // Gives the address of the filled description, untyped as entity_compare takes it.
  const void* description() const { return is_writer ? static_cast<const void*>(&writer) : &reader; }
};

// Different hashes, and the metastrings say whether the types still fit.
TEST(TypeCheck, AssignableTypesWithDifferentHashesDoNotMismatch) {
  // The appendable types differ by a member at the end, or by the type of the first member; the
  // keyed types differ only in the bound of their key string.
  const std::string ev1 = "!a{(type=Ev,member=1,extensibility=appendable)\ni(name=id)";
  const std::string ev2 = "!a{(type=Ev,member=2,extensibility=appendable)\ni(name=id)\ni(name=extra)";
  const std::string ev_int64 = "!a{(type=Ev,member=1,extensibility=appendable)\nl(name=id)";
  const std::string key10 = "!a{(type=K,member=1)\n'(maximum=10,key,name=k)";
  const std::string key20 = "!a{(type=K,member=1)\n'(maximum=20,key,name=k)";
  struct Case {
    const char* why;
    uint8_t kind1, kind2;
    std::string meta1, meta2;
    bool mismatch;
  };
  // A writer and a reader are checked in one direction: a key of at most 10 fits a reader that
  // holds 20, but not the reverse. Two endpoints of the same kind have no direction, so their
  // types must fit both ways; 10 into 20 fits, 20 into 10 does not, and two such readers mismatch.
  const Case cases[] = {
      {"writer and reader, appendable prefix", 0x02, 0x07, ev1, ev2, false},
      {"reader and writer, appendable prefix", 0x07, 0x02, ev2, ev1, false},
      {"writer and reader, int32 and int64", 0x02, 0x07, ev1, ev_int64, true},
      {"two writers, appendable prefix: assignable both ways", 0x02, 0x03, ev1, ev2, false},
      {"key string the reader can hold", 0x02, 0x07, key10, key20, false},
      {"key string the reader cannot hold", 0x02, 0x07, key20, key10, true},
      {"two readers, key strings fit one way only", 0x07, 0x04, key10, key20, true},
      {"unparsable metastring: the hashes decide", 0x02, 0x07, "Shape\nx,l", ev1, true},
      {"empty metastring: the hashes decide", 0x02, 0x07, ev1, "", true},
  };
  for (const Case& c : cases) {
    const Endpoint one(0x01, c.kind1, c.meta1);
    const Endpoint two(0x02, c.kind2, c.meta2);
    bool conflict = false;
    auto result = compare(one.description(), two.description(), &conflict);
    EXPECT_EQ(result->type_mismatch, c.mismatch) << c.why;
    EXPECT_EQ(conflict, c.mismatch) << c.why;
    // A mismatch must come with its text and status. Types that fit must leave both empty,
    // although the hashes differ.
    if (c.mismatch) {
      EXPECT_EQ(first_line(result->type_check_text), "Cannot pass type check") << c.why;
      EXPECT_STREQ(result->status_text, "Topic type mismatched!") << c.why;
    } else {
      EXPECT_STREQ(result->type_check_text, "") << c.why;
      EXPECT_STREQ(result->status_text, "") << c.why;
    }
  }
}

TEST(TypeCheck, UnknownHashConflictsWithNothing) {
  Pair p;
  memset(p.reader.typehash, 0, 16);
  // Starts as the opposite of the expected value, so the check cannot pass on a flag that was not
  // written.
  bool conflict = true;
  auto result = compare(&p.writer, &p.reader, &conflict);
  EXPECT_FALSE(conflict);
  EXPECT_STREQ(result->status_text, "");
  EXPECT_STREQ(result->type_check_text, "");
  // The same with the sides exchanged: the writer's hash is now unknown, and the reader needs a
  // known one again after being cleared above.
  memset(p.writer.typehash, 0, 16);
  memset(p.reader.typehash, 0x77, 16);
  EXPECT_FALSE(compare(&p.writer, &p.reader)->type_mismatch);
}

TEST(Outcome, StatusAndDiagnosticTellTheFourCasesApart) {
  Pair clean;
  auto result = compare(&clean.writer, &clean.reader);
  char diagnostic[COMPARE_DIAGNOSTIC_CAPACITY] = "untouched";
  entity_comparison_diagnostic(result.get(), diagnostic, sizeof diagnostic);
  EXPECT_STREQ(diagnostic, "untouched") << "no conflict leaves the buffer as it was";
  EXPECT_STREQ(result->status_text, "");

  Pair both;
  // Changes one octet from 0x5a to 1. The metastrings are null and cannot show that the types fit,
  // so the hashes decide.
  both.writer.typehash[0] = 1;
  // The writer keeps shared ownership. This rule asks for equal kinds, so either side being
  // exclusive alone breaks it.
  both.reader.qos.ownership.kind = DDS::EXCLUSIVE_OWNERSHIP_QOS;
  result = compare(&both.writer, &both.reader);
  EXPECT_STREQ(result->status_text, "Topic type mismatched!\nInconsistent topic!");
  entity_comparison_diagnostic(result.get(), diagnostic, sizeof diagnostic);
  // The type text comes before the rule text, and each is followed by its own extra newline. The
  // buffer was used before, so this also shows that nothing is appended to old content.
  EXPECT_EQ(std::string(diagnostic),
            std::string(result->type_check_text) + "\n" + std::string(result->rxo_text) + "\n");
  EXPECT_EQ(first_line(result->rxo_text), "Cannot pass RxO test on Ownership QoS");
}

TEST(Outcome, KeysOfNoEndpointKindCountAsTypeMismatchWithoutText) {
  Pair p;
  // The hashes are equal, so the mismatch comes from the kind octet alone. Without a writer and a
  // reader there is no offer to judge, and no rule is reported.
  p.writer.entity_key.value[12] = 0x01;
  auto result = compare(&p.writer, &p.reader);
  EXPECT_TRUE(result->type_mismatch);
  EXPECT_STREQ(result->type_check_text, "");
  EXPECT_EQ(result->rxo_failed, RxoRule::none);
}

TEST(Outcome, HugeMetastringsAreCutShortNotOverrun) {
  DDSMonitoring::DataWriterDescription first{}, second{};
  first.entity_key = key(0x01, 0x02);
  second.entity_key = key(0x02, 0x02);
  // The hashes differ in one octet, and neither is all zero, so both count as known.
  first.typehash[3] = 1;
  second.typehash[3] = 9;
  std::string huge(100000, 'm');
  first.metastring = huge.data();
  second.metastring = huge.data();
  auto result = compare(&first, &second);
  // The text fills its buffer up to the terminating null, which takes the last octet.
  EXPECT_EQ(strlen(result->type_check_text), COMPARE_TEXT_CAPACITY - 1);
  auto diagnostic = std::make_unique<char[]>(COMPARE_DIAGNOSTIC_CAPACITY);
  diagnostic[0] = '\0';
  entity_comparison_diagnostic(result.get(), diagnostic.get(), COMPARE_DIAGNOSTIC_CAPACITY);
  // COMPARE_TEXT_CAPACITY - 1 characters of text and one newline make exactly
  // COMPARE_TEXT_CAPACITY; the empty rule text adds nothing.
  EXPECT_EQ(strlen(diagnostic.get()), COMPARE_TEXT_CAPACITY) << "the text and its extra newline";
}

TEST(StatusMessage, AppendsInTheOrderFound) {
  // A null pointer is the empty message. Appending allocates or grows it through the pointer's
  // address, and the caller releases it with free.
  char* message = nullptr;
  status_message_append(&message, "first\n");
  EXPECT_STREQ(message, "first\n");
  status_message_append(&message, "second\n");
  EXPECT_STREQ(message, "first\nsecond\n");
  free(message);
}

// The diagnostics of many conflicting peers: each up to 64 KB.
TEST(StatusMessage, StopsAtItsBoundWithALineThatSaysTheRestWasCut) {
  // The longest string a diagnostic buffer can hold, one less than its capacity for the null. It
  // has no newline, so the one before the cut line must be added by the cut.
  const std::string diagnostic(COMPARE_DIAGNOSTIC_CAPACITY - 1, 'd');
  char* message = nullptr;
  status_message_append(&message, "first\n");
  for (int peer = 0; peer < 40; ++peer) status_message_append(&message, diagnostic.c_str());
  const std::string text(message);
  EXPECT_LE(text.size(), STATUS_MESSAGE_MAX_LENGTH);
  EXPECT_GT(text.size(), STATUS_MESSAGE_MAX_LENGTH - COMPARE_DIAGNOSTIC_CAPACITY) << "fills up to the bound";
  EXPECT_EQ(text.rfind("first\nddd", 0), 0u) << "the earliest diagnostics are kept";
  const std::string cut_line = STATUS_MESSAGE_CUT_LINE;
  // Guards the subtraction below, which would wrap round on a shorter text.
  ASSERT_GE(text.size(), cut_line.size() + 1);
  EXPECT_EQ(text.substr(text.size() - cut_line.size() - 1), "\n" + cut_line) << "the cut line is a line of its own";

  // Once cut, a message takes nothing more.
  status_message_append(&message, "later\n");
  EXPECT_EQ(std::string(message), text);
  free(message);
}

TEST(StatusMessage, CutsOnACharacterBoundary) {
  // Two-octet characters; whatever the cut position, no sequence is split.
  std::string wide;
  while (wide.size() < STATUS_MESSAGE_MAX_LENGTH + 10) wide += "\xc3\xa9";
  // An extra octet in front moves each character by one, so whichever parity the cut position has,
  // one of the two offsets would put it inside a character.
  for (const size_t offset : {0u, 1u}) {
    char* message = nullptr;
    status_message_append(&message, std::string(offset, 'x').c_str());
    status_message_append(&message, wide.c_str());
    const std::string text(message);
    // The length kept of the original text, without the cut line and the newline before it. With
    // offset 1, a kept length of 101 would be one x and 50 whole characters.
    const size_t kept = text.size() - strlen(STATUS_MESSAGE_CUT_LINE) - 1;
    EXPECT_LE(text.size(), STATUS_MESSAGE_MAX_LENGTH);
    EXPECT_EQ((kept - offset) % 2, 0u) << "offset " << offset << ": whole characters only";
    EXPECT_EQ(text[kept], '\n');
    free(message);
  }
}

}  // namespace
