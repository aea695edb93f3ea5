// The demo domain's entities on our middleware, one participant per
// "application":
//   talker / listener  ROS 2-style (user data "name=...;namespace=/;"),
//                      rt/chatter of std_msgs::msg::dds_::String_, rate varying
//   sensor / logger    demo/reading: a best-effort writer facing a reliable reader
//   status_text /      demo/status: one type name, two layouts (different type
//   status_code        hashes)
//   heartbeat          demo/heartbeat: writer deadline 2 s; the listener's reader
//                      asks for 1 s
//   rosout             rt/rosout of rcl_interfaces::msg::dds_::Log_
//   blinker            a writer on demo/blinker that comes and goes every 5 s
// Not thread-safe: created, ticked and destroyed on one thread.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "middleware/dcps.h"

namespace demo {

class DemoDomain {
 public:
  // False with the reason when an entity cannot be made.
  bool create(DDS::DomainId_t domain, std::string* error);
  // Writes what is due at elapsed_ms since the start (called every 50 ms).
  void tick(int64_t elapsed_ms);

 private:
  struct App {
    DDS::DomainParticipant* participant = nullptr;
    DDS::Publisher* publisher = nullptr;
    DDS::Subscriber* subscriber = nullptr;
  };
  bool app(const char* name, App* out, std::string* error);
  DDS::Topic* topic(const App& a, const char* name, DDS::TypeSupport* ts, const char* type, std::string* error);
  DDS::DataWriter* writer(const App& a, DDS::Topic* t, void (*tune)(DDS::DataWriterQos*), std::string* error);
  DDS::DataReader* reader(const App& a, DDS::Topic* t, void (*tune)(DDS::DataReaderQos*), std::string* error);
  void drain(DDS::DataReader* r);
  void blink(int64_t elapsed_ms);

  DDS::DataWriter* chatter_ = nullptr;
  DDS::DataReader* chatter_reader_ = nullptr;
  DDS::DataWriter* reading_ = nullptr;
  DDS::DataWriter* status_text_ = nullptr;
  DDS::DataWriter* status_code_ = nullptr;
  DDS::DataWriter* heartbeat_ = nullptr;
  DDS::DataReader* heartbeat_reader_ = nullptr;
  DDS::DataWriter* rosout_ = nullptr;
  DDS::DomainId_t domain_ = 0;
  App blinker_;
  DDS::Topic* blinker_topic_ = nullptr;
  DDS::DataWriter* blinker_writer_ = nullptr;
  int64_t next_chatter_ms_ = 0;
  uint32_t count_ = 0;
};

}  // namespace demo
