/*
 * Creates a Fast DDS participant from an XML profile, but only if that profile keeps its traffic
 * on 127.0.0.1. The environment supplies the profile file, the domain and an optional name prefix.
 * The profile is loaded and its transports are checked before the factory is asked for a
 * participant, so a rejected profile opens none. Each failure puts its reason in one error string,
 * which is printed to stderr before null is returned.
 */
#include "loopback_participant.h"

#include <fastdds/dds/domain/DomainParticipantFactory.hpp>
#include <fastdds/rtps/transport/UDPv4TransportDescriptor.h>

#include <cstdio>
#include <cstdlib>

namespace fastdds_peer {

using namespace eprosima::fastdds::dds;

const char* const LOOPBACK_PROFILE_NAME = "loopback_participant";

namespace {

// True when every transport of the participant is a UDPv4 one limited to
// 127.0.0.1 and Fast DDS adds none of its own.
bool loopback_only(const DomainParticipantQos& qos) {
  const auto& transport = qos.transport();
  // An empty transport list is refused too, as the loop below would otherwise pass it without
  // checking anything.
  if (transport.use_builtin_transports || transport.user_transports.empty()) return false;
  for (const auto& descriptor : transport.user_transports) {
    const auto* udp = dynamic_cast<const eprosima::fastdds::rtps::UDPv4TransportDescriptor*>(descriptor.get());
    // The cast gives null for any other kind of transport. An empty whitelist means every
    // interface, so it fails as well.
    if (udp == nullptr || udp->interfaceWhiteList.empty()) return false;
    for (const std::string& address : udp->interfaceWhiteList)
      if (address != "127.0.0.1") return false;
  }
  return true;
}

}  // namespace

bool loopback_participant_qos(const std::string& profile_file, DomainParticipantQos* qos, std::string* error) {
  DomainParticipantFactory* factory = DomainParticipantFactory::get_instance();
  if (factory->load_XML_profiles_file(profile_file) != ReturnCode_t::RETCODE_OK ||
      factory->get_participant_qos_from_profile(LOOPBACK_PROFILE_NAME, *qos) != ReturnCode_t::RETCODE_OK) {
    *error = "no participant profile \"" + std::string(LOOPBACK_PROFILE_NAME) + "\" in " + profile_file;
    return false;
  }
  // *qos is already filled in here, so callers may use it only when the result is true.
  if (!loopback_only(*qos)) {
    *error = "the profile must use only UDPv4 transports limited to 127.0.0.1, without the built-in ones";
    return false;
  }
  return true;
}

DomainParticipant* create_loopback_participant(const char* name) {
  const char* profile = std::getenv("ZOMLET_FASTDDS_PROFILE");
  const char* domain_text = std::getenv("ZOMLET_FASTDDS_DOMAIN");
  const char* prefix = std::getenv("ZOMLET_FASTDDS_NAME");
  // Stands as the reason when no profile is set; later failures overwrite it.
  std::string error = "ZOMLET_FASTDDS_PROFILE names no profile file";
  DomainParticipantQos qos;
  // The profile given is the only one: Fast DDS would otherwise load the
  // file these variables name as well, and a second copy of the same
  // transport ids is rejected.
  unsetenv("FASTRTPS_DEFAULT_PROFILES_FILE");
  unsetenv("FASTDDS_DEFAULT_PROFILES_FILE");
  char* end = nullptr;
  const long domain = domain_text != nullptr ? std::strtol(domain_text, &end, 10) : 0;
  // strtol leaves end at the first character it did not use, so "12x" stops at 'x' and is refused.
  if (domain_text != nullptr && (*end != '\0' || domain < 0 || domain > 230)) {
    error = "ZOMLET_FASTDDS_DOMAIN needs a domain id between 0 and 230";
  } else if (profile != nullptr && loopback_participant_qos(profile, &qos, &error)) {
    // Prefix "a" and name "b" give "a_b"; without a prefix the name stands alone.
    qos.name(prefix != nullptr ? std::string(prefix) + "_" + name : std::string(name));
    DomainParticipant* participant =
        DomainParticipantFactory::get_instance()->create_participant(static_cast<DomainId_t>(domain), qos);
    if (participant != nullptr) return participant;
    error = "cannot create the participant";
  }
  std::fprintf(stderr, "loopback participant: %s\n", error.c_str());
  return nullptr;
}

}  // namespace fastdds_peer
