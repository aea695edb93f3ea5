// A peer process for the discovery tests: a participant with user data, a
// writer and a reader of the keyed test type with distinctive QoS.
//
//   dcps_peer <domain> <user data>
//
// Prints "READY <participant> <writer> <reader>" (keys in hex), then waits
// for "exit" on standard input (clean shutdown, status 0) or the end of input.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "middleware/dcps.h"
#include "peer_qos.h"
#include "test_types.h"

namespace {

std::string hex(const DDS::InstanceHandle_t& h) {
  std::string out;
  char buf[3];
  for (uint8_t b : h.value) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    out += buf;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const DDS::DomainId_t domain = std::atoi(argv[1]);
  const std::string user_data = argv[2];
  DDS::DomainParticipantFactory* f = DDS::DomainParticipantFactory::get_instance();
  DDS::DomainParticipantQos pq;
  DDS::DomainParticipantFactory::get_default_participant_qos(f, &pq);
  pq.user_data.size = static_cast<int32_t>(std::min<size_t>(user_data.size(), 256));
  std::memcpy(pq.user_data.value, user_data.data(), static_cast<size_t>(pq.user_data.size));
  DDS::DomainParticipant* p = DDS::DomainParticipantFactory::create_participant(f, domain, &pq, nullptr, 0);
  if (p == nullptr) return 3;
  if (DDS::TypeSupport::register_type(dcps_test::keyed_support(), p, dcps_test::KEYED_TYPE) != DDS::RETCODE_OK) return 4;
  DDS::TopicQos tq;
  DDS::DomainParticipant::get_default_topic_qos(p, &tq);
  DDS::Topic* topic = DDS::DomainParticipant::create_topic(p, dcps_test::PEER_TOPIC, dcps_test::KEYED_TYPE, &tq,
                                                           nullptr, 0);
  DDS::TopicQos::finalize(&tq);
  DDS::Publisher* pub = DDS::DomainParticipant::create_publisher(p, nullptr, nullptr, 0);
  DDS::Subscriber* sub = DDS::DomainParticipant::create_subscriber(p, nullptr, nullptr, 0);
  if (topic == nullptr || pub == nullptr || sub == nullptr) return 5;

  DDS::DataWriterQos wq;
  DDS::Publisher::get_default_datawriter_qos(pub, &wq);
  dcps_test::set_peer_writer_qos(&wq);
  DDS::DataWriter* w = DDS::Publisher::create_datawriter(pub, topic, &wq, nullptr, 0);
  DDS::DataWriterQos::finalize(&wq);
  DDS::DataReaderQos rq;
  DDS::Subscriber::get_default_datareader_qos(sub, &rq);
  dcps_test::set_peer_reader_qos(&rq);
  DDS::DataReader* r = DDS::Subscriber::create_datareader(sub, topic, &rq, nullptr, 0);
  DDS::DataReaderQos::finalize(&rq);
  if (w == nullptr || r == nullptr) return 6;

  std::cout << "READY " << hex(DDS::Entity::get_instance_handle(p)) << " " << hex(DDS::Entity::get_instance_handle(w))
            << " " << hex(DDS::Entity::get_instance_handle(r)) << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "exit") break;
  }
  DDS::DomainParticipantFactory::shutdown();
  return 0;
}
