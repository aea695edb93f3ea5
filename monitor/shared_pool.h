// The common part of SharedTexts and SharedSequences: values that many
// stored descriptions have in common, each kept once with the count of the
// descriptions that use it. A value is an allocation a type support made
// for one description; the pool takes over the first one of its contents
// it is given and releases it with its last use. Guarded by the monitor's
// description_lock.
#pragma once
#include <cstdint>
#include <unordered_map>

template <typename Value, typename Hash, typename Equal, void (*Release)(Value)>
class SharedPool {
 public:
  explicit SharedPool(Hash hash = Hash{}, Equal equal = Equal{}) : values_(0, hash, equal) {}
  SharedPool(const SharedPool&) = delete;
  SharedPool& operator=(const SharedPool&) = delete;
  ~SharedPool() {
    for (auto& [value, uses] : values_) Release(value);
  }

  // Replaces *member (the description's own, not null) with the shared
  // value of its contents, releasing the one it had; the first of its
  // contents becomes the shared one. Keeps the description's own when
  // memory for a new entry cannot be had.
  void share(Value* member) {
    const Value own = *member;
    auto found = values_.find(own);
    if (found != values_.end()) {
      if (found->first == own) return;  // shared already
      ++found->second;
      *member = found->first;
      Release(own);
      return;
    }
    try {
      values_.emplace(own, 1u);
    } catch (...) {  // no memory for the entry: the description keeps its own
    }
  }
  // Drops the description's use of *member and sets it to null when it is
  // the shared value; a value of the description's own (equal contents
  // made elsewhere) is left as it is.
  void unshare(Value* member) {
    const Value value = *member;
    auto found = values_.find(value);
    if (found == values_.end() || found->first != value) return;
    *member = nullptr;
    if (--found->second != 0) return;
    values_.erase(found);
    Release(value);
  }
  // Distinct values kept.
  size_t size() const { return values_.size(); }

 private:
  std::unordered_map<Value, uint32_t, Hash, Equal> values_;
};
