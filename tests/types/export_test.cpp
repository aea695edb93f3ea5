// The zomlet executable's dynamic symbol table: exactly the type-support
// family, mbed TLS and the entity-key helpers; nothing else of the program.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Types that have the full set of operations: each of these 54 prefixes is joined with each entry
// of kRecordOperations.
const char* const kRecordPrefixes[] = {
    "DDS_EntityKey_t", "DDS_Duration_t", "DDS_ResourceLimitsQosPolicy", "DDS_DomainParticipantQos",
    "DDS_TypeConsistencyEnforcementQosPolicy", "DDS_OfferedDeadlineMissedStatusStatistics",
    "DDS_EntityFactoryQosPolicy", "DDS_InconsistentTopicStatusStatistics", "DDS_DataReaderQos",
    "DDS_RequestedDeadlineMissedStatusStatistics", "DDS_LivelinessLostStatusStatistics",
    "DDS_SampleLostStatusStatistics", "DDS_DurabilityServiceQosPolicy", "DDS_PublisherQos", "DDS_DeadlineQosPolicy",
    "DDS_OfferedIncompatibleQosStatusStatistics", "DDS_WriterDataLifecycleQosPolicy",
    "DDS_ReaderDataLifecycleQosPolicy", "DDS_DataRepresentationQosPolicy", "DDS_ReliabilityQosPolicy",
    "DDS_SubscriberQos", "DDS_SubscriptionMatchedStatusStatistics", "DDS_OwnershipQosPolicy",
    "DDS_LivelinessChangedStatusStatistics", "DDS_UserDataQosPolicy", "DDS_DataWriterQos", "DDS_DurabilityQosPolicy",
    "DDS_DestinationOrderQosPolicy", "DDS_PresentationQosPolicy", "DDS_TopicDataQosPolicy",
    "DDS_TimeBasedFilterQosPolicy", "DDS_TransportPriorityQosPolicy", "DDS_GroupDataQosPolicy",
    "DDS_SampleRejectedStatusStatistics", "DDS_PartitionQosPolicy", "DDS_OwnershipStrengthQosPolicy",
    "DDS_HistoryQosPolicy", "DDS_PublicationMatchedStatusStatistics", "DDS_LivelinessQosPolicy", "DDS_TopicQos",
    "DDS_LatencyBudgetQosPolicy", "DDS_LifespanQosPolicy", "DDS_RequestedIncompatibleQosStatusStatistics",
    "DDSMonitoring_SimpleDomainParticipantEntityStatistics", "DDSMonitoring_SimpleTopicEntityStatistics",
    "DDSMonitoring_SimpleDataWriterEntityStatistics", "DDSMonitoring_SimpleDataReaderEntityStatistics",
    "DDSMonitoring_ProcessStatistics", "DDSMonitoring_DomainParticipantDescription",
    "DDSMonitoring_PublisherDescription", "DDSMonitoring_SubscriberDescription", "DDSMonitoring_TopicDescription",
    "DDSMonitoring_DataWriterDescription", "DDSMonitoring_DataReaderDescription",
};

// Types that export a single function, TypeSupport_get_instance. They have no reader or writer
// operations, and a name that gave them one would fail the family test.
const char* const kEnumAndAliasPrefixes[] = {
    "DDS_QosPolicyId_t", "DDS_BUILTIN_TOPIC_KEY_TYPE_NATIVE", "DDS_DataRepresentationId_t",
    "DDS_DestinationOrderQosPolicyKind", "DDS_OwnershipQosPolicyKind", "DDS_ReliabilityQosPolicyKind",
    "DDS_PresentationQosPolicyAccessScopeKind", "DDS_HistoryQosPolicyKind", "DDS_LivelinessQosPolicyKind",
    "DDS_TypeConsistencyKind", "DDS_DurabilityQosPolicyKind", "DDS_SampleRejectedStatusKind",
};

// The 33 suffixes of a record type, appended without a separator: "DDS_TopicQos" and
// "DataWriter_write" make "DDS_TopicQosDataWriter_write".
const char* const kRecordOperations[] = {
    "TypeSupport_get_instance", "TypeSupport_register_type", "TypeSupport_get_type_name", "TypeSupport_alloc",
    "TypeSupport_free", "TypeSupport_serialize", "TypeSupport_serialize_w_repr_id", "TypeSupport_deserialize",
    "DataWriter_register_instance", "DataWriter_register_instance_w_timestamp", "DataWriter_unregister_instance",
    "DataWriter_unregister_instance_w_timestamp", "DataWriter_write", "DataWriter_write_w_timestamp",
    "DataWriter_dispose", "DataWriter_dispose_w_timestamp", "DataWriter_get_key_value", "DataWriter_lookup_instance",
    "DataReader_read", "DataReader_take", "DataReader_read_w_condition", "DataReader_take_w_condition",
    "DataReader_read_next_sample", "DataReader_take_next_sample", "DataReader_read_instance",
    "DataReader_take_instance", "DataReader_read_next_instance", "DataReader_take_next_instance",
    "DataReader_read_next_instance_w_condition", "DataReader_take_next_instance_w_condition",
    "DataReader_return_loan", "DataReader_get_key_value", "DataReader_lookup_instance",
};

// Exported by name for shared libraries loaded into the process.
const std::set<std::string> kHelpers = {"entity_key_hash", "entity_key_equals", "entity_key_compare"};

// Runs a shell command and returns its output by line, without line ends. A non-zero exit status
// is reported as a test failure but the lines read so far are still returned; if popen fails the
// result is empty, which callers must not mistake for a file without symbols.
std::vector<std::string> run_lines(const std::string& command) {
  std::vector<std::string> lines;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return lines;
  char buffer[4096];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) {
    std::string line(buffer);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // A line longer than the buffer, 4095 characters, would arrive as several entries.
    lines.push_back(line);
  }
  EXPECT_EQ(pclose(pipe), 0) << command;
  return lines;
}

// Defined global symbols of nm's posix output: name (possibly with @version)
// and nm's one-letter type.
std::map<std::string, char> symbol_types(const std::string& nm_options, const std::string& file) {
  std::map<std::string, char> symbols;
  // nm's own messages are discarded, so a failure shows only through the exit status that
  // run_lines checks.
  for (const std::string& line : run_lines(std::string(ZOMLET_NM) + " " + nm_options +
                                           " --defined-only --format=posix '" + file + "' 2>/dev/null")) {
    std::istringstream words(line);
    std::string name, type;
    // Posix output starts with the name and the type. For an archive, nm also prints a heading for
    // each member that ends in a colon; the checks drop it. A name defined in several members is
    // kept once.
    if ((words >> name >> type) && type.size() == 1 && name.back() != ':') symbols[name] = type[0];
  }
  return symbols;
}

// The names alone, for sets that are only searched by name.
std::set<std::string> defined_symbols(const std::string& nm_options, const std::string& file) {
  std::set<std::string> names;
  for (const auto& symbol : symbol_types(nm_options, file)) names.insert(symbol.first);
  return names;
}

// The three name sets are built once for the whole suite, since they need nm runs and are only
// read by the tests. The static pointers are filled in SetUpTestSuite and freed in
// TearDownTestSuite, so no test may use them outside that span.
class ZomletExports : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // -D reads the dynamic table, what a loaded library can bind to; the ordinary symbol table
    // would also list functions that are not exported.
    exported_ = new std::map<std::string, char>(symbol_types("-D", ZOMLET_EXE));
    tls_ = new std::set<std::string>();
    // A colon-separated list of archive paths. An empty list leaves tls_ empty, which the size
    // check in the mbed TLS test catches.
    std::istringstream archives(ZOMLET_MBEDTLS_ARCHIVES);
    std::string archive;
    while (std::getline(archives, archive, ':'))
      for (const std::string& name : defined_symbols("--extern-only", archive)) tls_->insert(name);
    // The expected names are composed from the tables rather than read from the executable, so a
    // lost export cannot also vanish from the expectation.
    family_ = new std::set<std::string>();
    for (const char* prefix : kRecordPrefixes)
      for (const char* op : kRecordOperations) family_->insert(std::string(prefix) + op);
    for (const char* prefix : kEnumAndAliasPrefixes) family_->insert(std::string(prefix) + "TypeSupport_get_instance");
  }
  static void TearDownTestSuite() {
    delete exported_;
    delete tls_;
    delete family_;
  }
  static std::map<std::string, char>* exported_;
  static std::set<std::string>* tls_;
  static std::set<std::string>* family_;
};

std::map<std::string, char>* ZomletExports::exported_ = nullptr;
std::set<std::string>* ZomletExports::tls_ = nullptr;
std::set<std::string>* ZomletExports::family_ = nullptr;

TEST_F(ZomletExports, HoldsTheWholeFamilyAndNoOtherFamilyName) {
  // 54 records times 33 operations is 1782, plus 12 enumerations and aliases makes 1794. The set
  // merges equal names, so a duplicated table entry cannot make up for a missing one.
  ASSERT_EQ(family_->size(), 1794u);
  std::set<std::string> missing;
  for (const std::string& name : *family_)
    if (exported_->count(name) == 0) missing.insert(name);
  // The message is evaluated only on failure, so begin() is not dereferenced on an empty set.
  EXPECT_TRUE(missing.empty()) << missing.size() << " missing, first " << *missing.begin();
  // Nothing that looks like a family operation beyond the 1794, e.g. no
  // DataWriter_ operation of an enumeration.
  const std::regex family_like("^DDS(Monitoring)?_[A-Za-z0-9_]+(TypeSupport|DataWriter|DataReader)_[a-z_]+$");
  // Counts the exports shaped like a family operation. One extra, such as a DataWriter_write of an
  // enumeration, is named by the check in the loop and brings the count to 1795.
  size_t count = 0;
  for (const auto& [name, type] : *exported_)
    if (std::regex_match(name, family_like)) {
      ++count;
      EXPECT_EQ(family_->count(name), 1u) << name;
    }
  EXPECT_EQ(count, 1794u);
}

TEST_F(ZomletExports, HoldsEveryMbedTlsSymbol) {
  // Without this floor, archives that could not be read would give an empty set and the loop below
  // would pass having compared nothing.
  ASSERT_GT(tls_->size(), 500u) << "cannot read the mbed TLS archives";
  std::set<std::string> missing;
  for (const std::string& name : *tls_)
    if (exported_->count(name) == 0) missing.insert(name);
  EXPECT_TRUE(missing.empty()) << missing.size() << " missing, first " << *missing.begin();
}

// These names fit neither the family pattern nor the archives, so they are checked by their exact
// spelling.
TEST_F(ZomletExports, HoldsTheEntityKeyHelpers) {
  for (const std::string& name : kHelpers) EXPECT_EQ(exported_->count(name), 1u) << name;
}

// The reverse of the tests above: it starts from the exports and removes those that are accounted
// for. Whatever remains is a symbol the program exposes without being listed, so a deliberate new
// export has to be added to one of the sets.
TEST_F(ZomletExports, HoldsNothingElseOfTheProgram) {
  std::vector<std::string> strays;
  for (const auto& entry : *exported_) {
    const std::string& name = entry.first;
    // Objects of versioned system libraries that the executable uses directly
    // are copied into it (copy relocations: stderr, std::cout) and so appear
    // here; they are the libraries' definitions, not the program's.
    if (name.find('@') != std::string::npos) continue;
    // Section bounds the linker itself defines in every executable.
    if (name == "__bss_start" || name == "_edata" || name == "_end") continue;
    // Being in one of the three sets is enough.
    if (family_->count(name) || tls_->count(name) || kHelpers.count(name)) continue;
    strays.push_back(name);
  }
  // Only the first stray is printed, in the map's alphabetical order, along with the total.
  EXPECT_TRUE(strays.empty()) << strays.size() << " unexpected exports, first " << strays.front();
}

}  // namespace
