/*
 * Creates this process's share of the load's participants and drives them from one loop until a
 * stop, the duration or an error ends it. run_load_process() builds a LoadProcess, reports that it
 * is ready, then calls tick() and write_fast() on every pass; tick() takes the waiting samples and
 * writes the next burst of each participant whose second has come. Participants are numbered
 * across all processes, so each process works out the same topic layout without talking to the
 * others. The loop makes all its calls from one thread, which is why the counters and the two
 * shared sequences have no lock.
 */
#include "load_process.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "middleware/dcps.h"
#include "middleware/type_support.h"

namespace load {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kType = "ZomletLoad::Sample";
constexpr auto kSecond = std::chrono::seconds(1);
// Bursts fall in the middle of the participant's statistics period (its
// monitoring starts with it), so a steady burst size gives steady counters.
constexpr auto kBurstPhase = std::chrono::milliseconds(500);
// The sleep between passes bounds how evenly samples can be spread. A fast writer at 1000 Hz
// writes about one sample per pass with the 1 ms sleep, but would write clumps of about ten with
// the 10 ms one.
constexpr auto kPoll = std::chrono::milliseconds(10);
constexpr auto kFastPoll = std::chrono::milliseconds(1);

// The members must keep the order and types of the metadata in sample_support(), since writers are
// handed a plain pointer to this struct.
struct Sample {
  int32_t id;
  int64_t sequence;
};

// Made once per process and reused by every participant, including those created by later churns.
// A failure is remembered as null, which create() reports for each attempt.
DDS::TypeSupport* sample_support() {
  static const char* const lines[] = {"!a{(type=ZomletLoad::Sample,member=2)", "i(key,name=id)", "l(name=sequence)"};
  static DDS::TypeSupport* ts = [] {
    DDS::TypeSupport* made = DDS::TypeSupport::create_from_metadata(lines, 3);
    if (made != nullptr && DDS::TypeSupport::finish_initialization(made) != DDS::RETCODE_OK) return static_cast<DDS::TypeSupport*>(nullptr);
    return made;
  }();
  return ts;
}

struct LoadParticipant {
  DDS::DomainParticipant* participant = nullptr;
  DDS::Publisher* publisher = nullptr;
  DDS::Subscriber* subscriber = nullptr;
  std::map<int64_t, DDS::Topic*> topics;
  std::vector<DDS::DataWriter*> writers;
  std::vector<DDS::DataReader*> readers;
  int64_t global_index = 0;  // among every participant of the load
  Clock::time_point next_burst;
  int64_t bursts = 0;
  // One counter for all writers of the participant. With two writers and bursts of 2, the first
  // writes 0, 1 and the second 2, 3, then the first goes on with 4, so a jump in one writer's
  // numbers does not mean a lost sample.
  int64_t sequence = 0;
};

// Call create_all() first, then tick() and write_fast() with the current time. The options and the
// switch counter are kept by reference and pointer, so they must outlive the object.
class LoadProcess {
 public:
  LoadProcess(const Options& options, int index, const volatile sig_atomic_t* switches)
      : o_(options), index_(index), switches_(switches) {
    const int64_t total_participants = static_cast<int64_t>(o_.processes) * o_.participants;
    // Each participant gets a block of stride_ topic numbers, wide enough for its writers and for
    // the readers that follow them. With 2 writers and 3 readers the stride is 3 and participant 1
    // has topics 3 to 5. A topic option of 0 means unset and gives every block its own topics.
    stride_ = std::max(o_.writers, o_.readers);
    topic_count_ = o_.topics > 0 ? o_.topics : std::max<int64_t>(1, total_participants * stride_);
    total_participants_ = total_participants;
  }
  ~LoadProcess() {
    destroy_all();
    DDS::DataSeq::destroy(data_);
    DDS::SampleInfoSeq::destroy(infos_);
  }
  LoadProcess(const LoadProcess&) = delete;
  LoadProcess& operator=(const LoadProcess&) = delete;

  bool create_all(std::string* error) {
    for (int p = 0; p < o_.participants; ++p) {
      auto made = std::make_unique<LoadParticipant>();
      // Process 2 with 100 participants each numbers its own from 200 to 299.
      made->global_index = static_cast<int64_t>(index_) * o_.participants + p;
      if (!create(made.get(), error)) return false;
      participants_.push_back(std::move(made));
    }
    // Only process 0 has it, so the load has one fast writer however many processes run. Parsing
    // guarantees at least one participant, which front() relies on.
    if (o_.fast_writer > 0 && index_ == 0) {
      LoadParticipant& first = *participants_.front();
      DDS::Topic* t = DDS::DomainParticipant::create_topic(first.participant, "zomlet_load/fast", kType, nullptr,
                                                           nullptr, 0);
      fast_ = t != nullptr ? DDS::Publisher::create_datawriter(first.publisher, t, nullptr, nullptr, 0) : nullptr;
      if (fast_ == nullptr) {
        *error = "cannot create the fast writer";
        return false;
      }
      // Restarted on each creation, so a replacement does not have to make up for the time since
      // the load began.
      fast_start_ = Clock::now();
      fast_written_ = 0;
    }
    return true;
  }

  // Deleting the participants leaves fast_ pointing at nothing, so it is cleared and write_fast()
  // does nothing until create_all() sets it again. With no participants left, a second call is
  // harmless.
  void destroy_all() {
    DDS::DomainParticipantFactory* f = DDS::DomainParticipantFactory::get_instance();
    for (auto& p : participants_)
      if (p->participant != nullptr) DDS::DomainParticipantFactory::delete_participant(f, p->participant);
    participants_.clear();
    fast_ = nullptr;
  }

  // The fast writer's samples due by now, evenly spread.
  void write_fast(Clock::time_point now) {
    if (fast_ == nullptr) return;
    const double elapsed = std::chrono::duration<double>(now - fast_start_).count();
    // Counted from the start and not per pass, so rounding does not add up: at 1000 Hz, 2.5 ms
    // after the start 2 samples are due, numbers 0 and 1. A late pass writes all it missed. A
    // `now` taken before fast_start_, as after a churn, gives nothing due.
    const auto due = static_cast<int64_t>(elapsed * o_.fast_writer);
    Sample s{0, 0};
    for (; fast_written_ < due; ++fast_written_) {
      s.sequence = fast_written_;
      DDS::DataWriter::write(fast_, &s, &DDS::HANDLE_NIL);
    }
  }

  // Reads and bursts of the participants that are due.
  void tick(Clock::time_point now) {
    for (auto& p : participants_) {
      if (now < p->next_burst) continue;
      // Reading comes first, so it finds the bursts sent since this participant's last turn, which
      // have had about a second to arrive.
      drain(*p);
      burst(*p);
      ++p->bursts;
      // Advances from the planned time and not from `now`, so polling delays do not shift the
      // phase: a burst planned for 0.500 s and written at 0.507 s is followed by one at 1.500 s.
      p->next_burst += kSecond;
      if (p->next_burst < now) p->next_burst = now + kSecond;  // fell behind: skip, do not catch up
    }
  }

  // The old participants go before the new ones are made, so the process never holds two sets at
  // once. The new generation number gives the new ones different names.
  bool replace_all(std::string* error) {
    destroy_all();
    ++generation_;
    return create_all(error);
  }

 private:
  DDS::Topic* topic(LoadParticipant* p, int64_t number, std::string* error) {
    // Several endpoints can fall on one number, such as writers 3 and 13 with 10 topics, and they
    // then share one topic object. A failed creation is stored as null, but create() gives up at
    // the first null.
    auto found = p->topics.find(number);
    if (found != p->topics.end()) return found->second;
    const std::string name = "zomlet_load/topic_" + std::to_string(number);
    DDS::Topic* t = DDS::DomainParticipant::create_topic(p->participant, name.c_str(), kType, nullptr, nullptr, 0);
    if (t == nullptr) *error = "cannot create topic " + name;
    p->topics.emplace(number, t);
    return t;
  }

  bool create(LoadParticipant* p, std::string* error) {
    DDS::DomainParticipantFactory* f = DDS::DomainParticipantFactory::get_instance();
    DDS::DomainParticipantQos qos;
    DDS::DomainParticipantFactory::get_default_participant_qos(f, &qos);
    const std::string label = "name=load_" + std::to_string(p->global_index) + "_" + std::to_string(generation_) +
                              ";namespace=/zomlet_load/;";
    // A label longer than the field is cut off. The size field tells how many bytes count, so no
    // terminator is written.
    std::memcpy(qos.user_data.value, label.data(), std::min(label.size(), sizeof qos.user_data.value));
    qos.user_data.size = static_cast<int32_t>(std::min(label.size(), sizeof qos.user_data.value));
    p->participant = DDS::DomainParticipantFactory::create_participant(f, o_.domain, &qos, nullptr, 0);
    DDS::DomainParticipantQos::finalize(&qos);
    if (p->participant == nullptr) {
      *error = "cannot create a participant on domain " + std::to_string(o_.domain);
      return false;
    }
    p->next_burst = Clock::now() + kBurstPhase;
    DDS::TypeSupport* ts = sample_support();
    // Has to come before the first create_topic(), which refers to the type by this name.
    if (ts == nullptr || DDS::TypeSupport::register_type(ts, p->participant, kType) != DDS::RETCODE_OK) {
      *error = "cannot register the sample type";
      return false;
    }
    p->publisher = DDS::DomainParticipant::create_publisher(p->participant, nullptr, nullptr, 0);
    p->subscriber = DDS::DomainParticipant::create_subscriber(p->participant, nullptr, nullptr, 0);
    if (p->publisher == nullptr || p->subscriber == nullptr) {
      *error = "cannot create a publisher or subscriber";
      return false;
    }
    // Readers use the topics of the next participant, and the last one wraps around to the first.
    // With 2 processes of 2 participants, participant 1 reads from participant 2, so that traffic
    // crosses between processes. A lone participant reads its own topics.
    const int64_t next = (p->global_index + 1) % total_participants_;
    for (int j = 0; j < o_.writers; ++j) {
      // With a stride of 50, writer 4 of participant 3 has number 154, which --topics 100 folds to
      // topic 54.
      DDS::Topic* t = topic(p, (p->global_index * stride_ + j) % topic_count_, error);
      DDS::DataWriter* w = t != nullptr ? DDS::Publisher::create_datawriter(p->publisher, t, nullptr, nullptr, 0) : nullptr;
      if (w == nullptr) {
        // topic() may have left a more exact message, which is kept.
        if (error->empty()) *error = "cannot create a writer";
        return false;
      }
      p->writers.push_back(w);
    }
    // Deep enough to keep a whole burst between two reads, so that the
    // readers' counters follow the writers'.
    DDS::DataReaderQos reader_qos;
    DDS::Subscriber::get_default_datareader_qos(p->subscriber, &reader_qos);
    reader_qos.history.kind = DDS::KEEP_LAST_HISTORY_QOS;
    // The largest burst is 2 * rate, see burst_size(), and one more is kept: rate 2 gives a depth
    // of 5.
    reader_qos.history.depth = std::max(1, 2 * o_.rate + 1);
    for (int j = 0; j < o_.readers; ++j) {
      DDS::Topic* t = topic(p, (next * stride_ + j) % topic_count_, error);
      DDS::DataReader* r =
          t != nullptr ? DDS::Subscriber::create_datareader(p->subscriber, t, &reader_qos, nullptr, 0) : nullptr;
      if (r == nullptr) {
        if (error->empty()) *error = "cannot create a reader";
        DDS::DataReaderQos::finalize(&reader_qos);
        return false;
      }
      p->readers.push_back(r);
    }
    DDS::DataReaderQos::finalize(&reader_qos);
    return true;
  }

  // Samples of writer j in burst k: the rate, or around it and different
  // from the previous second's for every writer.
  int64_t burst_size(const LoadParticipant& p, int j) const {
    // Read anew for each burst, so a switch takes effect without recreating anything.
    const bool steady = o_.steady != (*switches_ % 2 == 1);
    // A rate of 0 must return here, as the spread below would be 0 and the remainder undefined.
    if (steady || o_.rate == 0) return o_.rate;
    const int64_t spread = 2 * static_cast<int64_t>(o_.rate);  // sizes 1 .. 2 * rate
    // At rate 2 the spread is 4, and a writer's sizes run 1, 2, 3, 4 and start again at 1. Adding
    // the participant and writer numbers starts each at a different point of the cycle.
    return 1 + (p.bursts + p.global_index + j) % spread;
  }

  void burst(LoadParticipant& p) {
    for (size_t j = 0; j < p.writers.size(); ++j) {
      // The key is the writer's index, so each writer of a participant updates an instance of its
      // own.
      Sample s{static_cast<int32_t>(j), 0};
      const int64_t count = burst_size(p, static_cast<int>(j));
      for (int64_t i = 0; i < count; ++i) {
        s.sequence = p.sequence++;
        DDS::DataWriter::write(p.writers[j], &s, &DDS::HANDLE_NIL);
      }
    }
  }

  // Readers count what they take.
  void drain(LoadParticipant& p) {
    for (DDS::DataReader* r : p.readers) {
      // The samples themselves are not looked at. The loan goes back before the next reader uses
      // the same two sequences, and only after a successful take, as otherwise there is none.
      if (DDS::DataReader::take(r, data_, infos_, DDS::LENGTH_UNLIMITED, DDS::ANY_SAMPLE_STATE, DDS::ANY_VIEW_STATE,
                                DDS::ANY_INSTANCE_STATE) == DDS::RETCODE_OK)
        DDS::DataReader::return_loan(r, data_, infos_);
    }
  }

  const Options& o_;
  int index_;
  const volatile sig_atomic_t* switches_;
  int64_t stride_ = 1;
  int64_t topic_count_ = 1;
  int64_t total_participants_ = 1;
  int64_t generation_ = 0;
  std::vector<std::unique_ptr<LoadParticipant>> participants_;
  DDS::DataWriter* fast_ = nullptr;  // in the first participant
  Clock::time_point fast_start_;
  int64_t fast_written_ = 0;
  DDS::DataSeq* data_ = DDS::DataSeq::create(0);
  DDS::SampleInfoSeq* infos_ = DDS::SampleInfoSeq::create(0);
};

}  // namespace

int run_load_process(const Options& options, int index, int ready_fd, const volatile sig_atomic_t* stop,
                     const volatile sig_atomic_t* switches) {
  // Taken before anything is created, so both the duration and the first churn include the setup
  // time.
  const Clock::time_point start = Clock::now();
  int status = 0;
  {
    // The enclosing block makes the destructor delete the participants before the factory is shut
    // down below.
    LoadProcess process(options, index, switches);
    std::string error;
    if (!process.create_all(&error)) {
      std::fprintf(stderr, "zomlet-load: process %d: %s\n", index, error.c_str());
      status = 1;
    } else {
      const char ready = 'R';
      if (write(ready_fd, &ready, 1) != 1) status = 1;
      const auto churn = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.churn));
      Clock::time_point next_churn = start + churn;
      while (status == 0 && !*stop) {
        const Clock::time_point now = Clock::now();
        if (options.duration > 0 && now - start >= std::chrono::duration<double>(options.duration)) break;
        if (options.churn > 0 && now >= next_churn) {
          if (!process.replace_all(&error)) {
            std::fprintf(stderr, "zomlet-load: process %d: %s\n", index, error.c_str());
            status = 1;
          }
          // Counted from the end of the replacement, so one slower than the interval is still
          // followed by a full interval of load.
          next_churn = Clock::now() + churn;
        }
        process.tick(now);
        process.write_fast(now);
        std::this_thread::sleep_for(options.fast_writer > 0 ? kFastPoll : kPoll);
      }
    }
  }
  close(ready_fd);
  DDS::DomainParticipantFactory::shutdown();
  return status;
}

}  // namespace load
