// The sequences a take fills: loaned sample pointers and their infos.
//
// A loan holds the samples a take made; return_loan (or destroying the
// sequence) releases them through the releaser recorded with the loan, so a
// sequence never depends on the reader that filled it.
#pragma once
#include <cstddef>
#include <vector>

#include "middleware/dcps.h"

namespace DDS::dcps {

// Releases one loaned sample; arg is fixed per reader kind or type.
struct SampleReleaser {
  void (*release)(const void* arg, void* sample) = nullptr;
  const void* arg = nullptr;
  // Non-zero for samples that own no memory: their size. Such a sample may
  // be kept by its sequence for a later take to decode into, instead of
  // being released and allocated again.
  size_t reusable_size = 0;
};

struct LoanSeq {
  LoanSeq() = default;
  LoanSeq(const LoanSeq&) = delete;
  LoanSeq& operator=(const LoanSeq&) = delete;
  ~LoanSeq();

  int32_t capacity = 0;  // 0: no bound of its own
  std::vector<void*> samples;
  SampleReleaser releaser;
  const void* owner = nullptr;  // the reader whose loan this is; null: none
  void release_all();
  // A kept sample of that size, zeroed; null when none is kept.
  void* reuse(size_t size);

 private:
  // Samples of returned loans, kept for the next take (a sequence taken
  // into again and again allocates only its first batch).
  std::vector<void*> spare_;
  SampleReleaser spare_releaser_;
  void release_spares();
};

struct InfoSeq {
  int32_t capacity = 0;
  std::vector<SampleInfo> infos;
  const void* owner = nullptr;
};

LoanSeq* loan_of(DataSeq* seq);
LoanSeq* loan_of(DynamicDataSeq* seq);
InfoSeq* infos_of(SampleInfoSeq* seq);

}  // namespace DDS::dcps
