// zomlet-fastdds-peer: a Fast DDS participant facing the demo domain, for
// the end-to-end tests and for trying zomlet against another DDS
// implementation. On the demo's topics and type it holds:
//   a writer of demo/reading, best effort (the demo's logger reads that
//     topic reliably: a reliability conflict);
//   a reader of demo/heartbeat asking for a 500 ms deadline (the demo's
//     heartbeat writer offers 2 s: a deadline conflict).
// It publishes no monitoring data of its own.
//
// The participant is made from the profile "loopback_participant" of the
// profile file given with --profile (config/fastdds-loopback.xml keeps it on
// 127.0.0.1); a profile that keeps Fast DDS's built-in transports, or whose
// transports may use any address but 127.0.0.1, is refused. Prints the GUIDs of its entities, then "ready", and runs until
// SIGINT/SIGTERM, the end of its standard input or --duration.
#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/domain/DomainParticipantFactory.hpp>
#include <fastdds/dds/publisher/DataWriter.hpp>
#include <fastdds/dds/publisher/Publisher.hpp>
#include <fastdds/dds/subscriber/DataReader.hpp>
#include <fastdds/dds/subscriber/SampleInfo.hpp>
#include <fastdds/dds/subscriber/Subscriber.hpp>
#include <fastdds/dds/topic/Topic.hpp>
#include <fastdds/dds/topic/TypeSupport.hpp>
#include <fastrtps/types/DynamicPubSubType.h>
#include <fastrtps/types/DynamicTypeBuilderFactory.h>
#include <fastrtps/types/DynamicTypeBuilder.h>
#include <fastrtps/types/DynamicTypeBuilderPtr.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "loopback_participant.h"
#include "reading_type.h"

namespace {

using namespace eprosima::fastdds::dds;

const char* const USAGE =
    "Usage: zomlet-fastdds-peer --profile FILE [--domain ID] [--name NAME] [--duration SECONDS] [--lease SECONDS]\n"
    "                           [--typeobject]\n"
    "\n"
    "A Fast DDS participant on the demo's topics: a best-effort writer of\n"
    "demo/reading (Demo::Reading) and a reader of demo/heartbeat asking for a\n"
    "500 ms deadline, both in conflict with zomlet-demo's endpoints.\n"
    "\n"
    "  --profile FILE      Fast DDS XML profile file holding the participant\n"
    "                      profile \"loopback_participant\" (config/fastdds-loopback.xml)\n"
    "  --domain ID         DDS domain to join (default 0)\n"
    "  --name NAME         participant name, also in its ROS 2-style user data\n"
    "                      \"name=NAME;namespace=/;\" (default fastdds_peer)\n"
    "  --duration SECONDS  stop after this long (default: until interrupted)\n"
    "  --lease SECONDS     the participant's lease duration (default: the profile's,\n"
    "                      Fast DDS's own default 20 s)\n"
    "  --typeobject        also a writer and a reader on demo/typed whose type announces\n"
    "                      a type object and type information\n"
    "\n"
    "Prints \"participant GUID\", \"writer GUID\", \"reader GUID\" (32 hex digits:\n"
    "prefix, then entity id) and \"ready\", then runs until SIGINT or SIGTERM or\n"
    "until its standard input ends.\n";

volatile sig_atomic_t stop_requested = 0;
void on_signal(int) { stop_requested = 1; }

struct Options {
  std::string profile;
  int domain = 0;
  std::string name = "fastdds_peer";
  double duration = 0;
  double lease = 0;  // 0: the profile's
  bool typeobject = false;  // also a writer and a reader of a type with type object and type information
};

bool parse(int argc, char** argv, Options* o, bool* help, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      *help = true;
      return true;
    }
    if (arg == "--typeobject") {
      o->typeobject = true;
      continue;
    }
    if (i + 1 >= argc) {
      *error = arg == "--profile" || arg == "--domain" || arg == "--name" || arg == "--duration" || arg == "--lease"
                   ? arg + " needs a value"
                   : "unknown argument: " + arg;
      return false;
    }
    const std::string value = argv[++i];
    char* end = nullptr;
    if (arg == "--profile") {
      o->profile = value;
    } else if (arg == "--name") {
      if (value.empty() || value.size() > 200) {
        *error = "--name needs 1 to 200 characters";
        return false;
      }
      o->name = value;
    } else if (arg == "--domain") {
      const long d = std::strtol(value.c_str(), &end, 10);
      if (*end != '\0' || d < 0 || d > 230) {
        *error = "--domain needs a domain id between 0 and 230";
        return false;
      }
      o->domain = static_cast<int>(d);
    } else if (arg == "--duration") {
      o->duration = std::strtod(value.c_str(), &end);
      if (*end != '\0' || !(o->duration > 0) || o->duration > 86400 * 365) {
        *error = "--duration needs a positive number of seconds";
        return false;
      }
    } else if (arg == "--lease") {
      o->lease = std::strtod(value.c_str(), &end);
      if (*end != '\0' || !(o->lease >= 1) || o->lease > 3600) {
        *error = "--lease needs a number of seconds from 1 to 3600";
        return false;
      }
    } else {
      *error = "unknown argument: " + arg;
      return false;
    }
  }
  if (o->profile.empty()) {
    *error = "--profile is required";
    return false;
  }
  return true;
}

std::string guid_text(const eprosima::fastrtps::rtps::GUID_t& guid) {
  std::string text;
  char hex[3];
  for (unsigned char octet : guid.guidPrefix.value) {
    std::snprintf(hex, sizeof hex, "%02x", octet);
    text += hex;
  }
  for (unsigned char octet : guid.entityId.value) {
    std::snprintf(hex, sizeof hex, "%02x", octet);
    text += hex;
  }
  return text;
}

// True when standard input has ended (the parent closed it or went away).
bool input_closed() {
  pollfd p{0, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  char buf[64];
  return read(0, buf, sizeof buf) <= 0;
}

class Peer {
 public:
  ~Peer() {
    if (participant_ == nullptr) return;
    participant_->delete_contained_entities();
    DomainParticipantFactory::get_instance()->delete_participant(participant_);
  }

  bool create(const Options& o, std::string* error) {
    DomainParticipantFactory* factory = DomainParticipantFactory::get_instance();
    DomainParticipantQos qos;
    if (!fastdds_peer::loopback_participant_qos(o.profile, &qos, error)) return false;
    qos.name(o.name);
    if (o.lease > 0) {
      // Announced a third of the lease apart, as Fast DDS's defaults are (3 s of 20 s).
      auto& discovery = qos.wire_protocol().builtin.discovery_config;
      discovery.leaseDuration = eprosima::fastrtps::Duration_t(o.lease);
      discovery.leaseDuration_announcementperiod = eprosima::fastrtps::Duration_t(o.lease / 3);
    }
    const std::string user_data = "name=" + o.name + ";namespace=/;";
    qos.user_data().data_vec(std::vector<eprosima::fastrtps::rtps::octet>(user_data.begin(), user_data.end()));
    participant_ = factory->create_participant(o.domain, qos);
    if (participant_ == nullptr) {
      *error = "cannot create the participant";
      return false;
    }
    TypeSupport type(new fastdds_peer::ReadingType());
    if (type.register_type(participant_) != ReturnCode_t::RETCODE_OK) {
      *error = "cannot register Demo::Reading";
      return false;
    }
    Topic* reading = participant_->create_topic("demo/reading", fastdds_peer::READING_TYPE, TOPIC_QOS_DEFAULT);
    Topic* heartbeat = participant_->create_topic("demo/heartbeat", fastdds_peer::READING_TYPE, TOPIC_QOS_DEFAULT);
    Publisher* publisher = participant_->create_publisher(PUBLISHER_QOS_DEFAULT);
    Subscriber* subscriber = participant_->create_subscriber(SUBSCRIBER_QOS_DEFAULT);
    if (reading == nullptr || heartbeat == nullptr || publisher == nullptr || subscriber == nullptr) {
      *error = "cannot create the topics, the publisher or the subscriber";
      return false;
    }
    DataWriterQos wq = DATAWRITER_QOS_DEFAULT;
    wq.reliability().kind = BEST_EFFORT_RELIABILITY_QOS;
    wq.durability().kind = VOLATILE_DURABILITY_QOS;
    writer_ = publisher->create_datawriter(reading, wq);
    DataReaderQos rq = DATAREADER_QOS_DEFAULT;
    rq.reliability().kind = RELIABLE_RELIABILITY_QOS;
    rq.deadline().period = eprosima::fastrtps::Duration_t(0, 500000000);
    reader_ = subscriber->create_datareader(heartbeat, rq);
    if (writer_ == nullptr || reader_ == nullptr) {
      *error = "cannot create the writer or the reader";
      return false;
    }
    if (o.typeobject && !create_typed(publisher, subscriber, error)) return false;
    std::printf("participant %s\nwriter %s\nreader %s\nready\n", guid_text(participant_->guid()).c_str(),
                guid_text(writer_->guid()).c_str(), guid_text(reader_->guid()).c_str());
    std::fflush(stdout);
    return true;
  }

  // Demo::Typed {long sensor; double value;} as Fast DDS's dynamic types
  // make it, with the type object and type information a type generated
  // with fastddsgen -typeobject announces, on "demo/typed".
  bool create_typed(Publisher* publisher, Subscriber* subscriber, std::string* error) {
    using namespace eprosima::fastrtps::types;
    DynamicTypeBuilderFactory* types = DynamicTypeBuilderFactory::get_instance();
    DynamicTypeBuilder_ptr builder = types->create_struct_builder();
    builder->add_member(0, "sensor", types->create_int32_type());
    builder->add_member(1, "value", types->create_float64_type());
    builder->set_name("Demo::Typed");
    TypeSupport typed(new DynamicPubSubType(builder->build()));
    typed->auto_fill_type_information(true);
    typed->auto_fill_type_object(true);
    Topic* topic = typed.register_type(participant_) == ReturnCode_t::RETCODE_OK
                       ? participant_->create_topic("demo/typed", "Demo::Typed", TOPIC_QOS_DEFAULT)
                       : nullptr;
    if (topic == nullptr || publisher->create_datawriter(topic, DATAWRITER_QOS_DEFAULT) == nullptr ||
        subscriber->create_datareader(topic, DATAREADER_QOS_DEFAULT) == nullptr) {
      *error = "cannot create the endpoints of Demo::Typed";
      return false;
    }
    return true;
  }

  void tick(uint32_t count) {
    fastdds_peer::Reading r{static_cast<int32_t>(count % 3), 15.0 + (count % 40) / 4.0};
    writer_->write(&r);
    fastdds_peer::Reading beat{};
    SampleInfo info;
    while (reader_->take_next_sample(&beat, &info) == ReturnCode_t::RETCODE_OK) {
    }
  }

 private:
  DomainParticipant* participant_ = nullptr;
  DataWriter* writer_ = nullptr;
  DataReader* reader_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  bool help = false;
  std::string error;
  if (!parse(argc, argv, &options, &help, &error)) {
    std::fprintf(stderr, "zomlet-fastdds-peer: %s\n%s", error.c_str(), USAGE);
    return 2;
  }
  if (help) {
    std::fputs(USAGE, stdout);
    return 0;
  }
  signal(SIGINT, on_signal);
  signal(SIGTERM, on_signal);
  signal(SIGPIPE, SIG_IGN);
  // The profile given is the only one: Fast DDS would otherwise load the
  // file named by these variables as well, and a second copy of the same
  // transport ids is rejected.
  unsetenv("FASTRTPS_DEFAULT_PROFILES_FILE");
  unsetenv("FASTDDS_DEFAULT_PROFILES_FILE");

  Peer peer;
  if (!peer.create(options, &error)) {
    std::fprintf(stderr, "zomlet-fastdds-peer: %s\n", error.c_str());
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  for (uint32_t count = 0; !stop_requested && !input_closed(); ++count) {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (options.duration > 0 && elapsed >= options.duration) break;
    peer.tick(count);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return 0;
}
