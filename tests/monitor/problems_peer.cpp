// A plain Cyclone DDS program (C API, idlc-generated types, no monitoring
// data) with one writer or one reader, for problems_dds_test: the test
// starts one for each side of a case and asks each what Cyclone made of the
// other.
//
//   problems_peer <domain> writer|reader <topic> <type> [policy=value ...]
//
// type: plain, ev_narrow, ev_wide, fx_long, fx_double (probe_types/*.idl;
// ev_* are "Probe::Ev", fx_* "Probe::Fx"). Policies, each optional:
//   reliability=best_effort|reliable        durability=volatile|transient_local
//   deadline=<s>  latency=<s>  lease=<s>    liveliness=automatic|participant|topic
//   ownership=shared|exclusive              order=reception|source
//   presentation=instance|topic|group[+coherent][+ordered]
//   representation=xcdr1|xcdr2[,...]
//   partition=<name>[,<name>...]            (of its publisher or subscriber)
//
// Prints "READY <key>" (the endpoint's key as the monitor has it: the GUID
// prefix, then the entity id's octets reversed, 32 hex digits), then answers
// each "status" line on standard input with
//   "STATUS matched=<current> incompatible=<total> policy=<last policy id>"
// (publication matched and offered incompatible QoS for a writer,
// subscription matched and requested incompatible QoS for a reader), and
// exits at "exit" or at the end of its input.
#include <dds/dds.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

// Each generated file is compiled with its descriptor renamed (CMake), as
// the variants share their type names.
extern "C" {
extern const dds_topic_descriptor_t Probe_Plain_desc;
extern const dds_topic_descriptor_t Probe_ev_narrow_desc;
extern const dds_topic_descriptor_t Probe_ev_wide_desc;
extern const dds_topic_descriptor_t Probe_fx_long_desc;
extern const dds_topic_descriptor_t Probe_fx_double_desc;
}

namespace {

const dds_topic_descriptor_t* descriptor(const std::string& type) {
  if (type == "plain") return &Probe_Plain_desc;
  if (type == "ev_narrow") return &Probe_ev_narrow_desc;
  if (type == "ev_wide") return &Probe_ev_wide_desc;
  if (type == "fx_long") return &Probe_fx_long_desc;
  if (type == "fx_double") return &Probe_fx_double_desc;
  return nullptr;
}

dds_duration_t seconds(const std::string& text) { return static_cast<dds_duration_t>(std::stod(text) * 1e9); }

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t begin = 0;
  for (;;) {
    const size_t end = text.find(separator, begin);
    parts.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    if (end == std::string::npos) return parts;
    begin = end + 1;
  }
}

// Sets one policy on the endpoint's or the group's QoS; false when unknown.
bool apply(const std::string& policy, const std::string& value, dds_qos_t* endpoint, dds_qos_t* group) {
  if (policy == "reliability") {
    dds_qset_reliability(endpoint, value == "reliable" ? DDS_RELIABILITY_RELIABLE : DDS_RELIABILITY_BEST_EFFORT,
                         DDS_MSECS(100));
  } else if (policy == "durability") {
    dds_qset_durability(endpoint,
                        value == "transient_local" ? DDS_DURABILITY_TRANSIENT_LOCAL : DDS_DURABILITY_VOLATILE);
  } else if (policy == "deadline") {
    dds_qset_deadline(endpoint, seconds(value));
  } else if (policy == "latency") {
    dds_qset_latency_budget(endpoint, seconds(value));
  } else if (policy == "liveliness" || policy == "lease") {
    dds_liveliness_kind_t kind = DDS_LIVELINESS_AUTOMATIC;
    dds_duration_t lease = DDS_INFINITY;
    dds_qget_liveliness(endpoint, &kind, &lease);
    if (policy == "lease")
      lease = seconds(value);
    else if (value == "participant")
      kind = DDS_LIVELINESS_MANUAL_BY_PARTICIPANT;
    else if (value == "topic")
      kind = DDS_LIVELINESS_MANUAL_BY_TOPIC;
    else
      kind = DDS_LIVELINESS_AUTOMATIC;
    dds_qset_liveliness(endpoint, kind, lease);
  } else if (policy == "ownership") {
    dds_qset_ownership(endpoint, value == "exclusive" ? DDS_OWNERSHIP_EXCLUSIVE : DDS_OWNERSHIP_SHARED);
  } else if (policy == "order") {
    dds_qset_destination_order(endpoint, value == "source" ? DDS_DESTINATIONORDER_BY_SOURCE_TIMESTAMP
                                                           : DDS_DESTINATIONORDER_BY_RECEPTION_TIMESTAMP);
  } else if (policy == "presentation") {
    const std::vector<std::string> parts = split(value, '+');
    dds_presentation_access_scope_kind_t scope = DDS_PRESENTATION_INSTANCE;
    if (parts[0] == "topic") scope = DDS_PRESENTATION_TOPIC;
    if (parts[0] == "group") scope = DDS_PRESENTATION_GROUP;
    bool coherent = false, ordered = false;
    for (size_t i = 1; i < parts.size(); ++i) {
      coherent = coherent || parts[i] == "coherent";
      ordered = ordered || parts[i] == "ordered";
    }
    dds_qset_presentation(group, scope, coherent, ordered);
  } else if (policy == "representation") {
    std::vector<dds_data_representation_id_t> ids;
    for (const std::string& name : split(value, ','))
      ids.push_back(name == "xcdr2" ? DDS_DATA_REPRESENTATION_XCDR2 : DDS_DATA_REPRESENTATION_XCDR1);
    dds_qset_data_representation(endpoint, static_cast<uint32_t>(ids.size()), ids.data());
  } else if (policy == "partition") {
    const std::vector<std::string> names = split(value, ',');
    std::vector<const char*> pointers;
    for (const std::string& name : names) pointers.push_back(name.c_str());
    dds_qset_partition(group, static_cast<uint32_t>(pointers.size()), pointers.data());
  } else {
    return false;
  }
  return true;
}

std::string key_text(dds_entity_t entity) {
  dds_guid_t guid;
  if (dds_get_guid(entity, &guid) != DDS_RETCODE_OK) return "";
  unsigned char key[16];
  memcpy(key, guid.v, 12);
  for (int i = 0; i < 4; ++i) key[12 + i] = guid.v[15 - i];
  std::string text;
  char octet[3];
  for (unsigned char c : key) {
    snprintf(octet, sizeof octet, "%02x", c);
    text += octet;
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  const bool writer = std::string(argv[2]) == "writer";
  const dds_topic_descriptor_t* type = descriptor(argv[4]);
  if (type == nullptr) return 2;
  dds_qos_t* endpoint_qos = dds_create_qos();
  dds_qos_t* group_qos = dds_create_qos();
  for (int i = 5; i < argc; ++i) {
    const std::string argument = argv[i];
    const size_t equals = argument.find('=');
    if (equals == std::string::npos ||
        !apply(argument.substr(0, equals), argument.substr(equals + 1), endpoint_qos, group_qos)) {
      fprintf(stderr, "problems_peer: unknown policy %s\n", argv[i]);
      return 2;
    }
  }
  const dds_entity_t participant = dds_create_participant(static_cast<dds_domainid_t>(atoi(argv[1])), nullptr, nullptr);
  if (participant < 0) return 3;
  const dds_entity_t topic = dds_create_topic(participant, type, argv[3], nullptr, nullptr);
  if (topic < 0) return 4;
  const dds_entity_t group = writer ? dds_create_publisher(participant, group_qos, nullptr)
                                    : dds_create_subscriber(participant, group_qos, nullptr);
  if (group < 0) return 5;
  const dds_entity_t entity = writer ? dds_create_writer(group, topic, endpoint_qos, nullptr)
                                     : dds_create_reader(group, topic, endpoint_qos, nullptr);
  dds_delete_qos(endpoint_qos);
  dds_delete_qos(group_qos);
  if (entity < 0) {
    fprintf(stderr, "problems_peer: %s\n", dds_strretcode(entity));
    return 6;
  }
  std::cout << "READY " << key_text(entity) << std::endl;

  std::string line;
  while (std::getline(std::cin, line) && line != "exit") {
    if (line != "status") continue;
    int32_t matched = 0, incompatible = 0;
    dds_qos_policy_id_t policy = DDS_INVALID_QOS_POLICY_ID;
    if (writer) {
      dds_publication_matched_status_t m;
      dds_offered_incompatible_qos_status_t q;
      if (dds_get_publication_matched_status(entity, &m) == DDS_RETCODE_OK) matched = m.current_count;
      if (dds_get_offered_incompatible_qos_status(entity, &q) == DDS_RETCODE_OK) {
        incompatible = static_cast<int32_t>(q.total_count);
        policy = static_cast<dds_qos_policy_id_t>(q.last_policy_id);
      }
    } else {
      dds_subscription_matched_status_t m;
      dds_requested_incompatible_qos_status_t q;
      if (dds_get_subscription_matched_status(entity, &m) == DDS_RETCODE_OK) matched = m.current_count;
      if (dds_get_requested_incompatible_qos_status(entity, &q) == DDS_RETCODE_OK) {
        incompatible = static_cast<int32_t>(q.total_count);
        policy = static_cast<dds_qos_policy_id_t>(q.last_policy_id);
      }
    }
    std::cout << "STATUS matched=" << matched << " incompatible=" << incompatible
              << " policy=" << static_cast<int>(policy) << std::endl;
  }
  dds_delete(DDS_CYCLONEDDS_HANDLE);
  return 0;
}
