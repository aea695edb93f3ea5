/*
 * Backs the public sequence types with concrete structs and manages the life of loaned samples.
 * The static operations cast a handle to its struct, while loan_of and infos_of hand the inner
 * record to the code that fills it. When a loan ends, release_all passes samples to the recorded
 * releaser or parks them as spares, which reuse hands out to a later take. Spares share one
 * releaser and one size, so a change of size empties them first. Nothing here takes a lock.
 */
#include "middleware/dcps/loans.h"

#include <cstring>
#include <new>

namespace DDS {

namespace {
struct DataSeqImpl final : DataSeq {
  dcps::LoanSeq loan;
};
struct DynamicDataSeqImpl final : DynamicDataSeq {
  dcps::LoanSeq loan;
};
struct SampleInfoSeqImpl final : SampleInfoSeq {
  dcps::InfoSeq infos;
};

// Negative requests become 0, which a LoanSeq reads as having no bound of its own.
int32_t bounded_capacity(int32_t capacity) { return capacity < 0 ? 0 : capacity; }
}  // namespace

namespace dcps {

// Kept at most: a batch of the largest take worth keeping warm.
constexpr size_t kMaxSpare = 256;

// The order matters: release_all may park samples as spares, and release_spares then frees those
// too.
LoanSeq::~LoanSeq() {
  release_all();
  release_spares();
}

void LoanSeq::release_all() {
  if (releaser.release != nullptr) {
    const bool keep = releaser.reusable_size != 0;
    // Old spares must go back through their own releaser, so they are freed before the next line
    // overwrites it.
    if (keep && spare_releaser_.reusable_size != releaser.reusable_size) release_spares();
    if (keep) spare_releaser_ = releaser;
    for (void* s : samples) {
      if (s == nullptr) continue;
      // With no spares yet, returning 300 reusable samples keeps 256 and releases 44.
      if (keep && spare_.size() < kMaxSpare) {
        spare_.push_back(s);
      } else {
        releaser.release(releaser.arg, s);
      }
    }
  }
  // Emptying the list makes a second call harmless, as when destroy calls this and the destructor
  // then repeats it.
  samples.clear();
  owner = nullptr;
}

void* LoanSeq::reuse(size_t size) {
  // Size 0 marks samples that may not be reused, so it never matches a spare.
  if (spare_.empty() || size == 0 || spare_releaser_.reusable_size != size) return nullptr;
  void* s = spare_.back();
  spare_.pop_back();
  // Plain zeroing is enough to clear the previous contents because reusable samples own no memory.
  return std::memset(s, 0, size);
}

void LoanSeq::release_spares() {
  for (void* s : spare_) spare_releaser_.release(spare_releaser_.arg, s);
  spare_.clear();
  spare_releaser_ = SampleReleaser{};
}

LoanSeq* loan_of(DataSeq* seq) { return seq == nullptr ? nullptr : &static_cast<DataSeqImpl*>(seq)->loan; }
LoanSeq* loan_of(DynamicDataSeq* seq) {
  return seq == nullptr ? nullptr : &static_cast<DynamicDataSeqImpl*>(seq)->loan;
}
InfoSeq* infos_of(SampleInfoSeq* seq) {
  return seq == nullptr ? nullptr : &static_cast<SampleInfoSeqImpl*>(seq)->infos;
}

}  // namespace dcps

DataSeq* DataSeq::create(int32_t capacity) {
  auto* seq = new (std::nothrow) DataSeqImpl;
  if (seq != nullptr) seq->loan.capacity = bounded_capacity(capacity);
  return seq;
}
void DataSeq::destroy(DataSeq* seq) {
  if (seq == nullptr) return;
  auto* impl = static_cast<DataSeqImpl*>(seq);
  impl->loan.release_all();
  delete impl;
}
int32_t DataSeq::length(const DataSeq* seq) {
  return seq == nullptr ? 0 : static_cast<int32_t>(static_cast<const DataSeqImpl*>(seq)->loan.samples.size());
}
void* DataSeq::get(const DataSeq* seq, int32_t index) {
  if (seq == nullptr || index < 0) return nullptr;
  const auto& samples = static_cast<const DataSeqImpl*>(seq)->loan.samples;
  // An index equal to the length is already out of range and gives null.
  return static_cast<size_t>(index) < samples.size() ? samples[static_cast<size_t>(index)] : nullptr;
}

DynamicDataSeq* DynamicDataSeq::create(int32_t capacity) {
  auto* seq = new (std::nothrow) DynamicDataSeqImpl;
  if (seq != nullptr) seq->loan.capacity = bounded_capacity(capacity);
  return seq;
}
void DynamicDataSeq::destroy(DynamicDataSeq* seq) {
  if (seq == nullptr) return;
  auto* impl = static_cast<DynamicDataSeqImpl*>(seq);
  impl->loan.release_all();
  delete impl;
}
int32_t DynamicDataSeq::length(const DynamicDataSeq* seq) {
  return seq == nullptr ? 0
                        : static_cast<int32_t>(static_cast<const DynamicDataSeqImpl*>(seq)->loan.samples.size());
}
void* DynamicDataSeq::get(const DynamicDataSeq* seq, int32_t index) {
  if (seq == nullptr || index < 0) return nullptr;
  const auto& samples = static_cast<const DynamicDataSeqImpl*>(seq)->loan.samples;
  return static_cast<size_t>(index) < samples.size() ? samples[static_cast<size_t>(index)] : nullptr;
}

SampleInfoSeq* SampleInfoSeq::create(int32_t capacity) {
  auto* seq = new (std::nothrow) SampleInfoSeqImpl;
  if (seq != nullptr) seq->infos.capacity = bounded_capacity(capacity);
  return seq;
}
// No null test is needed, since deleting a null pointer does nothing.
void SampleInfoSeq::destroy(SampleInfoSeq* seq) { delete static_cast<SampleInfoSeqImpl*>(seq); }
int32_t SampleInfoSeq::length(const SampleInfoSeq* seq) {
  return seq == nullptr ? 0 : static_cast<int32_t>(static_cast<const SampleInfoSeqImpl*>(seq)->infos.infos.size());
}
const SampleInfo* SampleInfoSeq::get(const SampleInfoSeq* seq, int32_t index) {
  if (seq == nullptr || index < 0) return nullptr;
  const auto& infos = static_cast<const SampleInfoSeqImpl*>(seq)->infos.infos;
  return static_cast<size_t>(index) < infos.size() ? &infos[static_cast<size_t>(index)] : nullptr;
}

}  // namespace DDS
