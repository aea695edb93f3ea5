// Temporary definitions of the DCPS operations so that everything that
// forwards to them links; each is replaced by the real operation.
#include "middleware/dcps.h"

namespace DDS {

// The same values as in participant.cpp, which callers compare against, so the two must agree. C++
// allows one definition of an external name per program, so a definition here has to go when the
// real one is linked.
const Duration_t DURATION_INFINITE = {0x7fffffff, 0xffffffffu};
const Duration_t DURATION_ZERO = {0, 0};

// Null is also what the real create gives when memory runs out, so a caller that checks for that
// needs no other case.
DataSeq* DataSeq::create(int32_t capacity) { return nullptr; }
// There is nothing to free, since create hands out no sequence.
void DataSeq::destroy(DataSeq* seq) {  }
// A length of 0 keeps a loop over the sequence from running at all.
int32_t DataSeq::length(const DataSeq* seq) { return 0; }
// The same answer the real function gives for an index outside the sequence, here for every index.
void* DataSeq::get(const DataSeq* seq, int32_t index) { return nullptr; }
// Fails like the data sequence does, so a caller that needs the pair gets neither and has no half
// to clean up.
SampleInfoSeq* SampleInfoSeq::create(int32_t capacity) { return nullptr; }
void SampleInfoSeq::destroy(SampleInfoSeq* seq) {  }
int32_t SampleInfoSeq::length(const SampleInfoSeq* seq) { return 0; }
// Null for every index, so the result has to be checked before a field of the info is read.
const SampleInfo* SampleInfoSeq::get(const SampleInfoSeq* seq, int32_t index) { return nullptr; }
// Dynamic data has a separate type but answers like DataSeq, down to the zero length and null
// samples.
DynamicDataSeq* DynamicDataSeq::create(int32_t capacity) { return nullptr; }
void DynamicDataSeq::destroy(DynamicDataSeq* seq) {  }
int32_t DynamicDataSeq::length(const DynamicDataSeq* seq) { return 0; }
void* DynamicDataSeq::get(const DynamicDataSeq* seq, int32_t index) { return nullptr; }
// The context is not kept, and false tells the caller so; get_context then gives null, as for a
// slot that was never set.
bool Entity::set_context(Entity* entity, int32_t slot, void* context) { return false; }
void* Entity::get_context(const Entity* entity, int32_t slot) { return nullptr; }
// The nil handle is also the real answer for a null entity.
InstanceHandle_t Entity::get_instance_handle(const Entity* entity) { return HANDLE_NIL; }
// The factory is the way to a participant, and so to every entity below it; with null here a
// caller that checks stops at the first step. None of these functions reads through its arguments,
// so passing that null on does no harm.
DomainParticipantFactory* DomainParticipantFactory::get_instance() { return nullptr; }
// Functions with a return code report RETCODE_UNSUPPORTED and leave their output arguments as they
// were, so the caller may not read qos after this.
ReturnCode_t DomainParticipantFactory::get_default_participant_qos(DomainParticipantFactory* factory, DomainParticipantQos* qos) { return RETCODE_UNSUPPORTED; }
// There is no return code, so null is the only sign of failure. The listener is not kept and is
// never called.
DomainParticipant* DomainParticipantFactory::create_participant(DomainParticipantFactory* factory, DomainId_t domain_id, const DomainParticipantQos* qos, const DomainParticipantListener* listener, StatusMask mask) { return nullptr; }
ReturnCode_t DomainParticipantFactory::delete_participant(DomainParticipantFactory* factory, DomainParticipant* participant) { return RETCODE_UNSUPPORTED; }
// To the caller this reads the same as no participant having that name.
DomainParticipant* DomainParticipantFactory::lookup_participant_by_name(DomainParticipantFactory* factory, const char* name) { return nullptr; }
// Reports an error and not success, although there is nothing to shut down; code that treats a
// failed shutdown as fatal will notice.
ReturnCode_t DomainParticipantFactory::shutdown() { return RETCODE_UNSUPPORTED; }
ReturnCode_t DomainParticipant::set_name(DomainParticipant* participant, const char* name) { return RETCODE_UNSUPPORTED; }
const char* DomainParticipant::get_name(const DomainParticipant* participant) { return nullptr; }
// 0 is an ordinary DDS domain number, so this result cannot be told from a real one; the function
// in participant.cpp answers -1 for a null participant.
DomainId_t DomainParticipant::get_domain_id(const DomainParticipant* participant) { return 0; }
// Callers that read discovery data through this subscriber must be ready for null, which the real
// function can give too.
Subscriber* DomainParticipant::get_builtin_subscriber(DomainParticipant* participant) { return nullptr; }
// No defaults are filled in, so a qos that was not set up beforehand must not be changed and
// passed on.
ReturnCode_t DomainParticipant::get_default_subscriber_qos(DomainParticipant* participant, SubscriberQos* qos) { return RETCODE_UNSUPPORTED; }
// No listener is installed and no status is raised, whatever the mask says.
Subscriber* DomainParticipant::create_subscriber(DomainParticipant* participant, const SubscriberQos* qos, const SubscriberListener* listener, StatusMask mask) { return nullptr; }
ReturnCode_t DomainParticipant::delete_subscriber(DomainParticipant* participant, Subscriber* subscriber) { return RETCODE_UNSUPPORTED; }
ReturnCode_t DomainParticipant::get_default_publisher_qos(DomainParticipant* participant, PublisherQos* qos) { return RETCODE_UNSUPPORTED; }
Publisher* DomainParticipant::create_publisher(DomainParticipant* participant, const PublisherQos* qos, const PublisherListener* listener, StatusMask mask) { return nullptr; }
ReturnCode_t DomainParticipant::delete_publisher(DomainParticipant* participant, Publisher* publisher) { return RETCODE_UNSUPPORTED; }
ReturnCode_t DomainParticipant::get_default_topic_qos(DomainParticipant* participant, TopicQos* qos) { return RETCODE_UNSUPPORTED; }
// Also the real result for a type name that was not registered, so callers already have to handle
// it.
Topic* DomainParticipant::create_topic(DomainParticipant* participant, const char* topic_name, const char* type_name, const TopicQos* qos, const TopicListener* listener, StatusMask mask) { return nullptr; }
ReturnCode_t DomainParticipant::delete_topic(DomainParticipant* participant, Topic* topic) { return RETCODE_UNSUPPORTED; }
// Null and not an empty text, so it must be checked before it is printed or compared.
const char* Topic::get_name(const Topic* topic) { return nullptr; }
const char* Topic::get_type_name(const Topic* topic) { return nullptr; }
ReturnCode_t Publisher::get_default_datawriter_qos(Publisher* publisher, DataWriterQos* qos) { return RETCODE_UNSUPPORTED; }
// Accepts a null topic quietly, so a failed create_topic shows up again here as a null writer.
DataWriter* Publisher::create_datawriter(Publisher* publisher, Topic* topic, const DataWriterQos* qos, const DataWriterListener* listener, StatusMask mask) { return nullptr; }
ReturnCode_t Publisher::delete_datawriter(Publisher* publisher, DataWriter* writer) { return RETCODE_UNSUPPORTED; }
ReturnCode_t Subscriber::get_default_datareader_qos(Subscriber* subscriber, DataReaderQos* qos) { return RETCODE_UNSUPPORTED; }
DataReader* Subscriber::create_datareader(Subscriber* subscriber, Topic* topic, const DataReaderQos* qos, const DataReaderListener* listener, StatusMask mask) { return nullptr; }
ReturnCode_t Subscriber::delete_datareader(Subscriber* subscriber, DataReader* reader) { return RETCODE_UNSUPPORTED; }
DataReader* Subscriber::lookup_datareader_by_name(Subscriber* subscriber, const char* name) { return nullptr; }
// The usual way to change a QoS is to get it, edit it and set it; that ends here with the first
// step's error.
ReturnCode_t DataWriter::get_qos(DataWriter* writer, DataWriterQos* qos) { return RETCODE_UNSUPPORTED; }
ReturnCode_t DataWriter::set_qos(DataWriter* writer, const DataWriterQos* qos) { return RETCODE_UNSUPPORTED; }
TypeSupport* DataWriter::get_type_support(DataWriter* writer) { return nullptr; }
// A writer's name comes back as a pointer, while DataReader::get_name fills a buffer of the
// caller's, so the two fail in different ways.
const char* DataWriter::get_name(const DataWriter* writer) { return nullptr; }
ReturnCode_t DataWriter::set_name(DataWriter* writer, const char* name) { return RETCODE_UNSUPPORTED; }
// Calls that return a handle have no room for a code, so the nil handle stands for failure.
InstanceHandle_t DataWriter::register_instance(DataWriter* writer, const void* instance) { return HANDLE_NIL; }
InstanceHandle_t DataWriter::register_instance_w_timestamp(DataWriter* writer, const void* instance, const Time_t* timestamp) { return HANDLE_NIL; }
ReturnCode_t DataWriter::unregister_instance(DataWriter* writer, const void* instance, const InstanceHandle_t* handle) { return RETCODE_UNSUPPORTED; }
ReturnCode_t DataWriter::unregister_instance_w_timestamp(DataWriter* writer, const void* instance, const InstanceHandle_t* handle, const Time_t* timestamp) { return RETCODE_UNSUPPORTED; }
// The sample is neither read nor kept and stays the caller's to free.
ReturnCode_t DataWriter::write(DataWriter* writer, const void* data, const InstanceHandle_t* handle) { return RETCODE_UNSUPPORTED; }
ReturnCode_t DataWriter::write_w_timestamp(DataWriter* writer, const void* data, const InstanceHandle_t* handle, const Time_t* timestamp) { return RETCODE_UNSUPPORTED; }
ReturnCode_t DataWriter::dispose(DataWriter* writer, const void* data, const InstanceHandle_t* handle) { return RETCODE_UNSUPPORTED; }
ReturnCode_t DataWriter::dispose_w_timestamp(DataWriter* writer, const void* data, const InstanceHandle_t* handle, const Time_t* timestamp) { return RETCODE_UNSUPPORTED; }
// key_holder is left unfilled, so its key fields mean nothing after the call.
ReturnCode_t DataWriter::get_key_value(DataWriter* writer, void* key_holder, const InstanceHandle_t* handle) { return RETCODE_UNSUPPORTED; }
InstanceHandle_t DataWriter::lookup_instance(DataWriter* writer, const void* instance) { return HANDLE_NIL; }
// The status getters fail without touching status, so counters the caller did not zero keep
// whatever they held.
ReturnCode_t DataWriter::get_offered_incompatible_qos_status(DataWriter* writer, OfferedIncompatibleQosStatus* status) { return RETCODE_UNSUPPORTED; }
ReturnCode_t DataWriter::get_publication_matched_status(DataWriter* writer, PublicationMatchedStatus* status) { return RETCODE_UNSUPPORTED; }
ReturnCode_t DataWriter::get_liveliness_lost_status(DataWriter* writer, LivelinessLostStatus* status) { return RETCODE_UNSUPPORTED; }
ReturnCode_t DataWriter::get_offered_deadline_missed_status(DataWriter* writer, OfferedDeadlineMissedStatus* status) { return RETCODE_UNSUPPORTED; }
// The listener is not stored, so the caller may free it at once and will get no callback from it.
ReturnCode_t DataReader::set_listener(DataReader* reader, const DataReaderListener* listener, StatusMask mask) { return RETCODE_UNSUPPORTED; }
ReturnCode_t DataReader::get_qos(DataReader* reader, DataReaderQos* qos) { return RETCODE_UNSUPPORTED; }
ReturnCode_t DataReader::set_qos(DataReader* reader, const DataReaderQos* qos) { return RETCODE_UNSUPPORTED; }
TypeSupport* DataReader::get_type_support(DataReader* reader) { return nullptr; }
// Nothing is written to buffer, not even a terminator, so it may be read as text only if the
// caller cleared it first.
ReturnCode_t DataReader::get_name(DataReader* reader, char* buffer, int32_t size) { return RETCODE_UNSUPPORTED; }
ReturnCode_t DataReader::set_name(DataReader* reader, const char* name) { return RETCODE_UNSUPPORTED; }
// Both sequences stay as they were and no loan begins. The code differs from the one DDS uses for
// no data, so a polling loop that passes over an empty read still sees an error here.
ReturnCode_t DataReader::read(DataReader* reader, DataSeq* data, SampleInfoSeq* infos, int32_t max_samples, SampleStateMask sample_states, ViewStateMask view_states, InstanceStateMask instance_states) { return RETCODE_UNSUPPORTED; }
ReturnCode_t DataReader::take(DataReader* reader, DataSeq* data, SampleInfoSeq* infos, int32_t max_samples, SampleStateMask sample_states, ViewStateMask view_states, InstanceStateMask instance_states) { return RETCODE_UNSUPPORTED; }
ReturnCode_t DataReader::read_w_condition(DataReader* reader, DataSeq* data, SampleInfoSeq* infos, int32_t max_samples, ReadCondition* condition) { return RETCODE_UNSUPPORTED; }
ReturnCode_t DataReader::take_w_condition(DataReader* reader, DataSeq* data, SampleInfoSeq* infos, int32_t max_samples, ReadCondition* condition) { return RETCODE_UNSUPPORTED; }
// The caller supplies the storage for data and info here, and neither is written.
ReturnCode_t DataReader::read_next_sample(DataReader* reader, void* data, SampleInfo* info) { return RETCODE_UNSUPPORTED; }
ReturnCode_t DataReader::take_next_sample(DataReader* reader, void* data, SampleInfo* info) { return RETCODE_UNSUPPORTED; }
ReturnCode_t DataReader::read_instance(DataReader* reader, DataSeq* data, SampleInfoSeq* infos, int32_t max_samples, const InstanceHandle_t* handle, SampleStateMask sample_states, ViewStateMask view_states, InstanceStateMask instance_states) { return RETCODE_UNSUPPORTED; }
ReturnCode_t DataReader::take_instance(DataReader* reader, DataSeq* data, SampleInfoSeq* infos, int32_t max_samples, const InstanceHandle_t* handle, SampleStateMask sample_states, ViewStateMask view_states, InstanceStateMask instance_states) { return RETCODE_UNSUPPORTED; }
// Walking the instances means passing the last handle as previous until a call fails, so such a
// loop ends on its first round.
ReturnCode_t DataReader::read_next_instance(DataReader* reader, DataSeq* data, SampleInfoSeq* infos, int32_t max_samples, const InstanceHandle_t* previous, SampleStateMask sample_states, ViewStateMask view_states, InstanceStateMask instance_states) { return RETCODE_UNSUPPORTED; }
ReturnCode_t DataReader::take_next_instance(DataReader* reader, DataSeq* data, SampleInfoSeq* infos, int32_t max_samples, const InstanceHandle_t* previous, SampleStateMask sample_states, ViewStateMask view_states, InstanceStateMask instance_states) { return RETCODE_UNSUPPORTED; }
ReturnCode_t DataReader::read_next_instance_w_condition(DataReader* reader, DataSeq* data, SampleInfoSeq* infos, int32_t max_samples, const InstanceHandle_t* previous, ReadCondition* condition) { return RETCODE_UNSUPPORTED; }
ReturnCode_t DataReader::take_next_instance_w_condition(DataReader* reader, DataSeq* data, SampleInfoSeq* infos, int32_t max_samples, const InstanceHandle_t* previous, ReadCondition* condition) { return RETCODE_UNSUPPORTED; }
// No read or take here lends samples, so there is nothing to give back and the error loses no
// memory.
ReturnCode_t DataReader::return_loan(DataReader* reader, DataSeq* data, SampleInfoSeq* infos) { return RETCODE_UNSUPPORTED; }
ReturnCode_t DataReader::get_key_value(DataReader* reader, void* key_holder, const InstanceHandle_t* handle) { return RETCODE_UNSUPPORTED; }
InstanceHandle_t DataReader::lookup_instance(DataReader* reader, const void* instance) { return HANDLE_NIL; }
// A null condition can be passed on to the read and take calls with a condition, which fail
// without looking at it.
ReadCondition* DataReader::create_readcondition(DataReader* reader, SampleStateMask sample_states, ViewStateMask view_states, InstanceStateMask instance_states) { return nullptr; }
ReturnCode_t DataReader::delete_readcondition(DataReader* reader, ReadCondition* condition) { return RETCODE_UNSUPPORTED; }
ReturnCode_t DataReader::get_requested_incompatible_qos_status(DataReader* reader, RequestedIncompatibleQosStatus* status) { return RETCODE_UNSUPPORTED; }
ReturnCode_t DataReader::get_subscription_matched_status(DataReader* reader, SubscriptionMatchedStatus* status) { return RETCODE_UNSUPPORTED; }
ReturnCode_t DataReader::get_liveliness_changed_status(DataReader* reader, LivelinessChangedStatus* status) { return RETCODE_UNSUPPORTED; }
ReturnCode_t DataReader::get_requested_deadline_missed_status(DataReader* reader, RequestedDeadlineMissedStatus* status) { return RETCODE_UNSUPPORTED; }
ReturnCode_t DataReader::get_sample_lost_status(DataReader* reader, SampleLostStatus* status) { return RETCODE_UNSUPPORTED; }
ReturnCode_t DataReader::get_sample_rejected_status(DataReader* reader, SampleRejectedStatus* status) { return RETCODE_UNSUPPORTED; }
// The dynamic form fails like DataReader::take and leaves the sequence without a loan.
ReturnCode_t DynamicDataReader::take(DataReader* reader, DynamicDataSeq* data, SampleInfoSeq* infos, int32_t max_samples, SampleStateMask sample_states, ViewStateMask view_states, InstanceStateMask instance_states) { return RETCODE_UNSUPPORTED; }
ReturnCode_t DynamicDataReader::return_loan(DataReader* reader, DynamicDataSeq* data, SampleInfoSeq* infos) { return RETCODE_UNSUPPORTED; }
// No type becomes known to the participant, which agrees with create_topic giving null for every
// type name.
ReturnCode_t TypeSupport::register_type(TypeSupport* ts, DomainParticipant* participant, const char* type_name) { return RETCODE_UNSUPPORTED; }
ReturnCode_t DynamicTypeSupport::register_type(TypeSupport* ts, DomainParticipant* participant, const char* type_name) { return RETCODE_UNSUPPORTED; }

// Defines copy and finalize for one QoS type, which must declare both as static members with these
// signatures. The two definitions end in braces, so a use of the macro takes no semicolon.
#define ZOMLET_QOS_STUB(X) \
  ReturnCode_t X::copy(X* dst, const X* src) { return RETCODE_UNSUPPORTED; } \
  ReturnCode_t X::finalize(X* qos) { return RETCODE_UNSUPPORTED; }
// For each type listed, copy leaves dst unchanged and finalize frees nothing, so memory a QoS
// holds stays with the caller. A QoS type that is added needs a line here as well, or calls to its
// two functions will not link.
ZOMLET_QOS_STUB(DomainParticipantQos)
ZOMLET_QOS_STUB(TopicQos)
ZOMLET_QOS_STUB(PublisherQos)
ZOMLET_QOS_STUB(SubscriberQos)
ZOMLET_QOS_STUB(DataWriterQos)
ZOMLET_QOS_STUB(DataReaderQos)

}  // namespace DDS
