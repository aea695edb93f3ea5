/*
 * Registers three hooks with the DCPS layer and keeps one monitoring record per participant in a
 * map. The creation hook builds the readers, then the publishing and deriving parts, and hands
 * those two to an agent; the change hook passes entity handles to that agent; the deletion hook
 * takes the record out and tears it down. The hooks share only the map, and its mutex guards each
 * access.
 */
#include "middleware/monitoring/feature.h"

#include <map>
#include <memory>
#include <mutex>

#include "middleware/dcps/builtin.h"
#include "middleware/dcps/config.h"
#include "middleware/logger.h"
#include "middleware/monitoring/agent.h"
#include "middleware/monitoring/subscription.h"

namespace DDS {
namespace monitoring {
namespace {

struct ParticipantMonitoring {
  // Declared before agent, so it is destroyed after it: the agent may own a DerivedDescriptions
  // that holds a pointer to this subscription.
  Subscription subscription;
  std::unique_ptr<Agent> agent;
};

std::mutex registry_mutex;
std::map<const DomainParticipant*, std::unique_ptr<ParticipantMonitoring>> registry;  // guarded by registry_mutex

void warn(const char* what, const DomainParticipant* p) {
  Logger::write(GLOBAL_LOGGER, LOG_LEVEL_WARN, __FILE__, __LINE__, __func__, "monitoring: %s on domain %d", what,
                DomainParticipant::get_domain_id(p));
}

void on_created(DomainParticipant* participant, Subscriber*) {
  dcps::MiddlewareConfig config;
  if (!dcps::current_config(&config)) return;
  const dcps::MonitoringConfig& mc = config.monitoring;
  if (!mc.publish && !mc.subscribe) return;
  dcps::ParticipantImpl* p = dcps::impl(participant);
  auto m = std::make_unique<ParticipantMonitoring>();
  const bool deriving = mc.subscribe && mc.describe_others;
  if (mc.subscribe && !m->subscription.create(p, deriving)) {
    warn("cannot create the monitoring readers", participant);
    return;
  }
  // A failure here or in the deriving part only drops that part, whereas a failed subscription
  // above ends the setup with nothing registered.
  std::unique_ptr<Publication> publication;
  if (mc.publish) {
    publication = std::make_unique<Publication>(p, mc);
    if (!publication->create()) {
      warn("cannot create the monitoring writers", participant);
      publication.reset();
    }
  }
  std::unique_ptr<DerivedDescriptions> derived;
  if (deriving) {
    derived = std::make_unique<DerivedDescriptions>(p, mc, &m->subscription);
    if (!derived->create()) {
      warn("cannot create the discovery readers of derived descriptions", participant);
      derived.reset();
    }
  }
  if (publication != nullptr || derived != nullptr) {
    m->agent = std::make_unique<Agent>(mc, std::move(publication), std::move(derived));
  }
  // Entered last, so on_changed can find only a finished record.
  std::lock_guard<std::mutex> lock(registry_mutex);
  registry[participant] = std::move(m);
}

void on_deleting(DomainParticipant* participant) {
  std::unique_ptr<ParticipantMonitoring> m;
  {
    std::lock_guard<std::mutex> lock(registry_mutex);
    auto it = registry.find(participant);
    if (it == registry.end()) return;
    // Moved out under the lock but torn down after it, so joining the thread does not hold up
    // hooks for other participants.
    m = std::move(it->second);
    registry.erase(it);
  }
  // Must come before destroy, since the thread may still be delivering into the subscription.
  m->agent.reset();  // joins the monitoring thread
  m->subscription.destroy();
}

void on_changed(DomainParticipant* participant, const InstanceHandle_t& entity) {
  std::lock_guard<std::mutex> lock(registry_mutex);
  auto it = registry.find(participant);
  // Called with the lock held, which keeps on_deleting from destroying the agent during the call.
  if (it != registry.end() && it->second->agent != nullptr) it->second->agent->entity_changed(entity);
}

}  // namespace

bool install_monitoring_feature() {
  // The static runs the registration once; later calls return that first result, even if it was
  // false.
  static const bool installed = dcps::register_builtin_extension(dcps::BuiltinExtension{on_created, on_deleting, on_changed});
  return installed;
}

namespace {
// At load, before any participant can be created.
const bool kInstalled = install_monitoring_feature();
}  // namespace

}  // namespace monitoring
}  // namespace DDS
