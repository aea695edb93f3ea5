// The sample source of a description reader of the monitoring
// subscription: Cyclone's samples (real descriptions) first, then the
// descriptions derived from discovery that the monitoring thread injected.
//
// It also notes the participants (GUID prefixes) whose real descriptions
// have arrived: a derived description is never injected for them again, and
// one still waiting is dropped. The queue is bounded; the oldest derived
// description goes first when it is full.
#pragma once
#include <deque>
#include <mutex>
#include <string>
#include <unordered_set>

#include "middleware/dcps/sample_source.h"

namespace DDS {
namespace monitoring {

class InjectedSource final : public dcps::SampleSource {
 public:
  explicit InjectedSource(TypeSupport* ts) : ts_(ts) {}
  ~InjectedSource();
  InjectedSource(const InjectedSource&) = delete;
  InjectedSource& operator=(const InjectedSource&) = delete;

  // Takes sample (made by the reader's type support, beginning with its
  // entity_key); false (sample released) when its participant has real
  // descriptions.
  bool inject(void* sample);
  // Whether a real description of an entity with this 12-octet prefix arrived.
  bool real_seen(const uint8_t prefix[12]) const;
  // Forgets the participant with this prefix: it left the domain.
  void forget(const uint8_t prefix[12]);

  int32_t fetch(dcps::ReaderImpl* reader, const dcps::FetchArgs& args, std::vector<dcps::Fetched>* out) const override;
  dcps::SampleReleaser releaser(const dcps::ReaderImpl* reader) const override;
  bool fetch_into(dcps::ReaderImpl* reader, bool take, void* destination, SampleInfo* info) const override;
  bool has_pending(const dcps::ReaderImpl* reader) const override;

 private:
  struct Queued {
    void* sample;
    bool read;
  };
  void note_real(const void* sample) const;

  TypeSupport* ts_;
  mutable std::mutex mutex_;
  mutable std::deque<Queued> queue_;
  mutable std::unordered_set<std::string> real_prefixes_;
};

}  // namespace monitoring
}  // namespace DDS
