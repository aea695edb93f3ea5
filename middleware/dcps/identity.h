// A discovered participant's identity (ParticipantIdentity) from the QoS and
// GUID of Cyclone's DCPSParticipant sample.
#pragma once
#include <dds/dds.h>

#include <cstddef>

#include "middleware/dcps.h"

namespace DDS::dcps {

// Fills out (zeroed first) from qos (null: nothing announced) and guid.
void identity_from_dds(const dds_qos_t* qos, const dds_guid_t& guid, ParticipantIdentity* out);

// Copies text into a capacity-byte array, terminated; a longer text is cut
// before the last byte that fits, and further back to the start of a
// character when the cut would split a UTF-8 sequence. Null copies "".
void copy_bounded(char* out, size_t capacity, const char* text);

// The process id a "__Pid" text gives: 1 to 4294967295 written in decimal
// digits alone; 0 for anything else (null, empty, signs, blanks, too big).
uint32_t process_id_from_text(const char* text);

}  // namespace DDS::dcps
