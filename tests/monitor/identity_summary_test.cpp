// The one-line summary of where a participant runs (the Host column).
#include <gtest/gtest.h>

#include <cstring>

#include "monitor/participant_identity.h"

namespace {

// Runs a table of announced identities through the summary function, each copied into a zeroed
// identity, and compares the whole text.
struct SummaryCase {
  const char* host;
  const char* process;
  // Shown in parentheses after the process name, or as "process 9" when the name is empty.
  uint32_t pid;
  // Printed as two hex bytes: {1, 16} gives 01.10; {0, 0} drops the vendor part.
  uint8_t vendor[2];
  const char* summary;
};

TEST(IdentitySummary, JoinsHostProcessAndVendorLeavingOutWhatWasNotAnnounced) {
  const SummaryCase cases[] = {
      {"vm", "zomlet-demo", 2812, {1, 16}, "vm \u00b7 zomlet-demo (2812) \u00b7 01.10 Eclipse Cyclone DDS"},
      {"", "talker", 7, {1, 15}, "talker (7) \u00b7 01.0f eProsima Fast DDS"},
      {"robot", "", 9, {0, 0}, "robot \u00b7 process 9"},
      {"", "", 0, {0, 0}, ""},
  };
  for (const SummaryCase& c : cases) {
    DDS::ParticipantIdentity identity{};
    // Stopping one byte short keeps the zeroed last byte as terminator, since strncpy adds none
    // when it truncates.
    strncpy(identity.host_name, c.host, sizeof identity.host_name - 1);
    strncpy(identity.process_name, c.process, sizeof identity.process_name - 1);
    identity.process_id = c.pid;
    identity.vendor_id[0] = c.vendor[0];
    identity.vendor_id[1] = c.vendor[1];
    EXPECT_EQ(identity_host_summary(identity), c.summary) << c.host << "/" << c.process;
  }
}

}  // namespace
