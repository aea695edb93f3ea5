#include "middleware/monitoring/subscription.h"

#include "middleware/dcps/reader_setup.h"
#include "middleware/monitoring/monitoring_writers.h"

namespace DDS {
namespace monitoring {
namespace {

// Descriptions waiting to be taken, at most: one keyless instance holds them
// all.
constexpr int32_t kDescriptionDepth = 10000;
constexpr int32_t kStatisticsDepth = 1;
// Monitoring samples arrive in bursts (each participant writes all of its
// statistics at once); gathering a burst for this long lets the monitor
// take it in one delivery instead of being woken for every sample.
constexpr std::chrono::milliseconds kGathering{50};

}  // namespace

bool Subscription::create(dcps::ParticipantImpl* participant, bool derived) {
  participant_ = participant;
  dcps::SubscriberImpl* builtin = participant->builtin_subscriber;
  for (uint32_t i = 0; i < kReadTopicCount; ++i) {
    const MonitoringTopic topic = topic_at(i);
    Topic* t = monitoring_topic(participant, topic);
    if (t == nullptr) {
      destroy();
      return false;
    }
    DataReaderQos qos;
    Subscriber::get_default_datareader_qos(builtin, &qos);
    // Descriptions are state that is sent again only now and then: reliable,
    // and kept all until taken. A keep-last history would drop the oldest
    // of a burst the intake has not caught up with (a monitor joining a busy
    // domain, a loaded machine), and reliability cannot bring those back; a
    // full keep-all history refuses the next one instead, so the writer sends
    // it again once the intake has made room.
    // Statistics come every period and each supersedes the last, so a lost
    // one is made good a period later; best effort spares the monitor an
    // acknowledgement to every writer's heartbeat.
    if (is_description(topic)) {
      qos.reliability.kind = RELIABLE_RELIABILITY_QOS;
      qos.history.kind = KEEP_ALL_HISTORY_QOS;
      qos.resource_limits.max_samples = kDescriptionDepth;
      qos.resource_limits.max_samples_per_instance = kDescriptionDepth;
    } else {
      qos.reliability.kind = BEST_EFFORT_RELIABILITY_QOS;
      qos.history.kind = KEEP_LAST_HISTORY_QOS;
      qos.history.depth = kStatisticsDepth;
    }
    const dcps::SampleSource* source = dcps::user_sample_source();
    if (derived && is_description(topic)) {
      sources_[i] = std::make_unique<InjectedSource>(type_support_of(topic));
      source = sources_[i].get();
    }
    // The readers' listeners share one thread: a participant sends its
    // statistics (and its descriptions) together, so that one wake-up
    // serves every reader with samples. Their callbacks are the monitor's
    // own, each a bounded batch, so that none holds the others up for long.
    readers_[i] = dcps::create_reader(builtin, dcps::impl(t), &qos, nullptr, 0, source,
                                      i > 0 ? readers_[0]->worker : nullptr);
    DataReaderQos::finalize(&qos);
    if (readers_[i] == nullptr) {
      destroy();
      return false;
    }
    DataReader::set_name(readers_[i], reader_name_of(topic));
    // The monitor takes every sample and never asks for an instance by its
    // handle: the readers remember no instance of the entities they hear of.
    DataReader::set_instance_notes(readers_[i], false);
    readers_[i]->worker->set_gathering(DATA_AVAILABLE_STATUS, kGathering);
  }
  return true;
}

void Subscription::destroy() {
  if (participant_ == nullptr) return;
  Subscriber* builtin = participant_->builtin_subscriber;
  for (dcps::ReaderImpl*& r : readers_) {
    if (r != nullptr && builtin != nullptr) Subscriber::delete_datareader(builtin, r);
    r = nullptr;
  }
  for (auto& s : sources_) s.reset();
}

void Subscription::deliver(MonitoringTopic topic, void* sample) {
  const uint32_t i = static_cast<uint32_t>(topic);
  InjectedSource* source = i < sources_.size() ? sources_[i].get() : nullptr;
  if (source == nullptr || readers_[i] == nullptr) {
    TypeSupport::free_sample(type_support_of(topic), sample);
    return;
  }
  if (source->inject(sample)) readers_[i]->worker->raise(DATA_AVAILABLE_STATUS);
}

bool Subscription::real_seen(const uint8_t prefix[12]) const {
  for (const auto& s : sources_)
    if (s != nullptr && s->real_seen(prefix)) return true;
  return false;
}

void Subscription::forget_participant(const uint8_t prefix[12]) {
  for (const auto& s : sources_)
    if (s != nullptr) s->forget(prefix);
}

}  // namespace monitoring
}  // namespace DDS
