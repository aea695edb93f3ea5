// Where a reader's samples come from and how they become ours.
//
// A user reader takes our serdata from Cyclone and decodes it through the
// topic's type support; a built-in reader takes Cyclone's discovery samples
// and converts them into our built-in topic records. Both fill the same
// (sample, info) pairs, so every read/take variant is written once.
#pragma once
#include <dds/dds.h>

#include <vector>

#include "middleware/dcps/entities.h"
#include "middleware/dcps/loans.h"

namespace DDS::dcps {

struct FetchArgs {
  bool take = true;
  uint32_t max = 1;                     // at least 1
  uint32_t mask = 0;                    // Cyclone state mask (never 0)
  dds_instance_handle_t instance = 0;   // 0: every instance
  dds_entity_t condition = 0;           // read condition instead of reader and mask
  LoanSeq* into = nullptr;              // the sequence taken into: its kept samples are decoded into
};

struct Fetched {
  void* sample = nullptr;  // null for a sample without data
  SampleInfo info{};
  uint8_t instance_key[16] = {};
  dds_instance_handle_t cyclone_instance = 0;
  // Taken but dropped undecoded by the reader's screen: never delivered.
  bool screened = false;
};

struct SampleSource {
  // Reads or takes up to args.max samples and appends them. Returns the
  // number appended or a negative Cyclone return code.
  virtual int32_t fetch(ReaderImpl* reader, const FetchArgs& args, std::vector<Fetched>* out) const = 0;
  // Releases samples this source made for the reader's loans.
  virtual SampleReleaser releaser(const ReaderImpl* reader) const = 0;
  // Decodes a sample into caller-owned memory (the *_next_sample calls);
  // false when this source cannot.
  virtual bool fetch_into(ReaderImpl* reader, bool take, void* destination, SampleInfo* info) const = 0;
  // Whether the source holds unread samples of its own beyond Cyclone's
  // (a source that adds samples raises DATA_AVAILABLE on the reader's worker).
  virtual bool has_pending(const ReaderImpl* reader) const {
    (void)reader;
    return false;
  }

 protected:
  ~SampleSource() = default;
};

// The source of readers on topics of our type supports.
const SampleSource* user_sample_source();

// A source took a sample from Cyclone that it does not hand on (its
// instance is then not noted): see ReaderImpl::views_unnoted.
void note_view_unnoted(ReaderImpl* reader);

// Fills a SampleInfo from Cyclone's (the instance handle is set by the source).
void fill_info(ReaderImpl* reader, const dds_sample_info_t& si, SampleInfo* out);

}  // namespace DDS::dcps
