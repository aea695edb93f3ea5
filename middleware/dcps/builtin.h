// The built-in subscriber of a participant and the hook that extends it.
//
// Every participant's built-in subscriber holds the three discovery readers
// "dds_BuiltinParticipant", "dds_BuiltinPublications" and
// "dds_BuiltinSubscriptions", fed from Cyclone's DCPSParticipant,
// DCPSPublication and DCPSSubscription topics. A sample's instance handle is
// the discovered entity's key; a disposed or lost entity arrives as a sample
// without data that still names it.
//
// Other middleware features (the monitoring subscription) add readers of
// their own: a registered extension runs for each new participant right
// after its built-in subscriber exists, outside every middleware lock, and
// creates its readers with Subscriber::create_datareader on that subscriber
// (they then answer lookup_datareader_by_name); the matching departure hook
// runs first thing when the participant is deleted. The change hook runs on
// the application's thread right after one of the participant's topics,
// publishers, subscribers, writers or readers was created or deleted or had
// its QoS changed (entity: its handle, HANDLE_NIL when it has none); it must
// return at once and must not call back into the participant.
#pragma once
#include "middleware/dcps/entities.h"

namespace DDS::dcps {

struct BuiltinExtension {
  void (*on_participant_created)(DomainParticipant* participant, Subscriber* builtin_subscriber);
  void (*on_participant_deleting)(DomainParticipant* participant);
  void (*on_entity_changed)(DomainParticipant* participant, const InstanceHandle_t& entity);
};

// Registers an extension for participants created from now on. Returns
// false when too many are registered (eight).
bool register_builtin_extension(const BuiltinExtension& extension);

// Makes the built-in subscriber with its three discovery readers.
SubscriberImpl* create_builtin_subscriber(ParticipantImpl* participant);
void run_created_extensions(ParticipantImpl* participant);
void run_deleting_extensions(ParticipantImpl* participant);
void run_changed_extensions(ParticipantImpl* participant, const Entity* entity);

}  // namespace DDS::dcps
