// The shared steps of every read/take variant (reader_take.cpp).
#pragma once
#include "middleware/dcps/entities.h"
#include "middleware/dcps/loans.h"
#include "middleware/dcps/sample_source.h"

namespace DDS {
// A read condition: a Cyclone read condition on its reader's entity.
class ReadCondition {
 protected:
  ReadCondition() = default;
  ~ReadCondition() = default;
};
}  // namespace DDS

namespace DDS::dcps {

struct ReadConditionImpl final : ReadCondition {
  ReaderImpl* reader = nullptr;
  dds_entity_t condition = 0;
  uint32_t mask = 0;  // Cyclone states
};

// OMG state masks to Cyclone's; false when a mask selects nothing.
bool to_dds_mask(SampleStateMask s, ViewStateMask v, InstanceStateMask i, uint32_t* out);
// Cyclone's handle of an instance this reader has met.
bool cyclone_instance(ReaderImpl* r, const InstanceHandle_t& handle, dds_instance_handle_t* out);

ReturnCode_t fetch_into_loan(ReaderImpl* r, LoanSeq* data, InfoSeq* infos, int32_t max_samples, FetchArgs args);
ReturnCode_t fetch_masked(DataReader* reader, LoanSeq* data, InfoSeq* infos, int32_t max_samples, bool take,
                          SampleStateMask s, ViewStateMask v, InstanceStateMask i, const InstanceHandle_t* handle);
// The next instance after previous (in handle order) among those the reader
// has met that has samples.
ReturnCode_t fetch_next_instance(DataReader* reader, LoanSeq* data, InfoSeq* infos, int32_t max_samples, bool take,
                                 const InstanceHandle_t* previous, uint32_t mask, dds_entity_t condition);
ReturnCode_t fetch_next_sample(DataReader* reader, void* data, SampleInfo* info, bool take);
ReturnCode_t return_loan_of(DataReader* reader, LoanSeq* data, InfoSeq* infos);

}  // namespace DDS::dcps
