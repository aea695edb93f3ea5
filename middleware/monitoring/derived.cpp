#include "middleware/monitoring/derived.h"

#include <dds/ddsi/ddsi_xqos.h>
#include <dds/ddsi/ddsi_typelib.h>
#include <malloc.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "middleware/dcps/keys.h"
#include "middleware/logger.h"
#include "middleware/dcps/qos_util.h"
#include "middleware/monitoring/cyclone_type_source.h"
#include "middleware/monitoring/topics.h"
#include "middleware/monitoring/type_gaps.h"

namespace DDS {
namespace monitoring {
namespace {

constexpr uint32_t kBatch = 64;
// An endpoint's description waits at least this long after its discovery
// sample arrived, so that it never overtakes that sample.
constexpr auto kMinAge = std::chrono::milliseconds(100);
// Bounds the wait for one type object. Delivery runs on the monitoring thread, so each unanswered
// request holds up that thread for as long as this.
constexpr dds_duration_t kResolveTimeout = DDS_MSECS(500);
constexpr int kResolveAttempts = 3;
// Applies to participants and endpoints separately. At the limit new ones are ignored, while
// updates and removals of known ones still go through.
constexpr size_t kMaxRemote = 200000;
const char kBuiltinTypePrefix[] = "org::eclipse::cyclonedds::builtin::";
const char kBuiltinPartition[] = "__BUILT-IN PARTITION__";

std::string key_string(const EntityKey_t& k) { return std::string(reinterpret_cast<const char*>(k.value), 16); }
// The first 12 octets of a key are shared by a participant and its endpoints, which is how the two
// maps are joined.
std::string prefix_string(const EntityKey_t& k) { return std::string(reinterpret_cast<const char*>(k.value), 12); }

// Cyclone hands out an allocated copy of the value, which is freed here; a missing property reads
// as an empty string.
std::string property(const dds_qos_t* qos, const char* name) {
  char* value = nullptr;
  if (qos == nullptr || !dds_qget_prop(qos, name, &value) || value == nullptr) return {};
  std::string out(value);
  dds_free(value);
  return out;
}

// Zero stands for "unknown": the whole text must be a number that fits, so "123" gives 123 while
// "12x" and an empty text give 0.
uint32_t pid_of(const std::string& text) {
  char* end = nullptr;
  const unsigned long v = std::strtoul(text.c_str(), &end, 10);
  return text.empty() || end == nullptr || *end != '\0' || v > UINT32_MAX ? 0 : static_cast<uint32_t>(v);
}

const std::string& own_hostname() {
  static const std::string name = [] {
    char buf[256] = {};
    return gethostname(buf, sizeof buf - 1) == 0 ? std::string(buf) : std::string();
  }();
  return name;
}

bool in_builtin_partition(const dds_qos_t* qos) {
  uint32_t n = 0;
  char** names = nullptr;
  if (qos == nullptr || !dds_qget_partition(qos, &n, &names)) return false;
  bool found = false;
  // The loop does not stop at a match, because each name is a separate allocation that has to be
  // freed.
  for (uint32_t i = 0; i < n; ++i) {
    if (names[i] != nullptr && std::strcmp(names[i], kBuiltinPartition) == 0) found = true;
    dds_free(names[i]);
  }
  dds_free(names);
  return found;
}

dds_qos_t* copy_qos(const dds_qos_t* qos) {
  dds_qos_t* q = dds_create_qos();
  if (qos != nullptr) dds_copy_qos(q, qos);
  return q;
}

}  // namespace

struct DerivedDescriptions::RemoteParticipant {
  EntityKey_t key{};
  dds_qos_t* qos = nullptr;
  uint32_t pid = 0;
  bool own_process = false;
  // Its own descriptions arrived: nothing is derived for it, and of its
  // endpoints only those on the monitoring topics are kept.
  bool self_described = false;
  Clock::time_point first_seen;
  Clock::time_point next_delivery;
};

// qos and type_info are owned in the same manual way. hash stays all zeros until type information
// with a complete identifier has been seen, and facts_of relies on that.
struct DerivedDescriptions::RemoteEndpoint {
  bool is_writer = false;
  bool excluded = false;  // monitoring endpoint or Cyclone built-in reader
  EntityKey_t key{};
  std::string prefix;
  std::string topic_name;
  std::string type_name;
  dds_qos_t* qos = nullptr;
  ddsi_typeinfo_t* type_info = nullptr;
  TypeHash hash{};
  bool gap_logged = false;  // the reason it has no metastring went to the log
  Clock::time_point first_seen;
  Clock::time_point next_delivery;
};

DerivedDescriptions::DerivedDescriptions(dcps::ParticipantImpl* participant, const dcps::MonitoringConfig& config,
                                         Subscription* subscription)
    : participant_(participant), config_(config), subscription_(subscription) {}

DerivedDescriptions::~DerivedDescriptions() {
  close_endpoint_readers();
  if (participant_reader_ > 0) dds_delete(participant_reader_);
  for (auto& [k, p] : participants_) dds_delete_qos(p.qos);
}

bool DerivedDescriptions::create() {
  participant_reader_ = dds_create_reader(participant_->participant, DDS_BUILTIN_TOPIC_DCPSPARTICIPANT, nullptr, nullptr);
  return participant_reader_ > 0;
}

bool DerivedDescriptions::open_endpoint_readers() {
  const dds_entity_t topics[2] = {DDS_BUILTIN_TOPIC_DCPSPUBLICATION, DDS_BUILTIN_TOPIC_DCPSSUBSCRIPTION};
  for (int i = 0; i < 2; ++i) {
    endpoint_readers_[i] = dds_create_reader(participant_->participant, topics[i], nullptr, nullptr);
    if (endpoint_readers_[i] < 0) {
      endpoint_readers_[i] = 0;
      close_endpoint_readers();
      return false;
    }
    listen(endpoint_readers_[i]);
  }
  endpoints_polled_ = false;
  return true;
}

void DerivedDescriptions::on_discovery(std::function<void()> wake) {
  // Once, before any callback can run; deleting a reader waits for a
  // callback under way, so wake_ outlives every call.
  wake_ = std::move(wake);
  listen(participant_reader_);
  for (dds_entity_t r : endpoint_readers_) listen(r);
}

void DerivedDescriptions::listen(dds_entity_t reader) {
  if (reader <= 0 || !wake_) return;
  dds_listener_t* listener = dds_create_listener(this);
  dds_lset_data_available_arg(
      listener, [](dds_entity_t, void* self) { static_cast<DerivedDescriptions*>(self)->wake_(); }, this, true);
  dds_set_listener(reader, listener);
  dds_delete_listener(listener);
}

void DerivedDescriptions::close_endpoint_readers() {
  for (dds_entity_t& r : endpoint_readers_) {
    if (r > 0) dds_delete(r);
    r = 0;
  }
  for (auto& [k, e] : endpoints_) release(&e);
  endpoints_.clear();
  publishing_.clear();
  endpoints_polled_ = false;
}

void DerivedDescriptions::release(RemoteEndpoint* e) {
  dds_delete_qos(e->qos);
  if (e->type_info != nullptr) dds_free_typeinfo(e->type_info);
  set_type_gap(e->key, "");
}

void DerivedDescriptions::poll(Clock::time_point now) {
  take_participants(now);
  if (endpoint_readers_[0] == 0) return;
  take_endpoints(endpoint_readers_[0], true, now);
  take_endpoints(endpoint_readers_[1], false, now);
  endpoints_polled_ = true;
}

void DerivedDescriptions::take_participants(Clock::time_point now) {
  void* buf[kBatch] = {};
  dds_sample_info_t si[kBatch];
  for (;;) {
    const dds_return_t n = dds_take(participant_reader_, buf, si, kBatch, kBatch);
    if (n <= 0) return;
    for (int32_t i = 0; i < n; ++i) {
      const auto* s = static_cast<const dds_builtintopic_participant_t*>(buf[i]);
      const EntityKey_t key = dcps::key_from_guid(s->key);
      const std::string prefix = prefix_string(key);
      auto it = participants_.find(prefix);
      if (!si[i].valid_data) {
        if (it != participants_.end()) {
          dds_delete_qos(it->second.qos);
          participants_.erase(it);
        }
        subscription_->forget_participant(reinterpret_cast<const uint8_t*>(prefix.data()));
        continue;
      }
      if (it == participants_.end()) {
        if (participants_.size() >= kMaxRemote) continue;
        it = participants_.emplace(prefix, RemoteParticipant{}).first;
        it->second.first_seen = now;
        it->second.next_delivery = now;
      }
      RemoteParticipant& p = it->second;
      p.key = key;
      dds_delete_qos(p.qos);
      p.qos = copy_qos(s->qos);
      p.pid = pid_of(property(s->qos, "__Pid"));
      p.own_process = p.pid == static_cast<uint32_t>(getpid()) && property(s->qos, "__Hostname") == own_hostname();
    }
    dds_return_loan(participant_reader_, buf, n);
    if (n < static_cast<dds_return_t>(kBatch)) return;
  }
}

void DerivedDescriptions::take_endpoints(dds_entity_t reader, bool writers, Clock::time_point now) {
  void* buf[kBatch] = {};
  dds_sample_info_t si[kBatch];
  for (;;) {
    const dds_return_t n = dds_take(reader, buf, si, kBatch, kBatch);
    if (n <= 0) return;
    for (int32_t i = 0; i < n; ++i) {
      auto* s = static_cast<dds_builtintopic_endpoint_t*>(buf[i]);
      const EntityKey_t key = dcps::key_from_guid(s->key);
      const std::string k = key_string(key);
      auto it = endpoints_.find(k);
      if (it != endpoints_.end()) {
        RemoteEndpoint& old = it->second;
        if (old.is_writer && is_monitoring_topic_name(old.topic_name.c_str()) && --publishing_[old.prefix] <= 0) {
          publishing_.erase(old.prefix);
        }
        release(&old);
        endpoints_.erase(it);
      }
      if (!si[i].valid_data || endpoints_.size() >= kMaxRemote) continue;
      const bool monitoring = s->topic_name != nullptr && is_monitoring_topic_name(s->topic_name);
      std::string prefix = prefix_string(key);
      if (!(writers && monitoring) && self_described(prefix)) continue;
      RemoteEndpoint e;
      e.is_writer = writers;
      e.key = key;
      e.prefix = std::move(prefix);
      e.topic_name = s->topic_name != nullptr ? s->topic_name : "";
      e.type_name = s->type_name != nullptr ? s->type_name : "";
      e.qos = copy_qos(s->qos);
      if (writers && monitoring) ++publishing_[e.prefix];
      e.excluded = monitoring || e.type_name.compare(0, sizeof kBuiltinTypePrefix - 1, kBuiltinTypePrefix) == 0 ||
                   in_builtin_partition(s->qos);
      const dds_typeinfo_t* ti = nullptr;
      if (dds_builtintopic_get_endpoint_type_info(s, &ti) == DDS_RETCODE_OK && ti != nullptr) {
        e.type_info = ddsi_typeinfo_dup(ti);
        e.hash = type_hash_of_type_info(e.type_info);
      }
      e.first_seen = now;
      e.next_delivery = now + kMinAge;
      endpoints_.emplace(k, std::move(e));
    }
    dds_return_loan(reader, buf, n);
    if (n < static_cast<dds_return_t>(kBatch)) return;
  }
}

bool DerivedDescriptions::self_described(const std::string& prefix) const {
  const auto it = participants_.find(prefix);
  return it != participants_.end() && it->second.self_described;
}

bool DerivedDescriptions::settle_self_described(const std::string& prefix, RemoteParticipant* p) {
  if (p->self_described || !subscription_->real_seen(reinterpret_cast<const uint8_t*>(prefix.data()))) return false;
  // Real descriptions of a participant's entities came: no description is
  // ever derived for them while it lives, so their copies of discovery
  // (QoS, type information, names) are let go. Its writers on the
  // monitoring topics stay, so that its count of them stays right.
  p->self_described = true;
  bool released = false;
  for (auto it = endpoints_.lower_bound(prefix); it != endpoints_.end() && it->second.prefix == prefix;) {
    RemoteEndpoint& e = it->second;
    if (e.is_writer && is_monitoring_topic_name(e.topic_name.c_str())) {
      ++it;
      continue;
    }
    release(&e);
    it = endpoints_.erase(it);
    released = true;
  }
  return released;
}

bool DerivedDescriptions::eligible(const std::string& prefix, Clock::time_point now) {
  auto it = participants_.find(prefix);
  if (it == participants_.end()) return false;
  const RemoteParticipant& p = it->second;
  // Its monitoring writers are known only once the endpoint readers were
  // polled.
  if (p.own_process || !endpoints_polled_ || publishing_.count(prefix) != 0) return false;
  if (now - p.first_seen < std::chrono::seconds(config_.period)) return false;  // not settled yet
  return !subscription_->real_seen(reinterpret_cast<const uint8_t*>(prefix.data()));
}

DerivedDescriptions::Clock::time_point DerivedDescriptions::deliver_due(Clock::time_point now) {
  const auto again = std::chrono::seconds(config_.description_period);
  Clock::time_point next = Clock::time_point::max();
  // Eligibility is a participant's, worked out once for it and its
  // endpoints: a key begins with its participant's prefix, so those
  // endpoints are neighbours in key order. The endpoints of participants
  // that are not eligible (thousands, with participants that publish their
  // own monitoring data) are not visited at all on this poll.
  bool released = false;
  bool waiting = false;  // a participant went a period without real descriptions
  for (auto& [prefix, p] : participants_) {
    released = settle_self_described(prefix, &p) || released;
    // Settled as describing itself, a participant gets nothing derived
    // while it lives: it is not looked up again on every poll.
    if (p.self_described) continue;
    if (!p.own_process && now - p.first_seen >= std::chrono::seconds(config_.period)) waiting = true;
    if (!eligible(prefix, now)) {
      // Held for its first period, it is due once that has passed; what
      // else keeps it out changes only with discovery.
      const Clock::time_point settled = p.first_seen + std::chrono::seconds(config_.period);
      if (now < settled) next = std::min(next, settled);
      continue;
    }
    if (now >= p.next_delivery) {
      deliver_participant(p);
      p.next_delivery = now + again;
    }
    next = std::min(next, p.next_delivery);
    for (auto it = endpoints_.lower_bound(prefix); it != endpoints_.end() && it->second.prefix == prefix; ++it) {
      RemoteEndpoint& e = it->second;
      if (e.excluded) continue;
      if (now >= e.next_delivery) {
        deliver_endpoint(e);
        e.next_delivery = now + again;
      }
      next = std::min(next, e.next_delivery);
    }
  }
  // The endpoint readers follow the need for them: made when a participant
  // waits (the next poll takes what they know), deleted with what was kept
  // of the endpoints when none does (Cyclone refusing them: tried again on
  // the next poll).
  const bool open = endpoint_readers_[0] != 0;
  if (waiting && !open && open_endpoint_readers()) next = now;
  if (!waiting && open) {
    close_endpoint_readers();
    released = true;
  }
  // What was released was allocated on this thread, in an arena that little
  // else uses afterwards: its free pages go back to the system at once
  // (thousands of endpoints settle within a few polls of a busy domain
  // joining).
  if (released) malloc_trim(0);
  return next;
}

// Returns the cached facts for the endpoint's type and sets gap to the reason when there is no
// metastring. The hash is the cache key, so an endpoint without one gets the shared empty facts
// and nothing is cached for it.
const TypeFacts& DerivedDescriptions::facts_of(const RemoteEndpoint& e, std::string* gap) {
  static const TypeFacts unknown;
  const std::string h(reinterpret_cast<const char*>(e.hash.data()), e.hash.size());
  if (e.type_info == nullptr || h == std::string(16, '\0')) {
    *gap = std::string("the ") + (e.is_writer ? "writer" : "reader") +
           (e.type_info == nullptr ? " announced no type (no XTypes type information)"
                                   : " announced no complete type (only a minimal type identifier)");
    return unknown;
  }
  Resolved& r = types_[h];
  // One attempt is made per call. If the peer does not supply the type object, later deliveries
  // try again until three attempts are used up; after that the last gap text stands.
  if (!r.done && r.attempts < kResolveAttempts) {
    ++r.attempts;
    std::string metastring, error;
    if (metastring_from_type_info(participant_->participant, e.type_info, kResolveTimeout, &metastring, &error)) {
      r.facts = type_facts_of_metastring(metastring, e.hash, &error);
      r.done = true;
      r.gap = r.facts.has_metastring ? std::string() : "the type converted from its TypeObject does not read: " + error;
    } else {
      // Even without a metastring the hash is kept, so the description still identifies the type.
      r.facts = TypeFacts{};
      r.facts.hash = e.hash;
      // A type the metadata grammar cannot express stays without metastring;
      // a type object that could not be had is asked for again.
      const bool unreachable = error.find("not available") != std::string::npos;
      if (!unreachable) r.done = true;
      r.gap = unreachable ? "its type object could not be had from the peer (" + error + ")"
                          : "its type cannot be shown: " + error;
    }
  }
  *gap = r.gap;
  return r.facts;
}

void DerivedDescriptions::deliver_participant(const RemoteParticipant& p) {
  DDSMonitoring::DomainParticipantDescription d{};
  d.entity_key = p.key;
  d.domain_id = participant_->domain_id;
  d.process_id = p.pid;
  dcps::from_dds(p.qos, &d.qos);
  TypeSupport* ts = type_support_of(MonitoringTopic::ParticipantDescription);
  // The clone must come before finalize, which releases the QoS that from_dds filled into d. The
  // subscription receives the clone, and nothing here frees it afterwards.
  void* copy = ts != nullptr ? TypeSupport::clone_sample(ts, &d) : nullptr;
  DomainParticipantQos::finalize(&d.qos);
  if (copy != nullptr) subscription_->deliver(MonitoringTopic::ParticipantDescription, copy);
}

namespace {

// Lends the strings' buffers to the description instead of copying them. The names and facts must
// therefore outlive d until deliver_copy has cloned it.
template <typename Description>
void fill_endpoint(const std::string& topic, const std::string& type, const TypeFacts& f, DomainId_t domain,
                   uint32_t pid, Description* d) {
  d->domain_id = domain;
  d->process_id = pid;
  d->type_name = const_cast<char*>(type.c_str());
  d->topic_name = const_cast<char*>(topic.c_str());
  std::memcpy(d->typehash, f.hash.data(), sizeof d->typehash);
  d->metastring = f.has_metastring ? const_cast<char*>(f.metastring.c_str()) : nullptr;
  d->serialized_sample_max_size = f.bounds.sample_max;
  d->serialized_sample_min_size = f.bounds.sample_min;
  d->serialized_key_max_size = f.bounds.key_max;
}

// Finalizes only the QoS, since the string members point into buffers owned by the endpoint record
// and the type cache; finalizing the whole description would free memory it does not own.
template <typename Description>
void deliver_copy(Subscription* subscription, MonitoringTopic topic, Description* d) {
  TypeSupport* ts = type_support_of(topic);
  void* copy = ts != nullptr ? TypeSupport::clone_sample(ts, d) : nullptr;
  decltype(d->qos)::finalize(&d->qos);
  if (copy != nullptr) subscription->deliver(topic, copy);
}

}  // namespace

void DerivedDescriptions::deliver_endpoint(RemoteEndpoint& e) {
  std::string gap;
  const TypeFacts& f = facts_of(e, &gap);
  if (f.has_metastring) gap.clear();
  set_type_gap(e.key, gap);
  if (!gap.empty() && !e.gap_logged) {
    // Once per endpoint, not per delivery: a peer without type information
    // is common (info); a type we could not read is a gap in the monitor (warn).
    const bool announced = e.type_info != nullptr;
    const uint8_t* k = e.key.value;
    Logger::write(GLOBAL_LOGGER, announced ? LOG_LEVEL_WARN : LOG_LEVEL_INFO, __FILE__, __LINE__, __func__,
                  "monitoring: no type description for %s %02x%02x%02x%02x.%02x%02x%02x%02x.%02x%02x%02x%02x.%02x%02x%02x%02x "
                  "on topic \"%.200s\" (type \"%.200s\"): %.400s",
                  e.is_writer ? "writer" : "reader", k[0], k[1], k[2], k[3], k[4], k[5], k[6], k[7], k[8], k[9], k[10],
                  k[11], k[12], k[13], k[14], k[15], e.topic_name.c_str(), e.type_name.c_str(), gap.c_str());
    e.gap_logged = true;
  }
  // An endpoint can outlive the participant record by a delivery.
  const auto participant = participants_.find(e.prefix);
  const uint32_t pid = participant != participants_.end() ? participant->second.pid : 0;
  if (e.is_writer) {
    DDSMonitoring::DataWriterDescription d{};
    d.entity_key = e.key;
    fill_endpoint(e.topic_name, e.type_name, f, participant_->domain_id, pid, &d);
    dcps::from_dds(e.qos, &d.qos);
    deliver_copy(subscription_, MonitoringTopic::WriterDescription, &d);
  } else {
    DDSMonitoring::DataReaderDescription d{};
    d.entity_key = e.key;
    fill_endpoint(e.topic_name, e.type_name, f, participant_->domain_id, pid, &d);
    dcps::from_dds(e.qos, &d.qos);
    deliver_copy(subscription_, MonitoringTopic::ReaderDescription, &d);
  }
}

}  // namespace monitoring
}  // namespace DDS
