/*
 * Builds a set of DDS participants with matching and deliberately conflicting endpoints, then
 * feeds them on a timed schedule. create() makes the participants through app(), then chains
 * topic() into writer() or reader() for each endpoint, and must succeed before the first tick().
 * Each tick advances count_, writes what is due by elapsed time or by tick count, lets blink() add
 * or remove one writer, and drains two readers. A null pointer signals failure along the chain,
 * with the reason left in the shared error string.
 */
#include "demo_domain.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "demo_types.h"

namespace demo {
namespace {

// These four hooks each change one policy on QoS already filled with defaults. They form two
// conflicts: a best-effort writer cannot satisfy a reliable reader, and an offered deadline of 2 s
// cannot satisfy a requested 1 s.
void best_effort(DDS::DataWriterQos* q) { q->reliability.kind = DDS::BEST_EFFORT_RELIABILITY_QOS; }
void reliable_reader(DDS::DataReaderQos* q) { q->reliability.kind = DDS::RELIABLE_RELIABILITY_QOS; }
void offers_two_seconds(DDS::DataWriterQos* q) { q->deadline.period = DDS::Duration_t{2, 0}; }
void asks_one_second(DDS::DataReaderQos* q) { q->deadline.period = DDS::Duration_t{1, 0}; }

std::string ros_user_data(const char* name) { return std::string("name=") + name + ";namespace=/;"; }

}  // namespace

// The result is only complete on true; after a failure out may already hold a participant without
// both of its children.
bool DemoDomain::app(const char* name, App* out, std::string* error) {
  DDS::DomainParticipantFactory* f = DDS::DomainParticipantFactory::get_instance();
  DDS::DomainParticipantQos qos;
  DDS::DomainParticipantFactory::get_default_participant_qos(f, &qos);
  const std::string ud = ros_user_data(name);
  std::memcpy(qos.user_data.value, ud.data(), ud.size());
  qos.user_data.size = static_cast<int32_t>(ud.size());
  out->participant = DDS::DomainParticipantFactory::create_participant(f, domain_, &qos, nullptr, 0);
  // Placed before the null check so that it runs whether or not creation succeeded.
  DDS::DomainParticipantQos::finalize(&qos);
  if (out->participant == nullptr) {
    *error = std::string("cannot create participant ") + name;
    return false;
  }
  DDS::DomainParticipant::set_name(out->participant, name);
  out->publisher = DDS::DomainParticipant::create_publisher(out->participant, nullptr, nullptr, 0);
  out->subscriber = DDS::DomainParticipant::create_subscriber(out->participant, nullptr, nullptr, 0);
  if (out->publisher == nullptr || out->subscriber == nullptr) {
    *error = std::string("cannot create the publisher or subscriber of ") + name;
    return false;
  }
  return true;
}

// Topics and type registrations belong to a participant, so two applications sharing a topic name
// each need their own call. A null type support and a failed registration both end as a null topic
// with the same message.
DDS::Topic* DemoDomain::topic(const App& a, const char* name, DDS::TypeSupport* ts, const char* type,
                              std::string* error) {
  DDS::Topic* t = nullptr;
  if (ts != nullptr && DDS::TypeSupport::register_type(ts, a.participant, type) == DDS::RETCODE_OK) {
    t = DDS::DomainParticipant::create_topic(a.participant, name, type, nullptr, nullptr, 0);
  }
  if (t == nullptr) *error = std::string("cannot create topic ") + name;
  return t;
}

DDS::DataWriter* DemoDomain::writer(const App& a, DDS::Topic* t, void (*tune)(DDS::DataWriterQos*),
                                    std::string* error) {
  // A null topic passes through without touching error, which keeps the message topic() has just
  // written.
  if (t == nullptr) return nullptr;
  DDS::DataWriterQos qos;
  DDS::Publisher::get_default_datawriter_qos(a.publisher, &qos);
  // The hook must run after the defaults are loaded, which would overwrite its change, and before
  // creation, which reads the result.
  if (tune != nullptr) tune(&qos);
  DDS::DataWriter* w = DDS::Publisher::create_datawriter(a.publisher, t, &qos, nullptr, 0);
  DDS::DataWriterQos::finalize(&qos);
  if (w == nullptr) *error = std::string("cannot create a writer of ") + DDS::Topic::get_name(t);
  return w;
}

DDS::DataReader* DemoDomain::reader(const App& a, DDS::Topic* t, void (*tune)(DDS::DataReaderQos*),
                                    std::string* error) {
  if (t == nullptr) return nullptr;
  DDS::DataReaderQos qos;
  DDS::Subscriber::get_default_datareader_qos(a.subscriber, &qos);
  if (tune != nullptr) tune(&qos);
  DDS::DataReader* r = DDS::Subscriber::create_datareader(a.subscriber, t, &qos, nullptr, 0);
  DDS::DataReaderQos::finalize(&qos);
  if (r == nullptr) *error = std::string("cannot create a reader of ") + DDS::Topic::get_name(t);
  return r;
}

bool DemoDomain::create(DDS::DomainId_t domain, std::string* error) {
  // Must be set before the first app() call, which reads it.
  domain_ = domain;
  // App holds bare pointers and has no destructor, so these participants outlive the locals. Only
  // the blinker's App is kept as a member, because blink() needs its publisher later.
  App talker, listener, sensor, logger, status_text, status_code, heartbeat, rosout;
  if (!app("talker", &talker, error) || !app("listener", &listener, error) || !app("sensor", &sensor, error) ||
      !app("logger", &logger, error) || !app("status_text", &status_text, error) ||
      !app("status_code", &status_code, error) || !app("heartbeat", &heartbeat, error) ||
      !app("rosout", &rosout, error) || !app("blinker", &blinker_, error)) {
    return false;
  }
  // From here on a failure does not stop the sequence: the remaining endpoints are still tried,
  // error keeps the latest message, and the null checks at the end decide the result.
  chatter_ = writer(talker, topic(talker, "rt/chatter", ros_string_support(), ROS_STRING_TYPE, error), nullptr, error);
  chatter_reader_ =
      reader(listener, topic(listener, "rt/chatter", ros_string_support(), ROS_STRING_TYPE, error), nullptr, error);
  reading_ = writer(sensor, topic(sensor, "demo/reading", reading_support(), READING_TYPE, error), best_effort, error);
  // Its reliable request rules out a match with the best-effort writer above, so that writer
  // delivers nothing here to drain. The pointer is needed only for the final check.
  DDS::DataReader* logged =
      reader(logger, topic(logger, "demo/reading", reading_support(), READING_TYPE, error), reliable_reader, error);
  status_text_ = writer(status_text, topic(status_text, "demo/status", status_text_support(), STATUS_TYPE, error),
                        nullptr, error);
  // The same type name can stand for a second layout because this registration is made in another
  // participant.
  status_code_ = writer(status_code, topic(status_code, "demo/status", status_code_support(), STATUS_TYPE, error),
                        nullptr, error);
  heartbeat_ = writer(heartbeat, topic(heartbeat, "demo/heartbeat", reading_support(), READING_TYPE, error),
                      offers_two_seconds, error);
  heartbeat_reader_ = reader(listener, topic(listener, "demo/heartbeat", reading_support(), READING_TYPE, error),
                             asks_one_second, error);
  rosout_ = writer(rosout, topic(rosout, "rt/rosout", ros_log_support(), ROS_LOG_TYPE, error), nullptr, error);
  // Only the topic is made now; blink() creates the writer on the first tick of an on phase.
  blinker_topic_ = topic(blinker_, "demo/blinker", reading_support(), READING_TYPE, error);
  return chatter_ && chatter_reader_ && reading_ && logged && status_text_ && status_code_ && heartbeat_ &&
         heartbeat_reader_ && rosout_ && blinker_topic_;
}

// Takes and discards everything the reader holds, so that received samples do not pile up.
void DemoDomain::drain(DDS::DataReader* r) {
  DDS::DataSeq* data = DDS::DataSeq::create(8);
  DDS::SampleInfoSeq* infos = DDS::SampleInfoSeq::create(8);
  if (DDS::DataReader::take(r, data, infos, DDS::LENGTH_UNLIMITED, DDS::ANY_SAMPLE_STATE, DDS::ANY_VIEW_STATE,
                            DDS::ANY_INSTANCE_STATE) == DDS::RETCODE_OK) {
    // The loan has to go back before the sequences are destroyed; a take that finds no data has
    // lent nothing.
    DDS::DataReader::return_loan(r, data, infos);
  }
  DDS::DataSeq::destroy(data);
  DDS::SampleInfoSeq::destroy(infos);
}

void DemoDomain::blink(int64_t elapsed_ms) {
  // Integer division numbers the 5 s phases and even ones are on: 4999 ms gives 0, on; 5000 ms
  // gives 1, off; 12000 ms gives 2, on.
  const bool on = (elapsed_ms / 5000) % 2 == 0;
  if (on && blinker_writer_ == nullptr) {
    std::string ignored;
    // A failed creation leaves the pointer null, so the next tick of the on phase tries again and
    // the message can be dropped.
    blinker_writer_ = writer(blinker_, blinker_topic_, nullptr, &ignored);
  } else if (!on && blinker_writer_ != nullptr) {
    DDS::Publisher::delete_datawriter(blinker_.publisher, blinker_writer_);
    // The null pointer marks the off state; without it the next on phase would create no writer.
    blinker_writer_ = nullptr;
  }
}

void DemoDomain::tick(int64_t elapsed_ms) {
  // At 50 ms a tick, the multiples of 10 and 30 tested below fall every 0.5 s and 1.5 s.
  ++count_;
  // The talker's rate swings between about 2 and 20 messages a second.
  if (elapsed_ms >= next_chatter_ms_) {
    char text[64];
    std::snprintf(text, sizeof text, "Hello World: %u", count_);
    RosString s{text};
    DDS::DataWriter::write(chatter_, &s, &DDS::HANDLE_NIL);
    const double phase = static_cast<double>(elapsed_ms) / 20000.0 * 2 * M_PI;
    // The delay follows a 20 s sine: 500 ms at 5 s, 50 ms at 15 s. It counts from the current
    // time, not the missed due time, so a late tick causes no burst of catching up.
    next_chatter_ms_ = elapsed_ms + static_cast<int64_t>(275 + 225 * std::sin(phase));
  }
  // Sensor readings in bursts: ten per tick during one second in three.
  if ((elapsed_ms / 1000) % 3 == 0) {
    for (int32_t i = 0; i < 10; ++i) {
      // Ten rounds over four keys give sensors 0 and 1 three readings each and sensors 2 and 3 two
      // each. All ten share one value, which climbs from 20.0 to 29.9 over 100 ticks.
      Reading r{i % 4, 20.0 + (count_ % 100) / 10.0};
      DDS::DataWriter::write(reading_, &r, &DDS::HANDLE_NIL);
    }
  }
  if (count_ % 10 == 0) {
    char text[] = "ok";
    StatusText st{1, text};
    DDS::DataWriter::write(status_text_, &st, &DDS::HANDLE_NIL);
    StatusCode sc{2, 200, static_cast<double>(elapsed_ms) / 1000.0};
    DDS::DataWriter::write(status_code_, &sc, &DDS::HANDLE_NIL);
    char name[] = "demo";
    char msg[] = "still running";
    RosLog log{20, name, msg};
    DDS::DataWriter::write(rosout_, &log, &DDS::HANDLE_NIL);
  }
  // The heartbeat writer keeps its own 2 s promise (its reader asks for 1 s).
  if (count_ % 30 == 0) {
    // One beat per 1.5 s falls inside the offered 2 s; raising the tick interval above about 66 ms
    // would break that.
    Reading beat{0, static_cast<double>(count_)};
    DDS::DataWriter::write(heartbeat_, &beat, &DDS::HANDLE_NIL);
  }
  blink(elapsed_ms);
  drain(chatter_reader_);
  drain(heartbeat_reader_);
}

}  // namespace demo
