/*
 * Gives each test a configured DDS domain, creates entities in it, and records what a
 * participant's monitoring readers deliver. SetUp puts the configuration in place before
 * participant() creates anything, and writer() and reader() both go through sample_topic(), which
 * registers the type first. A Tap hooks a listener onto a built-in reader; on_data clones each
 * batch into arrivals_, and arrivals() and wait_for() read it from the test's thread. Where both
 * locks are held, taps_mutex is taken before the tap's own mutex_. Samples handed out belong to
 * the tap, so a test may use them only while that tap lives.
 */
#include "feature_fixture.h"

#include <unistd.h>

#include <cstring>

namespace feature_test {

namespace {

// Held by a callback from its look-up of the tap to its last use of it, and
// by a tap detaching itself: once detached, no callback can reach the tap.
// (The reader belongs to the monitoring feature and outlives the tap.)
std::mutex& taps_mutex() {
  // One mutex serves all taps, so callbacks of different taps run one after the other.
  static std::mutex mutex;
  return mutex;
}

}  // namespace

DDS::TypeSupport* sample_support() {
  static const char* const lines[] = {"!a{(type=Feature::Sample,member=2)", "i(key,name=id)", "'(name=text)"};
  // The lambda runs once, on the first call. A failure is remembered as null too, so later calls
  // return null without another attempt.
  static DDS::TypeSupport* ts = [] {
    DDS::TypeSupport* t = DDS::TypeSupport::create_from_metadata(lines, 3);
    return t != nullptr && DDS::TypeSupport::finish_initialization(t) == DDS::RETCODE_OK ? t : nullptr;
  }();
  return ts;
}

void FeatureTest::SetUp() {
  // The virtual call reaches a derived fixture's override because SetUp runs after construction is
  // complete.
  config_path_ = zomlet_test::use_loopback_config(monitoring_yaml());
  ASSERT_FALSE(config_path_.empty());
  domain_ = zomlet_test::test_domain_id();
}

void FeatureTest::TearDown() {
  // Taps are locals of the test body and are gone by now, so no tap is still attached to a reader
  // when the factory shuts down.
  DDS::DomainParticipantFactory::shutdown();
  unlink(config_path_.c_str());
}

DDS::DomainParticipant* FeatureTest::participant(const char* name) {
  DDS::DomainParticipantFactory* f = DDS::DomainParticipantFactory::get_instance();
  DDS::DomainParticipantQos qos;
  DDS::DomainParticipantFactory::get_default_participant_qos(f, &qos);
  DDS::DomainParticipant* p = DDS::DomainParticipantFactory::create_participant(f, domain_, &qos, nullptr, 0);
  // Finalized whether or not creation succeeded. The name can be set only on a participant that
  // exists, and callers get null otherwise.
  DDS::DomainParticipantQos::finalize(&qos);
  if (p != nullptr) DDS::DomainParticipant::set_name(p, name);
  return p;
}

DDS::Topic* FeatureTest::sample_topic(DDS::DomainParticipant* p, const char* name) {
  // Runs again for each writer or reader, so a test that makes both on one participant registers
  // the type and creates the topic twice under the same names.
  if (DDS::TypeSupport::register_type(sample_support(), p, SAMPLE_TYPE) != DDS::RETCODE_OK) return nullptr;
  return DDS::DomainParticipant::create_topic(p, name, SAMPLE_TYPE, nullptr, nullptr, 0);
}

DDS::DataWriter* FeatureTest::writer(DDS::DomainParticipant* p, const char* topic,
                                     const std::function<void(DDS::DataWriterQos*)>& tune) {
  DDS::Topic* t = sample_topic(p, topic);
  // A null topic yields a null publisher, so the single check below covers both failures.
  DDS::Publisher* pub = t != nullptr ? DDS::DomainParticipant::create_publisher(p, nullptr, nullptr, 0) : nullptr;
  if (pub == nullptr) return nullptr;
  DDS::DataWriterQos qos;
  DDS::Publisher::get_default_datawriter_qos(pub, &qos);
  // The caller's changes go on top of the defaults and before creation. Passing nullptr gives an
  // empty function, which is skipped.
  if (tune) tune(&qos);
  DDS::DataWriter* w = DDS::Publisher::create_datawriter(pub, t, &qos, nullptr, 0);
  DDS::DataWriterQos::finalize(&qos);
  return w;
}

DDS::DataReader* FeatureTest::reader(DDS::DomainParticipant* p, const char* topic,
                                     const std::function<void(DDS::DataReaderQos*)>& tune) {
  DDS::Topic* t = sample_topic(p, topic);
  DDS::Subscriber* sub = t != nullptr ? DDS::DomainParticipant::create_subscriber(p, nullptr, nullptr, 0) : nullptr;
  if (sub == nullptr) return nullptr;
  DDS::DataReaderQos qos;
  DDS::Subscriber::get_default_datareader_qos(sub, &qos);
  // As in writer(), an empty tune leaves the default QoS as it is.
  if (tune) tune(&qos);
  DDS::DataReader* r = DDS::Subscriber::create_datareader(sub, t, &qos, nullptr, 0);
  DDS::DataReaderQos::finalize(&qos);
  return r;
}

Tap::Tap(DDS::DomainParticipant* participant, const char* reader_name) {
  reader_ = DDS::Subscriber::lookup_datareader_by_name(DDS::DomainParticipant::get_builtin_subscriber(participant),
                                                       reader_name);
  // With an unknown reader name the tap stays empty and wait_for runs out its bound; attached()
  // tells the two cases apart.
  if (reader_ == nullptr) return;
  ts_ = DDS::DataReader::get_type_support(reader_);
  // The type support and the context are set before the listener, because the first callback may
  // come at once and uses both.
  DDS::Entity::set_context(reader_, 1, this);
  DDS::DataReaderListener l{};
  l.on_data_available = on_data;
  DDS::DataReader::set_listener(reader_, &l, DDS::DATA_AVAILABLE_STATUS);
}

Tap::~Tap() {
  if (reader_ != nullptr) {
    {
      // Waits for a running callback to finish. Callbacks that get the mutex later find a null
      // context and return. The lock is released before set_listener, so a callback waiting for it
      // can still complete.
      std::lock_guard<std::mutex> detach(taps_mutex());
      DDS::Entity::set_context(reader_, 1, nullptr);
    }
    DDS::DataReader::set_listener(reader_, nullptr, 0);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Arrival& a : arrivals_) {
    if (a.sample != nullptr && ts_ != nullptr) DDS::TypeSupport::free_sample(ts_, a.sample);
  }
}

void Tap::on_data(DDS::DataReader* reader) {
  std::lock_guard<std::mutex> attached(taps_mutex());
  auto* tap = static_cast<Tap*>(DDS::Entity::get_context(reader, 1));
  // The tap has detached, so the samples stay in the reader.
  if (tap == nullptr) return;
  DDS::DataSeq* data = DDS::DataSeq::create(8);
  DDS::SampleInfoSeq* infos = DDS::SampleInfoSeq::create(8);
  if (DDS::DataReader::take(reader, data, infos, DDS::LENGTH_UNLIMITED, DDS::ANY_SAMPLE_STATE, DDS::ANY_VIEW_STATE,
                            DDS::ANY_INSTANCE_STATE) == DDS::RETCODE_OK) {
    // One time stamp serves the whole batch: samples taken together have equal arrival times.
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> lock(tap->mutex_);
    for (int32_t i = 0; i < DDS::DataSeq::length(data); ++i) {
      const DDS::SampleInfo* info = DDS::SampleInfoSeq::get(infos, i);
      const void* s = DDS::DataSeq::get(data, i);
      // The loaned sample is valid only until return_loan, hence the deep copy. A sample without
      // valid data is still recorded, with a null copy and its handle.
      void* copy = s != nullptr && info->valid_data ? DDS::TypeSupport::clone_sample(tap->ts_, s) : nullptr;
      tap->arrivals_.push_back(Arrival{copy, info->instance_handle, now});
    }
    DDS::DataReader::return_loan(reader, data, infos);
  }
  DDS::DataSeq::destroy(data);
  DDS::SampleInfoSeq::destroy(infos);
}

std::vector<Tap::Arrival> Tap::arrivals() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Copies the records but not the samples they point to.
  return arrivals_;
}

Tap::Arrival Tap::wait_for(const std::function<bool(const Arrival&)>& match, std::chrono::milliseconds bound) const {
  Arrival found{nullptr, DDS::HANDLE_NIL, {}};
  // Kept across polls, so match sees each arrival once and in order, and a predicate may count its
  // calls. It runs with mutex_ held and must not call back into this tap, which would deadlock.
  size_t seen = 0;
  zomlet_test::wait_until(
      [&] {
        std::lock_guard<std::mutex> lock(mutex_);
        for (; seen < arrivals_.size(); ++seen) {
          if (match(arrivals_[seen])) {
            // A match on an arrival without data also returns a null sample, which callers cannot
            // tell from a timeout.
            found = arrivals_[seen];
            return true;
          }
        }
        return false;
      },
      bound);
  return found;
}

DDS::EntityKey_t key_of(const DDS::Entity* entity) {
  const DDS::InstanceHandle_t h = DDS::Entity::get_instance_handle(entity);
  DDS::EntityKey_t k;
  // The 16 bytes of the instance handle are taken as the entity's key, which makes local entities
  // comparable with the keys in received samples.
  std::memcpy(k.value, h.value, 16);
  return k;
}

bool same_key(const DDS::EntityKey_t& a, const DDS::EntityKey_t& b) { return std::memcmp(a.value, b.value, 16) == 0; }
bool same_prefix(const DDS::EntityKey_t& a, const DDS::EntityKey_t& b) {
  // The first 12 bytes are common to a participant and its endpoints, so this tells whether two
  // entities belong to the same participant.
  return std::memcmp(a.value, b.value, 12) == 0;
}

}  // namespace feature_test
