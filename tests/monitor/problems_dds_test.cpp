// The problems analysis against what Cyclone DDS itself does: for each case
// a plain Cyclone writer and a plain Cyclone reader (problems_peer, two
// processes, idlc types, no monitoring data) on a topic of the case's own,
// and the monitor in this process, which knows them from discovery (group
// QoS) and from the descriptions our middleware derives for them (QoS,
// metastring from their TypeObjects, type hash). The verdict must agree with
// Cyclone's: no problem when the two matched, and when they did not, the
// policy Cyclone reported incompatible among the failed rules. zomlet-ls,
// on the same domain, lists the same rules in --json.
#include <dds/dds.h>
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dds_support.h"
#include "monitor/monitor.h"
#include "monitor/problems.h"
#include "support/dds_env.h"

namespace {

using R = ProblemRule;

struct DdsCase {
  const char* name;
  const char* writer_type;
  const char* reader_type;
  std::vector<std::string> writer_policies;  // problems_peer's policy=value arguments
  std::vector<std::string> reader_policies;
  std::vector<ProblemRule> expected;  // in rule order; empty: no problem, and Cyclone matches them
};

std::vector<DdsCase> cases() {
  return {
      {"defaults_match", "plain", "plain", {}, {}, {}},
      {"reliability", "plain", "plain", {"reliability=best_effort"}, {"reliability=reliable"}, {R::reliability}},
      {"durability", "plain", "plain", {"durability=volatile"}, {"durability=transient_local"}, {R::durability}},
      {"deadline", "plain", "plain", {"deadline=2"}, {"deadline=1"}, {R::deadline}},
      {"latency_budget", "plain", "plain", {"latency=0.2"}, {"latency=0.1"}, {R::latency_budget}},
      {"liveliness_kind", "plain", "plain", {"liveliness=automatic"}, {"liveliness=topic"}, {R::liveliness}},
      {"liveliness_lease", "plain", "plain", {"lease=2"}, {"lease=1"}, {R::liveliness}},
      {"ownership", "plain", "plain", {"ownership=exclusive"}, {"ownership=shared"}, {R::ownership}},
      {"destination_order", "plain", "plain", {"order=reception"}, {"order=source"}, {R::destination_order}},
      {"presentation_scope", "plain", "plain", {"presentation=instance"}, {"presentation=topic"}, {R::presentation}},
      {"presentation_coherent",
       "plain",
       "plain",
       {"presentation=topic"},
       {"presentation=topic+coherent"},
       {R::presentation}},
      {"presentation_offered_more",
       "plain",
       "plain",
       {"presentation=group+coherent+ordered"},
       {"presentation=topic+coherent"},
       {}},
      {"data_representation",
       "plain",
       "plain",
       {"representation=xcdr2"},
       {"representation=xcdr1"},
       {R::data_representation}},
      {"two_rules",
       "plain",
       "plain",
       {"reliability=best_effort"},
       {"reliability=reliable", "durability=transient_local"},
       {R::reliability, R::durability}},
      {"partition_mismatch", "plain", "plain", {"partition=p1"}, {"partition=p2"}, {R::partition}},
      {"partition_wildcard", "plain", "plain", {"partition=p*"}, {"partition=p1"}, {}},
      {"partition_against_default", "plain", "plain", {"partition=p1"}, {}, {R::partition}},
      {"assignable_types", "ev_narrow", "ev_wide", {}, {}, {}},
      {"unassignable_types", "fx_long", "fx_double", {}, {}, {R::type}},
  };
}

// Cyclone's policy for each rule.
dds_qos_policy_id_t cyclone_policy(ProblemRule rule) {
  switch (rule) {
    case R::reliability:
      return DDS_RELIABILITY_QOS_POLICY_ID;
    case R::durability:
      return DDS_DURABILITY_QOS_POLICY_ID;
    case R::deadline:
      return DDS_DEADLINE_QOS_POLICY_ID;
    case R::latency_budget:
      return DDS_LATENCYBUDGET_QOS_POLICY_ID;
    case R::liveliness:
      return DDS_LIVELINESS_QOS_POLICY_ID;
    case R::ownership:
      return DDS_OWNERSHIP_QOS_POLICY_ID;
    case R::destination_order:
      return DDS_DESTINATIONORDER_QOS_POLICY_ID;
    case R::presentation:
      return DDS_PRESENTATION_QOS_POLICY_ID;
    case R::data_representation:
      return DDS_DATA_REPRESENTATION_QOS_POLICY_ID;
    case R::partition:
      return DDS_PARTITION_QOS_POLICY_ID;
    case R::type:
      return DDS_TYPE_CONSISTENCY_ENFORCEMENT_QOS_POLICY_ID;
  }
  return DDS_INVALID_QOS_POLICY_ID;
}

// What one side's Cyclone entity says of the other.
struct CycloneStatus {
  int matched = 0;
  int incompatible = 0;
  int policy = 0;
};

class Probe : public zomlet_test::ChildProcess {
 public:
  bool launch(int domain, bool writer, const std::string& topic, const char* type,
              const std::vector<std::string>& policies) {
    std::vector<std::string> args{std::to_string(domain), writer ? "writer" : "reader", topic, type};
    args.insert(args.end(), policies.begin(), policies.end());
    if (!start(zomlet_test::built_program("tests/monitor/problems_peer"), args)) return false;
    std::string line;
    if (!read_line(&line) || line.rfind("READY ", 0) != 0 || line.size() != 6 + 32) return false;
    for (int i = 0; i < 16; ++i)
      key_.value[i] = static_cast<uint8_t>(std::stoul(line.substr(6 + 2 * static_cast<size_t>(i), 2), nullptr, 16));
    return true;
  }
  const DDS::EntityKey_t& key() const { return key_; }
  bool status(CycloneStatus* out) {
    std::string line;
    if (!send_line("status") || !read_line(&line)) return false;
    return sscanf(line.c_str(), "STATUS matched=%d incompatible=%d policy=%d", &out->matched, &out->incompatible,
                  &out->policy) == 3;
  }
  void stop() {
    int status = -1;
    send_line("exit");
    EXPECT_TRUE(wait_exit(&status));
    EXPECT_EQ(status, 0) << "the probe's exit status";
  }

 private:
  DDS::EntityKey_t key_{};
};

std::string text_of(const CycloneStatus& s) {
  return "matched " + std::to_string(s.matched) + ", incompatible " + std::to_string(s.incompatible) + " (policy " +
         std::to_string(s.policy) + ")";
}

std::string text_of(const std::vector<Problem>& problems) {
  std::string text;
  for (const Problem& p : problems)
    for (const ProblemFailure& f : p.failures)
      text += std::string(problem_rule_name(f.rule)) + ": " + f.offered + " / " + f.requested + " (" + f.reason + ")\n";
  return text.empty() ? "no problem" : text;
}

// The rule names of zomlet-ls's JSON conflicts, in order.
std::vector<std::string> listed_rules(const std::string& json) {
  std::vector<std::string> rules;
  const YAML::Node listing = YAML::Load(json);
  for (const YAML::Node& conflict : listing["conflicts"])
    for (const YAML::Node& rule : conflict["rules"]) rules.push_back(rule["rule"].as<std::string>());
  return rules;
}

class ProblemsDdsTest : public LsDdsTest, public ::testing::WithParamInterface<DdsCase> {
 protected:
  // Descriptions derived for the plain peers again every second, so that
  // one that overtook its discovery sample is soon sent again.
  std::string extra_yaml() const override {
    return "monitoring:\n  subscribe: true\n  publish: false\n  period: 1\n  description_period: 1\n";
  }
  void TearDown() override {
    zomlet_monitor_shutdown();
    LsDdsTest::TearDown();
  }

  // Both records alive and described, with the metastrings our middleware
  // converted from the peers' TypeObjects.
  static bool described(Monitor* monitor, const DDS::EntityKey_t& writer, const DDS::EntityKey_t& reader) {
    MonitorLockGuard guard(&monitor->description_lock);
    const DataWriterInfo* w = registry_find_writer(monitor, &writer);
    const DataReaderInfo* r = registry_find_reader(monitor, &reader);
    return w != nullptr && w->alive && w->description != nullptr && w->description->metastring != nullptr &&
           r != nullptr && r->alive && r->description != nullptr && r->description->metastring != nullptr;
  }
};

TEST_P(ProblemsDdsTest, VerdictAgreesWithCyclone) {
  const DdsCase& c = GetParam();
  Monitor* monitor = zomlet_monitor_get_instance();
  ASSERT_NE(monitor, nullptr);
  const std::string topic = std::string("problems/") + c.name;
  Probe writer, reader;
  ASSERT_TRUE(writer.launch(domain_, true, topic, c.writer_type, c.writer_policies)) << "the writer did not start";
  ASSERT_TRUE(reader.launch(domain_, false, topic, c.reader_type, c.reader_policies)) << "the reader did not start";

  // Cyclone's verdict: matched on both sides, or incompatible on both.
  CycloneStatus ws, rs;
  ASSERT_TRUE(zomlet_test::wait_until([&] {
    if (!writer.status(&ws) || !reader.status(&rs)) return false;
    return (ws.matched == 1 && rs.matched == 1) || (ws.incompatible > 0 && rs.incompatible > 0);
  })) << "Cyclone settled nothing: writer "
      << text_of(ws) << ", reader " << text_of(rs);
  const bool cyclone_matched = ws.matched == 1 && rs.matched == 1;

  ASSERT_TRUE(zomlet_test::wait_until([&] { return described(monitor, writer.key(), reader.key()); }))
      << "the monitor never had both described, with their types";
  std::vector<Problem> problems;
  {
    MonitorLockGuard guard(&monitor->description_lock);
    ProblemOptions options;
    options.topic_pattern = topic;
    problems = problems_analyse(monitor, options);
  }

  std::vector<ProblemRule> rules;
  for (const Problem& p : problems) {
    EXPECT_EQ(memcmp(p.first.key.value, writer.key().value, 16), 0) << "the writer comes first";
    EXPECT_EQ(memcmp(p.second.key.value, reader.key().value, 16), 0);
    for (const ProblemFailure& f : p.failures) rules.push_back(f.rule);
  }
  EXPECT_LE(problems.size(), 1u) << text_of(problems);
  EXPECT_EQ(rules, c.expected) << text_of(problems);

  // Agreement with Cyclone.
  EXPECT_EQ(cyclone_matched, rules.empty())
      << "writer " << text_of(ws) << ", reader " << text_of(rs) << "; the analysis: " << text_of(problems);
  if (!cyclone_matched) {
    bool reader_policy = false, writer_policy = false;
    for (ProblemRule rule : rules) {
      reader_policy = reader_policy || cyclone_policy(rule) == rs.policy;
      writer_policy = writer_policy || cyclone_policy(rule) == ws.policy;
    }
    EXPECT_TRUE(reader_policy) << "Cyclone's reader reports policy " << rs.policy
                               << "; the analysis: " << text_of(problems);
    EXPECT_TRUE(writer_policy) << "Cyclone's writer reports policy " << ws.policy
                               << "; the analysis: " << text_of(problems);
  }

  // zomlet-ls, joining now, lists the same rules once it has the two
  // described (a busy machine may need more than one listening period).
  std::vector<std::string> expected_names;
  for (ProblemRule rule : c.expected) expected_names.push_back(problem_rule_name(rule));
  std::vector<std::string> listed;
  LsRun run;
  for (int attempt = 0; attempt < 3 && (attempt == 0 || listed != expected_names); ++attempt) {
    run = ls("--json --wait 3 --topic '" + topic + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_NO_THROW(listed = listed_rules(run.output)) << run.output;
  }
  EXPECT_EQ(listed, expected_names) << run.output;
  writer.stop();
  reader.stop();
}

INSTANTIATE_TEST_SUITE_P(Cases, ProblemsDdsTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<DdsCase>& param) { return std::string(param.param.name); });

}  // namespace
