// Target kinds shared by the UI controller, the entity tree's selection
// handler, the QoS view and the detail panel.
// They are EntityKind's values (monitor/entity_key.h).
#pragma once
#include <cstdint>

#include "monitor/entity_key.h"

constexpr uint8_t TARGET_KIND_NONE = static_cast<uint8_t>(EntityKind::none);
constexpr uint8_t TARGET_KIND_PARTICIPANT = static_cast<uint8_t>(EntityKind::participant);  // DomainParticipantInfo
constexpr uint8_t TARGET_KIND_WRITER = static_cast<uint8_t>(EntityKind::writer);            // DataWriterInfo
constexpr uint8_t TARGET_KIND_READER = static_cast<uint8_t>(EntityKind::reader);            // DataReaderInfo
