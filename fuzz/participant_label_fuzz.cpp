// participant_label on arbitrary user data (the 256 octets need not hold a
// terminator) and a buffer of any size up to the label capacity: the label
// fits, is terminated and begins with "Participant".
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "monitor/entity_view.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  DDS::UserDataQosPolicy user_data;
  memset(&user_data, 0, sizeof user_data);
  user_data.size = static_cast<int8_t>(data[0]);  // also zero and negative sizes
  const size_t capacity = 1 + (data[1] | (data[2] << 8)) % PARTICIPANT_LABEL_CAPACITY;
  const size_t copied = size - 3 < sizeof user_data.value ? size - 3 : sizeof user_data.value;
  memcpy(user_data.value, data + 3, copied);

  std::vector<char> buffer(capacity, '\x7f');
  if (!participant_label(&user_data, buffer.data(), buffer.size())) {
    if (user_data.size > 0) abort();  // non-empty user data always gives a label
    return 0;
  }
  const void* end = memchr(buffer.data(), 0, buffer.size());
  if (end == nullptr) abort();
  const size_t shown = capacity - 1 < 11 ? capacity - 1 : 11;  // what fits of "Participant"
  if (strncmp(buffer.data(), "Participant", shown) != 0) abort();
  return 0;
}
