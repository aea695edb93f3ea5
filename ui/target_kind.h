// Target kinds shared by the UI controller, the entity tree's selection
// handler, the QoS view and the detail panel.
#pragma once
#include <cstdint>

constexpr uint8_t TARGET_KIND_NONE = 0;
constexpr uint8_t TARGET_KIND_PARTICIPANT = 1;  // DomainParticipantInfo
constexpr uint8_t TARGET_KIND_WRITER = 2;       // DataWriterInfo
constexpr uint8_t TARGET_KIND_READER = 3;       // DataReaderInfo
