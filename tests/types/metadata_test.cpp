// The metadata arrays of the monitoring types: counts, line grammar, keys,
// references and the exact text of representative lines.
#include "types/metadata.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The copies are std::string so that vectors compare by text; comparing the raw pointers would
// compare addresses.
std::vector<std::string> lines_of(const MonitoringTypeInfo* t) {
  return std::vector<std::string>(t->lines, t->lines + t->line_count);
}

// A type without references has a null array and a count of zero, which forms an empty range and
// gives an empty vector.
std::vector<std::string> references_of(const MonitoringTypeInfo* t) {
  return std::vector<std::string>(t->references, t->references + t->reference_count);
}

// Reports an unknown name but still returns null, because a fatal assertion can only be used in a
// function returning void. Callers must therefore assert on the result before they read through
// it.
const MonitoringTypeInfo* find(const char* name) {
  const MonitoringTypeInfo* t = monitoring_type_find(name);
  EXPECT_NE(t, nullptr) << name;
  return t;
}

// Line count of every type, as the arrays must have them.
const std::map<std::string, uint32_t>& expected_line_counts() {
  // The lambda runs once, on the first call, and later calls return the same map.
  static const std::map<std::string, uint32_t> counts = [] {
    std::map<std::string, uint32_t> m;
    // A name listed under two counts would overwrite its first entry and leave the map one short,
    // which the size check in the table test notices.
    auto put = [&m](uint32_t n, std::initializer_list<const char*> names) {
      for (const char* name : names) m[name] = n;
    };
    // The counts are of lines, not members: they include the header line and the extra element
    // line after each array or sequence. DDS::UserDataQosPolicy has two members but four lines:
    // header, array, element and size.
    put(2, {"DDS::QosPolicyId_t", "DDS::BUILTIN_TOPIC_KEY_TYPE_NATIVE", "DDS::DataRepresentationId_t",
            "DDS::EntityFactoryQosPolicy", "DDS::DurabilityQosPolicy", "DDS::DestinationOrderQosPolicy",
            "DDS::OwnershipQosPolicy", "DDS::DeadlineQosPolicy", "DDS::LatencyBudgetQosPolicy",
            "DDS::LifespanQosPolicy", "DDS::TimeBasedFilterQosPolicy", "DDS::TransportPriorityQosPolicy",
            "DDS::OwnershipStrengthQosPolicy", "DDS::WriterDataLifecycleQosPolicy"});
    put(3, {"DDS::EntityKey_t", "DDS::Duration_t", "DDS::DomainParticipantQos", "DDS::ReliabilityQosPolicy",
            "DDS::LivelinessQosPolicy", "DDS::HistoryQosPolicy", "DDS::ReaderDataLifecycleQosPolicy",
            "DDS::DataRepresentationQosPolicy", "DDS::TopicDataQosPolicy", "DDS::GroupDataQosPolicy",
            "DDS::PartitionQosPolicy", "DDS::InconsistentTopicStatusStatistics",
            "DDS::LivelinessLostStatusStatistics", "DDS::OfferedDeadlineMissedStatusStatistics",
            "DDS::RequestedDeadlineMissedStatusStatistics", "DDS::HistoryQosPolicyKind",
            "DDS::ReliabilityQosPolicyKind", "DDS::DestinationOrderQosPolicyKind", "DDS::OwnershipQosPolicyKind",
            "DDS::TypeConsistencyKind"});
    put(4, {"DDS::ResourceLimitsQosPolicy", "DDS::UserDataQosPolicy", "DDS::PresentationQosPolicy",
            "DDS::OfferedIncompatibleQosStatusStatistics", "DDS::RequestedIncompatibleQosStatusStatistics",
            "DDS::SampleLostStatusStatistics", "DDS::SampleRejectedStatusStatistics",
            "DDSMonitoring::SimpleTopicEntityStatistics", "DDS::LivelinessQosPolicyKind",
            "DDS::PresentationQosPolicyAccessScopeKind"});
    put(5, {"DDS::PublisherQos", "DDS::SubscriberQos", "DDS::PublicationMatchedStatusStatistics",
            "DDS::SubscriptionMatchedStatusStatistics", "DDS::LivelinessChangedStatusStatistics",
            "DDS::DurabilityQosPolicyKind", "DDS::SampleRejectedStatusKind"});
    put(6, {"DDSMonitoring::PublisherDescription", "DDSMonitoring::SubscriberDescription"});
    put(7, {"DDS::TypeConsistencyEnforcementQosPolicy", "DDS::DurabilityServiceQosPolicy",
            "DDSMonitoring::ProcessStatistics", "DDSMonitoring::DomainParticipantDescription"});
    put(9, {"DDSMonitoring::TopicDescription"});
    put(11, {"DDSMonitoring::SimpleDataWriterEntityStatistics"});
    put(12, {"DDSMonitoring::SimpleDomainParticipantEntityStatistics"});
    put(13, {"DDSMonitoring::SimpleDataReaderEntityStatistics"});
    put(15, {"DDS::TopicQos", "DDS::DataReaderQos", "DDSMonitoring::DataWriterDescription"});
    put(16, {"DDSMonitoring::DataReaderDescription"});
    put(17, {"DDS::DataWriterQos"});
    return m;
  }();
  return counts;
}

TEST(MetadataTable, HoldsEveryTypeWithItsLineCount) {
  // Equal sizes on both sides, together with unique names and a match for each of them in the
  // loop, prove that the table and the expected list hold the same types.
  ASSERT_EQ(monitoring_type_count(), 66u);
  ASSERT_EQ(expected_line_counts().size(), 66u);
  uint32_t total = 0;
  std::map<MonitoringTypeKind, int> kinds;
  std::set<std::string> seen;
  for (uint32_t i = 0; i < monitoring_type_count(); ++i) {
    const MonitoringTypeInfo* t = monitoring_type_at(i);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(seen.insert(t->name).second) << "listed twice: " << t->name;
    auto expected = expected_line_counts().find(t->name);
    // Fatal, because the next line reads through the iterator.
    ASSERT_NE(expected, expected_line_counts().end()) << "unexpected type " << t->name;
    EXPECT_EQ(t->line_count, expected->second) << t->name;
    // Compares pointers, so lookup by name must return the table's own entry and not an equal one
    // elsewhere.
    EXPECT_EQ(monitoring_type_find(t->name), t);
    total += t->line_count;
    ++kinds[t->kind];
  }
  // The sum of the expected counts above. When a type gains or loses a line, both that list and
  // this total have to change.
  EXPECT_EQ(total, 326u);
  // The three kinds add up to the whole table: 54 + 9 + 3 = 66.
  EXPECT_EQ(kinds[MONITORING_TYPE_RECORD], 54);
  EXPECT_EQ(kinds[MONITORING_TYPE_ENUMERATION], 9);
  EXPECT_EQ(kinds[MONITORING_TYPE_ALIAS], 3);
}

TEST(MetadataTable, LookupOutsideTheTableGivesNull) {
  // The count itself is the first index past the end, so this catches a bound that is off by one.
  EXPECT_EQ(monitoring_type_at(monitoring_type_count()), nullptr);
  EXPECT_EQ(monitoring_type_find(nullptr), nullptr);
  // A well-formed scoped name that is simply not in the table, as opposed to the unscoped one
  // below.
  EXPECT_EQ(monitoring_type_find("DDS::Time_t"), nullptr);
  EXPECT_EQ(monitoring_type_find("Duration_t"), nullptr);  // only scoped names
}

TEST(MetadataTable, PrefixIsTheScopedNameWithUnderscores) {
  for (uint32_t i = 0; i < monitoring_type_count(); ++i) {
    const MonitoringTypeInfo* t = monitoring_type_at(i);
    // "DDSMonitoring::ProcessStatistics" becomes "DDSMonitoring_ProcessStatistics", the stem of
    // function names such as DDSMonitoring_ProcessStatisticsTypeSupport_get_instance. Underscores
    // already in a name stay as they are.
    std::string prefix = std::regex_replace(std::string(t->name), std::regex("::"), "_");
    EXPECT_EQ(prefix, t->prefix);
  }
}

// ---- line grammar ----

// Attribute list of a line: names in order, with their values ("" for a flag).
struct Line {
  std::string code;
  std::vector<std::pair<std::string, std::string>> attrs;
  // Joins the names without their values, so "{(type=DDS::EntityKey_t,key,name=entity_key)" gives
  // "type,key,name". Comparing this one string checks presence, order and absence of extra
  // attributes together.
  std::string attr_names() const {
    std::string s;
    for (const auto& a : attrs) s += (s.empty() ? "" : ",") + a.first;
    return s;
  }
  // An absent attribute and a flag both give an empty string; attr_names has to be used to tell
  // them apart.
  std::string get(const std::string& name) const {
    for (const auto& a : attrs)
      if (a.first == name) return a.second;
    return "";
  }
};

::testing::AssertionResult parse_line(const std::string& text, Line* line) {
  // Group 1 is the code, either one of three header codes or a single character, and group 2 the
  // text between the parentheses. That text may be empty but may not contain spaces or further
  // parentheses.
  static const std::regex form(R"(^(!a[{ea]|[siILBz'{ea\[<])\(([^()\s]*)\)$)");
  // Group 1 is the attribute name and group 3 its value. A flag such as "key" leaves group 3
  // unmatched, which becomes an empty string. A value may be scoped with double colons, but a
  // single colon is refused.
  static const std::regex attr(R"(^([a-z_]+)(=([A-Za-z0-9_]+(::[A-Za-z0-9_]+)*))?$)");
  std::smatch m;
  if (!std::regex_match(text, m, form)) return ::testing::AssertionFailure() << "malformed line: " << text;
  line->code = m[1];
  line->attrs.clear();
  std::string list = m[2];
  // Lines such as "B()" are complete without attributes and must not reach the check of the last
  // character below, which needs a non-empty list.
  if (list.empty()) return ::testing::AssertionSuccess();
  std::stringstream items(list);
  std::string item;
  // Two commas in a row produce an empty item, which the attribute pattern rejects because it
  // requires at least one letter.
  while (std::getline(items, item, ',')) {
    std::smatch am;
    if (!std::regex_match(item, am, attr)) return ::testing::AssertionFailure() << "bad attribute in " << text;
    line->attrs.emplace_back(am[1], am[3]);
  }
  // getline yields no empty item after a final comma, so "name=x," would pass the loop as one good
  // attribute. The comma has to be looked for separately.
  if (list.back() == ',') return ::testing::AssertionFailure() << "trailing comma in " << text;
  return ::testing::AssertionSuccess();
}

// Allowed attribute sequences per code on a member line (after the name is
// taken as given); the element line is the same without name.
bool member_attrs_ok(const Line& l, bool element) {
  std::string names = l.attr_names();
  std::string name = element ? "" : "name";
  // Adds the name that a member line carries last. with("maximum") is "maximum,name" for a member
  // and "maximum" for an element, and with("") is "name" or nothing.
  auto with = [&](const std::string& before) {
    if (element) return before;
    return before.empty() ? name : before + "," + name;
  };
  // The maximum is optional, since a string may be unbounded.
  if (l.code == "'") return names == with("") || names == with("maximum");
  // The key flag is accepted only on a member line, and only between type and name.
  if (l.code == "{") return names == with("type") || (!element && names == "type,key,name");
  if (l.code == "e" || l.code == "a") return names == with("type");
  // Arrays and sequences are refused as elements, so one collection cannot directly contain
  // another.
  if (l.code == "[") return !element && names == "dimension,name";
  if (l.code == "<") return !element && names == "maximum,name";
  return names == with("");  // s i I L B z
}

// Reads one array by the reading rules; returns its referenced type names.
::testing::AssertionResult read_array(const MonitoringTypeInfo* t, std::vector<std::string>* refs) {
  // All lines are parsed before any is interpreted, so the walk below deals with well-formed lines
  // only and can look at them by index.
  std::vector<Line> lines(t->line_count);
  for (uint32_t i = 0; i < t->line_count; ++i) {
    ::testing::AssertionResult ok = parse_line(t->lines[i], &lines[i]);
    if (!ok) return ok;
  }
  const Line& head = lines[0];
  // Ties the text to the table entry, so an array filed under the wrong name is caught.
  if (head.get("type") != t->name) return ::testing::AssertionFailure() << "header names " << head.get("type");
  uint32_t entries = static_cast<uint32_t>(std::stoul(head.get("member")));
  auto fail = [&](const char* why) { return ::testing::AssertionFailure() << t->name << ": " << why; };
  refs->clear();
  // Keeps the first appearance of each type and drops repeats, so the result has the order in
  // which references are attached. The header is not passed in, because its type attribute is the
  // type's own name.
  auto note = [refs](const Line& l) {
    std::string type = l.get("type");
    if (!type.empty() && std::find(refs->begin(), refs->end(), type) == refs->end()) refs->push_back(type);
  };
  // An alias is exactly a header with member=1 and one body line without attributes, such as
  // "s()". It returns early, leaving no references.
  if (head.code == "!aa") {
    if (head.attr_names() != "type,member" || entries != 1 || t->line_count != 2) return fail("bad alias");
    if (lines[1].attrs.size() != 0 || (lines[1].code != "i" && lines[1].code != "s")) return fail("bad alias body");
    return ::testing::AssertionSuccess();
  }
  if (head.code == "!ae") {
    if (head.attr_names() != "type,member,bit_bound" || head.get("bit_bound") != "0") return fail("bad enum header");
    // Each enumerator takes one line, so a header with member=2 needs three lines in all.
    if (entries + 1 != t->line_count) return fail("enumerator count");
    for (uint32_t i = 1; i < t->line_count; ++i)
      if (lines[i].code != "z" || lines[i].attr_names() != "name,value") return fail("bad enumerator");
    return ::testing::AssertionSuccess();
  }
  if (head.code != "!a{" || head.attr_names() != "type,member") return fail("bad record header");
  // pos is the next unread line and starts after the header. For DDS::UserDataQosPolicy, with two
  // members in four lines, the array and its element move it from 1 to 3 and the size member to 4,
  // which equals the line count.
  uint32_t pos = 1;
  for (uint32_t m = 0; m < entries; ++m) {
    // The header's member count drives the loop, so the bound is checked before each read in case
    // the header promises more than the array holds.
    if (pos >= t->line_count) return fail("fewer lines than members");
    const Line& member = lines[pos++];
    if (!member_attrs_ok(member, false)) return fail("bad member line");
    note(member);
    // A collection is one member spread over two lines. The element line is consumed here so that
    // it is not taken for the next member.
    if (member.code == "[" || member.code == "<") {
      if (pos >= t->line_count) return fail("missing element line");
      const Line& element = lines[pos++];
      if (element.code == "[" || element.code == "<" || !member_attrs_ok(element, true))
        return fail("bad element line");
      // The element's type counts as a reference too. DDS::DataRepresentationQosPolicy gets its
      // only reference this way.
      note(element);
    }
  }
  // The opposite mismatch: the header counts fewer members than the array goes on to describe.
  if (pos != t->line_count) return fail("lines left after the last member");
  return ::testing::AssertionSuccess();
}

TEST(MetadataGrammar, EveryArrayReadsBackWithItsReferences) {
  for (uint32_t i = 0; i < monitoring_type_count(); ++i) {
    const MonitoringTypeInfo* t = monitoring_type_at(i);
    std::vector<std::string> refs;
    // The AssertionResult carries its own message, so a failure names the offending type or line.
    ASSERT_TRUE(read_array(t, &refs));
    // Order matters as well as content, since the declared list is compared element by element
    // with the one derived from the lines.
    EXPECT_EQ(refs, references_of(t)) << t->name;
    for (const std::string& r : refs) {
      // Referenced types exist and come earlier in the table (built first).
      const MonitoringTypeInfo* target = monitoring_type_find(r.c_str());
      ASSERT_NE(target, nullptr) << r;
      // Entries are compared by their position in the table. Because the target must come strictly
      // earlier, a type can refer neither to itself nor, through others, back to itself.
      EXPECT_LT(target, t) << t->name << " before " << r;
    }
  }
}

TEST(MetadataGrammar, KeyFlagOnlyOnTheFourStatisticsEntityKeys) {
  std::set<std::string> keyed;
  for (uint32_t i = 0; i < monitoring_type_count(); ++i) {
    const MonitoringTypeInfo* t = monitoring_type_at(i);
    // Starts after the header. The commas on both sides make the search match the flag itself and
    // not the end of a name such as entity_key.
    for (uint32_t l = 1; l < t->line_count; ++l)
      if (std::string(t->lines[l]).find(",key,") != std::string::npos) keyed.insert(t->name + std::string(" ") + t->lines[l]);
  }
  const std::string line = "{(type=DDS::EntityKey_t,key,name=entity_key)";
  // Comparing complete sets works in both directions: a missing key fails, and so does a key flag
  // on any other type or line.
  EXPECT_EQ(keyed, (std::set<std::string>{
                       "DDSMonitoring::SimpleDomainParticipantEntityStatistics " + line,
                       "DDSMonitoring::SimpleTopicEntityStatistics " + line,
                       "DDSMonitoring::SimpleDataWriterEntityStatistics " + line,
                       "DDSMonitoring::SimpleDataReaderEntityStatistics " + line,
                   }));
}

// ---- exact content ----

TEST(MetadataContent, SimpleTopicEntityStatisticsIsExact) {
  const MonitoringTypeInfo* t = find("DDSMonitoring::SimpleTopicEntityStatistics");
  ASSERT_NE(t, nullptr);
  // Three members, none of them a collection, give a header with member=3 and four lines.
  EXPECT_EQ(lines_of(t), (std::vector<std::string>{
                             "!a{(type=DDSMonitoring::SimpleTopicEntityStatistics,member=3)",
                             "{(type=DDS::EntityKey_t,key,name=entity_key)",
                             "{(type=DDS::Duration_t,name=period)",
                             "{(type=DDS::InconsistentTopicStatusStatistics,name=inconsistent_topic_status)",
                         }));
  // The key member's type is listed like any other, and the order follows the lines above.
  EXPECT_EQ(references_of(t), (std::vector<std::string>{"DDS::EntityKey_t", "DDS::Duration_t",
                                                        "DDS::InconsistentTopicStatusStatistics"}));
}

TEST(MetadataContent, DataReaderDescriptionCountsTheTypehashArrayAsOneMember) {
  const MonitoringTypeInfo* t = find("DDSMonitoring::DataReaderDescription");
  ASSERT_NE(t, nullptr);
  // Fourteen members take sixteen lines: one for the header, one for each member and one more for
  // the element of the array at index 9.
  EXPECT_STREQ(t->lines[0], "!a{(type=DDSMonitoring::DataReaderDescription,member=14)");
  EXPECT_EQ(t->line_count, 16u);
  std::vector<std::string> l = lines_of(t);
  EXPECT_EQ(l[4], "z(name=is_content_filtered)");
  EXPECT_EQ(l[7], "'(maximum=256,name=type_name)");
  // The array and its element occupy indexes 9 and 10, so every later member sits one line further
  // down than its position among the members would suggest.
  EXPECT_EQ(l[9], "[(dimension=16,name=typehash)");
  EXPECT_EQ(l[10], "B()");
  EXPECT_EQ(l[11], "'(name=metastring)");  // unbounded: no maximum
  EXPECT_EQ(l[15], "{(type=DDS::DataReaderQos,name=qos)");
  EXPECT_EQ(references_of(t), (std::vector<std::string>{"DDS::EntityKey_t", "DDS::DataReaderQos"}));
}

// Representative lines: each a form that is easy to get subtly wrong.
struct LineCase {
  const char* type;
  // Counts from 0 at the header and includes element lines, so it is an index into lines and not a
  // member number.
  uint32_t index;
  const char* line;
  // Appears in the failure message to say which form the line stands for.
  const char* why;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.type << " line " << c.index << " (" << c.why << ")"; }

class MetadataLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(MetadataLine, IsExact) {
  const MonitoringTypeInfo* t = find(GetParam().type);
  ASSERT_NE(t, nullptr);
  // Fatal, so that an index past the end of a shortened array is reported and not read.
  ASSERT_LT(GetParam().index, t->line_count);
  EXPECT_STREQ(t->lines[GetParam().index], GetParam().line) << GetParam().why;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, MetadataLine,
    ::testing::Values(
        LineCase{"DDS::Duration_t", 0, "!a{(type=DDS::Duration_t,member=2)", "record header"},
        LineCase{"DDS::Duration_t", 2, "I(name=nanosec)", "uint32 member"},
        LineCase{"DDS::HistoryQosPolicyKind", 0, "!ae(type=DDS::HistoryQosPolicyKind,member=2,bit_bound=0)",
                 "enumeration header with bit_bound 0"},
        LineCase{"DDS::ReliabilityQosPolicyKind", 1, "z(name=BEST_EFFORT_RELIABILITY_QOS,value=1)",
                 "reliability kinds start at 1"},
        LineCase{"DDS::ReliabilityQosPolicyKind", 2, "z(name=RELIABLE_RELIABILITY_QOS,value=2)", "second kind"},
        LineCase{"DDS::SampleRejectedStatusKind", 4, "z(name=REJECTED_BY_SAMPLES_PER_INSTANCE_LIMIT,value=3)",
                 "last enumerator"},
        LineCase{"DDS::DataRepresentationId_t", 0, "!aa(type=DDS::DataRepresentationId_t,member=1)", "alias"},
        LineCase{"DDS::DataRepresentationId_t", 1, "s()", "int16 alias body"},
        LineCase{"DDS::QosPolicyId_t", 1, "i()", "int32 alias body"},
        LineCase{"DDS::OfferedIncompatibleQosStatusStatistics", 3, "a(type=DDS::QosPolicyId_t,name=last_policy_id)",
                 "alias member uses a, not the aliased code"},
        LineCase{"DDS::SampleLostStatusStatistics", 3, "e(type=DDS::SampleRejectedStatusKind,name=last_reason)",
                 "lost status carries the rejected kind"},
        LineCase{"DDS::ReliabilityQosPolicy", 1, "e(type=DDS::ReliabilityQosPolicyKind,name=kind)", "enum member"},
        LineCase{"DDS::PresentationQosPolicy", 2, "z(name=coherent_access)", "z inside a record is a boolean"},
        LineCase{"DDS::UserDataQosPolicy", 1, "[(dimension=256,name=value)", "user data is a fixed array"},
        LineCase{"DDS::UserDataQosPolicy", 2, "B()", "octet element"},
        LineCase{"DDS::UserDataQosPolicy", 3, "i(name=size)", "size after the array"},
        LineCase{"DDS::TopicDataQosPolicy", 1, "<(maximum=256,name=value)", "topic data is a sequence"},
        LineCase{"DDS::PartitionQosPolicy", 1, "<(maximum=64,name=name)", "at most 64 partitions"},
        LineCase{"DDS::PartitionQosPolicy", 2, "'(maximum=255)", "names of at most 255 characters"},
        LineCase{"DDS::DataRepresentationQosPolicy", 2, "a(type=DDS::DataRepresentationId_t)", "alias element"},
        LineCase{"DDSMonitoring::ProcessStatistics", 5, "L(name=physical_memory_bytes)", "uint64 member"},
        LineCase{"DDSMonitoring::DomainParticipantDescription", 5, "'(maximum=256,name=static_discovery_id)",
                 "bounded string"},
        LineCase{"DDS::DataWriterQos", 16, "{(type=DDS::DataRepresentationQosPolicy,name=data_representation)",
                 "last QoS member"}),
    [](const ::testing::TestParamInfo<LineCase>& p) {
      // Test names may not contain colons, hence the replacement. The line index is appended
      // because several cases share a type: DDS::Duration_t gives DDS_Duration_t_0 and
      // DDS_Duration_t_2.
      return std::regex_replace(std::string(p.param.type), std::regex("::"), "_") + "_" +
             std::to_string(p.param.index);
    });

// References of the types with the most of them, in attachment order.
TEST(MetadataContent, ReferencesInOrderOfFirstAppearance) {
  // The lists are in order of first appearance, so moving a member in one of these types can
  // change the expected result even if no type is added or removed.
  const std::map<std::string, std::vector<std::string>> expected = {
      {"DDS::DataWriterQos",
       {"DDS::DurabilityQosPolicy", "DDS::DurabilityServiceQosPolicy", "DDS::DeadlineQosPolicy",
        "DDS::LatencyBudgetQosPolicy", "DDS::LivelinessQosPolicy", "DDS::ReliabilityQosPolicy",
        "DDS::DestinationOrderQosPolicy", "DDS::HistoryQosPolicy", "DDS::ResourceLimitsQosPolicy",
        "DDS::TransportPriorityQosPolicy", "DDS::LifespanQosPolicy", "DDS::UserDataQosPolicy",
        "DDS::OwnershipQosPolicy", "DDS::OwnershipStrengthQosPolicy", "DDS::WriterDataLifecycleQosPolicy",
        "DDS::DataRepresentationQosPolicy"}},
      {"DDSMonitoring::SimpleDataReaderEntityStatistics",
       {"DDS::EntityKey_t", "DDS::Duration_t", "DDS::SampleRejectedStatusStatistics",
        "DDS::LivelinessChangedStatusStatistics", "DDS::RequestedDeadlineMissedStatusStatistics",
        "DDS::RequestedIncompatibleQosStatusStatistics", "DDS::SampleLostStatusStatistics",
        "DDS::SubscriptionMatchedStatusStatistics"}},
      {"DDSMonitoring::SimpleDomainParticipantEntityStatistics",
       {"DDS::EntityKey_t", "DDS::Duration_t", "DDSMonitoring::ProcessStatistics"}},
      {"DDSMonitoring::DataWriterDescription", {"DDS::EntityKey_t", "DDS::DataWriterQos"}},
      {"DDS::ReliabilityQosPolicy", {"DDS::ReliabilityQosPolicyKind", "DDS::Duration_t"}},
      {"DDS::DurabilityServiceQosPolicy", {"DDS::Duration_t", "DDS::HistoryQosPolicyKind"}},
      {"DDS::DataRepresentationQosPolicy", {"DDS::DataRepresentationId_t"}},
      {"DDS::RequestedIncompatibleQosStatusStatistics", {"DDS::QosPolicyId_t"}},
      {"DDS::SampleRejectedStatusStatistics", {"DDS::SampleRejectedStatusKind"}},
      {"DDS::UserDataQosPolicy", {}},
      {"DDS::HistoryQosPolicyKind", {}},
  };
  for (const auto& [name, refs] : expected) {
    const MonitoringTypeInfo* t = find(name.c_str());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(references_of(t), refs) << name;
    // The pointer must be null exactly when the count is zero. The two entries with empty lists
    // exercise one side of that rule and the remaining entries the other.
    EXPECT_EQ(t->reference_count == 0, t->references == nullptr) << name;
  }
}

TEST(MetadataContent, NothingReferencesTheBuiltinTopicKeyAlias) {
  // The alias has its own entry in the table, but a member or element that used it would show up
  // in some reference list and fail here.
  for (uint32_t i = 0; i < monitoring_type_count(); ++i)
    for (const std::string& r : references_of(monitoring_type_at(i)))
      EXPECT_NE(r, "DDS::BUILTIN_TOPIC_KEY_TYPE_NATIVE") << monitoring_type_at(i)->name;
}

}  // namespace
