// Recording definitions of the middleware operations the family calls.
#include "fake_middleware.h"

#include <cstring>
#include <deque>
#include <type_traits>

namespace fake {

// Construction steps go to this growing list, while forwarded operations go to last_call, which
// holds one entry. A test can therefore check the order of construction and the latest operation
// independently of each other.
std::vector<std::string> journal;
std::set<std::string> failing_types;
Call last_call;
// This and the three results below are left as they are by reset(), so a value set in one test is
// still there in the next. A test that depends on one must set it before the call.
DDS::ReturnCode_t result_code = DDS::RETCODE_OK;
DDS::InstanceHandle_t result_handle = DDS::HANDLE_NIL;
void* result_sample = nullptr;
const char* result_type_name = nullptr;

namespace {

// Deriving from TypeSupport lets the address of an element be handed out as a TypeSupport pointer,
// with the type name and the attached references kept beside it.
class FakeSupport : public DDS::TypeSupport {
 public:
  explicit FakeSupport(std::string type) : type_(std::move(type)) {}
  std::string type_;
  std::vector<DDS::TypeSupport*> references_;
};

// The container has to be a deque. Appending to a deque leaves existing elements where they are,
// and their addresses are the pointers callers hold. A vector would move its elements when it
// grows and leave those pointers dangling.
std::deque<FakeSupport>& supports() {
  static std::deque<FakeSupport> all;
  return all;
}

// Compares addresses and does not read through ts, so null or a pointer that create_from_metadata
// did not return gives null rather than an invalid downcast.
const FakeSupport* as_fake(const DDS::TypeSupport* ts) {
  for (const FakeSupport& s : supports())
    if (&s == ts) return &s;
  return nullptr;
}

template <typename T>
int64_t arg(T value) {
  // A pointer has to pass through uintptr_t because static_cast cannot turn it into an integer.
  // With if constexpr the branch that does not fit T is discarded instead of failing to compile.
  // Signed integers keep their value, so an int32_t of -2 is stored as -2.
  if constexpr (std::is_pointer_v<T>) {
    return static_cast<int64_t>(reinterpret_cast<uintptr_t>(value));
  } else {
    return static_cast<int64_t>(value);
  }
}

template <typename... A>
void record(const char* op, A... args) {
  // Each call overwrites the one before. A C string is stored as its address and not its text, so
  // a test has to compare against the very pointer it passed.
  last_call.op = op;
  last_call.args = {arg(args)...};
}

// "type=<name>," out of a header line.
std::string header_type(const char* line) {
  // From "!a{(type=DDS::Duration_t,member=2)" start moves past the five characters of "type=" and
  // end stops at the comma, which gives "DDS::Duration_t". A line without "type=" gives an empty
  // name, and one without a closing comma or parenthesis gives everything after "type=".
  const char* start = std::strstr(line, "type=");
  if (start == nullptr) return "";
  start += 5;
  const char* end = std::strpbrk(start, ",)");
  return end ? std::string(start, end) : std::string(start);
}

}  // namespace

std::string type_of(const DDS::TypeSupport* ts) {
  const FakeSupport* s = as_fake(ts);
  return s ? s->type_ : "";
}

// The result is a copy, so references attached later do not show up in it. A pointer that is not a
// known support gives the same empty list as a support without references.
std::vector<DDS::TypeSupport*> references_of(const DDS::TypeSupport* ts) {
  const FakeSupport* s = as_fake(ts);
  return s ? s->references_ : std::vector<DDS::TypeSupport*>{};
}

void reset() {
  journal.clear();
  failing_types.clear();
  last_call = Call{};
}

}  // namespace fake

namespace DDS {

using fake::record;

TypeSupport* TypeSupport::create_from_metadata(const char* const* lines, uint32_t line_count) {
  // Only the header line is read, so lines must hold at least one entry. line_count plays no part
  // here.
  std::string type = fake::header_type(lines[0]);
  // Journaled before the failure check, so a refused attempt still leaves its "create" entry, with
  // no "finish" after it. Tests count retries by these entries.
  fake::journal.push_back("create " + type);
  if (fake::failing_types.count(type) != 0) return nullptr;
  return &fake::supports().emplace_back(type);
}

ReturnCode_t TypeSupport::refer_to_type(TypeSupport* ts, TypeSupport* referenced) {
  // A null reference is journaled as "null" and still stored below, so references_of shows a null
  // in its place.
  std::string to = referenced ? fake::type_of(referenced) : "null";
  fake::journal.push_back("refer " + fake::type_of(ts) + " " + to);
  // The list is searched again here because as_fake gives only const access. If ts is not a known
  // support, the journal entry is made but nothing is attached.
  for (fake::FakeSupport& s : fake::supports())
    if (&s == ts) s.references_.push_back(referenced);
  // The construction steps ignore result_code and leave last_call alone. An error configured for
  // an operation therefore does not disturb a creation that the same call triggers first.
  return RETCODE_OK;
}

ReturnCode_t TypeSupport::finish_initialization(TypeSupport* ts) {
  fake::journal.push_back("finish " + fake::type_of(ts));
  return RETCODE_OK;
}

ReturnCode_t TypeSupport::register_type(TypeSupport* ts, DomainParticipant* participant, const char* type_name) {
  record("TypeSupport::register_type", ts, participant, type_name);
  return fake::result_code;
}
const char* TypeSupport::get_type_name(TypeSupport* ts) {
  record("TypeSupport::get_type_name", ts);
  // The configured pointer itself is returned, so callers can check for identity as well as for
  // equal text.
  return fake::result_type_name;
}
void* TypeSupport::alloc_sample(TypeSupport* ts) {
  record("TypeSupport::alloc_sample", ts);
  return fake::result_sample;
}
// Nothing is released, so the sample may be an address with no object behind it.
void TypeSupport::free_sample(TypeSupport* ts, void* sample) { record("TypeSupport::free_sample", ts, sample); }
ReturnCode_t TypeSupport::serialize(TypeSupport* ts, const void* sample, SerializedPayload* out) {
  record("TypeSupport::serialize", ts, sample, out);
  return fake::result_code;
}
ReturnCode_t TypeSupport::serialize_w_repr_id(TypeSupport* ts, const void* sample, SerializedPayload* out,
                                              int32_t representation_id) {
  record("TypeSupport::serialize_w_repr_id", ts, sample, out, representation_id);
  return fake::result_code;
}
ReturnCode_t TypeSupport::deserialize(TypeSupport* ts, void* sample, const SerializedPayload* in) {
  record("TypeSupport::deserialize", ts, sample, in);
  return fake::result_code;
}

// ---- generic writer operations ----
InstanceHandle_t DataWriter::register_instance(DataWriter* w, const void* i) {
  // The writer operations record their pointers without dereferencing them, so made-up addresses
  // and null are both acceptable. Those that yield a handle answer with result_handle, the others
  // with result_code.
  record("DataWriter::register_instance", w, i);
  return fake::result_handle;
}
InstanceHandle_t DataWriter::register_instance_w_timestamp(DataWriter* w, const void* i, const Time_t* t) {
  record("DataWriter::register_instance_w_timestamp", w, i, t);
  return fake::result_handle;
}
ReturnCode_t DataWriter::unregister_instance(DataWriter* w, const void* i, const InstanceHandle_t* h) {
  record("DataWriter::unregister_instance", w, i, h);
  return fake::result_code;
}
ReturnCode_t DataWriter::unregister_instance_w_timestamp(DataWriter* w, const void* i, const InstanceHandle_t* h,
                                                         const Time_t* t) {
  record("DataWriter::unregister_instance_w_timestamp", w, i, h, t);
  return fake::result_code;
}
ReturnCode_t DataWriter::write(DataWriter* w, const void* d, const InstanceHandle_t* h) {
  record("DataWriter::write", w, d, h);
  return fake::result_code;
}
ReturnCode_t DataWriter::write_w_timestamp(DataWriter* w, const void* d, const InstanceHandle_t* h, const Time_t* t) {
  record("DataWriter::write_w_timestamp", w, d, h, t);
  return fake::result_code;
}
ReturnCode_t DataWriter::dispose(DataWriter* w, const void* d, const InstanceHandle_t* h) {
  record("DataWriter::dispose", w, d, h);
  return fake::result_code;
}
ReturnCode_t DataWriter::dispose_w_timestamp(DataWriter* w, const void* d, const InstanceHandle_t* h,
                                             const Time_t* t) {
  record("DataWriter::dispose_w_timestamp", w, d, h, t);
  return fake::result_code;
}
ReturnCode_t DataWriter::get_key_value(DataWriter* w, void* k, const InstanceHandle_t* h) {
  record("DataWriter::get_key_value", w, k, h);
  return fake::result_code;
}
InstanceHandle_t DataWriter::lookup_instance(DataWriter* w, const void* i) {
  record("DataWriter::lookup_instance", w, i);
  return fake::result_handle;
}

// ---- generic reader operations ----
ReturnCode_t DataReader::read(DataReader* r, DataSeq* d, SampleInfoSeq* i, int32_t n, SampleStateMask s,
                              ViewStateMask v, InstanceStateMask is) {
  // The arguments are recorded in parameter order, with the three masks last. Tests rely on that
  // position to notice masks that were swapped on the way.
  record("DataReader::read", r, d, i, n, s, v, is);
  return fake::result_code;
}
ReturnCode_t DataReader::take(DataReader* r, DataSeq* d, SampleInfoSeq* i, int32_t n, SampleStateMask s,
                              ViewStateMask v, InstanceStateMask is) {
  record("DataReader::take", r, d, i, n, s, v, is);
  return fake::result_code;
}
ReturnCode_t DataReader::read_w_condition(DataReader* r, DataSeq* d, SampleInfoSeq* i, int32_t n, ReadCondition* c) {
  record("DataReader::read_w_condition", r, d, i, n, c);
  return fake::result_code;
}
ReturnCode_t DataReader::take_w_condition(DataReader* r, DataSeq* d, SampleInfoSeq* i, int32_t n, ReadCondition* c) {
  record("DataReader::take_w_condition", r, d, i, n, c);
  return fake::result_code;
}
ReturnCode_t DataReader::read_next_sample(DataReader* r, void* d, SampleInfo* i) {
  record("DataReader::read_next_sample", r, d, i);
  return fake::result_code;
}
ReturnCode_t DataReader::take_next_sample(DataReader* r, void* d, SampleInfo* i) {
  record("DataReader::take_next_sample", r, d, i);
  return fake::result_code;
}
ReturnCode_t DataReader::read_instance(DataReader* r, DataSeq* d, SampleInfoSeq* i, int32_t n,
                                       const InstanceHandle_t* h, SampleStateMask s, ViewStateMask v,
                                       InstanceStateMask is) {
  record("DataReader::read_instance", r, d, i, n, h, s, v, is);
  return fake::result_code;
}
ReturnCode_t DataReader::take_instance(DataReader* r, DataSeq* d, SampleInfoSeq* i, int32_t n,
                                       const InstanceHandle_t* h, SampleStateMask s, ViewStateMask v,
                                       InstanceStateMask is) {
  record("DataReader::take_instance", r, d, i, n, h, s, v, is);
  return fake::result_code;
}
ReturnCode_t DataReader::read_next_instance(DataReader* r, DataSeq* d, SampleInfoSeq* i, int32_t n,
                                            const InstanceHandle_t* p, SampleStateMask s, ViewStateMask v,
                                            InstanceStateMask is) {
  record("DataReader::read_next_instance", r, d, i, n, p, s, v, is);
  return fake::result_code;
}
ReturnCode_t DataReader::take_next_instance(DataReader* r, DataSeq* d, SampleInfoSeq* i, int32_t n,
                                            const InstanceHandle_t* p, SampleStateMask s, ViewStateMask v,
                                            InstanceStateMask is) {
  record("DataReader::take_next_instance", r, d, i, n, p, s, v, is);
  return fake::result_code;
}
ReturnCode_t DataReader::read_next_instance_w_condition(DataReader* r, DataSeq* d, SampleInfoSeq* i, int32_t n,
                                                        const InstanceHandle_t* p, ReadCondition* c) {
  record("DataReader::read_next_instance_w_condition", r, d, i, n, p, c);
  return fake::result_code;
}
ReturnCode_t DataReader::take_next_instance_w_condition(DataReader* r, DataSeq* d, SampleInfoSeq* i, int32_t n,
                                                        const InstanceHandle_t* p, ReadCondition* c) {
  record("DataReader::take_next_instance_w_condition", r, d, i, n, p, c);
  return fake::result_code;
}
ReturnCode_t DataReader::return_loan(DataReader* r, DataSeq* d, SampleInfoSeq* i) {
  // Both sequences are left untouched, so only the request to return the loan can be observed.
  record("DataReader::return_loan", r, d, i);
  return fake::result_code;
}
ReturnCode_t DataReader::get_key_value(DataReader* r, void* k, const InstanceHandle_t* h) {
  record("DataReader::get_key_value", r, k, h);
  return fake::result_code;
}
InstanceHandle_t DataReader::lookup_instance(DataReader* r, const void* i) {
  record("DataReader::lookup_instance", r, i);
  return fake::result_handle;
}

}  // namespace DDS
