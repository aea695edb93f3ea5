// The generated type-support family against a recording stand-in of the
// middleware: lazy creation with its references, what each operation
// forwards, and results passed back.
//
// The family's supports live for the process, so each test that observes a
// first creation uses types that no other test in this file touches.
#include "types/typesupport_family.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fake_middleware.h"

namespace {

// Resetting on both sides keeps journal entries and failing types from leaking between tests,
// which matters because most tests compare the whole journal. Supports created by earlier tests
// and the configured results do survive, so neither may be assumed to be fresh.
class Family : public ::testing::Test {
 protected:
  void SetUp() override { fake::reset(); }
  void TearDown() override { fake::reset(); }
};

// Turns a chosen number into a typed pointer so that expected arguments can be written as
// constants. The result may only be passed along and never dereferenced.
template <typename T>
T* fake_ptr(uintptr_t address) {
  return reinterpret_cast<T*>(address);
}

// Uses the same conversion as the recorder applies to pointers, so a real object's address can be
// compared with an entry of last_call.args.
int64_t addr(const void* p) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)); }

TEST_F(Family, FirstGetInstanceBuildsEveryReferenceOnceDepthFirst) {
  // This call has to be the first in the process to need any of the four types involved. If
  // another test had already created DDS::Duration_t, for instance, its "create" and "finish"
  // entries would be absent below.
  DDS::TypeSupport* ts = DDSMonitoring_SimpleDomainParticipantEntityStatisticsTypeSupport_get_instance();
  ASSERT_NE(ts, nullptr);
  // The twelve entries are four creates, four finishes and four refers. A parent is created first,
  // each referenced type is completed before it is attached, and the parent is finished last.
  // DDS::Duration_t is needed twice but created once, so ProcessStatistics only refers to it.
  EXPECT_EQ(fake::journal, (std::vector<std::string>{
                               "create DDSMonitoring::SimpleDomainParticipantEntityStatistics",
                               "create DDS::EntityKey_t",
                               "finish DDS::EntityKey_t",
                               "refer DDSMonitoring::SimpleDomainParticipantEntityStatistics DDS::EntityKey_t",
                               "create DDS::Duration_t",
                               "finish DDS::Duration_t",
                               "refer DDSMonitoring::SimpleDomainParticipantEntityStatistics DDS::Duration_t",
                               "create DDSMonitoring::ProcessStatistics",
                               "refer DDSMonitoring::ProcessStatistics DDS::Duration_t",  // exists by now
                               "finish DDSMonitoring::ProcessStatistics",
                               "refer DDSMonitoring::SimpleDomainParticipantEntityStatistics "
                               "DDSMonitoring::ProcessStatistics",
                               "finish DDSMonitoring::SimpleDomainParticipantEntityStatistics",
                           }));
  // The attached supports are the singletons of the referenced types.
  DDS::TypeSupport* duration = DDS_Duration_tTypeSupport_get_instance();
  DDS::TypeSupport* process = DDSMonitoring_ProcessStatisticsTypeSupport_get_instance();
  // The comparison is by pointer, so a second support for the same type would fail here even if
  // its name matched.
  EXPECT_EQ(fake::references_of(ts),
            (std::vector<DDS::TypeSupport*>{DDS_EntityKey_tTypeSupport_get_instance(), duration, process}));
  EXPECT_EQ(fake::references_of(process), (std::vector<DDS::TypeSupport*>{duration}));

  // Clearing first makes the empty journal below say something about the repeated call alone.
  fake::journal.clear();
  EXPECT_EQ(DDSMonitoring_SimpleDomainParticipantEntityStatisticsTypeSupport_get_instance(), ts);
  EXPECT_TRUE(fake::journal.empty()) << "a second call creates nothing";
}

// Uses a type without references, so its creation leaves exactly two journal entries.
TEST_F(Family, AllocBeforeGetInstanceCreatesTheSupportFirst) {
  int sample_storage = 0;
  // Any distinct address will do here: the sample is only compared, so it does not matter that an
  // int lies behind it.
  fake::result_sample = &sample_storage;
  DDS::ResourceLimitsQosPolicy* sample = DDS_ResourceLimitsQosPolicyTypeSupport_alloc();
  EXPECT_EQ(static_cast<void*>(sample), &sample_storage);
  EXPECT_EQ(fake::journal,
            (std::vector<std::string>{"create DDS::ResourceLimitsQosPolicy", "finish DDS::ResourceLimitsQosPolicy"}));
  DDS::TypeSupport* ts = DDS_ResourceLimitsQosPolicyTypeSupport_get_instance();
  // get_instance was called after the allocation, yet last_call still shows alloc_sample, because
  // construction writes to the journal only. That allows ts to be fetched first and then compared
  // with the recorded argument.
  EXPECT_EQ(fake::last_call.op, "TypeSupport::alloc_sample");
  EXPECT_EQ(fake::last_call.args, (std::vector<int64_t>{addr(ts)}));
  EXPECT_EQ(fake::journal.size(), 2u) << "get_instance after alloc reuses the support";
}

TEST_F(Family, FailedCreationGivesNullAndIsRetriedNextTime) {
  // Only the referenced kind fails, not the policy that refers to it. The policy is still finished
  // and returned, with a null in place of the reference.
  fake::failing_types = {"DDS::HistoryQosPolicyKind"};
  DDS::TypeSupport* ts = DDS_HistoryQosPolicyTypeSupport_get_instance();
  ASSERT_NE(ts, nullptr);
  // A reference that cannot be created is attached as null.
  EXPECT_EQ(fake::journal, (std::vector<std::string>{
                               "create DDS::HistoryQosPolicy",
                               "create DDS::HistoryQosPolicyKind",
                               "refer DDS::HistoryQosPolicy null",
                               "finish DDS::HistoryQosPolicy",
                           }));
  // The kind failed a moment ago, so a new "create" entry proves that the null result was not
  // remembered as final. The missing "finish" shows that initialization stops at the failed
  // creation.
  fake::journal.clear();
  EXPECT_EQ(DDS_HistoryQosPolicyKindTypeSupport_get_instance(), nullptr);
  EXPECT_EQ(fake::journal, (std::vector<std::string>{"create DDS::HistoryQosPolicyKind"}));

  // With the failure lifted, the same call succeeds and now also finishes the type. The last check
  // confirms that this success, unlike the failure, is kept.
  fake::failing_types.clear();
  fake::journal.clear();
  DDS::TypeSupport* kind = DDS_HistoryQosPolicyKindTypeSupport_get_instance();
  ASSERT_NE(kind, nullptr);
  EXPECT_EQ(fake::journal,
            (std::vector<std::string>{"create DDS::HistoryQosPolicyKind", "finish DDS::HistoryQosPolicyKind"}));
  EXPECT_EQ(DDS_HistoryQosPolicyKindTypeSupport_get_instance(), kind);
}

// An operation does not stop when its support cannot be created. It passes null on and hands back
// whatever the middleware answers, so the caller sees the middleware's own result.
TEST_F(Family, OperationsOfAnUncreatableTypeForwardANullSupport) {
  fake::failing_types = {"DDS::OwnershipStrengthQosPolicy"};
  fake::result_type_name = "name from the middleware";
  EXPECT_STREQ(DDS_OwnershipStrengthQosPolicyTypeSupport_get_type_name(), "name from the middleware");
  EXPECT_EQ(fake::last_call.op, "TypeSupport::get_type_name");
  // The single recorded argument is the support, and a null pointer is recorded as 0.
  EXPECT_EQ(fake::last_call.args, (std::vector<int64_t>{0}));
  fake::result_code = DDS::RETCODE_BAD_PARAMETER;
  EXPECT_EQ(DDS_OwnershipStrengthQosPolicyTypeSupport_deserialize(nullptr, nullptr), DDS::RETCODE_BAD_PARAMETER);
  EXPECT_EQ(fake::last_call.args[0], 0);
  // Two operations ran and each tried the creation again, hence two "create" entries for one type.
  EXPECT_EQ(fake::journal, (std::vector<std::string>{"create DDS::OwnershipStrengthQosPolicy",
                                                     "create DDS::OwnershipStrengthQosPolicy"}));
}

// ---- what every operation forwards ----

// One operation: its call with sentinel arguments, the generic operation it
// must reach and the arguments that must arrive there.
struct ForwardCase {
  // Becomes the last part of the test's name, so it must be unique and consist of letters, digits
  // and underscores.
  const char* name;
  std::function<int64_t()> call;  // returns the operation's result, flattened
  const char* op;
  std::vector<int64_t> args;
};

// Flattened results: a return code as itself, a handle as its first 8 octets.
int64_t flat(DDS::ReturnCode_t rc) { return rc; }
// memcpy reads the octets without alignment or aliasing trouble. The number depends on the
// machine's byte order, but expected and actual handles both pass through here, so the comparison
// does not.
int64_t flat(DDS::InstanceHandle_t h) {
  int64_t v;
  std::memcpy(&v, h.value, sizeof v);
  return v;
}

// Every address is different, so a swapped, dropped or repeated argument changes the recorded
// list. S serves wherever an operation takes a sample, an instance or a key.
constexpr uintptr_t W = 0x1100, R = 0x1200, DATA = 0x1300, INFOS = 0x1400, H = 0x1500, T = 0x1600, C = 0x1700,
                    S = 0x1800, P = 0x1900, PAYLOAD = 0x1a00, PART = 0x1b00;
constexpr int32_t MAX = 42;
// The masks differ from each other and from MAX for the same reason: recorded as 42, 3, 5, 6, any
// exchange among them is visible.
constexpr uint32_t SS = 0x3, VS = 0x5, IS = 0x6;

// Pastes the operation onto one type's prefix, so DWD(write) becomes
// DDSMonitoring_DataWriterDescriptionDataWriter_write. One writer type and one reader type
// represent the family in this table.
#define DWD(op) DDSMonitoring_DataWriterDescriptionDataWriter_##op
#define DRD(op) DDSMonitoring_DataReaderDescriptionDataReader_##op

std::vector<ForwardCase> typed_cases() {
  auto* wr = fake_ptr<DDS::DataWriter>(W);
  auto* rd = fake_ptr<DDS::DataReader>(R);
  auto* data = fake_ptr<DDS::DataSeq>(DATA);
  auto* infos = fake_ptr<DDS::SampleInfoSeq>(INFOS);
  auto* h = fake_ptr<const DDS::InstanceHandle_t>(H);
  auto* t = fake_ptr<const DDS::Time_t>(T);
  auto* c = fake_ptr<DDS::ReadCondition>(C);
  auto* s = fake_ptr<void>(S);
  auto* info = fake_ptr<DDS::SampleInfo>(P);
  // Integer twins of the pointers above, in the form in which the recorder stores them.
  const int64_t w_ = W, r_ = R, d_ = DATA, i_ = INFOS, h_ = H, t_ = T, c_ = C, s_ = S, p_ = P;
  // The lambdas capture by value because they run long after this function has returned;
  // references to its locals would dangle. There are ten writer and fifteen reader entries. The
  // two unregister entries skip flat, since their result is already wider than a return code.
  return {
      {"w_register_instance", [=] { return flat(DWD(register_instance)(wr, s)); }, "DataWriter::register_instance",
       {w_, s_}},
      {"w_register_instance_w_timestamp", [=] { return flat(DWD(register_instance_w_timestamp)(wr, s, t)); },
       "DataWriter::register_instance_w_timestamp", {w_, s_, t_}},
      {"w_unregister_instance", [=] { return DWD(unregister_instance)(wr, s, h); }, "DataWriter::unregister_instance",
       {w_, s_, h_}},
      {"w_unregister_instance_w_timestamp", [=] { return DWD(unregister_instance_w_timestamp)(wr, s, h, t); },
       "DataWriter::unregister_instance_w_timestamp", {w_, s_, h_, t_}},
      {"w_write", [=] { return flat(DWD(write)(wr, s, h)); }, "DataWriter::write", {w_, s_, h_}},
      {"w_write_w_timestamp", [=] { return flat(DWD(write_w_timestamp)(wr, s, h, t)); },
       "DataWriter::write_w_timestamp", {w_, s_, h_, t_}},
      {"w_dispose", [=] { return flat(DWD(dispose)(wr, s, h)); }, "DataWriter::dispose", {w_, s_, h_}},
      {"w_dispose_w_timestamp", [=] { return flat(DWD(dispose_w_timestamp)(wr, s, h, t)); },
       "DataWriter::dispose_w_timestamp", {w_, s_, h_, t_}},
      {"w_get_key_value", [=] { return flat(DWD(get_key_value)(wr, s, h)); }, "DataWriter::get_key_value",
       {w_, s_, h_}},
      {"w_lookup_instance", [=] { return flat(DWD(lookup_instance)(wr, s)); }, "DataWriter::lookup_instance",
       {w_, s_}},
      {"r_read", [=] { return flat(DRD(read)(rd, data, infos, MAX, SS, VS, IS)); }, "DataReader::read",
       {r_, d_, i_, MAX, SS, VS, IS}},
      {"r_take", [=] { return flat(DRD(take)(rd, data, infos, MAX, SS, VS, IS)); }, "DataReader::take",
       {r_, d_, i_, MAX, SS, VS, IS}},
      {"r_read_w_condition", [=] { return flat(DRD(read_w_condition)(rd, data, infos, MAX, c)); },
       "DataReader::read_w_condition", {r_, d_, i_, MAX, c_}},
      {"r_take_w_condition", [=] { return flat(DRD(take_w_condition)(rd, data, infos, MAX, c)); },
       "DataReader::take_w_condition", {r_, d_, i_, MAX, c_}},
      {"r_read_next_sample", [=] { return flat(DRD(read_next_sample)(rd, s, info)); }, "DataReader::read_next_sample",
       {r_, s_, p_}},
      {"r_take_next_sample", [=] { return flat(DRD(take_next_sample)(rd, s, info)); }, "DataReader::take_next_sample",
       {r_, s_, p_}},
      {"r_read_instance", [=] { return flat(DRD(read_instance)(rd, data, infos, MAX, h, SS, VS, IS)); },
       "DataReader::read_instance", {r_, d_, i_, MAX, h_, SS, VS, IS}},
      {"r_take_instance", [=] { return flat(DRD(take_instance)(rd, data, infos, MAX, h, SS, VS, IS)); },
       "DataReader::take_instance", {r_, d_, i_, MAX, h_, SS, VS, IS}},
      {"r_read_next_instance", [=] { return flat(DRD(read_next_instance)(rd, data, infos, MAX, h, SS, VS, IS)); },
       "DataReader::read_next_instance", {r_, d_, i_, MAX, h_, SS, VS, IS}},
      {"r_take_next_instance", [=] { return flat(DRD(take_next_instance)(rd, data, infos, MAX, h, SS, VS, IS)); },
       "DataReader::take_next_instance", {r_, d_, i_, MAX, h_, SS, VS, IS}},
      {"r_read_next_instance_w_condition",
       [=] { return flat(DRD(read_next_instance_w_condition)(rd, data, infos, MAX, h, c)); },
       "DataReader::read_next_instance_w_condition", {r_, d_, i_, MAX, h_, c_}},
      {"r_take_next_instance_w_condition",
       [=] { return flat(DRD(take_next_instance_w_condition)(rd, data, infos, MAX, h, c)); },
       "DataReader::take_next_instance_w_condition", {r_, d_, i_, MAX, h_, c_}},
      {"r_return_loan", [=] { return flat(DRD(return_loan)(rd, data, infos)); }, "DataReader::return_loan",
       {r_, d_, i_}},
      {"r_get_key_value", [=] { return flat(DRD(get_key_value)(rd, s, h)); }, "DataReader::get_key_value",
       {r_, s_, h_}},
      {"r_lookup_instance", [=] { return flat(DRD(lookup_instance)(rd, s)); }, "DataReader::lookup_instance",
       {r_, s_}},
  };
}

#undef DWD
#undef DRD

// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages,
// where it would otherwise dump the raw bytes of the struct.
void PrintTo(const ForwardCase& c, std::ostream* os) { *os << c.name; }

class TypedOperation : public ::testing::TestWithParam<ForwardCase> {
 protected:
  // The journal has to start empty, because the test asserts at its end that it still is.
  void SetUp() override { fake::reset(); }
};

TEST_P(TypedOperation, ForwardsItsArgumentsAndResultUnchanged) {
  const ForwardCase& c = GetParam();
  // Both possible results are set to recognizable values before each call, so the result also
  // shows which of the two was passed back.
  fake::result_code = DDS::RETCODE_TIMEOUT;
  for (int i = 0; i < 16; ++i) fake::result_handle.value[i] = static_cast<uint8_t>(0xa0 + i);
  // "DataWriter::unregister_instance" contains "register_instance" too, so the first test matches
  // it although it returns a code. is_unregister takes it out again, and the expected result
  // becomes RETCODE_TIMEOUT.
  const bool returns_handle = std::strstr(c.op, "register_instance") || std::strstr(c.op, "lookup_instance");
  const bool is_unregister = std::strstr(c.op, "unregister") != nullptr;
  int64_t result = c.call();
  EXPECT_EQ(fake::last_call.op, c.op);
  EXPECT_EQ(fake::last_call.args, c.args);
  EXPECT_EQ(result, returns_handle && !is_unregister ? flat(fake::result_handle) : DDS::RETCODE_TIMEOUT);
  EXPECT_TRUE(fake::journal.empty()) << "typed operations do not touch the type support";
}

// GoogleTest evaluates the table when it registers the tests, and each entry becomes a test of its
// own, so one failing operation does not hide the others.
INSTANTIATE_TEST_SUITE_P(AllTwentyFive, TypedOperation, ::testing::ValuesIn(typed_cases()),
                         [](const ::testing::TestParamInfo<ForwardCase>& p) { return std::string(p.param.name); });

TEST_F(Family, UnregisterWidensTheReturnCodeWithItsSign) {
  auto* wr = fake_ptr<DDS::DataWriter>(W);
  // Negative codes tell sign extension from zero extension: -1 must stay -1 and would read
  // 4294967295 if the upper half were filled with zeros. The two extremes of int32_t cover the
  // ends of the range.
  for (int32_t code : {-1, -5, INT32_MIN, 0x7fffffff}) {
    fake::result_code = code;
    EXPECT_EQ(DDS_Duration_tDataWriter_unregister_instance(wr, nullptr, nullptr), int64_t{code});
    EXPECT_EQ(DDS_Duration_tDataWriter_unregister_instance_w_timestamp(wr, nullptr, nullptr, nullptr), int64_t{code});
  }
}

TEST_F(Family, TypeSupportOperationsForwardToTheSingleton) {
  // Fetching the support first gives the address expected as first argument of every operation,
  // and leaves the only two journal entries the test allows.
  DDS::TypeSupport* ts = DDS_TransportPriorityQosPolicyTypeSupport_get_instance();
  ASSERT_NE(ts, nullptr);
  auto* sample = fake_ptr<DDS::TransportPriorityQosPolicy>(S);
  auto* payload = fake_ptr<DDS::SerializedPayload>(PAYLOAD);
  auto* participant = fake_ptr<DDS::DomainParticipant>(PART);
  const char* type_name = "a::Type";
  fake::result_code = DDS::RETCODE_PRECONDITION_NOT_MET;
  const int64_t t_ = addr(ts), s_ = S, p_ = PAYLOAD;
  struct Case {
    std::function<int64_t()> call;
    const char* op;
    std::vector<int64_t> args;
  };
  // Capturing by reference is fine here, since the cases run before this function returns. For the
  // representation id, -2 must arrive as -2; widened without its sign it would be 65534.
  const std::vector<Case> cases = {
      {[&] { return DDS_TransportPriorityQosPolicyTypeSupport_register_type(participant, type_name); },
       "TypeSupport::register_type", {t_, static_cast<int64_t>(PART), addr(type_name)}},
      {[&] { return DDS_TransportPriorityQosPolicyTypeSupport_serialize(sample, payload); },
       "TypeSupport::serialize", {t_, s_, p_}},
      // The 16-bit representation id arrives widened with its sign.
      {[&] { return DDS_TransportPriorityQosPolicyTypeSupport_serialize_w_repr_id(sample, payload, -2); },
       "TypeSupport::serialize_w_repr_id", {t_, s_, p_, -2}},
      {[&] { return DDS_TransportPriorityQosPolicyTypeSupport_serialize_w_repr_id(sample, payload, 2); },
       "TypeSupport::serialize_w_repr_id", {t_, s_, p_, 2}},
      {[&] { return DDS_TransportPriorityQosPolicyTypeSupport_deserialize(sample, payload); },
       "TypeSupport::deserialize", {t_, s_, p_}},
  };
  for (const Case& c : cases) {
    // Every case expects the same code, which is passed back through the int64_t of the wrapper
    // unchanged.
    EXPECT_EQ(c.call(), DDS::RETCODE_PRECONDITION_NOT_MET) << c.op;
    EXPECT_EQ(fake::last_call.op, c.op);
    EXPECT_EQ(fake::last_call.args, c.args) << c.op;
  }
  // This operation has no result to compare, so the recorded call is the only evidence and it is
  // checked outside the table.
  DDS_TransportPriorityQosPolicyTypeSupport_free(sample);
  EXPECT_EQ(fake::last_call.op, "TypeSupport::free_sample");
  EXPECT_EQ(fake::last_call.args, (std::vector<int64_t>{t_, s_}));
  fake::result_type_name = "DDS::TransportPriorityQosPolicy";
  // Compares pointers, not text: the name must be handed through and not copied.
  EXPECT_EQ(DDS_TransportPriorityQosPolicyTypeSupport_get_type_name(), fake::result_type_name);
  EXPECT_EQ(fake::last_call.args, (std::vector<int64_t>{t_}));
  EXPECT_EQ(fake::journal.size(), 2u) << "created once: create and finish";
}

}  // namespace
