// The participant factory: configuration of each domain, participants and
// the process-wide shutdown.
#include <algorithm>
#include <map>
#include <mutex>
#include <new>

#include "middleware/dcps/builtin.h"
#include "middleware/dcps/config.h"
#include "middleware/dcps/cyclone_log.h"
#include "middleware/dcps/keys.h"
#include "middleware/dcps/qos_util.h"
#include "middleware/logger.h"

namespace DDS {

namespace {

using dcps::ParticipantImpl;

// Process-wide bookkeeping behind the factory's static methods. The mutex guards both containers,
// and participants are destroyed only after being taken out of the list and with the mutex
// released.
struct FactoryState {
  std::mutex mutex;
  std::vector<ParticipantImpl*> participants;
  // Holds only domains whose dds_create_domain call succeeded here, since shutdown deletes each
  // handle in it.
  std::map<DomainId_t, dds_entity_t> domains;  // created with our configuration
};

FactoryState& state() {
  static FactoryState* s = new FactoryState;  // lives for the process, also during exit
  return *s;
}

// For a record that has no Cyclone participant yet. The three default QoS values must already be
// initialized, as they are finalized here; once the Cyclone participant exists,
// destroy_participant is used instead.
void release_unstarted(ParticipantImpl* p) {
  SubscriberQos::finalize(&p->default_subscriber_qos);
  PublisherQos::finalize(&p->default_publisher_qos);
  TopicQos::finalize(&p->default_topic_qos);
  delete p;
}

// Configures Cyclone for the domain before its first participant.
bool prepare_domain(FactoryState& s, DomainId_t domain_id, const dcps::MiddlewareConfig& config) {
  // A second participant on domain 5, say, finds 5 in the map and reuses the domain as first
  // configured, whatever config says now.
  if (s.domains.count(domain_id) != 0) return true;
  const std::string text = dcps::cyclone_config_text(config);
  // With no configuration text nothing is created or recorded here, and dds_create_participant
  // brings the domain up implicitly.
  if (text.empty()) return true;
  if (dcps::traces_discovery_parameters(config)) dcps::route_cyclone_plist_trace();
  const dds_entity_t d = dds_create_domain(static_cast<dds_domainid_t>(domain_id), text.c_str());
  // Tested before the general error check because this code is negative too. An existing domain
  // stays usable, so creation goes on, but its handle is not recorded: shutdown leaves that domain
  // alone, and the next participant on it comes through here and warns again.
  if (d == DDS_RETCODE_PRECONDITION_NOT_MET) {
    Logger::write(GLOBAL_LOGGER, LOG_LEVEL_WARN, __FILE__, __LINE__, __func__,
                  "domain %d already exists in this process; %s not applied to it", domain_id, config.path.c_str());
    return true;
  }
  if (d < 0) {
    Logger::write(GLOBAL_LOGGER, LOG_LEVEL_ERROR, __FILE__, __LINE__, __func__,
                  "cannot configure domain %d from %s: %s", domain_id, config.path.c_str(), dds_strretcode(d));
    return false;
  }
  s.domains[domain_id] = d;
  return true;
}

}  // namespace

DomainParticipantFactory* DomainParticipantFactory::get_instance() {
  static DomainParticipantFactory* factory = new DomainParticipantFactory;
  return factory;
}

ReturnCode_t DomainParticipantFactory::get_default_participant_qos(DomainParticipantFactory* factory,
                                                                   DomainParticipantQos* qos) {
  if (factory == nullptr || qos == nullptr) return RETCODE_BAD_PARAMETER;
  dcps::default_qos(qos);
  return RETCODE_OK;
}

DomainParticipant* DomainParticipantFactory::create_participant(DomainParticipantFactory* factory,
                                                                DomainId_t domain_id, const DomainParticipantQos* qos,
                                                                const DomainParticipantListener* listener,
                                                                StatusMask mask) {
  if (factory == nullptr || domain_id < 0 || domain_id > 230) return nullptr;
  dcps::MiddlewareConfig config;
  // Read before the record is allocated, so a failure has nothing to release.
  if (!dcps::current_config(&config)) return nullptr;
  FactoryState& s = state();
  auto* p = new (std::nothrow) ParticipantImpl;
  if (p == nullptr) return nullptr;
  p->domain_id = domain_id;
  if (listener != nullptr) {
    p->listener = *listener;
    p->mask = mask;
  }
  dcps::default_qos(&p->default_subscriber_qos);
  dcps::default_qos(&p->default_publisher_qos);
  dcps::default_qos(&p->default_topic_qos);
  dcps::route_cyclone_log();
  {
    // Held across both the domain and the participant creation, so that two threads making the
    // first participant of a domain do not both try to configure it, and shutdown cannot take the
    // domain away in between.
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!prepare_domain(s, domain_id, config)) {
      release_unstarted(p);
      return nullptr;
    }
    dds_qos_t* q = dds_create_qos();
    DomainParticipantQos defaults;
    dcps::default_qos(&defaults);
    dcps::to_dds(qos != nullptr ? *qos : defaults, q);
    // Cyclone gets no listener here; the caller's listener and mask stay in the record.
    p->participant = dds_create_participant(static_cast<dds_domainid_t>(domain_id), q, nullptr);
    dds_delete_qos(q);
  }
  if (p->participant < 0) {
    Logger::write(GLOBAL_LOGGER, LOG_LEVEL_ERROR, __FILE__, __LINE__, __func__,
                  "cannot create a participant on domain %d: %s", domain_id, dds_strretcode(p->participant));
    release_unstarted(p);
    return nullptr;
  }
  dcps::EntityAccess::set_handle(p, dcps::handle_from_key(dcps::key_of_entity(p->participant)));
  p->builtin_subscriber = dcps::create_builtin_subscriber(p);
  if (p->builtin_subscriber == nullptr) {
    // From here on a Cyclone participant exists, so the full teardown is needed. The record is not
    // in the factory's list yet, so nothing has to be removed from it.
    dcps::destroy_participant(p);
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.participants.push_back(p);
  }
  // Runs with the factory's mutex released and the participant already listed, so an extension may
  // call factory methods that lock the same non-recursive mutex.
  dcps::run_created_extensions(p);
  return p;
}

ReturnCode_t DomainParticipantFactory::delete_participant(DomainParticipantFactory* factory,
                                                          DomainParticipant* participant) {
  if (factory == nullptr || participant == nullptr) return RETCODE_BAD_PARAMETER;
  FactoryState& s = state();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // The pointer is only compared until it is found in the list. Erasing it under the lock lets
    // one of two concurrent deletes win; the other gets RETCODE_PRECONDITION_NOT_MET.
    auto it = std::find(s.participants.begin(), s.participants.end(), participant);
    if (it == s.participants.end()) return RETCODE_PRECONDITION_NOT_MET;
    s.participants.erase(it);
  }
  dcps::destroy_participant(dcps::impl(participant));
  return RETCODE_OK;
}

DomainParticipant* DomainParticipantFactory::lookup_participant_by_name(DomainParticipantFactory* factory,
                                                                        const char* name) {
  if (factory == nullptr || name == nullptr) return nullptr;
  FactoryState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (ParticipantImpl* p : s.participants) {
    // Lock order is the factory's mutex, then the participant's. With duplicate names the one
    // listed first is returned.
    std::lock_guard<std::mutex> plock(p->mutex);
    if (p->name == name) return p;
  }
  return nullptr;
}

ReturnCode_t DomainParticipantFactory::shutdown() {
  FactoryState& s = state();
  std::vector<ParticipantImpl*> participants;
  std::map<DomainId_t, dds_entity_t> domains;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // Swapping empties the shared state in one step: a repeated shutdown finds nothing to delete,
    // and a participant created later configures its domain afresh.
    participants.swap(s.participants);
    domains.swap(s.domains);
  }
  // Participants go before their domains, because deleting a Cyclone domain also deletes the
  // entities below it, whose handles these records still hold.
  for (ParticipantImpl* p : participants) dcps::destroy_participant(p);
  // Our domains go too, so that peers see every participant leave now
  // rather than at lease expiry.
  for (const auto& [id, handle] : domains) dds_delete(handle);
  dcps::reset_config();
  return RETCODE_OK;
}

}  // namespace DDS
