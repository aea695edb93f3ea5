// The monitoring thread of one participant: publishes its descriptions (at
// once for new or changed entities, all of them every description period)
// and its statistics (every period), and delivers the descriptions derived
// from discovery. Everything runs on this thread, so that the application's
// writes never wait for monitoring.
#pragma once
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "middleware/dcps/config.h"
#include "middleware/monitoring/derived.h"
#include "middleware/monitoring/publication.h"

namespace DDS {
namespace monitoring {

class Agent {
 public:
  // publication and derived may be null (that part is off); the agent owns
  // them and starts its thread.
  Agent(const dcps::MonitoringConfig& config, std::unique_ptr<Publication> publication,
        std::unique_ptr<DerivedDescriptions> derived);
  // Stops and joins the thread.
  ~Agent();
  Agent(const Agent&) = delete;
  Agent& operator=(const Agent&) = delete;

  // An entity of the participant was created, deleted or changed (any thread;
  // returns at once).
  void entity_changed(const InstanceHandle_t& entity);

 private:
  void run();
  // Discovery has news for the derived descriptions (a Cyclone thread).
  void discovery_changed();

  dcps::MonitoringConfig config_;
  std::unique_ptr<Publication> publication_;
  std::unique_ptr<DerivedDescriptions> derived_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool changed_ = false;
  bool discovery_ = false;  // guarded by mutex_
  std::set<std::string> changed_keys_;  // guarded by mutex_
  std::thread thread_;
};

}  // namespace monitoring
}  // namespace DDS
