// Data capture against real DDS on loopback: a writer of our middleware in
// a participant of its own, described by hand in the registry with its real
// QoS and metastring, captured by the detail panel on the "zomlet"
// participant.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/config.h"
#include "gui_fixture.h"
#include "middleware/util.h"
#include "panel_support.h"
#include "support/dds_env.h"
#include "ui/detail/data_capture.h"
#include "ui/detail/detail_info.h"
#include "ui/target_kind.h"
#include "ui/zomlet_ui_views.h"

namespace {

// The captured type, as our middleware lays it out.
struct Sample {
  // The members stand in the order of the metastring's member lines: i, ', i. Samples go to DDS as
  // a plain pointer to this struct, so a member added or moved here needs the same change in
  // kLines and kMetastring.
  int32_t id;
  char* text;
  int32_t value;
};
constexpr const char* kType = "Capture::Sample";
// The metastring split at its line breaks, the form create_from_metadata takes along with the line
// count. member=3 in the header counts the three member lines after it.
const char* const kLines[] = {"!a{(type=Capture::Sample,member=3)", "i(key,name=id)", "'(name=text)",
                              "i(name=value)"};
// The same four lines joined by line breaks, with none at the end. The writers' type is built from
// kLines while the panel is given this string, so the two must stay in step.
const char* const kMetastring = "!a{(type=Capture::Sample,member=3)\ni(key,name=id)\n'(name=text)\ni(name=value)";

// The type support is built on the first call and shared by all later ones. A failure is kept as
// null too, and SetUp turns that into a failed assertion before the test body runs.
DDS::TypeSupport* sample_support() {
  static DDS::TypeSupport* support = [] {
    DDS::TypeSupport* ts = DDS::TypeSupport::create_from_metadata(kLines, 4);
    return ts != nullptr && DDS::TypeSupport::finish_initialization(ts) == DDS::RETCODE_OK ? ts : nullptr;
  }();
  return support;
}

// A participant of our middleware with one publisher (in `partition` when
// given); its entities go with the factory's shutdown at the end of the test.
class Peer {
 public:
  // If the participant cannot be created, both pointers stay null and writer() returns null, so a
  // test can assert on the writer alone.
  Peer(DDS::DomainId_t domain, const char* partition = nullptr) {
    DDS::DomainParticipantFactory* factory = DDS::DomainParticipantFactory::get_instance();
    DDS::DomainParticipantQos qos{};
    DDS::DomainParticipantFactory::get_default_participant_qos(factory, &qos);
    participant_ = DDS::DomainParticipantFactory::create_participant(factory, domain, &qos, nullptr, 0);
    DDS::DomainParticipantQos::finalize(&qos);
    if (participant_ == nullptr) return;
    DDS::PublisherQos publisher_qos{};
    DDS::DomainParticipant::get_default_publisher_qos(participant_, &publisher_qos);
    if (partition != nullptr) {
      // The sequence, its buffer and the name are all allocated on the heap, because they become
      // part of publisher_qos and are released with it by the finalize call after
      // create_publisher.
      auto* names = static_cast<DDS::Sequence<char*>*>(calloc(1, sizeof(DDS::Sequence<char*>)));
      names->buffer = static_cast<char**>(calloc(1, sizeof(char*)));
      names->buffer[0] = DDS::string_duplicate(partition);
      names->length = names->maximum = 1;
      // old takes over just the default partition, so finalizing it releases that and leaves the
      // rest of publisher_qos alone. The new sequence has to be put in right after, before
      // publisher_qos is used again.
      DDS::PublisherQos old{};
      old.partition = publisher_qos.partition;
      DDS::PublisherQos::finalize(&old);
      publisher_qos.partition.name = names;
    }
    publisher_ = DDS::DomainParticipant::create_publisher(participant_, &publisher_qos, nullptr, 0);
    DDS::PublisherQos::finalize(&publisher_qos);
    // The type must be known to the participant under kType before writer() creates a topic with
    // that type name.
    DDS::TypeSupport::register_type(sample_support(), participant_, kType);
  }

  // A writer on topic, its default QoS changed by tune.
  template <typename Tune>
  DDS::DataWriter* writer(const char* topic_name, Tune tune) {
    // This also covers a failed participant, since the constructor returns before it makes a
    // publisher.
    if (publisher_ == nullptr) return nullptr;
    DDS::TopicQos topic_qos{};
    DDS::DomainParticipant::get_default_topic_qos(participant_, &topic_qos);
    DDS::Topic* topic = DDS::DomainParticipant::create_topic(participant_, topic_name, kType, &topic_qos, nullptr, 0);
    DDS::TopicQos::finalize(&topic_qos);
    DDS::DataWriterQos qos{};
    DDS::Publisher::get_default_datawriter_qos(publisher_, &qos);
    // tune runs between fetching the defaults and creating the writer, so a test spells out just
    // the policies it cares about.
    tune(&qos);
    DDS::DataWriter* w = DDS::Publisher::create_datawriter(publisher_, topic, &qos, nullptr, 0);
    DDS::DataWriterQos::finalize(&qos);
    return w;
  }
  DDS::DataWriter* writer(const char* topic_name) {
    return writer(topic_name, [](DDS::DataWriterQos*) {});
  }

 private:
  DDS::DomainParticipant* participant_ = nullptr;
  DDS::Publisher* publisher_ = nullptr;
};

// Returns void because ASSERT_EQ needs that. A failed assertion leaves this helper but not the
// calling test. With the nil handle DDS finds the instance from the key, so samples with the same
// id update one instance.
void write(DDS::DataWriter* writer, int32_t id, const std::string& text, int32_t value) {
  // Sample needs a mutable char*, hence the cast. The sample borrows the string's bytes, so text
  // has to live until write returns.
  Sample s{id, const_cast<char*>(text.c_str()), value};
  ASSERT_EQ(DDS::DataWriter::write(writer, &s, &DDS::HANDLE_NIL), DDS::RETCODE_OK);
}

// Looks at the current count and not the total, so it turns false again once the capture reader is
// gone; the switch test waits for exactly that. A status that cannot be read counts as not
// matched.
bool matched(DDS::DataWriter* writer) {
  DDS::PublicationMatchedStatus status{};
  return DDS::DataWriter::get_publication_matched_status(writer, &status) == DDS::RETCODE_OK &&
         status.current_count >= 1;
}

class CaptureTest : public EntityTreeTest {
 protected:
  void SetUp() override {
    EntityTreeTest::SetUp();
    // The global gets the address of the member, so a test can still change config_ in its body,
    // as long as it does so before setting the target whose reader should use it.
    ZOMLET_CONFIG.store(&config_);
    ASSERT_NE(sample_support(), nullptr);
  }
  void TearDown() override {
    // The base teardown runs first, so whatever it still takes down finds a valid configuration.
    // The pointer is then cleared because config_ dies with the fixture.
    EntityTreeTest::TearDown();
    ZOMLET_CONFIG.store(nullptr);
  }
  DetailInfo* panel() { return ui_.detail_info; }
  std::string capture_text() { return buffer_text(panel()->capture_buffer); }
  // The writer's record as its description would make it: topic, type,
  // metastring and the writer's own QoS.
  DataWriterInfo* describe(DDS::DataWriter* writer, const char* topic, uint32_t entity,
                           const char* metastring = kMetastring) {
    DataWriterInfo* record = add_writer(7, entity, topic, kType);
    // The description is filled in under its lock, and the lock is released on return, before the
    // caller hands the record to the panel.
    MonitorLockGuard guard(&registry_->description_lock);
    record->description->metastring = DDS::string_duplicate(metastring);
    // The QoS already in the description is released before get_qos fills the same struct with the
    // writer's own.
    DDS::DataWriterQos::finalize(&record->description->qos);
    DDS::DataWriter::get_qos(writer, &record->description->qos);
    return record;
  }
  // Needs a target with a live reader, so tests assert on the reader first. The caller finalizes
  // the result. EXPECT is used because ASSERT cannot stand in a function that returns a value.
  DDS::DataReaderQos capture_reader_qos() {
    DDS::DataReaderQos qos{};
    EXPECT_EQ(DDS::DataReader::get_qos(panel()->target->reader, &qos), DDS::RETCODE_OK);
    return qos;
  }
  // Renderings reach the text buffer through the main loop, so this has to pump it while it waits;
  // a plain wait_until would not see them.
  bool shows(const std::string& part) {
    return pump_until([&] { return capture_text().find(part) != std::string::npos; });
  }
  // Runs the main loop for a while, for what must not happen.
  void idle_for(std::chrono::milliseconds span) {
    // The condition is never true, so the loop is pumped for the whole span.
    pump_until([] { return false; }, span);
  }

  // Zero-initialized, so the minimum separation is zero unless a test sets one.
  ZomletConfig config_{};
};

TEST_F(CaptureTest, ShowsTheMetastringLineThenTheLatestSample) {
  Peer peer(zomlet_test::test_domain_id());
  DDS::DataWriter* w = peer.writer("captured");
  ASSERT_NE(w, nullptr);
  zomlet_ui_set_target(&ui_, TARGET_KIND_WRITER, describe(w, "captured", 1));
  // No pumping is needed up to here: setting the target writes the metastring line and creates the
  // reader before it returns.
  EXPECT_EQ(capture_text(), std::string("Metastring: ") + kMetastring + "\n");
  ASSERT_NE(panel()->target->reader, nullptr);
  // The writer has its default QoS, so the test does not count on a sample written before the
  // match reaching the reader.
  ASSERT_TRUE(zomlet_test::wait_until([&] { return matched(w); }));

  write(w, 1, "first", 10);
  ASSERT_TRUE(shows("first")) << capture_text();
  EXPECT_EQ(capture_text(), "id: 1\ntext: \"first\"\nvalue: 10") << "one sample, its closing line break dropped";
  // The same id as before, so this is a new value of the same instance.
  write(w, 1, "second", 20);
  ASSERT_TRUE(shows("second"));
  EXPECT_EQ(capture_text().find("first"), std::string::npos) << "the view shows only the latest sample";
}

TEST_F(CaptureTest, SwitchingOffKeepsTheLastSampleAndOnAgainMakesANewReader) {
  Peer peer(zomlet_test::test_domain_id());
  DDS::DataWriter* w = peer.writer("switched");
  zomlet_ui_set_target(&ui_, TARGET_KIND_WRITER, describe(w, "switched", 1));
  ASSERT_TRUE(zomlet_test::wait_until([&] { return matched(w); }));
  write(w, 1, "kept", 1);
  ASSERT_TRUE(shows("kept"));

  gtk_switch_set_active(panel()->capture_switch, FALSE);
  EXPECT_FALSE(gtk_switch_get_state(panel()->capture_switch));
  EXPECT_EQ(panel()->target->reader, nullptr);
  // Without this wait the next write could still go to a reader that the writer has not yet seen
  // leave.
  ASSERT_TRUE(zomlet_test::wait_until([&] { return !matched(w); })) << "the reader is gone from the domain";
  write(w, 1, "unseen", 2);
  // Proving that nothing arrives takes time with the loop running; otherwise a queued rendering
  // would go unnoticed.
  idle_for(std::chrono::milliseconds(300));
  EXPECT_NE(capture_text().find("kept"), std::string::npos) << capture_text();

  gtk_switch_set_active(panel()->capture_switch, TRUE);
  ASSERT_NE(panel()->target->reader, nullptr);
  // The new reader has to be matched afresh; the match of the earlier one does not carry over.
  ASSERT_TRUE(zomlet_test::wait_until([&] { return matched(w); }));
  write(w, 1, "again", 3);
  EXPECT_TRUE(shows("again"));
}

TEST_F(CaptureTest, AMetastringThatDoesNotParseLeavesItsLineAndCapturesNothing) {
  Peer peer(zomlet_test::test_domain_id());
  DDS::DataWriter* w = peer.writer("broken");
  // The header announces nine members but no member line follows, so no type can be built from it.
  // The panel still shows the string as it came.
  zomlet_ui_set_target(&ui_, TARGET_KIND_WRITER, describe(w, "broken", 1, "!a{(type=Capture::Sample,member=9)"));
  EXPECT_EQ(panel()->target->reader, nullptr);
  const std::vector<std::string> messages = log_.messages();
  EXPECT_NE(std::find(messages.begin(), messages.end(), "DetailInfo Cannot create DynamicTypeBuilder"), messages.end());
  write(w, 1, "never", 1);
  // The text is compared after the loop has had time to run, so a late change to the buffer would
  // be caught as well.
  idle_for(std::chrono::milliseconds(200));
  EXPECT_EQ(capture_text(), "Metastring: !a{(type=Capture::Sample,member=9)\n");
}

TEST_F(CaptureTest, AWriterTargetsReaderHasTheWritersReliabilityDurabilityAndTheSeparation) {
  // Zero seconds and 200000000 nanoseconds, that is 200 ms, which must come back unchanged in the
  // reader's time-based filter.
  config_.capture_minimum_separation = {0, 200000000};
  Peer peer(zomlet_test::test_domain_id());
  DDS::DataWriter* w = peer.writer("durable", [](DDS::DataWriterQos* q) {
    q->reliability.kind = DDS::RELIABLE_RELIABILITY_QOS;
    q->durability.kind = DDS::TRANSIENT_LOCAL_DURABILITY_QOS;
    // The writer keeps all its samples so that the keep-last check further down shows that
    // history, unlike reliability and durability, is not taken over.
    q->history = {DDS::KEEP_ALL_HISTORY_QOS, -1};
  });
  ASSERT_NE(w, nullptr);
  // No capture reader exists yet, so this sample can reach the panel just as history the writer
  // replays to a late reader.
  write(w, 4, "written before the monitor looked", 4);
  zomlet_ui_set_target(&ui_, TARGET_KIND_WRITER, describe(w, "durable", 1));
  ASSERT_NE(panel()->target->reader, nullptr);
  DDS::DataReaderQos qos = capture_reader_qos();
  EXPECT_EQ(qos.reliability.kind, DDS::RELIABLE_RELIABILITY_QOS);
  EXPECT_EQ(qos.durability.kind, DDS::TRANSIENT_LOCAL_DURABILITY_QOS);
  EXPECT_EQ(qos.history.kind, DDS::KEEP_LAST_HISTORY_QOS) << "a monitor never keeps all";
  EXPECT_EQ(qos.history.depth, 1);
  EXPECT_EQ(qos.time_based_filter.minimum_separation.sec, 0);
  EXPECT_EQ(qos.time_based_filter.minimum_separation.nanosec, 200000000u);
  DDS::DataReaderQos::finalize(&qos);
  EXPECT_TRUE(shows("written before the monitor looked")) << "transient-local history reaches the capture";
}

TEST_F(CaptureTest, ASeparationLongerThanTheDeadlineBecomesTheDeadline) {
  config_.capture_minimum_separation = {1, 0};
  Peer peer(zomlet_test::test_domain_id());
  // DDS rejects a reader whose deadline period is shorter than its minimum separation. Here the
  // deadline is 100 ms and the configured separation 1 s, so the separation has to come down to
  // 100 ms for the reader to be created.
  DDS::DataWriter* w = peer.writer("deadline", [](DDS::DataWriterQos* q) { q->deadline.period = {0, 100000000}; });
  zomlet_ui_set_target(&ui_, TARGET_KIND_WRITER, describe(w, "deadline", 1));
  ASSERT_NE(panel()->target->reader, nullptr) << "the configured separation must not make the QoS inconsistent";
  DDS::DataReaderQos qos = capture_reader_qos();
  EXPECT_EQ(qos.time_based_filter.minimum_separation.sec, 0);
  EXPECT_EQ(qos.time_based_filter.minimum_separation.nanosec, 100000000u);
  DDS::DataReaderQos::finalize(&qos);
  ASSERT_TRUE(zomlet_test::wait_until([&] { return matched(w); }));
  write(w, 1, "within the deadline", 1);
  EXPECT_TRUE(shows("within the deadline"));
}

TEST_F(CaptureTest, AReaderTargetsReaderHasTheDefaultQosAndTheSeparation) {
  config_.capture_minimum_separation = {2, 5};
  // No writer exists on this topic; the metastring in the record is enough to create the capture
  // reader.
  DataReaderInfo* record = add_reader(7, 1, "read", kType);
  {
    MonitorLockGuard guard(&registry_->description_lock);
    record->description->metastring = DDS::string_duplicate(kMetastring);
    // Reliable and transient-local both differ from the standard DDS reader defaults, so copying
    // either into the capture reader would show in the comparison.
    record->description->qos.reliability.kind = DDS::RELIABLE_RELIABILITY_QOS;
    record->description->qos.durability.kind = DDS::TRANSIENT_LOCAL_DURABILITY_QOS;
  }
  zomlet_ui_set_target(&ui_, TARGET_KIND_READER, record);
  ASSERT_NE(panel()->target->reader, nullptr);
  DDS::DataReaderQos defaults{};
  DDS::Subscriber::get_default_datareader_qos(panel()->subscriber, &defaults);
  DDS::DataReaderQos qos = capture_reader_qos();
  EXPECT_EQ(qos.reliability.kind, defaults.reliability.kind) << "nothing is taken from the reader's own QoS";
  EXPECT_EQ(qos.durability.kind, defaults.durability.kind);
  EXPECT_EQ(qos.time_based_filter.minimum_separation.sec, 2);
  EXPECT_EQ(qos.time_based_filter.minimum_separation.nanosec, 5u);
  DDS::DataReaderQos::finalize(&qos);
  DDS::DataReaderQos::finalize(&defaults);
}

TEST_F(CaptureTest, WritersInNamedPartitionsAreCaptured) {
  // A subscriber in the default partition would not match this publisher. The pattern "*" matches
  // the name "sensors", and the other tests show that writers without a partition are reached too.
  Peer peer(zomlet_test::test_domain_id(), "sensors");
  DDS::DataWriter* w = peer.writer("partitioned");
  zomlet_ui_set_target(&ui_, TARGET_KIND_WRITER, describe(w, "partitioned", 1));
  ASSERT_TRUE(zomlet_test::wait_until([&] { return matched(w); })) << "the capture subscriber is in \"*\"";
  write(w, 1, "from a named partition", 1);
  EXPECT_TRUE(shows("from a named partition"));
}

TEST_F(CaptureTest, ARenderingQueuedForAnEarlierTargetIsDropped) {
  Peer peer(zomlet_test::test_domain_id());
  DDS::DataWriter* w = peer.writer("stale");
  zomlet_ui_set_target(&ui_, TARGET_KIND_WRITER, describe(w, "stale", 1));
  ASSERT_TRUE(zomlet_test::wait_until([&] { return matched(w); }));
  // The counter is not reset here, so the test compares against its value before the write.
  const uint64_t dropped = data_capture_queue_stats().dropped;
  write(w, 1, "for the earlier target", 1);
  // The listener queues the rendering; the main loop has not run it yet.
  ASSERT_TRUE(zomlet_test::wait_until([] { return data_capture_queue_stats().queued > 0; }));
  // The order matters: the target changes while the rendering is still queued, and the loop runs
  // afterwards. The rendering then finds another target in place and must be counted as dropped
  // instead of overwriting the new text.
  zomlet_ui_set_target(&ui_, TARGET_KIND_PARTICIPANT, add_participant(7));
  pump_pending();
  EXPECT_EQ(capture_text(), "Metastring is NULL");
  EXPECT_EQ(data_capture_queue_stats().dropped, dropped + 1);
}

TEST_F(CaptureTest, RenderingsOfTwoReadersNeverMix) {
  // A second panel in a second window, capturing another topic at once.
  GtkBuilder* builder = zomlet_ui_build_window();
  ASSERT_NE(builder, nullptr);
  DetailInfo* other = detail_info_create(builder);
  ASSERT_NE(other, nullptr);
  Peer peer(zomlet_test::test_domain_id());
  DDS::DataWriter* a = peer.writer("topic_a");
  DDS::DataWriter* b = peer.writer("topic_b");
  zomlet_ui_set_target(&ui_, TARGET_KIND_WRITER, describe(a, "topic_a", 1));
  DataWriterInfo* record_b = describe(b, "topic_b", 2);
  detail_info_target* target_b = nullptr;
  {
    // This target is made directly from the record, without zomlet_ui_set_target, so the test
    // itself holds the description lock while the record is read.
    MonitorLockGuard guard(&registry_->description_lock);
    target_b = detail_info_target_create_from_dw_info(other, record_b);
  }
  detail_info_set_target(other, target_b);
  ASSERT_TRUE(zomlet_test::wait_until([&] { return matched(a) && matched(b); }));

  struct Seen {
    // The prefix of the other topic's texts: the panel on topic_a must never show "B-", nor the
    // one on topic_b "A-".
    const char* foreign;
    bool mixed = false;
    int changes = 0;
  } seen_a{"B-"}, seen_b{"A-"};
  // Checks the buffer at each change, so a mix that a later sample would overwrite is still
  // caught. It runs on the thread that pumps the main loop, so Seen needs no lock.
  auto watch = [](GtkTextBuffer* buffer, gpointer data) {
    auto* seen = static_cast<Seen*>(data);
    seen->changes += 1;
    if (buffer_text(buffer).find(seen->foreign) != std::string::npos) seen->mixed = true;
  };
  g_signal_connect(panel()->capture_buffer, "changed", G_CALLBACK(+watch), &seen_a);
  g_signal_connect(other->capture_buffer, "changed", G_CALLBACK(+watch), &seen_b);
  std::thread writer_a([&] {
    // The texts of A grow from 200 to 499 letters while those of B shrink from 400 to 101. Long
    // and short renderings thus alternate between the readers, and bytes left over from a longer
    // one would show.
    for (int i = 0; i < 300; ++i) write(a, 1, "A-" + std::string(200 + i, 'a'), i);
  });
  std::thread writer_b([&] {
    for (int i = 0; i < 300; ++i) write(b, 1, "B-" + std::string(400 - i, 'b'), i);
  });
  // The main loop stands still during the joins, so the listeners work while renderings wait to be
  // shown. Pumping starts after both threads have ended.
  writer_a.join();
  writer_b.join();
  EXPECT_TRUE(pump_until([&] {
    return capture_text().find("value: 299") != std::string::npos &&
           buffer_text(other->capture_buffer).find("value: 299") != std::string::npos;
  }));
  // The handlers point at seen_a and seen_b on this stack, while the fixture's panel outlives the
  // test body, so they must go before the function returns.
  g_signal_handlers_disconnect_by_data(panel()->capture_buffer, &seen_a);
  g_signal_handlers_disconnect_by_data(other->capture_buffer, &seen_b);
  EXPECT_FALSE(seen_a.mixed);
  EXPECT_FALSE(seen_b.mixed);
  // Without a change the mixed flags would be false for want of anything to look at.
  EXPECT_GT(seen_a.changes, 0);
  EXPECT_GT(seen_b.changes, 0);

  detail_info_destroy(other);
  GObject* window = gtk_builder_get_object(builder, "window");
  // Closing this second window must not call gtk_main_quit, so the handler is removed before the
  // window is destroyed.
  g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(gtk_main_quit), nullptr);
  gtk_widget_destroy(GTK_WIDGET(window));
  g_object_unref(builder);
}

TEST_F(CaptureTest, AFastStreamOverInstancesIsRenderedAtAPaceAndEndsOnTheSampleWrittenLast) {
  Peer peer(zomlet_test::test_domain_id());
  DDS::DataWriter* w = peer.writer("stream");
  zomlet_ui_set_target(&ui_, TARGET_KIND_WRITER, describe(w, "stream", 1));
  ASSERT_TRUE(zomlet_test::wait_until([&] { return matched(w); }));
  uint64_t shown = 0;
  const gulong handler = g_signal_connect_swapped(
      panel()->capture_buffer, "insert-text",
      G_CALLBACK(+[](gpointer count, GtkTextIter*, gchar*, gint) { *static_cast<uint64_t*>(count) += 1; }), &shown);
  const uint64_t replaced = data_capture_queue_stats().replaced;
  // Ten instances in turn, a sample a millisecond (the pace of the stream,
  // not a wait), the last to instance 0: the reader keeps the latest of
  // each, and takes them instance by instance, in an order of its own
  // rather than the order they were written in.
  constexpr int kRounds = 30;
  for (int round = 0; round < kRounds; ++round) {
    for (int32_t id = 9; id >= 0; --id) {
      write(w, id, "s", round * 10 + 9 - id);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  const std::string last = "id: 0\ntext: \"s\"\nvalue: " + std::to_string(kRounds * 10 - 1);
  EXPECT_TRUE(shows(last)) << capture_text();
  idle_for(std::chrono::milliseconds(300));
  EXPECT_EQ(capture_text(), last) << "settled on the sample written last";
  g_signal_handler_disconnect(panel()->capture_buffer, handler);
  const uint64_t rendered = shown + data_capture_queue_stats().replaced - replaced;
  EXPECT_LT(rendered, static_cast<uint64_t>(kRounds)) << "a rendering per 50 ms at most, not one per sample";
}

TEST_F(CaptureTest, ALongRenderingIsCutOnACharacterBoundaryWithinTheBuffer) {
  Peer peer(zomlet_test::test_domain_id());
  DDS::DataWriter* w = peer.writer("long");
  zomlet_ui_set_target(&ui_, TARGET_KIND_WRITER, describe(w, "long", 1));
  ASSERT_TRUE(zomlet_test::wait_until([&] { return matched(w); }));
  std::string text;
  // 20000 characters make 60000 bytes, far more than the render buffer holds.
  for (int i = 0; i < 20000; ++i) text += "\xea\xb0\x80";  // U+AC00, three bytes
  write(w, 1, text, 1);
  ASSERT_TRUE(shows("id: 1"));
  const std::string shown = capture_text();
  EXPECT_LE(shown.size(), CAPTURE_RENDER_SIZE - 1);
  // Together with the check above this allows 10233 to 10239 bytes, the notice included. The slack
  // is there because a cut may have to step back over part of a character.
  EXPECT_GT(shown.size(), CAPTURE_RENDER_SIZE - 8) << "the cut keeps all it has room for";
  EXPECT_TRUE(g_utf8_validate(shown.data(), static_cast<gssize>(shown.size()), nullptr));
  EXPECT_EQ(shown.find("\\x"), std::string::npos) << "no character was split";
  // The last line says the sample was cut, and where.
  const size_t at = shown.rfind("\n[sample cut at ");
  ASSERT_NE(at, std::string::npos) << shown.substr(shown.size() - 100);
  // The number in the notice is the count of bytes kept before it. The notice takes 82 bytes with
  // a five-digit position, so the sizes allowed above put the cut between 10151 and 10157.
  EXPECT_EQ(shown.substr(at),
            "\n[sample cut at " + std::to_string(at) + " bytes: its text is longer than the 10240-byte render buffer]");
  // The three bytes before the notice form one whole character.
  EXPECT_EQ(shown.substr(at - 3, 3), "\xea\xb0\x80");
}

TEST_F(CaptureTest, InvalidUtf8InACapturedStringReachesGtkEscaped) {
  // With the window on screen the text view really has to draw the captured text.
  gtk_widget_show_all(GTK_WIDGET(gtk_builder_get_object(ui_.builder, "window")));
  Peer peer(zomlet_test::test_domain_id());
  DDS::DataWriter* w = peer.writer("bytes");
  zomlet_ui_set_target(&ui_, TARGET_KIND_WRITER, describe(w, "bytes", 1));
  ASSERT_TRUE(zomlet_test::wait_until([&] { return matched(w); }));
  // The byte ff never occurs in UTF-8, and c3 needs a continuation byte, which "(" is not. Both
  // are escaped and "(" stays. The backslash comes out doubled, which tells it apart from the
  // start of an escape.
  write(w, 1, "ok \xff\xc3( \\ end", 1);
  ASSERT_TRUE(shows("end"));
  EXPECT_NE(capture_text().find("text: \"ok \\xff\\xc3( \\\\ end\""), std::string::npos) << capture_text();
  pump_pending();  // drawn with G_DEBUG=fatal-warnings
}

TEST(CaptureText, WrittenBeforeComparesSourceTimestampsAndPutsInvalidOnesFirst) {
  const DDS::Time_t invalid{DDS::TIME_INVALID_SEC, DDS::TIME_INVALID_NSEC};
  const struct {
    DDS::Time_t a, b;
    bool before;
    const char* why;
  } cases[] = {
      {{5, 10}, {5, 11}, true, "nanoseconds decide within a second"},
      {{5, 999999999}, {6, 0}, true, "seconds first"},
      {{6, 0}, {5, 999999999}, false, "later"},
      {{5, 10}, {5, 10}, false, "written together: neither before the other"},
      {invalid, {0, 0}, true, "an invalid stamp before any valid one"},
      {{0, 0}, invalid, false, "a valid stamp never before an invalid one"},
      {invalid, invalid, false, "two invalid stamps: written together"},
  };
  for (const auto& c : cases) EXPECT_EQ(data_capture_written_before(c.a, c.b), c.before) << c.why;
}

TEST(CaptureText, DropsTheLineBreakKeepsCharactersWholeAndEscapesBytes) {
  const struct {
    std::string rendering;
    std::string shown;
  } cases[] = {
      {"a: 1\n", "a: 1"},                              // the renderer's closing line break
      {"", ""},                                        // an empty rendering stays empty
      {"a: 1\nb: 2", "a: 1\nb: 2"},                    // cut at the end of the buffer: nothing to drop
      {"t: \"\xea\xb0", "t: \""},                      // cut inside a character: back to its start
      {"t: \"\xea\xb0\x80", "t: \"\xea\xb0\x80"},      // a whole character at the cut stays
      {"t: \"\xff\"\n", "t: \"\\xff\""},               // not UTF-8: escaped
      {"t: \"a\\\\b\\n\"\n", "t: \"a\\\\b\\n\""},      // the renderer's own escapes pass unchanged
  };
  for (const auto& c : cases) {
    // Each case gets a writable copy with a terminator, while the length passed on leaves the
    // terminator out.
    std::vector<char> buffer(c.rendering.begin(), c.rendering.end());
    buffer.push_back('\0');
    std::string shown;
    data_capture_text(buffer.data(), c.rendering.size(), &shown);
    EXPECT_EQ(shown, c.shown) << c.rendering;
  }
  // Escapes never take the text past the buffer.
  std::vector<char> bytes(CAPTURE_RENDER_SIZE, '\xff');
  std::string shown;
  // The length may exceed the buffer, so reading has to stop at the buffer's size; there is no
  // terminator in it either. Each ff byte becomes four characters, so escaping everything would
  // take 40960 bytes where 10239 are allowed.
  data_capture_text(bytes.data(), CAPTURE_RENDER_SIZE + 100, &shown);
  EXPECT_LE(shown.size(), CAPTURE_RENDER_SIZE - 1);
  EXPECT_EQ(shown.substr(0, 8), "\\xff\\xff");
  EXPECT_NE(shown.find("\n[sample cut at "), std::string::npos);
  // A rendering that fills the buffer and ends its sample is not cut.
  std::vector<char> full(CAPTURE_RENDER_SIZE, 'a');
  // The line break is the last byte within the length of 10239. Dropping it leaves 10238 letters
  // and no notice.
  full[CAPTURE_RENDER_SIZE - 2] = '\n';
  data_capture_text(full.data(), CAPTURE_RENDER_SIZE - 1, &shown);
  // shown still held the previous result, so the exact match also proves that the text is replaced
  // and not appended to.
  EXPECT_EQ(shown, std::string(CAPTURE_RENDER_SIZE - 2, 'a'));
}

}  // namespace
