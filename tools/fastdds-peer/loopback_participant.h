// A Fast DDS participant that stays on loopback: its QoS comes from the
// participant profile "loopback_participant" of a profile file
// (config/fastdds-loopback.xml), and a profile that keeps Fast DDS's
// built-in transports, or whose transports may use any address but
// 127.0.0.1, is refused.
#pragma once
#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/domain/qos/DomainParticipantQos.hpp>

#include <string>

namespace fastdds_peer {

extern const char* const LOOPBACK_PROFILE_NAME;

// The profile's participant QoS in *qos. False with the reason in *error
// when the file holds no such profile or the profile is not loopback-only.
bool loopback_participant_qos(const std::string& profile_file, eprosima::fastdds::dds::DomainParticipantQos* qos,
                              std::string* error);

// For a program whose source creates its participant with Fast DDS's
// default QoS (fastddsgen's examples): a participant named `name` made from
// the profile file named by ZOMLET_FASTDDS_PROFILE, on the domain named by
// ZOMLET_FASTDDS_DOMAIN (default 0), its name prefixed with
// ZOMLET_FASTDDS_NAME when set. Null, after saying why on standard error,
// when the profile is missing or not loopback-only: such a program never
// falls back to Fast DDS's defaults, which reach every interface.
eprosima::fastdds::dds::DomainParticipant* create_loopback_participant(const char* name);

}  // namespace fastdds_peer
