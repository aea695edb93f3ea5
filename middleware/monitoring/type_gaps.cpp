/*
 * Keeps an in-memory map from an endpoint's key to the reason its type description is lacking.
 * set_type_gap writes it and type_description_gap reads it, both holding the one mutex throughout.
 */
#include "middleware/monitoring/type_gaps.h"

#include <map>
#include <mutex>

#include "middleware/type_gaps.h"

namespace DDS {
namespace monitoring {
namespace {

std::mutex& gaps_lock() {
  static std::mutex lock;
  return lock;
}

// Touch the map only while gaps_lock() is held.
std::map<std::string, std::string>& gaps() {
  static std::map<std::string, std::string> by_key;
  return by_key;
}

std::string key_text(const EntityKey_t& key) { return std::string(reinterpret_cast<const char*>(key.value), 16); }

}  // namespace

void set_type_gap(const EntityKey_t& key, const std::string& reason) {
  std::lock_guard<std::mutex> hold(gaps_lock());
  if (reason.empty()) gaps().erase(key_text(key));
  else gaps()[key_text(key)] = reason;
}

}  // namespace monitoring

std::string type_description_gap(const EntityKey_t& key) {
  std::lock_guard<std::mutex> hold(monitoring::gaps_lock());
  auto it = monitoring::gaps().find(monitoring::key_text(key));
  // The reason is copied out before the lock is released.
  return it == monitoring::gaps().end() ? std::string() : it->second;
}

}  // namespace DDS
