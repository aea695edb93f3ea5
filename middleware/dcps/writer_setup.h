// Making a writer record around a new Cyclone writer.
#pragma once
#include "middleware/dcps/entities.h"

namespace DDS::dcps {

// Null (nothing left behind) when Cyclone refuses the writer.
WriterImpl* make_writer(PublisherImpl* publisher, TopicImpl* topic, const dds_qos_t* qos,
                        const DataWriterListener* listener, StatusMask mask);

}  // namespace DDS::dcps
