/*
 * Turns Cyclone's discovery samples into DDS built-in topic records and serves them through
 * SampleSource objects. create_builtin_subscriber makes one reader per discovery topic and gives
 * it one of three constant BuiltinSource objects, whose function pointers select the conversion,
 * release and key lookup for that topic. fetch copies loaned samples into records on the heap,
 * which the matching release function frees, while fetch_into moves a record's contents into the
 * caller's memory. Separately, a fixed table holds registered extensions, and the run functions
 * call their hooks in registration order.
 */
#include "middleware/dcps/builtin.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "middleware/dcps/identity.h"
#include "middleware/dcps/keys.h"
#include "middleware/dcps/qos_util.h"
#include "middleware/dcps/reader_setup.h"

namespace DDS::dcps {

namespace {

// Upper bound on the samples of one fetch call. It sizes two arrays on the stack, so raising it
// costs stack space in every call.
constexpr uint32_t BATCH = 64;

// Null becomes an empty string on the heap, so release_endpoint can free the result either way.
char* copy_text(const char* text) { return strdup(text != nullptr ? text : ""); }

EntityKey_t key_of(const dds_guid_t& guid) { return key_from_guid(guid); }

// ---- conversions from Cyclone's discovery samples ----

void* convert_participant(const void* raw) {
  const auto* s = static_cast<const dds_builtintopic_participant_t*>(raw);
  // Zeroed memory with no constructor run; release_participant gives it back with free.
  auto* d = static_cast<ParticipantBuiltinTopicData*>(std::calloc(1, sizeof(ParticipantBuiltinTopicData)));
  if (d == nullptr) return nullptr;
  d->key = key_of(s->key);
  DomainParticipantQos qos;
  from_dds(s->qos, &qos);
  d->user_data = qos.user_data;
  identity_from_dds(s->qos, s->key, &d->identity);
  return d;
}

template <typename Data, typename Qos>
void* convert_endpoint(const void* raw) {
  const auto* s = static_cast<const dds_builtintopic_endpoint_t*>(raw);
  auto* d = static_cast<Data*>(std::calloc(1, sizeof(Data)));
  if (d == nullptr) return nullptr;
  d->key = key_of(s->key);
  d->participant_key = key_of(s->participant_key);
  // The names are copied because the raw sample is on loan from Cyclone, and fetch returns the
  // loan after the conversion.
  d->topic_name = copy_text(s->topic_name);
  d->type_name = copy_text(s->type_name);
  from_dds(s->qos, &d->qos);
  group_from_dds(s->qos, &d->presentation, &d->partition);
  return d;
}

void release_participant(const void*, void* sample) { std::free(sample); }

// Undoes convert_endpoint: what the members own goes first, then the block that holds them. A
// member added there that owns memory must be released here too.
template <typename Data, typename Qos>
void release_endpoint(const void*, void* sample) {
  auto* d = static_cast<Data*>(sample);
  std::free(d->topic_name);
  std::free(d->type_name);
  Qos::finalize(&d->qos);
  free_string_sequence(d->partition.name);
  std::free(d);
}

const dds_guid_t& guid_of_participant(const void* raw) {
  return static_cast<const dds_builtintopic_participant_t*>(raw)->key;
}
const dds_guid_t& guid_of_endpoint(const void* raw) { return static_cast<const dds_builtintopic_endpoint_t*>(raw)->key; }

struct BuiltinSource final : SampleSource {
  void* (*convert)(const void* raw);
  void (*release)(const void* arg, void* sample);
  const dds_guid_t& (*guid_of)(const void* raw);
  // Size of the record that convert returns. fetch_into needs it to copy a record whose type it no
  // longer knows.
  size_t record_size;

  BuiltinSource(void* (*c)(const void*), void (*r)(const void*, void*), const dds_guid_t& (*g)(const void*),
                size_t size)
      : convert(c), release(r), guid_of(g), record_size(size) {}

  // Reads or takes up to BATCH samples and appends an entry for each one it can convert. The
  // result is Cyclone's negative code on failure, otherwise the number appended, which can be
  // lower than the number Cyclone delivered. With a.max at 200 one call handles at most 64, so a
  // caller that wants more must call again.
  int32_t fetch(ReaderImpl* reader, const FetchArgs& a, std::vector<Fetched>* out) const override {
    // Null pointers ask Cyclone to lend its own sample memory; dds_return_loan below ends that
    // loan.
    void* buf[BATCH] = {};
    dds_sample_info_t si[BATCH];
    const uint32_t n = a.max < BATCH ? a.max : BATCH;
    const dds_entity_t from = a.condition != 0 ? a.condition : reader->reader;
    // A condition replaces the reader as the entity to read from and brings its own state mask, so
    // a.mask is ignored then.
    const uint32_t mask = a.condition != 0 ? 0 : a.mask;
    dds_return_t got;
    if (a.instance != 0) {
      got = a.take ? dds_take_instance_mask(from, buf, si, n, n, a.instance, mask)
                   : dds_read_instance_mask(from, buf, si, n, n, a.instance, mask);
    } else {
      got = a.take ? dds_take_mask(from, buf, si, n, n, mask) : dds_read_mask(from, buf, si, n, n, mask);
    }
    if (got < 0) return got;
    int32_t appended = 0;
    for (int32_t i = 0; i < got; ++i) {
      Fetched f;
      // Taken from the raw sample before valid_data is tested, because an entry without data needs
      // its key as well.
      const EntityKey_t key = key_of(guid_of(buf[i]));
      std::memcpy(f.instance_key, key.value, 16);
      f.cyclone_instance = si[i].instance_handle;
      fill_info(reader, si[i], &f.info);
      // Must come after fill_info, which gets the same info: the handle has to be the one derived
      // from the entity's key. Cyclone's own handle stays available in cyclone_instance.
      f.info.instance_handle = handle_from_key(key);
      if (si[i].valid_data) {
        f.sample = convert(buf[i]);
        // Without memory for the record the entry is left out and not counted. The loop goes on,
        // so the loan is still returned for the whole batch.
        if (f.sample == nullptr) {
          note_view_unnoted(reader);
          continue;
        }
      }
      out->push_back(f);
      ++appended;
    }
    if (got > 0) dds_return_loan(from, buf, got);
    return appended;
  }

  // Neither release function uses its first argument, so the releaser carries null for it.
  SampleReleaser releaser(const ReaderImpl*) const override { return SampleReleaser{release, nullptr}; }

  // Gets one unread sample by running fetch with a limit of one. False means that nothing was
  // appended: no sample was there, Cyclone reported an error or the conversion failed. For a
  // sample without data, info is filled and destination stays as it was.
  bool fetch_into(ReaderImpl* reader, bool take, void* destination, SampleInfo* info) const override {
    std::vector<Fetched> got;
    FetchArgs a;
    a.take = take;
    a.max = 1;
    a.mask = DDS_NOT_READ_SAMPLE_STATE | DDS_ANY_VIEW_STATE | DDS_ANY_INSTANCE_STATE;
    if (fetch(reader, a, &got) <= 0) return false;
    *info = got[0].info;
    if (got[0].sample != nullptr) {
      // The record moves into the caller's memory; only its shell is freed.
      std::memcpy(destination, got[0].sample, record_size);
      // Calling release here instead would free the strings and QoS contents that destination now
      // points to.
      std::free(got[0].sample);
    }
    return true;
  }
};

const BuiltinSource PARTICIPANTS(convert_participant, release_participant, guid_of_participant,
                                 sizeof(ParticipantBuiltinTopicData));
const BuiltinSource PUBLICATIONS(convert_endpoint<PublicationBuiltinTopicData, DataWriterQos>,
                                 release_endpoint<PublicationBuiltinTopicData, DataWriterQos>, guid_of_endpoint,
                                 sizeof(PublicationBuiltinTopicData));
const BuiltinSource SUBSCRIPTIONS(convert_endpoint<SubscriptionBuiltinTopicData, DataReaderQos>,
                                  release_endpoint<SubscriptionBuiltinTopicData, DataReaderQos>, guid_of_endpoint,
                                  sizeof(SubscriptionBuiltinTopicData));

struct BuiltinReaderDef {
  const char* name;
  dds_entity_t topic;
  const SampleSource* source;
};

constexpr size_t MAX_EXTENSIONS = 8;
std::array<BuiltinExtension, MAX_EXTENSIONS> extensions{};
// Number of filled slots at the front of extensions. The run functions read it without the mutex,
// so a slot below it must not change again.
std::atomic<size_t> extension_count{0};
std::mutex extension_mutex;

}  // namespace

bool register_builtin_extension(const BuiltinExtension& extension) {
  std::lock_guard<std::mutex> lock(extension_mutex);
  const size_t n = extension_count.load();
  if (n == MAX_EXTENSIONS) return false;
  extensions[n] = extension;
  // Stored only after the slot is filled, so a thread that loads the new count also sees the
  // complete entry.
  extension_count.store(n + 1);
  return true;
}

void run_created_extensions(ParticipantImpl* participant) {
  const size_t n = extension_count.load();
  for (size_t i = 0; i < n; ++i) {
    if (extensions[i].on_participant_created != nullptr) {
      extensions[i].on_participant_created(participant, participant->builtin_subscriber);
    }
  }
}

void run_deleting_extensions(ParticipantImpl* participant) {
  const size_t n = extension_count.load();
  for (size_t i = 0; i < n; ++i) {
    if (extensions[i].on_participant_deleting != nullptr) extensions[i].on_participant_deleting(participant);
  }
}

void run_changed_extensions(ParticipantImpl* participant, const Entity* entity) {
  const size_t n = extension_count.load();
  if (n == 0) return;
  const InstanceHandle_t handle = entity != nullptr ? EntityAccess::handle(entity) : HANDLE_NIL;
  for (size_t i = 0; i < n; ++i) {
    if (extensions[i].on_entity_changed != nullptr) extensions[i].on_entity_changed(participant, handle);
  }
}

SubscriberImpl* create_builtin_subscriber(ParticipantImpl* participant) {
  auto* sub = new (std::nothrow) SubscriberImpl;
  if (sub == nullptr) return nullptr;
  sub->participant = participant;
  sub->builtin = true;
  default_qos(&sub->default_reader_qos);
  const BuiltinReaderDef defs[] = {
      {"dds_BuiltinParticipant", DDS_BUILTIN_TOPIC_DCPSPARTICIPANT, &PARTICIPANTS},
      {"dds_BuiltinPublications", DDS_BUILTIN_TOPIC_DCPSPUBLICATION, &PUBLICATIONS},
      {"dds_BuiltinSubscriptions", DDS_BUILTIN_TOPIC_DCPSSUBSCRIPTION, &SUBSCRIPTIONS},
  };
  for (const auto& def : defs) {
    ReaderSpec spec;
    spec.subscriber = sub;
    spec.source = def.source;
    spec.name = def.name;
    // The lambda holds def and participant by reference, so make_reader has to call it before this
    // round ends. The participant's Cyclone entity must already exist.
    ReaderImpl* r = make_reader(spec, [&](const dds_listener_t* l) {
      return dds_create_reader(participant->participant, def.topic, nullptr, l);
    });
    if (r == nullptr) {
      // Readers made in earlier rounds are already in sub->readers, so destroy_subscriber receives
      // them along with sub.
      destroy_subscriber(sub);
      return nullptr;
    }
    sub->readers.push_back(r);
  }
  return sub;
}

}  // namespace DDS::dcps
