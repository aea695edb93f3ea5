// The sequences a take fills: loaned sample pointers and their infos.
//
// A loan holds the samples a take made; return_loan (or destroying the
// sequence) releases them through the releaser recorded with the loan, so a
// sequence never depends on the reader that filled it.
#pragma once
#include <vector>

#include "middleware/dcps.h"

namespace DDS::dcps {

// Releases one loaned sample; arg is fixed per reader kind or type.
struct SampleReleaser {
  void (*release)(const void* arg, void* sample) = nullptr;
  const void* arg = nullptr;
};

struct LoanSeq {
  int32_t capacity = 0;  // 0: no bound of its own
  std::vector<void*> samples;
  SampleReleaser releaser;
  const void* owner = nullptr;  // the reader whose loan this is; null: none
  void release_all();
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
