/*
 * Prints the samples of one topic as JSON, a line per sample, without knowing the type beforehand.
 * ls_echo polls the monitor's registry through find_source until a writer's description yields a
 * metastring, a type name and a QoS. From these it builds a type support, a topic and a reader
 * under a subscriber of its own, then takes samples and hands them to print_sample until the count
 * is reached or a stop signal arrives. The signal handler only sets g_stop, which both loops poll.
 */
#include "echo.h"

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstring>
#include <string>
#include <thread>

#include "middleware/type_gaps.h"
#include "middleware/util.h"
#include "monitor/capture_qos.h"
#include "monitor/dynamic_support.h"
#include "monitor/entity_key.h"
#include "qos_text.h"

namespace {

std::atomic<bool> g_stop{false};

void on_signal(int) { g_stop.store(true); }

// What the first alive writer on the topic with a metastring gives the
// capture reader; why none could be used when there is none.
struct EchoSource {
  std::string metastring;
  std::string type_name;
  DDS::DataReaderQos reader_qos{};
  std::string gap;  // a writer without metastring: why
  bool found = false;
};

// Runs under description_lock because the descriptions belong to the monitor; the strings are
// copied so that they outlive the lock. Returns false while no writer qualifies, and the caller
// then tries again.
bool find_source(Monitor* monitor, const std::string& topic, EchoSource* source) {
  MonitorLockGuard guard(&monitor->description_lock);
  registry_visit<DataWriterInfo>(monitor->writers, [&](DataWriterInfo* w) {
    const DDSMonitoring::DataWriterDescription* d = w->description;
    // The visit goes on after a match, so the found test makes the first usable writer win and
    // keeps the QoS from being copied twice.
    if (source->found || !w->alive || d == nullptr || d->topic_name == nullptr || topic != d->topic_name) return;
    if (d->metastring == nullptr || d->type_name == nullptr) {
      const std::string gap = DDS::type_description_gap(w->key);
      // The search continues past this writer; if no other qualifies, the last reason stored is
      // the one the user sees.
      source->gap = gap.empty() ? "its writer's description carries no metastring" : gap;
      return;
    }
    source->metastring = d->metastring;
    source->type_name = d->type_name;
    DataReaderQos_copy_from_dw_qos(&source->reader_qos, &d->qos);
    source->found = true;
  });
  return source->found;
}

const char* instance_state_name(DDS::InstanceStateKind s) {
  if (s == DDS::ALIVE_INSTANCE_STATE) return "ALIVE";
  if (s == DDS::NOT_ALIVE_DISPOSED_INSTANCE_STATE) return "NOT_ALIVE_DISPOSED";
  if (s == DDS::NOT_ALIVE_NO_WRITERS_INSTANCE_STATE) return "NOT_ALIVE_NO_WRITERS";
  return "UNKNOWN";
}

void print_sample(const DDS::TypeMeta* meta, const DDS::SampleInfo& info, const void* sample, FILE* out) {
  DDS::EntityKey_t writer{};
  // The leading octets of the publication handle serve as the writer's key.
  std::memcpy(writer.value, info.publication_handle.value, sizeof writer.value);
  char key[ENTITY_KEY_TEXT_LENGTH + 1];
  entity_key_format(&writer, key);
  std::string line = "{\"writer\":";
  json_string_append(key, std::strlen(key), &line);
  // The longest tail is 108 characters: 67 of fixed text, 11 for sec, 10 for nanosec and 20 for
  // NOT_ALIVE_NO_WRITERS.
  char tail[160];
  std::snprintf(tail, sizeof tail, ",\"source_timestamp\":{\"sec\":%" PRId32 ",\"nanosec\":%" PRIu32
                "},\"instance_state\":\"%s\",\"data\":",
                info.source_timestamp.sec, info.source_timestamp.nanosec, instance_state_name(info.instance_state));
  line += tail;
  // The dump goes to a string of its own, so one that fails halfway leaves no fragment in the
  // line. A sample without valid data, such as a disposal, prints null.
  std::string data;
  if (info.valid_data && sample != nullptr && DDS::TypeMeta::dump_sample_json(meta, sample, json_string_append, &data)) line += data;
  else line += "null";
  line += "}\n";
  std::fputs(line.c_str(), out);
  // Flushed per sample so that a program reading through a pipe sees it at once.
  std::fflush(out);
}

// Partitions "" and "*", as the window's capture subscriber.
DDS::Subscriber* echo_subscriber(DDS::DomainParticipant* participant) {
  DDS::SubscriberQos qos{};
  DDS::DomainParticipant::get_default_subscriber_qos(participant, &qos);
  // Hands the default partition list to a scratch QoS that releases it, before qos gets a new
  // list.
  DDS::SubscriberQos previous{};
  previous.partition = qos.partition;
  DDS::SubscriberQos::finalize(&previous);
  auto* names = static_cast<DDS::Sequence<char*>*>(calloc(1, sizeof(DDS::Sequence<char*>)));
  qos.partition.name = names;
  if (names != nullptr) names->buffer = static_cast<char**>(calloc(2, sizeof(char*)));
  DDS::Subscriber* s = nullptr;
  if (names != nullptr && names->buffer != nullptr) {
    // The length stays 0 until the buffer exists, so after a failed allocation the list claims no
    // entries.
    names->maximum = names->length = 2;
    names->buffer[0] = DDS::string_duplicate("");
    names->buffer[1] = DDS::string_duplicate("*");
    s = DDS::DomainParticipant::create_subscriber(participant, &qos, nullptr, 0);
  }
  DDS::SubscriberQos::finalize(&qos);
  return s;
}

}  // namespace

// An echo_count of 0 means no limit. Gives LS_EXIT_NO_TYPE when the wait ends, by time or by
// signal, without a usable writer, and LS_EXIT_OK once the reading loop has run, even if nothing
// was printed.
int ls_echo(Monitor* monitor, const LsOptions& options, FILE* out) {
  // Must precede the unblocking below: a pending signal is delivered there, and a later reset
  // would lose it.
  g_stop.store(false);
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  // main blocks the stop signals in every thread; this one takes them now
  // that the handler is in place (one that came already is taken at once).
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGHUP);
  pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);

  DDS::DomainParticipantFactory* factory = DDS::DomainParticipantFactory::get_instance();
  DDS::DomainParticipant* participant =
      factory != nullptr ? DDS::DomainParticipantFactory::lookup_participant_by_name(factory, "zomlet") : nullptr;
  if (participant == nullptr) {
    std::fprintf(stderr, "zomlet-ls: --echo: no participant\n");
    return LS_EXIT_START_UP_FAILED;
  }
  DDS::Subscriber* subscriber = echo_subscriber(participant);
  EchoSource source;
  // Loaded before the search, which then applies the writer's QoS on top. From here on, reader_qos
  // has to be finalized on each way out.
  if (subscriber != nullptr) DDS::Subscriber::get_default_datareader_qos(subscriber, &source.reader_qos);
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.wait_seconds);
  // The registry is searched at least once, even with a wait of 0; a wait of 2 s allows about 40
  // tries.
  while (!find_source(monitor, options.echo_topic, &source) && !g_stop.load() &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!source.found) {
    std::fprintf(stderr, "zomlet-ls: --echo: no writer on topic \"%s\" whose type could be read%s%s\n",
                 options.echo_topic.c_str(), source.gap.empty() ? "" : ": ", source.gap.c_str());
    DDS::DataReaderQos::finalize(&source.reader_qos);
    return LS_EXIT_NO_TYPE;
  }
  std::string error;
  DDS::TypeSupport* support = dynamic_type_support(source.metastring.c_str(), nullptr, &error);
  DDS::DataReader* reader = nullptr;
  // Each step needs the one before it; a failure anywhere, a null subscriber included, leaves
  // reader null and is reported once below. Only dynamic_type_support fills error, so later
  // failures name just the topic.
  if (support != nullptr && subscriber != nullptr &&
      DDS::DynamicTypeSupport::register_type(support, participant, source.type_name.c_str()) == DDS::RETCODE_OK) {
    DDS::TopicQos topic_qos{};
    DDS::DomainParticipant::get_default_topic_qos(participant, &topic_qos);
    DDS::Topic* topic = DDS::DomainParticipant::create_topic(participant, options.echo_topic.c_str(),
                                                             source.type_name.c_str(), &topic_qos, nullptr, 0);
    DDS::TopicQos::finalize(&topic_qos);
    if (topic != nullptr) reader = DDS::Subscriber::create_datareader(subscriber, topic, &source.reader_qos, nullptr, 0);
  }
  DDS::DataReaderQos::finalize(&source.reader_qos);
  if (reader == nullptr) {
    std::fprintf(stderr, "zomlet-ls: --echo: cannot read topic \"%s\"%s%s\n", options.echo_topic.c_str(),
                 error.empty() ? "" : ": ", error.c_str());
    if (support != nullptr) DDS::DynamicTypeSupport::delete_type_support(support);
    return LS_EXIT_START_UP_FAILED;
  }
  const DDS::TypeMeta* meta = DDS::TypeSupport::get_type_meta(support);
  DDS::DynamicDataSeq* data = DDS::DynamicDataSeq::create(8);
  DDS::SampleInfoSeq* infos = DDS::SampleInfoSeq::create(8);
  uint64_t printed = 0;
  while (!g_stop.load() && (options.echo_count == 0 || printed < options.echo_count)) {
    if (DDS::DynamicDataReader::take(reader, data, infos, 8, DDS::ANY_SAMPLE_STATE, DDS::ANY_VIEW_STATE,
                                     DDS::ANY_INSTANCE_STATE) == DDS::RETCODE_OK) {
      for (int32_t i = 0; i < DDS::SampleInfoSeq::length(infos); ++i) {
        // Leaves only the inner loop, so the loan is still returned. With a count of 10 and full
        // batches of 8, the second batch prints 2 samples and drops 6.
        if (options.echo_count != 0 && printed >= options.echo_count) break;
        const DDS::SampleInfo* info = DDS::SampleInfoSeq::get(infos, i);
        if (info == nullptr) continue;
        print_sample(meta, *info, DDS::DynamicDataSeq::get(data, i), out);
        ++printed;
      }
      // The same two sequences serve the next take, so the loan goes back first.
      DDS::DynamicDataReader::return_loan(reader, data, infos);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  DDS::DynamicDataSeq::destroy(data);
  DDS::SampleInfoSeq::destroy(infos);
  // The reader goes before the type support it was created with; meta comes from that support too
  // and is not used past this point.
  DDS::Subscriber::delete_datareader(subscriber, reader);
  DDS::DynamicTypeSupport::delete_type_support(support);
  return LS_EXIT_OK;
}
