#include "middleware/monitoring/agent.h"

#include <pthread.h>

#include <algorithm>

namespace DDS {
namespace monitoring {
namespace {

// Discovery is taken at most this often while it reports changes (a busy
// domain joining reports thousands a second), and at least this often
// (kDiscoveryIdle) when nothing woke the thread.
constexpr auto kDiscoveryPoll = std::chrono::milliseconds(50);
constexpr auto kDiscoveryIdle = std::chrono::seconds(1);
constexpr size_t kMaxChangedKeys = 100000;

}  // namespace

Agent::Agent(const dcps::MonitoringConfig& config, std::unique_ptr<Publication> publication,
             std::unique_ptr<DerivedDescriptions> derived)
    : config_(config), publication_(std::move(publication)), derived_(std::move(derived)) {
  config_.period = std::max<uint32_t>(config_.period, 1);
  config_.description_period = std::max<uint32_t>(config_.description_period, 1);
  if (derived_ != nullptr) derived_->on_discovery([this] { discovery_changed(); });
  thread_ = std::thread([this] { run(); });
}

Agent::~Agent() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  // Its readers' callbacks use mutex_: they end before it does.
  derived_.reset();
}

void Agent::discovery_changed() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (discovery_) return;  // the thread is woken already
  discovery_ = true;
  wake_.notify_all();
}

void Agent::entity_changed(const InstanceHandle_t& entity) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    changed_ = true;
    // Past the cap a key is not recorded, but changed_ is set all the same, so the thread still
    // wakes.
    if (changed_keys_.size() < kMaxChangedKeys) {
      changed_keys_.insert(std::string(reinterpret_cast<const char*>(entity.value), 16));
    }
  }
  wake_.notify_all();
}

void Agent::run() {
  pthread_setname_np(pthread_self(), "dds-monitoring");
  using Clock = std::chrono::steady_clock;
  const auto period = std::chrono::seconds(config_.period);
  const auto description_period = std::chrono::seconds(config_.description_period);
  const Clock::time_point start = Clock::now();
  Clock::time_point next_statistics = start + period;
  Clock::time_point next_descriptions = start + description_period;
  // A monitor that joins has missed every description published so far.
  // They go out again when its reader is seen to match, and once more a
  // period later: the monitor drops a description that overtakes its
  // entity's discovery, and by then it has discovered them.
  int64_t known_matches = 0;
  bool catch_up_pending = false;
  Clock::time_point next_catch_up = start;
  Clock::time_point next_derived = start;  // the next derived description due
  Clock::time_point last_poll = start;     // of discovery
  bool first = true;
  for (;;) {
    std::set<std::string> changed;
    bool any_change;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!first) {
        Clock::time_point until = publication_ != nullptr ? std::min(next_statistics, next_descriptions)
                                                          : Clock::now() + description_period;
        if (derived_ != nullptr) until = std::min(until, std::min(next_derived, last_poll + kDiscoveryIdle));
        if (catch_up_pending) until = std::min(until, next_catch_up);
        // Recomputed on every wake-up: discovery moves the time forward,
        // though never to less than kDiscoveryPoll after the last poll.
        for (;;) {
          Clock::time_point at = until;
          if (derived_ != nullptr && discovery_) at = std::min(at, last_poll + kDiscoveryPoll);
          if (stopping_ || changed_ || Clock::now() >= at) break;
          wake_.wait_until(lock, at);
        }
      }
      if (stopping_) return;
      any_change = changed_ || first;
      changed_ = false;
      changed.swap(changed_keys_);
      discovery_ = false;
    }
    const Clock::time_point now = Clock::now();
    if (publication_ != nullptr) {
      bool catch_up = false;
      const int64_t matches = publication_->description_matches();
      if (matches > known_matches) {
        known_matches = matches;
        catch_up = !first;
        catch_up_pending = true;
        next_catch_up = now + period;
      } else if (catch_up_pending && now >= next_catch_up) {
        catch_up = true;
        catch_up_pending = false;
      }
      const bool all = now >= next_descriptions;
      if (all || any_change || catch_up) publication_->publish_descriptions(all || first || catch_up, changed);
      if (all) next_descriptions += description_period * (1 + (now - next_descriptions) / description_period);
      if (now >= next_statistics) {
        publication_->publish_statistics();
        next_statistics += period * (1 + (now - next_statistics) / period);
      }
    }
    if (derived_ != nullptr) {
      derived_->poll(now);
      next_derived = derived_->deliver_due(now);
      last_poll = now;
    }
    first = false;
  }
}

}  // namespace monitoring
}  // namespace DDS
