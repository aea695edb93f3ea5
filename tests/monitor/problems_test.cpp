// The problems analysis on handmade registry records (real type supports, no
// DDS entities): partitions as DDS matches them, each requested-versus-
// offered rule with the values it shows, types by assignability or hashes,
// which endpoints are paired, the order, the labels, and the group QoS the
// discovery intake keeps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "monitor/intake.h"
#include "monitor/problems.h"
#include "monitor/qos_names.h"
#include "support.h"

namespace {

// ---- partitions ----

struct MeetCase {
  // An empty list means the policy names nothing, while {""} names the default partition by its
  // empty name. The rows expect both to behave alike.
  std::vector<std::string> offered;
  std::vector<std::string> requested;
  bool meet;
};

TEST(PartitionsMeet, AsDdsMatchesThem) {
  const MeetCase cases[] = {
      {{}, {}, true},    // both in the default partition
      {{""}, {}, true},  // "" is the default partition
      {{}, {""}, true},
      {{"p1"}, {}, false},
      {{}, {"p1"}, false},
      {{"p1"}, {"p1"}, true},
      {{"p1"}, {"p2"}, false},
      {{"P1"}, {"p1"}, false},  // names are case-sensitive
      {{"p*"}, {"p1"}, true},   // a wildcard on either side
      {{"p1"}, {"p*"}, true},
      {{"p?"}, {"p12"}, false},
      {{"p?"}, {"p1"}, true},
      {{"p[12]"}, {"p2"}, true},
      {{"*"}, {}, true},  // "*" matches the default partition
      {{}, {"*"}, true},
      {{"p*"}, {"q*"}, false},
      {{"p*"}, {"p*"}, true},          // equal names meet, wildcards or not
      {{"a", "b"}, {"c", "b"}, true},  // any name of one meets any of the other
      {{"a", "b"}, {"c", "d"}, false},
      {{"x.*"}, {"x.y"}, true},
      {{"", "p1"}, {}, true},
  };
  // The row as text for the failure message. The quotes keep an empty name visible: {""} with {}
  // reads "'' against ", and {} with {} reads just "against ".
  for (const MeetCase& c : cases) {
    std::string text;
    for (const auto& n : c.offered) text += "'" + n + "' ";
    text += "against ";
    for (const auto& n : c.requested) text += "'" + n + "' ";
    EXPECT_EQ(partitions_meet(c.offered, c.requested), c.meet) << text;
  }
}

// ---- QoS texts ----

TEST(QosNames, ShortAndFullNames) {
  EXPECT_STREQ(qos_enum_short_name(QosEnum::reliability, DDS::RELIABLE_RELIABILITY_QOS), "RELIABLE");
  EXPECT_STREQ(qos_enum_full_name(QosEnum::reliability, DDS::BEST_EFFORT_RELIABILITY_QOS),
               "BEST_EFFORT_RELIABILITY_QOS");
  // A value without a name gives a null pointer from the name lookup, so a caller has to test it
  // before printing. qos_enum_text never leaves that gap in these cases: it falls back to UNKNOWN
  // with the number, negative ones included.
  EXPECT_EQ(qos_enum_short_name(QosEnum::reliability, 0), nullptr);
  EXPECT_EQ(qos_enum_text(QosEnum::reliability, 0), "UNKNOWN(0)");
  EXPECT_EQ(qos_enum_text(QosEnum::durability, -1), "UNKNOWN(-1)");
  EXPECT_STREQ(qos_enum_full_name(QosEnum::durability, 1), "TRANSIENT_LOCAL_DURABILITY_QOS");
  EXPECT_STREQ(qos_enum_full_name(QosEnum::liveliness, 2), "MANUAL_BY_TOPIC_LIVELINESS_QOS");
  EXPECT_STREQ(qos_enum_full_name(QosEnum::history, 1), "KEEP_ALL_HISTORY_QOS");
  EXPECT_STREQ(qos_enum_full_name(QosEnum::destination_order, 1), "BY_SOURCE_TIMESTAMP_DESTINATION_ORDER_QOS");
  EXPECT_STREQ(qos_enum_full_name(QosEnum::ownership, 1), "EXCLUSIVE_OWNERSHIP_QOS");
  EXPECT_STREQ(qos_enum_full_name(QosEnum::presentation, 2), "GROUP_PRESENTATION_QOS");
  EXPECT_STREQ(qos_enum_short_name(QosEnum::type_consistency, 1), "ALLOW_TYPE_COERCION");
  EXPECT_STREQ(qos_enum_short_name(QosEnum::data_representation, DDS::XCDR2_DATA_REPRESENTATION), "XCDR2");
  EXPECT_STREQ(qos_enum_full_name(QosEnum::data_representation, 0), "XCDR_DATA_REPRESENTATION");
  EXPECT_EQ(qos_enum_short_name(QosEnum::data_representation, 3), nullptr);
}

TEST(QosNames, Durations) {
  // Whole milliseconds are shown with three decimals. The 500 ns below would vanish in three, so
  // that text has nine.
  EXPECT_EQ(qos_duration_text({2, 0}), "2.000 s");
  EXPECT_EQ(qos_duration_text({0, 100000000}), "0.100 s");
  EXPECT_EQ(qos_duration_text({1, 500}), "1.000000500 s");
  // Infinity arrives with either of two nanosecond values, 0xffffffff or 0x7fffffff, and both must
  // read as INFINITE.
  EXPECT_EQ(qos_duration_text(DDS::Duration_t{0x7fffffff, 0xffffffff}), "INFINITE");
  EXPECT_EQ(qos_duration_text(DDS::Duration_t{0x7fffffff, 0x7fffffff}), "INFINITE");
  EXPECT_EQ(qos_duration_compare({1, 0}, {1, 0}), 0);
  EXPECT_LT(qos_duration_compare({1, 0}, {1, 1}), 0);
  // Seconds decide before nanoseconds: 2 s is longer than 1.999999999 s although its nanosecond
  // field is smaller.
  EXPECT_GT(qos_duration_compare({2, 0}, {1, 999999999}), 0);
  // Compared field by field the first would be the longer one. The two forms of infinity have to
  // be equal, or two endpoints with infinite periods could seem to disagree.
  EXPECT_EQ(qos_duration_compare({0x7fffffff, 0xffffffff}, {0x7fffffff, 0x7fffffff}), 0);
  EXPECT_GT(qos_duration_compare({0x7fffffff, 0}, {0x7ffffffe, 999999999}), 0);
}

// ---- the analysis ----

constexpr DDS::Duration_t kInfinite{0x7fffffff, 0xffffffff};

// The representations of a description's QoS, in a sequence it owns (its
// type support frees it with free()); the one it held is released.
void set_representations(DDS::DataRepresentationQosPolicy* policy, std::initializer_list<int16_t> ids) {
  // The buffer goes first, because the pointer to it lives in the sequence freed after it. Without
  // this step a second call on the same policy would leak the first sequence.
  if (policy->value != nullptr) {
    free(policy->value->buffer);
    free(policy->value);
  }
  // Allocated with calloc to match the free() that releases it later, and so that fields not set
  // here start at zero.
  auto* seq = static_cast<DDS::Sequence<int16_t>*>(calloc(1, sizeof(DDS::Sequence<int16_t>)));
  seq->length = seq->maximum = static_cast<uint32_t>(ids.size());
  seq->buffer = static_cast<int16_t*>(calloc(ids.size(), sizeof(int16_t)));
  std::copy(ids.begin(), ids.end(), seq->buffer);
  // The policy owns the sequence from here on, and nothing else keeps a pointer to it.
  policy->value = seq;
}

// A template because the writer's and the reader's QoS are separate types that share these fields.
// Reliability is left out on purpose: writer() and reader() set different kinds for it.
template <typename Qos>
void endpoint_defaults(Qos* q) {
  q->durability.kind = DDS::VOLATILE_DURABILITY_QOS;
  // Both sides get an infinite deadline, so they agree until a case changes one. A reader asking
  // for 1 s then fails against an untouched writer, which still offers INFINITE.
  q->deadline.period = kInfinite;
  // Zero is the strictest request for a latency budget, so a writer offering 0.1 s fails against a
  // reader left at this default.
  q->latency_budget.duration = {0, 0};
  q->liveliness.kind = DDS::AUTOMATIC_LIVELINESS_QOS;
  q->liveliness.lease_duration = kInfinite;
  q->destination_order.kind = DDS::BY_RECEPTION_TIMESTAMP_DESTINATION_ORDER_QOS;
  q->ownership.kind = DDS::SHARED_OWNERSHIP_QOS;
}

// One endpoint to put in the registry.
struct Spec {
  std::string topic = "Square";
  std::string type = "Shape";
  // Runs after the defaults are set, so it needs to change only what the case is about. An empty
  // function is skipped, and reader() does not look at this one.
  std::function<void(DDS::DataWriterQos*)> writer_qos;
  std::function<void(DDS::DataReaderQos*)> reader_qos;
  // Handed to discovery, not to the description: the analysis takes partitions and presentation
  // from the endpoint's registry record.
  std::vector<std::string> partitions;
  DDS::PresentationQosPolicy presentation{DDS::INSTANCE_PRESENTATION_QOS, false, false};
  std::string metastring;  // empty: none
  uint8_t hash = 0;        // every octet of the type hash; 0: unknown
  // When false, the endpoint is still discovered and described first and only then marked as gone.
  bool alive = true;
};

// A registry filled by hand. participant(), writer() and reader() put in endpoints the way
// discovery and received descriptions would, and analyse() runs the analysis on what has gathered.
// The prefix stands for the participant, so endpoints with the same prefix belong together and are
// not paired.
class ProblemsTest : public ::testing::Test {
 protected:
  Monitor* m() { return monitor_->get(); }

  // The user data carries the node name that the label is made from: "name=talker;namespace=/;"
  // becomes "Participant (/talker)", and the empty default leaves a bare "Participant".
  void participant(uint8_t prefix, const char* user_data = "") {
    const DDS::EntityKey_t key = test_key(prefix, 0x00);
    discovery_apply(m(), &key, true);
    description_store(m(), MonitorTopic::participant, participant_description(m(), key, user_data), nullptr, "");
  }

  // Discovery (with the group QoS), then the description.
  template <typename Description>
  void fill_type(Description* d, const Spec& spec) {
    // The description gets its own heap copy, as the spec is often a temporary that ends with the
    // statement. Without a metastring the field stays as it was created.
    if (!spec.metastring.empty()) d->metastring = strdup(spec.metastring.c_str());
    // One octet repeated over the whole hash makes the expected text easy to write: 0x11 is shown
    // as 32 ones.
    memset(d->typehash, spec.hash, sizeof d->typehash);
  }

  // The discovery half of an endpoint: it makes the record alive and gives it its group QoS.
  // Called alone, it leaves a record with no description.
  void discover(const DDS::EntityKey_t& key, const Spec& spec) {
    std::vector<char*> names;
    // These pointers borrow the strings of the spec and are good only during this call. The
    // const_cast is there because the sequence type holds plain char pointers.
    for (const std::string& name : spec.partitions) names.push_back(const_cast<char*>(name.c_str()));
    DDS::Sequence<char*> sequence{static_cast<uint32_t>(names.size()), static_cast<uint32_t>(names.size()),
                                  names.empty() ? nullptr : names.data()};
    DDS::PartitionQosPolicy partition{&sequence};
    discovery_apply(m(), &key, true, &partition, &spec.presentation);
  }

  // Discovery, then the description, then perhaps the end of the endpoint. The returned key lets a
  // test check which endpoint a problem names. Prefix, kind and entity together make the key, so a
  // test with several writers in one participant has to number them differently.
  DDS::EntityKey_t writer(uint8_t prefix, uint32_t entity, const Spec& spec = Spec(), uint8_t kind = 0x02) {
    const DDS::EntityKey_t key = test_key(prefix, kind, entity);
    discover(key, spec);
    auto* d = writer_description(m(), key, spec.topic.c_str(), spec.type.c_str());
    endpoint_defaults(&d->qos);
    // The writer offers the stronger kind and the default reader asks for the weaker one, so a
    // default pair has no problem and each case breaks only what it means to break.
    d->qos.reliability.kind = DDS::RELIABLE_RELIABILITY_QOS;
    // After the defaults, so that the case has the last word.
    if (spec.writer_qos) spec.writer_qos(&d->qos);
    fill_type(d, spec);
    description_store(m(), MonitorTopic::writer, d, nullptr, "");
    // Last, so that a dead endpoint still has its description and can be left out only for not
    // being alive.
    if (!spec.alive) discovery_apply(m(), &key, false);
    return key;
  }

  // The same steps as writer(), with the reader's QoS and the reader's description. Only the
  // spec's reader_qos is applied here.
  DDS::EntityKey_t reader(uint8_t prefix, uint32_t entity, const Spec& spec = Spec(), uint8_t kind = 0x07) {
    const DDS::EntityKey_t key = test_key(prefix, kind, entity);
    discover(key, spec);
    auto* d = reader_description(m(), key, spec.topic.c_str(), spec.type.c_str());
    endpoint_defaults(&d->qos);
    d->qos.reliability.kind = DDS::BEST_EFFORT_RELIABILITY_QOS;
    if (spec.reader_qos) spec.reader_qos(&d->qos);
    fill_type(d, spec);
    description_store(m(), MonitorTopic::reader, d, nullptr, "");
    if (!spec.alive) discovery_apply(m(), &key, false);
    return key;
  }

  std::vector<Problem> analyse(const ProblemOptions& options = ProblemOptions(), size_t* total = nullptr) {
    // The registry is read under the description lock. The guard ends with this function, so tests
    // look at the returned problems without holding it.
    MonitorLockGuard guard(&m()->description_lock);
    return problems_analyse(m(), options, total);
  }

  // Held by pointer so that a test going through many cases can swap in an empty registry between
  // them.
  std::unique_ptr<RegistryMonitor> monitor_ = std::make_unique<RegistryMonitor>();
};

// The rule and the two texts a failure must show. The reason's wording is left free: the table's
// test asks only that it is not empty.
struct Expected {
  ProblemRule rule;
  const char* offered;
  const char* requested;
};

// All failures as text for the assertion messages, one per line with both values and the reason.
std::string describe(const std::vector<ProblemFailure>& failures) {
  std::string text;
  for (const ProblemFailure& f : failures)
    text +=
        std::string(problem_rule_name(f.rule)) + ": '" + f.offered + "' / '" + f.requested + "' (" + f.reason + ")\n";
  return text;
}

// One writer of participant 1 and one reader of participant 2.
struct PairCase {
  const char* name;
  Spec writer;
  Spec reader;
  std::vector<Expected> expected;  // empty: no problem
};

// The parameter's type settles what a lambda written with auto* receives, here the writer's QoS. A
// spec made this way works only on the writer's side of a case: given to reader() it would
// silently test the defaults.
Spec writer_qos(std::function<void(DDS::DataWriterQos*)> adjust) {
  Spec spec;
  spec.writer_qos = std::move(adjust);
  return spec;
}
Spec reader_qos(std::function<void(DDS::DataReaderQos*)> adjust) {
  Spec spec;
  spec.reader_qos = std::move(adjust);
  return spec;
}
Spec in_partitions(std::vector<std::string> names) {
  Spec spec;
  spec.partitions = std::move(names);
  return spec;
}
// Serves either side, since presentation is part of the group QoS that discover() passes on for
// writers and readers alike.
Spec presenting(DDS::PresentationQosPolicyAccessScopeKind scope, bool coherent, bool ordered) {
  Spec spec;
  spec.presentation = {scope, coherent, ordered};
  return spec;
}
// An empty metastring means none is known and a zero hash means an unknown hash, so a case can
// choose which evidence about the type each side has.
Spec of_type(const std::string& type, const std::string& metastring, uint8_t hash) {
  Spec spec;
  spec.type = type;
  spec.metastring = metastring;
  spec.hash = hash;
  return spec;
}

// The opening line of a metastring: record("Ev", 2, "appendable") gives
// "!a{(type=Ev,member=2,extensibility=appendable)". The count has to match the member lines put
// after it. With no extensibility given the field is left out, which the cases below use for final
// types.
std::string record(const std::string& name, int members, const std::string& extensibility = "") {
  return "!a{(type=" + name + ",member=" + std::to_string(members) +
         (extensibility.empty() ? "" : ",extensibility=" + extensibility) + ")";
}
// Joins the parts with newlines between them and none at the end, so kFinalLong is its record
// line, a newline and "i(name=id)".
std::string lines(std::initializer_list<std::string> parts) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : "\n") + part;
  return text;
}

// The two Ev types differ by one member added at the end, which appendable types allow. The two Fx
// types have the same member name with different member types, which makes them unassignable.
const std::string kEvNarrow = lines({record("Ev", 1, "appendable"), "i(name=id)"});
const std::string kEvWide = lines({record("Ev", 2, "appendable"), "i(name=id)", "i(name=extra)"});
const std::string kFinalLong = lines({record("Fx", 1), "i(name=id)"});
const std::string kFinalDouble = lines({record("Fx", 1), "d(name=id)"});

// Each row changes as little as it can from a default pair, so a failure points at one rule. Rows
// that expect nothing hold the boundary of a rule: equal values, or an offer above the request.
std::vector<PairCase> pair_cases() {
  using R = ProblemRule;
  return {
      {"defaults talk", Spec(), Spec(), {}},
      {"reliability",
       writer_qos([](auto* q) { q->reliability.kind = DDS::BEST_EFFORT_RELIABILITY_QOS; }),
       reader_qos([](auto* q) { q->reliability.kind = DDS::RELIABLE_RELIABILITY_QOS; }),
       {{R::reliability, "BEST_EFFORT", "RELIABLE"}}},
      {"reliability: as much as requested passes",
       Spec(),
       reader_qos([](auto* q) { q->reliability.kind = DDS::RELIABLE_RELIABILITY_QOS; }),
       {}},
      {"reliability: an unknown requested kind",
       Spec(),
       reader_qos([](auto* q) { q->reliability.kind = static_cast<DDS::ReliabilityQosPolicyKind>(7); }),
       {{R::reliability, "RELIABLE", "UNKNOWN(7)"}}},
      {"durability",
       Spec(),
       reader_qos([](auto* q) { q->durability.kind = DDS::TRANSIENT_LOCAL_DURABILITY_QOS; }),
       {{R::durability, "VOLATILE", "TRANSIENT_LOCAL"}}},
      {"durability: more than requested passes",
       writer_qos([](auto* q) { q->durability.kind = DDS::PERSISTENT_DURABILITY_QOS; }),
       reader_qos([](auto* q) { q->durability.kind = DDS::TRANSIENT_DURABILITY_QOS; }),
       {}},
      {"deadline",
       writer_qos([](auto* q) {
         // The writer promises a sample every 2 s and the reader wants one every 1 s. An offered
         // period longer than the requested one fails.
         q->deadline.period = {2, 0};
       }),
       reader_qos([](auto* q) {
         q->deadline.period = {1, 0};
       }),
       {{R::deadline, "2.000 s", "1.000 s"}}},
      {"deadline: equal passes",
       writer_qos([](auto* q) {
         // The comparison is not strict: 1 s offered against 1 s requested is enough.
         q->deadline.period = {1, 0};
       }),
       reader_qos([](auto* q) {
         q->deadline.period = {1, 0};
       }),
       {}},
      {"deadline: half a second longer",
       writer_qos([](auto* q) {
         // The seconds are equal on both sides, so only the nanoseconds can show that 1.5 s is too
         // long.
         q->deadline.period = {1, 500000000};
       }),
       reader_qos([](auto* q) {
         q->deadline.period = {1, 0};
       }),
       {{R::deadline, "1.500 s", "1.000 s"}}},
      {"deadline: an infinite offer",
       Spec(),
       reader_qos([](auto* q) {
         // The writer keeps its infinite default, which is longer than any finite request.
         q->deadline.period = {1, 0};
       }),
       {{R::deadline, "INFINITE", "1.000 s"}}},
      {"latency budget",
       writer_qos([](auto* q) {
         q->latency_budget.duration = {0, 100000000};
       }),
       Spec(),
       {{R::latency_budget, "0.100 s", "0.000 s"}}},
      {"liveliness kind",
       Spec(),
       reader_qos([](auto* q) { q->liveliness.kind = DDS::MANUAL_BY_TOPIC_LIVELINESS_QOS; }),
       {{R::liveliness, "AUTOMATIC, INFINITE", "MANUAL_BY_TOPIC, INFINITE"}}},
      {"liveliness lease",
       writer_qos([](auto* q) {
         // The kinds are equal, so the lease alone fails, yet the texts show kind and lease
         // together because they form one policy.
         q->liveliness.lease_duration = {2, 0};
       }),
       reader_qos([](auto* q) {
         q->liveliness.lease_duration = {1, 0};
       }),
       {{R::liveliness, "AUTOMATIC, 2.000 s", "AUTOMATIC, 1.000 s"}}},
      {"liveliness: a stronger kind and a shorter lease pass",
       writer_qos([](auto* q) {
         // Both parts of the policy have to hold. This kind is stronger than the reader's
         // AUTOMATIC, and the 1 s lease is within the 3 s asked for.
         q->liveliness.kind = DDS::MANUAL_BY_PARTICIPANT_LIVELINESS_QOS;
         q->liveliness.lease_duration = {1, 0};
       }),
       reader_qos([](auto* q) {
         q->liveliness.lease_duration = {3, 0};
       }),
       {}},
      {"ownership",
       writer_qos([](auto* q) { q->ownership.kind = DDS::EXCLUSIVE_OWNERSHIP_QOS; }),
       Spec(),
       {{R::ownership, "EXCLUSIVE", "SHARED"}}},
      {"destination order",
       Spec(),
       reader_qos([](auto* q) { q->destination_order.kind = DDS::BY_SOURCE_TIMESTAMP_DESTINATION_ORDER_QOS; }),
       {{R::destination_order, "BY_RECEPTION_TIMESTAMP", "BY_SOURCE_TIMESTAMP"}}},
      {"presentation: access scope",
       Spec(),
       presenting(DDS::TOPIC_PRESENTATION_QOS, false, false),
       {{R::presentation, "INSTANCE", "TOPIC"}}},
      {"presentation: coherent access",
       presenting(DDS::TOPIC_PRESENTATION_QOS, false, true),
       presenting(DDS::TOPIC_PRESENTATION_QOS, true, false),
       {{R::presentation, "TOPIC, ordered", "TOPIC, coherent"}}},
      {"presentation: ordered access",
       Spec(),
       presenting(DDS::INSTANCE_PRESENTATION_QOS, false, true),
       {{R::presentation, "INSTANCE", "INSTANCE, ordered"}}},
      {"presentation: more than requested passes",
       presenting(DDS::GROUP_PRESENTATION_QOS, true, true),
       presenting(DDS::TOPIC_PRESENTATION_QOS, true, false),
       {}},
      {"data representation: XCDR2 to an XCDR1 reader",
       writer_qos([](auto* q) { set_representations(&q->data_representation, {DDS::XCDR2_DATA_REPRESENTATION}); }),
       reader_qos([](auto* q) { set_representations(&q->data_representation, {DDS::XCDR_DATA_REPRESENTATION}); }),
       {{R::data_representation, "XCDR2", "XCDR1"}}},
      {"data representation: only the writer's first counts",
       writer_qos([](auto* q) {
         // XCDR2 comes first, so it is what this writer offers. XCDR1 behind it plays no part.
         set_representations(&q->data_representation, {DDS::XCDR2_DATA_REPRESENTATION, DDS::XCDR_DATA_REPRESENTATION});
       }),
       reader_qos([](auto* q) {
         // For the reader the place in the list does not matter: XCDR2 is second here and is still
         // accepted.
         set_representations(&q->data_representation, {DDS::XCDR_DATA_REPRESENTATION, DDS::XCDR2_DATA_REPRESENTATION});
       }),
       {}},
      {"data representation: a reader naming none accepts XCDR1 alone",
       writer_qos([](auto* q) { set_representations(&q->data_representation, {DDS::XCDR2_DATA_REPRESENTATION}); }),
       Spec(),
       {{R::data_representation, "XCDR2", "XCDR1"}}},
      {"data representation: a writer naming none offers XCDR1",
       Spec(),
       reader_qos([](auto* q) { set_representations(&q->data_representation, {DDS::XCDR2_DATA_REPRESENTATION}); }),
       {{R::data_representation, "XCDR1", "XCDR2"}}},
      {"partition", in_partitions({"p1"}), in_partitions({"p2"}), {{R::partition, "\"p1\"", "\"p2\""}}},
      {"partition against the default",
       in_partitions({"p1", "p2"}),
       Spec(),
       {{R::partition, "\"p1\", \"p2\"", "\"\""}}},
      {"partition: a wildcard meets", in_partitions({"p*"}), in_partitions({"p1"}), {}},
      {"two rules at once, in rule order",
       writer_qos([](auto* q) { q->reliability.kind = DDS::BEST_EFFORT_RELIABILITY_QOS; }),
       reader_qos([](auto* q) {
         // Both requests exceed the offer: best effort against RELIABLE, and the default VOLATILE
         // against TRANSIENT_LOCAL. The failures come in the order of the rules.
         q->reliability.kind = DDS::RELIABLE_RELIABILITY_QOS;
         q->durability.kind = DDS::TRANSIENT_LOCAL_DURABILITY_QOS;
       }),
       {{R::reliability, "BEST_EFFORT", "RELIABLE"}, {R::durability, "VOLATILE", "TRANSIENT_LOCAL"}}},
      {"type: assignable appendable types", of_type("Ev", kEvNarrow, 0x11), of_type("Ev", kEvWide, 0x22), {}},
      {"type: final types with members of other types",
       of_type("Fx", kFinalLong, 0x11),
       of_type("Fx", kFinalDouble, 0x22),
       {{R::type, "Fx", "Fx"}}},
      {"type: equal metastrings decide over the hashes",
       of_type("Fx", kFinalLong, 0x11),
       of_type("Fx", kFinalLong, 0x22),
       {}},
      {"type: hashes alone",
       of_type("Fx", "", 0x11),
       of_type("Fx", "", 0x22),
       {{R::type, "Fx (typehash 11111111111111111111111111111111)", "Fx (typehash 22222222222222222222222222222222)"}}},
      {"type: an unknown hash differs from nothing", of_type("Fx", "", 0x11), of_type("Fx", "", 0), {}},
      {"type: a metastring that does not parse leaves the hashes",
       of_type("Fx", "not a metastring", 0x11),
       of_type("Fx", kFinalLong, 0x22),
       {{R::type, "Fx (typehash 11111111111111111111111111111111)", "Fx (typehash 22222222222222222222222222222222)"}}},
      {"type: different type names",
       of_type("A", kEvNarrow, 0x11),
       of_type("B", kEvNarrow, 0x11),
       {{R::type, "A", "B"}}},
  };
}

TEST_F(ProblemsTest, EachRuleWithTheValuesItShows) {
  for (const PairCase& c : pair_cases()) {
    SCOPED_TRACE(c.name);
    // The same keys are used again in each case, so a leftover record would mix one case's QoS
    // into the next.
    monitor_ = std::make_unique<RegistryMonitor>();  // every case on an empty registry
    participant(1, "name=talker;namespace=/;");
    participant(2);
    const DDS::EntityKey_t w = writer(1, 1, c.writer);
    const DDS::EntityKey_t r = reader(2, 1, c.reader);
    const std::vector<Problem> problems = analyse();
    if (c.expected.empty()) {
      EXPECT_TRUE(problems.empty()) << (problems.empty() ? "" : describe(problems[0].failures));
      continue;
    }
    // A failed ASSERT leaves the whole test, so the cases after it do not run. It has to be fatal,
    // as problems[0] is read next.
    ASSERT_EQ(problems.size(), 1u);
    const Problem& p = problems[0];
    EXPECT_EQ(memcmp(p.first.key.value, w.value, 16), 0);
    EXPECT_EQ(memcmp(p.second.key.value, r.value, 16), 0);
    EXPECT_TRUE(p.first.writer);
    EXPECT_FALSE(p.second.writer);
    // The sizes must agree before the loop below uses one index for both lists.
    ASSERT_EQ(p.failures.size(), c.expected.size()) << describe(p.failures);
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(p.failures[i].rule, c.expected[i].rule) << describe(p.failures);
      EXPECT_EQ(p.failures[i].offered, c.expected[i].offered) << describe(p.failures);
      EXPECT_EQ(p.failures[i].requested, c.expected[i].requested) << describe(p.failures);
      EXPECT_FALSE(p.failures[i].reason.empty());
    }
  }
}

// The endpoints differ only in their partitions, so there is a single failure and the test can
// look at what the problem tells about each side.
TEST_F(ProblemsTest, EndpointsOfTheProblemAsTheTreeShowsThem) {
  participant(1, "name=talker;namespace=/;");
  participant(2);
  Spec w = in_partitions({"p1", "p2"});
  w.topic = "rt/chatter";
  w.type = "std_msgs::msg::dds_::String_";
  Spec r = in_partitions({"q"});
  r.topic = w.topic;
  r.type = w.type;
  writer(1, 3, w);
  reader(2, 4, r);
  const std::vector<Problem> problems = analyse();
  ASSERT_EQ(problems.size(), 1u);
  const Problem& p = problems[0];
  EXPECT_EQ(p.first.participant_label, "Participant (/talker)");
  EXPECT_EQ(p.second.participant_label, "Participant");
  // A participant's key is the endpoint's prefix with an entity part of its own, so the analysis
  // has to lead from writer (1, 3) back to this key.
  const DDS::EntityKey_t participant1 = test_key(1, 0);
  EXPECT_EQ(memcmp(p.first.participant_key.value, participant1.value, 16), 0);
  EXPECT_EQ(p.first.topic, "rt/chatter");
  EXPECT_EQ(p.first.type, "std_msgs::msg::dds_::String_");
  EXPECT_EQ(p.first.partitions, (std::vector<std::string>{"p1", "p2"}));
  EXPECT_EQ(p.second.partitions, (std::vector<std::string>{"q"}));
  EXPECT_STREQ(problem_rule_name(p.failures[0].rule), "Partition");
}

TEST_F(ProblemsTest, AParticipantWithoutDescriptionIsLabelledParticipant) {
  const DDS::EntityKey_t bare = test_key(3, 0);
  // Discovered but never described, so there is no user data to take a name from. The writer below
  // must still appear in a problem.
  discovery_apply(m(), &bare, true);
  participant(2);
  writer(3, 1, writer_qos([](auto* q) { q->ownership.kind = DDS::EXCLUSIVE_OWNERSHIP_QOS; }));
  reader(2, 1);
  const std::vector<Problem> problems = analyse();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].first.participant_label, "Participant");
}

// One weak writer that would fail against any strict reader. Each reader added before the first
// check is ruled out for a reason of its own: same participant, not alive, or not described.
TEST_F(ProblemsTest, OnlyAliveDescribedEndpointsOfOtherParticipants) {
  participant(1);
  participant(2);
  const Spec strict = reader_qos([](auto* q) { q->reliability.kind = DDS::RELIABLE_RELIABILITY_QOS; });
  Spec weak = writer_qos([](auto* q) { q->reliability.kind = DDS::BEST_EFFORT_RELIABILITY_QOS; });
  writer(1, 1, weak);
  reader(1, 2, strict);  // same participant: never paired
  Spec dead = strict;
  dead.alive = false;
  reader(2, 1, dead);
  const DDS::EntityKey_t undescribed = test_key(2, 0x07, 2);
  discovery_apply(m(), &undescribed, true);
  EXPECT_TRUE(analyse().empty());
  // The same QoS on a reader that meets every condition gives exactly one problem, which shows
  // that the empty result above came from the exclusions and not from a matching pair.
  reader(2, 3, strict);
  EXPECT_EQ(analyse().size(), 1u);
}

TEST_F(ProblemsTest, BuiltinEndpointsOnlyWhenAsked) {
  participant(1);
  participant(2);
  Spec weak = writer_qos([](auto* q) { q->reliability.kind = DDS::BEST_EFFORT_RELIABILITY_QOS; });
  Spec strict = reader_qos([](auto* q) { q->reliability.kind = DDS::RELIABLE_RELIABILITY_QOS; });
  // This topic and type mark both endpoints as built-in although their entity kinds are ordinary
  // ones.
  weak.topic = strict.topic = "rt/parameter_events";
  weak.type = strict.type = "rcl_interfaces::msg::dds_::ParameterEvent_";
  writer(1, 1, weak);
  reader(2, 1, strict);
  Spec vendor = writer_qos([](auto* q) { q->reliability.kind = DDS::BEST_EFFORT_RELIABILITY_QOS; });
  vendor.topic = "vendor";
  // Taken from strict for its QoS alone; topic and type are replaced to match the vendor writer.
  // This reader is an ordinary endpoint, so the writer's kind by itself is enough to hide the
  // pair.
  Spec vendor_reader = strict;
  vendor_reader.topic = "vendor";
  vendor_reader.type = vendor.type;
  writer(1, 2, vendor, 0x42);  // a vendor-specific kind
  reader(2, 2, vendor_reader);
  EXPECT_TRUE(analyse().empty());
  ProblemOptions options;
  options.include_builtin = true;
  // One problem on each of the two topics. The pairs were there all along and were only held back.
  EXPECT_EQ(analyse(options).size(), 2u);
}

TEST_F(ProblemsTest, TopicPatternAndOrderByTopicThenKeys) {
  participant(1);
  participant(2);
  participant(3);
  // Topics and participants are put in out of order, so a sorted result cannot come from the order
  // of insertion.
  for (const char* topic : {"rt/b", "rt/a", "other"}) {
    Spec w = writer_qos([](auto* q) { q->ownership.kind = DDS::EXCLUSIVE_OWNERSHIP_QOS; });
    Spec r;
    w.topic = r.topic = topic;
    // The entity number keeps the keys apart between topics, as prefix and kind repeat: 'b' and
    // 'a' give 98 and 97, and "other" takes 9.
    reader(3, topic[0] == 'r' ? topic[3] : 9, r);
    writer(2, topic[0] == 'r' ? topic[3] : 9, w);
    reader(1, topic[0] == 'r' ? topic[3] : 9, r);
  }
  const std::vector<Problem> all = analyse();
  // Three topics, each with one exclusive writer and two shared readers. The writer stays first
  // although its prefix 2 is larger than that of reader 1.
  ASSERT_EQ(all.size(), 6u);
  const char* topics[] = {"other", "other", "rt/a", "rt/a", "rt/b", "rt/b"};
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].first.topic, topics[i]) << i;
  // Within a topic: the writer (participant 2) with reader 1, then reader 3.
  EXPECT_EQ(all[2].second.key.value[0], 1);
  EXPECT_EQ(all[3].second.key.value[0], 3);
  ProblemOptions options;
  options.topic_pattern = "rt/*";
  const std::vector<Problem> selected = analyse(options);
  ASSERT_EQ(selected.size(), 4u);
  EXPECT_EQ(selected[0].first.topic, "rt/a");
}

TEST_F(ProblemsTest, TwoWritersOfOneTypeNameWithDifferentTypes) {
  participant(1);
  participant(2);
  participant(3);
  // Hashes only: a problem; first is the smaller key.
  const DDS::EntityKey_t a = writer(2, 1, of_type("Fx", "", 0x11));
  // Put in second but with the smaller prefix, so it must come out first: the order follows the
  // keys and not the insertion.
  const DDS::EntityKey_t b = writer(1, 1, of_type("Fx", "", 0x22));
  std::vector<Problem> problems = analyse();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(memcmp(problems[0].first.key.value, b.value, 16), 0);
  EXPECT_EQ(memcmp(problems[0].second.key.value, a.value, 16), 0);
  ASSERT_EQ(problems[0].failures.size(), 1u);
  EXPECT_EQ(problems[0].failures[0].rule, ProblemRule::type);
  // Neither writer requests anything, so the two texts simply follow the order of the pair:
  // offered is the first one's type and requested the second one's.
  EXPECT_EQ(problems[0].failures[0].offered, "Fx (typehash 22222222222222222222222222222222)");
  EXPECT_EQ(problems[0].failures[0].requested, "Fx (typehash 11111111111111111111111111111111)");
  // Another type name on the topic is not compared with them.
  writer(3, 1, of_type("Other", "", 0x33));
  EXPECT_EQ(analyse().size(), 1u);
}

TEST_F(ProblemsTest, TwoReadersByMutualAssignability) {
  participant(1);
  participant(2);
  participant(3);
  reader(1, 1, of_type("Ev", kEvNarrow, 0x11));
  reader(2, 1, of_type("Ev", kEvWide, 0x22));  // each can read the other's data
  EXPECT_TRUE(analyse().empty());
  // The member id has another type here than in the two types above, so this reader disagrees with
  // both of them.
  reader(3, 1, of_type("Ev", lines({record("Ev", 1, "appendable"), "l(name=id)"}), 0x33));
  const std::vector<Problem> problems = analyse();
  // Reader 3 with reader 1 and reader 3 with reader 2. The pair of 1 and 2 stays without a
  // problem.
  ASSERT_EQ(problems.size(), 2u);
  for (const Problem& p : problems) {
    EXPECT_FALSE(p.first.writer);
    EXPECT_FALSE(p.second.writer);
    EXPECT_EQ(p.second.key.value[0], 3);
    // The types were compared by their metastrings, so the reason can name the member that
    // differs. Hashes could not tell that.
    EXPECT_NE(p.failures[0].reason.find("id"), std::string::npos) << p.failures[0].reason;
  }
}

TEST_F(ProblemsTest, ManyAlikeEndpointsAreEachPairedOnce) {
  for (uint8_t p = 1; p <= 4; ++p) participant(p);
  for (uint8_t p = 1; p <= 4; ++p) {
    writer(p, 1, writer_qos([](auto* q) { q->reliability.kind = DDS::BEST_EFFORT_RELIABILITY_QOS; }));
    writer(p, 2, writer_qos([](auto* q) { q->reliability.kind = DDS::BEST_EFFORT_RELIABILITY_QOS; }));
    reader(p, 1, reader_qos([](auto* q) { q->reliability.kind = DDS::RELIABLE_RELIABILITY_QOS; }));
    // A reader content with best effort. It is paired with the same writers but adds no problem to
    // the count.
    reader(p, 2);
  }
  // 8 writers and 4 strict readers, less the pairs within a participant.
  const std::vector<Problem> problems = analyse();
  // 8 writers times 4 strict readers is 32 pairs. Each of the 4 participants holds 2 writers and 1
  // strict reader of its own, which takes away 8 and leaves 24.
  ASSERT_EQ(problems.size(), 8u * 4u - 8u);
  for (size_t i = 1; i < problems.size(); ++i) {
    // Each pair of keys must be strictly greater than the one before, which checks the order and
    // also that no pair is listed twice.
    const int first = memcmp(problems[i - 1].first.key.value, problems[i].first.key.value, 16);
    EXPECT_TRUE(first < 0 ||
                (first == 0 && memcmp(problems[i - 1].second.key.value, problems[i].second.key.value, 16) < 0))
        << i;
  }
  ProblemOptions options;
  options.max_problems = 5;
  size_t total = 0;
  const std::vector<Problem> first = analyse(options, &total);
  // The bound shortens the list only. The total still counts all 24, so a caller can tell how many
  // were left out.
  EXPECT_EQ(total, problems.size());
  ASSERT_EQ(first.size(), 5u);
  for (size_t i = 0; i < first.size(); ++i)
    EXPECT_EQ(memcmp(first[i].second.key.value, problems[i].second.key.value, 16), 0) << i;
}

TEST_F(ProblemsTest, ABoundListsTheFirstProblemsInOrderAndCountsThemAll) {
  // Writers of two types and readers of two reliabilities over five
  // participants, on two topics: writer-reader, writer-writer and
  // reader-reader problems interleave in key order.
  for (uint8_t p = 1; p <= 5; ++p) participant(p);
  for (const char* topic : {"a", "b"}) {
    for (uint8_t p = 1; p <= 5; ++p) {
      for (uint32_t e = 1; e <= 3; ++e) {
        // The second writer of each participant has the other hash, so it disagrees with the first
        // and third writers of the other participants.
        Spec w = of_type("Fx", "", static_cast<uint8_t>(e == 2 ? 0x22 : 0x11));
        w.topic = topic;
        w.writer_qos = [](DDS::DataWriterQos* q) { q->reliability.kind = DDS::BEST_EFFORT_RELIABILITY_QOS; };
        // Entities 1 to 3 on topic "a" and 11 to 13 on topic "b", so that no key is used for both
        // topics.
        writer(p, e + (topic[0] == 'b' ? 10 : 0), w);
        Spec r = of_type("Fx", "", static_cast<uint8_t>(p == 3 ? 0x22 : 0x11));
        r.topic = topic;
        // One reader in three is strict. The others fail only where the hashes differ, so failures
        // of one rule and of two rules both occur.
        if (e == 1) r.reader_qos = [](DDS::DataReaderQos* q) { q->reliability.kind = DDS::RELIABLE_RELIABILITY_QOS; };
        reader(p, e + (topic[0] == 'b' ? 10 : 0), r);
      }
    }
  }
  size_t all_total = 0;
  const std::vector<Problem> all = analyse(ProblemOptions(), &all_total);
  // With the default options nothing may be cut off, as this list is the reference for the bounded
  // runs below.
  ASSERT_EQ(all_total, all.size());
  // On each topic the 5 strict readers fail against the 12 best-effort writers of other
  // participants. That is 60 problems, or 120 over both topics, before the type failures are
  // added.
  ASSERT_GT(all.size(), 100u);
  // Compares the keys, the number of failures and the texts of the first one. It reads failures[0]
  // directly, so it relies on a problem having at least one failure.
  const auto same = [](const Problem& a, const Problem& b) {
    return memcmp(a.first.key.value, b.first.key.value, 16) == 0 &&
           memcmp(a.second.key.value, b.second.key.value, 16) == 0 && a.failures.size() == b.failures.size() &&
           a.failures[0].offered == b.failures[0].offered && a.failures[0].requested == b.failures[0].requested;
  };
  // Bounds from a single problem up to more than there are, with one just below and one exactly at
  // the full count, where an error by one would show.
  for (size_t bound : {size_t{1}, size_t{7}, all.size() / 2, all.size() - 1, all.size(), all.size() + 5}) {
    ProblemOptions options;
    options.max_problems = bound;
    size_t total = 0;
    const std::vector<Problem> first = analyse(options, &total);
    EXPECT_EQ(total, all.size()) << bound;
    ASSERT_EQ(first.size(), std::min(bound, all.size())) << bound;
    for (size_t i = 0; i < first.size(); ++i) EXPECT_TRUE(same(first[i], all[i])) << "bound " << bound << ", " << i;
  }
}

// ---- the group QoS the discovery intake keeps ----

TEST_F(ProblemsTest, DiscoveryKeepsTheLatestGroupQosBounded) {
  const DDS::EntityKey_t key = test_key(1, 0x02, 1);
  std::vector<std::string> long_names;
  // 70 names of 300 characters each, beyond both limits checked below: 64 names, and 255
  // characters in a name.
  for (int i = 0; i < 70; ++i) long_names.push_back(std::string(300, static_cast<char>('a' + i % 26)));
  Spec spec = in_partitions(long_names);
  spec.presentation = {DDS::GROUP_PRESENTATION_QOS, true, false};
  // No description is stored in this test: the group QoS has to be in the record from discovery
  // alone.
  discover(key, spec);
  {
    // The guard's scope ends before the next discovery call, so none is made here with the lock
    // held.
    MonitorLockGuard guard(&m()->description_lock);
    const DataWriterInfo* record = registry_find_writer(m(), &key);
    ASSERT_NE(record, nullptr);
    // 70 names are cut to 64 and, in the next check, 300 characters to 255. Names that are too
    // many or too long are shortened without the sample being refused.
    ASSERT_EQ(record->partition_count, 64u);
    for (uint32_t i = 0; i < record->partition_count; ++i) EXPECT_EQ(strlen(record->partitions[i]), 255u);
    EXPECT_EQ(record->presentation.access_scope, DDS::GROUP_PRESENTATION_QOS);
    EXPECT_TRUE(record->presentation.coherent_access);
  }
  // A later sample replaces them; a sample without data keeps them.
  discover(key, in_partitions({"p1"}));
  // This call passes no partition or presentation, as for an endpoint that has gone. It may change
  // only whether the record is alive.
  discovery_apply(m(), &key, false);
  MonitorLockGuard guard(&m()->description_lock);
  const DataWriterInfo* record = registry_find_writer(m(), &key);
  ASSERT_EQ(record->partition_count, 1u);
  EXPECT_STREQ(record->partitions[0], "p1");
  // The second sample carried the default presentation, so GROUP from the first one is gone.
  // Partitions and presentation are replaced together.
  EXPECT_EQ(record->presentation.access_scope, DDS::INSTANCE_PRESENTATION_QOS);
  EXPECT_FALSE(record->alive);
}

// Without group QoS the record must look like the default partition and the weakest presentation,
// so the analysis needs no special case for it.
TEST_F(ProblemsTest, DiscoveryWithoutGroupQosLeavesTheDefaults) {
  const DDS::EntityKey_t key = test_key(1, 0x07, 1);
  discovery_apply(m(), &key, true);
  MonitorLockGuard guard(&m()->description_lock);
  const DataReaderInfo* record = registry_find_reader(m(), &key);
  ASSERT_NE(record, nullptr);
  // No names means a null pointer with a count of zero, so code that reads the names has to go by
  // the count.
  EXPECT_EQ(record->partitions, nullptr);
  EXPECT_EQ(record->partition_count, 0u);
  EXPECT_EQ(record->presentation.access_scope, DDS::INSTANCE_PRESENTATION_QOS);
}

}  // namespace
