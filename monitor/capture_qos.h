// The QoS of a capture reader facing a writer, shared by the window's data
// capture and zomlet-ls --echo.
#pragma once
#include "middleware/dcps.h"

// Overwrites the reader QoS with the writer's durability, deadline, latency
// budget, liveliness, reliability, destination order, history, resource
// limits and ownership kind, leaving every other policy as it was. The
// history is always KEEP_LAST (the writer's depth when it keeps last, else
// 1): a monitor's reader must never hold a writer back.
void DataReaderQos_copy_from_dw_qos(DDS::DataReaderQos* reader_qos, const DDS::DataWriterQos* writer_qos);
