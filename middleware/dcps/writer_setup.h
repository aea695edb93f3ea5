// Making a writer record around a new Cyclone writer.
#pragma once
#include "middleware/dcps/entities.h"

namespace DDS::dcps {

// Null (nothing left behind) when Cyclone refuses the writer. A batched
// writer's writes gather in Cyclone's message pack until flush_writer, or
// until a pack is full, and leave in few packets; every other writer sends
// each write at once, whatever Cyclone's Internal/WriteBatch says (our
// writers have no flush operation, so a batching one would hold samples
// back).
WriterImpl* make_writer(PublisherImpl* publisher, TopicImpl* topic, const dds_qos_t* qos,
                        const DataWriterListener* listener, StatusMask mask, bool batched);

// Publisher::create_datawriter, with the choice of a batched writer.
WriterImpl* create_writer(PublisherImpl* publisher, TopicImpl* topic, const DataWriterQos* qos,
                          const DataWriterListener* listener, StatusMask mask, bool batched);

// Sends what a batched writer has gathered.
void flush_writer(WriterImpl* writer);

}  // namespace DDS::dcps
