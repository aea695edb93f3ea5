// A plain Cyclone writer that sends payloads exactly as given: a sertype of
// its own whose samples are byte strings (the 4-octet encapsulation header
// and the body), so that nothing on the sending side checks or fixes them.
#pragma once
#include <dds/dds.h>

#include <cstdint>
#include <vector>

namespace hostile {

class RawWriter {
 public:
  // A topic of type_name on participant and a reliable keep-all writer on
  // it; keyed says what the topic kind must be to match the readers (the
  // key hash is then taken from octets 4 to 19 of each payload).
  RawWriter(dds_entity_t participant, const char* topic_name, const char* type_name, bool keyed);
  bool ok() const { return writer_ > 0; }
  dds_entity_t writer() const { return writer_; }
  // Writes one payload; waits while the writer's history is full.
  bool write(const std::vector<uint8_t>& payload);

 private:
  dds_entity_t topic_ = 0;
  dds_entity_t writer_ = 0;
};

}  // namespace hostile
