// DomainParticipant operations: names, defaults, topics and the types
// registered on it.
#include <algorithm>
#include <new>

#include "middleware/dcps/builtin.h"
#include "middleware/dcps/codec_bridge.h"
#include "middleware/dcps/entities.h"
#include "middleware/dcps/qos_copy.h"
#include "middleware/dcps/qos_util.h"
#include "middleware/dcps/sertype.h"

namespace DDS {

using dcps::impl;
using dcps::ParticipantImpl;
using dcps::TopicImpl;

namespace {

// Cyclone calls this on a thread of its own, so it just raises a bit on the topic's worker. The
// status itself is read later by deliver_topic, which is why s is not used; arg is the TopicImpl
// given to dds_create_listener.
void on_inconsistent_topic(dds_entity_t topic, const dds_inconsistent_topic_status_t s, void* arg) {
  (void)topic;
  (void)s;
  auto* t = static_cast<TopicImpl*>(arg);
  if (t->worker != nullptr) t->worker->raise(INCONSISTENT_TOPIC_STATUS);
}

dcps::EventWorker::Again deliver_topic(TopicImpl* t, uint32_t bits) {
  if ((bits & INCONSISTENT_TOPIC_STATUS) == 0) return {};
  dds_inconsistent_topic_status_t s{};
  // Read at delivery time, so several raises before the worker gets here are reported as one call
  // with the totals of that moment.
  if (dds_get_inconsistent_topic_status(t->topic, &s) != DDS_RETCODE_OK) return {};
  const InconsistentTopicStatus status{static_cast<int32_t>(s.total_count), s.total_count_change};
  const TopicListener* l = nullptr;
  // The topic's own listener comes first and the participant's is the fallback. Each needs both
  // its mask bit and a callback, so a topic listener whose mask lacks the bit lets the
  // participant's be called.
  if ((t->mask & INCONSISTENT_TOPIC_STATUS) != 0 && t->listener.on_inconsistent_topic != nullptr) {
    l = &t->listener;
  } else if ((t->participant->mask & INCONSISTENT_TOPIC_STATUS) != 0 &&
             t->participant->listener.topic.on_inconsistent_topic != nullptr) {
    l = &t->participant->listener.topic;
  }
  if (l != nullptr) l->on_inconsistent_topic(t, &status);
  return {};
}

// Registers ts under type_name; a different type support replaces the
// earlier registration (topics made before keep the layout they were made
// with).
ReturnCode_t register_on(TypeSupport* ts, DomainParticipant* participant, const char* type_name) {
  if (ts == nullptr || participant == nullptr || type_name == nullptr || *type_name == '\0') {
    return RETCODE_BAD_PARAMETER;
  }
  ParticipantImpl* p = impl(participant);
  std::lock_guard<std::mutex> lock(p->mutex);
  // The earlier type support may be deleted by now: compare by fingerprint.
  const std::array<uint8_t, 16> fingerprint = dcps::codec::fingerprint(ts);
  // Indexing the map makes an empty slot for a new name, so null here means a first registration.
  auto& slot = p->types[type_name];
  if (slot != nullptr && slot->keyed == TypeSupport::is_keyed(ts) && slot->fingerprint == fingerprint) {
    // The handle itself is kept and only its pointer is replaced. Topics that share the handle
    // therefore follow to the new type support, and create_topic_of, which compares handles by
    // address, still finds them.
    slot->ts.store(ts, std::memory_order_release);
    return RETCODE_OK;
  }
  // A fresh handle is made instead of changing the old one, because existing topics still share
  // that one and their layout depends on it. After this, create_topic_of no longer matches those
  // topics and makes a new one.
  auto handle = std::make_shared<dcps::TypeSupportHandle>();
  handle->ts.store(ts);
  handle->fingerprint = fingerprint;
  handle->type_name = type_name;
  handle->keyed = TypeSupport::is_keyed(ts);
  slot = handle;
  return RETCODE_OK;
}

}  // namespace

ReturnCode_t TypeSupport::register_type(TypeSupport* ts, DomainParticipant* participant, const char* type_name) {
  return register_on(ts, participant, type_name);
}

ReturnCode_t DynamicTypeSupport::register_type(TypeSupport* ts, DomainParticipant* participant,
                                               const char* type_name) {
  // Null is let through here because register_on rejects it with the same code.
  if (ts != nullptr && !TypeSupport::is_dynamic(ts)) return RETCODE_BAD_PARAMETER;
  return register_on(ts, participant, type_name);
}

ReturnCode_t DomainParticipant::set_name(DomainParticipant* participant, const char* name) {
  if (participant == nullptr || name == nullptr) return RETCODE_BAD_PARAMETER;
  ParticipantImpl* p = impl(participant);
  std::lock_guard<std::mutex> lock(p->mutex);
  p->name = name;
  return RETCODE_OK;
}

const char* DomainParticipant::get_name(const DomainParticipant* participant) {
  // The text belongs to the participant, so the pointer is good only until the next set_name or
  // the participant's deletion.
  return participant == nullptr ? nullptr : impl(participant)->name.c_str();
}

DomainId_t DomainParticipant::get_domain_id(const DomainParticipant* participant) {
  return participant == nullptr ? -1 : impl(participant)->domain_id;
}

Subscriber* DomainParticipant::get_builtin_subscriber(DomainParticipant* participant) {
  if (participant == nullptr) return nullptr;
  ParticipantImpl* p = impl(participant);
  std::lock_guard<std::mutex> lock(p->mutex);
  return p->builtin_subscriber;
}

ReturnCode_t DomainParticipant::get_default_subscriber_qos(DomainParticipant* participant, SubscriberQos* qos) {
  if (participant == nullptr || qos == nullptr) return RETCODE_BAD_PARAMETER;
  ParticipantImpl* p = impl(participant);
  std::lock_guard<std::mutex> lock(p->mutex);
  // Copied while the lock is held, so the caller's qos is a consistent set of values.
  return dcps::copy_out(qos, &p->default_subscriber_qos);
}

ReturnCode_t DomainParticipant::get_default_publisher_qos(DomainParticipant* participant, PublisherQos* qos) {
  if (participant == nullptr || qos == nullptr) return RETCODE_BAD_PARAMETER;
  ParticipantImpl* p = impl(participant);
  std::lock_guard<std::mutex> lock(p->mutex);
  return dcps::copy_out(qos, &p->default_publisher_qos);
}

ReturnCode_t DomainParticipant::get_default_topic_qos(DomainParticipant* participant, TopicQos* qos) {
  if (participant == nullptr || qos == nullptr) return RETCODE_BAD_PARAMETER;
  ParticipantImpl* p = impl(participant);
  std::lock_guard<std::mutex> lock(p->mutex);
  return dcps::copy_out(qos, &p->default_topic_qos);
}

namespace {

Topic* create_topic_of(ParticipantImpl* p, const char* topic_name, const char* type_name, const TopicQos* qos,
                       const TopicListener* listener, StatusMask mask) {
  std::lock_guard<std::mutex> lock(p->mutex);
  // The type must have been registered under this name first, otherwise no topic is made.
  auto type = p->types.find(type_name);
  if (type == p->types.end()) return nullptr;
  for (TopicImpl* t : p->topics) {
    // An equal request returns the existing topic, and the qos, listener and mask passed this time
    // are ignored. The type handle is compared too, so a name re-registered with another layout
    // does not match.
    if (t->name == topic_name && t->type_name == type_name && t->type == type->second) return t;
  }
  auto* t = new (std::nothrow) TopicImpl;
  if (t == nullptr) return nullptr;
  t->participant = p;
  t->name = topic_name;
  t->type_name = type_name;
  t->type = type->second;
  if (listener != nullptr) {
    t->listener = *listener;
    t->mask = mask;
  }
  // Created before the Cyclone topic, so that a callback arriving during its creation already
  // finds a worker to raise the bit on.
  t->worker = dcps::EventWorker::create([t](uint32_t bits) { return deliver_topic(t, bits); });
  ddsi_sertype* sertype = dcps::make_sertype(t->type);
  dds_qos_t* q = dds_create_qos();
  dcps::to_dds(qos != nullptr ? *qos : p->default_topic_qos, q);
  dds_listener_t* l = dds_create_listener(t);
  dds_lset_inconsistent_topic(l, on_inconsistent_topic);
  // On success Cyclone takes over the sertype; a null one skips the call and takes the common
  // failure path with an error code.
  t->topic = sertype != nullptr ? dds_create_topic_sertype(p->participant, topic_name, &sertype, q, l, nullptr)
                                : DDS_RETCODE_OUT_OF_RESOURCES;
  // Cyclone keeps copies of the listener and the qos, so both can go at once, whether or not the
  // topic was made.
  dds_delete_listener(l);
  dds_delete_qos(q);
  if (t->topic < 0) {
    // A failed creation leaves the sertype with us, so it has to be freed here.
    if (sertype != nullptr) sertype->ops->free(sertype);
    delete t;
    return nullptr;
  }
  // A coarse test that starts the worker only if some callback is set; deliver_topic checks the
  // exact mask bit later.
  const bool listening = (t->mask != 0 && t->listener.on_inconsistent_topic != nullptr) ||
                         (p->mask != 0 && p->listener.topic.on_inconsistent_topic != nullptr);
  if (listening) t->worker->start();
  p->topics.push_back(t);
  return t;
}

}  // namespace

Topic* DomainParticipant::create_topic(DomainParticipant* participant, const char* topic_name, const char* type_name,
                                       const TopicQos* qos, const TopicListener* listener, StatusMask mask) {
  if (participant == nullptr || topic_name == nullptr || type_name == nullptr) return nullptr;
  Topic* t = create_topic_of(impl(participant), topic_name, type_name, qos, listener, mask);
  // Runs after create_topic_of has let go of the participant's mutex, and also when an existing
  // topic was returned.
  if (t != nullptr) dcps::run_changed_extensions(impl(participant), t);
  return t;
}

ReturnCode_t DomainParticipant::delete_topic(DomainParticipant* participant, Topic* topic) {
  if (participant == nullptr || topic == nullptr) return RETCODE_BAD_PARAMETER;
  ParticipantImpl* p = impl(participant);
  {
    std::lock_guard<std::mutex> lock(p->mutex);
    // Compared by address alone, so a pointer that is not in this participant's list is refused
    // before anything is read through it.
    auto it = std::find(p->topics.begin(), p->topics.end(), topic);
    if (it == p->topics.end()) return RETCODE_PRECONDITION_NOT_MET;
    p->topics.erase(it);
  }
  // Done outside the lock, once the topic is off the list and no other call can find it, because
  // it stops the topic's worker.
  dcps::destroy_topic(impl(topic));
  // The topic no longer exists at this point, so null is passed in its place.
  dcps::run_changed_extensions(p, nullptr);
  return RETCODE_OK;
}

const char* Topic::get_name(const Topic* topic) { return topic == nullptr ? nullptr : impl(topic)->name.c_str(); }

const char* Topic::get_type_name(const Topic* topic) {
  return topic == nullptr ? nullptr : impl(topic)->type_name.c_str();
}

bool Entity::set_context(Entity* entity, int32_t slot, void* context) {
  // Slots are numbered 0 to 3; any other number is refused before the slot is looked up.
  if (entity == nullptr || slot < 0 || slot > 3) return false;
  dcps::EntityAccess::context(entity, slot).store(context);
  return true;
}

void* Entity::get_context(const Entity* entity, int32_t slot) {
  if (entity == nullptr || slot < 0 || slot > 3) return nullptr;
  return dcps::EntityAccess::context(entity, slot).load();
}

InstanceHandle_t Entity::get_instance_handle(const Entity* entity) {
  return entity == nullptr ? HANDLE_NIL : dcps::EntityAccess::handle(entity);
}

// The nanosecond part, 4294967295, is above the 999999999 a normal duration can hold, so no normal
// duration equals this one.
const Duration_t DURATION_INFINITE = {0x7fffffff, 0xffffffffu};
const Duration_t DURATION_ZERO = {0, 0};

}  // namespace DDS
