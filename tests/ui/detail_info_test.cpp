// The detail panel on the real window over a handmade registry: targets,
// the statistics tree and its renderings, the status text, the capture box,
// creation failures, and the capture reader QoS taken from a writer.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "capture.h"
#include "gui_fixture.h"
#include "middleware/monitoring/type_gaps.h"
#include "monitor/entity_key.h"
#include "panel_support.h"
#include "ui/detail/detail_info.h"
#include "ui/detail/detail_info_private.h"
#include "ui/target_kind.h"

namespace {

// Puts handmade records into the registry, points the panel at them and reads the result back from
// its GTK tree store, text buffers, label and widgets. Choosing a target draws everything once; a
// later edit of the record shows only after detail_info_update. The fixture's helpers replace
// statistics and metastrings under the registry lock that belongs to each, so they must not be
// called with that lock already held. A second, parameterised suite feeds incomplete builder
// definitions to detail_info_create, and two plain tests call the type kind names and the QoS copy
// without a window.
class DetailInfoTest : public EntityTreeTest {
 protected:
  DetailInfo* panel() { return ui_.detail_info; }
  GtkTreeModel* stats() { return GTK_TREE_MODEL(panel()->tree_store); }
  std::string capture_text() { return buffer_text(panel()->capture_buffer); }
  std::string status_text() { return buffer_text(panel()->status_buffer); }
  // Searches every message logged so far, so a hit proves neither that the message came last nor
  // that it came once.
  bool logged(const std::string& message) {
    const std::vector<std::string> all = log_.messages();
    return std::find(all.begin(), all.end(), message) != all.end();
  }
  // Hands the statistics sample to the record. The sample held before is freed through the type
  // support, so support must be the one for this record's kind, and a pointer to the earlier
  // sample is dangling after the call.
  template <typename Record, typename Statistics>
  void put_statistics(Record* record, Statistics* statistics, DDS::TypeSupport* support) {
    // Freeing, swapping and stamping the time happen under one lock, so whoever takes
    // statistics_lock finds either the old sample or the new one, not a freed one.
    MonitorLockGuard guard(&registry_->statistics_lock);
    if (record->statistics != nullptr) DDS::TypeSupport::free_sample(support, record->statistics);
    record->statistics = statistics;
    record->statistics_ms = registry_now_ms();
  }
  // Replaces the metastring with a heap copy, so the caller may pass a literal. A record without a
  // metastring works too, since free accepts null, but its description must exist. The capture is
  // set up when the target is set, so the tests call this first.
  void set_metastring(DataWriterInfo* record, const char* metastring) {
    MonitorLockGuard guard(&registry_->description_lock);
    free(record->description->metastring);
    record->description->metastring = strdup(metastring);
  }
};

// A change is appended as "(+ n)" only when it is above zero: the 15 bytes and the 2 new matches
// show theirs, while the unchanged total of incompatible QoS and the current_count that fell by 1
// show the bare count.
TEST_F(DetailInfoTest, WriterStatisticsRenderCountersAndCounts) {
  DataWriterInfo* w = add_writer(1, 1);
  // The last argument becomes the sample count, the 1200 of the first row; the fields not set
  // below stay at zero and still get their rows.
  auto* s = writer_statistics(registry_.get(), w->key, 1200);
  s->sent_sample_bytes = 5000;
  s->sent_sample_bytes_change = 15;
  s->liveliness_lost_status = {3, 1};
  s->offered_incompatible_qos_status = {2, 0, -1};
  // In the order total, its change, current, its change; the dump shows the first pair as "4 (+
  // 2)" and the second as "1".
  s->publication_matched_status = {4, 2, 1, -1};
  put_statistics(w, s, registry_->writer_statistics_support);
  zomlet_ui_set_target(&ui_, TARGET_KIND_WRITER, w);
  EXPECT_EQ(tree_dump(stats()),
            "sent_sample_count = 1200\n"
            "sent_sample_bytes = 5000 (+ 15)\n"
            "liveliness_lost_status = 3 (+ 1)\n"
            "offered_deadline_missed_status = 0\n"
            "offered_incompatible_qos_status = \n  total_count = 2\n  last_policy_id = -1\n"
            "publication_matched_status = \n  total_count = 4 (+ 2)\n  current_count = 1\n");
}

// Covers what differs from a writer: reasons are printed by name, and policy ids are unsigned. It
// then refreshes with a reason that has no name, once over a row that already has text and once on
// a tree without that row.
TEST_F(DetailInfoTest, ReaderStatisticsRenderReasonsAndUnsignedPolicyIds) {
  DataReaderInfo* r = add_reader(1, 1);
  auto* s = reader_statistics(registry_.get(), r->key, 7);
  s->recv_sample_count_change = 2;
  s->sample_rejected_status = {3, -1, DDS::REJECTED_BY_INSTANCES_LIMIT};
  s->liveliness_changed_status = {1, 1, 0, 0};
  s->requested_deadline_missed_status = {5, 5};
  // The same -1 that the writer's row prints as -1 comes out here as 4294967295, which is 2^32 -
  // 1, because the reader's row formats the id as unsigned.
  s->requested_incompatible_qos_status = {1, 0, -1};
  // Sample lost borrows the enumeration of the rejected reasons; the value 2 is printed as
  // REJECTED_BY_SAMPLES_LIMIT, which the next refresh has to leave standing.
  s->sample_lost_status = {9, 0, static_cast<DDS::SampleRejectedStatusKind>(2)};
  s->subscription_matched_status = {1, 0, 1, 1};
  put_statistics(r, s, registry_->reader_statistics_support);
  zomlet_ui_set_target(&ui_, TARGET_KIND_READER, r);
  EXPECT_EQ(tree_dump(stats()),
            "recv_sample_count = 7 (+ 2)\n"
            "recv_sample_bytes = 0\n"
            "sample_rejected_status = \n  total_count = 3\n  last_reason = REJECTED_BY_INSTANCES_LIMIT\n"
            "liveliness_changed_status = \n  alive_count = 1 (+ 1)\n  not_alive_count = 0\n"
            "requested_deadline_missed_status = 5 (+ 5)\n"
            "requested_incompatible_qos_status = \n  total_count = 1\n  last_policy_id = 4294967295\n"
            "sample_lost_status = \n  total_count = 9\n  last_reason = REJECTED_BY_SAMPLES_LIMIT\n"
            "subscription_matched_status = \n  total_count = 1\n  current_count = 1 (+ 1)\n");

  // A reason outside the four keeps what the row showed ...
  s = reader_statistics(registry_.get(), r->key, 7);
  // Seven names no reason, so the refresh has no text to write and the earlier
  // REJECTED_BY_SAMPLES_LIMIT remains in the row.
  s->sample_lost_status.last_reason = static_cast<DDS::SampleRejectedStatusKind>(7);
  put_statistics(r, s, registry_->reader_statistics_support);
  detail_info_update(panel());
  EXPECT_EQ(tree_value(stats(), {"sample_lost_status", "last_reason"}), "REJECTED_BY_SAMPLES_LIMIT");
  // ... and writes no row on a fresh tree.
  DataReaderInfo* other = add_reader(1, 2);
  put_statistics(other, reader_statistics(registry_.get(), other->key, 0), registry_->reader_statistics_support);
  // Set before the target is chosen, because choosing it draws the rows. A valid reason drawn
  // first would leave its text behind and hide the case tested here.
  other->statistics->sample_lost_status.last_reason = static_cast<DDS::SampleRejectedStatusKind>(7);
  zomlet_ui_set_target(&ui_, TARGET_KIND_READER, other);
  EXPECT_EQ(tree_value(stats(), {"sample_lost_status", "last_reason"}), "<no row>");
  // The total beside it is present, so only the reason's row was skipped and not the whole status.
  EXPECT_EQ(tree_value(stats(), {"sample_lost_status", "total_count"}), "0");
}

// The participant never announced itself, so its six identity rows say so and stand above the
// counters. Times are joined from seconds and nanoseconds and cut to three decimals.
TEST_F(DetailInfoTest, ParticipantStatisticsRenderTimesAndMemory) {
  DomainParticipantInfo* p = add_participant(1);
  auto* s = participant_statistics(registry_.get(), p->key);
  s->sent_sample_count = 10;
  s->sent_sample_count_change = 10;
  // 2 s and 500000000 ns are shown as "2.500 sec"; the change of 250000000 ns below becomes "(+
  // 0.250 sec)".
  s->process.user_cpu_time = {2, 500000000};
  s->process.user_cpu_time_change = {0, 250000000};
  s->process.kernel_cpu_time = {1, 0};
  // Has no row of its own: the expected dump lists only the total memory, although this value is
  // far from zero.
  s->process.physical_memory_bytes = 123456789;
  // Divided by 1000 with the rest dropped: 1999999 gives 1999 KB. Rounding would give 2000, and
  // dividing by 1024 would give 1953.
  s->process.total_memory_bytes = 1999999;
  put_statistics(p, s, registry_->participant_statistics_support);
  zomlet_ui_set_target(&ui_, TARGET_KIND_PARTICIPANT, p);
  EXPECT_EQ(tree_dump(stats()),
            "entity_name = not announced\n"
            "host = not announced\n"
            "process_id = not announced\n"
            "process_name = not announced\n"
            "addresses = not announced\n"
            "vendor = not announced\n"
            "sent_sample_count = 10 (+ 10)\n"
            "sent_sample_bytes = 0\n"
            "recv_sample_count = 0\n"
            "recv_sample_bytes = 0\n"
            "process = \n  user_cpu_time = 2.500 sec (+ 0.250 sec)\n  kernel_cpu_time = 1.000 sec\n"
            "  total_memory_bytes = 1999 KB\n");
}

// What the participant's discovery announced leads its rows, escaped for
// GTK, with or without statistics; a later announcement updates the rows.
TEST_F(DetailInfoTest, ParticipantRowsSayWhereItRunsAsAnnounced) {
  DomainParticipantInfo* p = add_participant(1);
  {
    MonitorLockGuard guard(&registry_->description_lock);
    strcpy(p->identity.entity_name, "/talker");
    // The name is h, the byte 0xff, a backslash and a newline. The invalid byte becomes the text
    // \xff and the backslash \x5c, so a backslash in the name cannot be taken for the start of an
    // escape; the newline passes through, hence the empty line in the dump.
    strcpy(p->identity.host_name, "h\xff\\\n");
    strcpy(p->identity.process_name, "zomlet-demo");
    strcpy(p->identity.network_addresses, "udp/127.0.0.1:7410@1");
    p->identity.process_id = 31337;
    // The two vendor bytes are printed in hexadecimal, so 0x01 and 0x10 read "01.10" and not
    // "01.16"; the known pair also gets its product name.
    p->identity.vendor_id[0] = 0x01;
    p->identity.vendor_id[1] = 0x10;
  }
  // No statistics were stored for this participant, so the dump ends after the identity rows.
  zomlet_ui_set_target(&ui_, TARGET_KIND_PARTICIPANT, p);
  EXPECT_EQ(tree_dump(stats()),
            "entity_name = /talker\n"
            "host = h\\xff\\x5c\n\n"
            "process_id = 31337\n"
            "process_name = zomlet-demo\n"
            "addresses = udp/127.0.0.1:7410@1\n"
            "vendor = 01.10 Eclipse Cyclone DDS\n");
  {
    MonitorLockGuard guard(&registry_->description_lock);
    strcpy(p->identity.host_name, "moved");
  }
  // The target is not set again: the update alone has to reread the identity and overwrite the
  // row.
  detail_info_update(panel());
  EXPECT_EQ(tree_value(stats(), {"host"}), "moved");
}

// A row reference and a collapsed row are the probes here: a tree rebuilt at each refresh would
// invalidate the first and lose the second, and the user would see rows fold and unfold while
// reading.
TEST_F(DetailInfoTest, RefreshUpdatesRowsInPlaceAndATargetSwitchClearsThem) {
  DataWriterInfo* w = add_writer(1, 1);
  put_statistics(w, writer_statistics(registry_.get(), w->key, 1), registry_->writer_statistics_support);
  zomlet_ui_set_target(&ui_, TARGET_KIND_WRITER, w);
  GtkTreeIter iter;
  // Asserted, because iter is only usable below if the row was found.
  ASSERT_TRUE(tree_find(stats(), {"publication_matched_status"}, &iter));
  GtkTreePath* path = gtk_tree_model_get_path(stats(), &iter);
  // The reference follows its row through changes of the store and turns invalid once the row is
  // removed. It keeps its own copy of the path, so the path can be freed at once.
  GtkTreeRowReference* row = gtk_tree_row_reference_new(stats(), path);
  gtk_tree_path_free(path);
  tree_collapse(panel()->tree_view, {"publication_matched_status"});

  put_statistics(w, writer_statistics(registry_.get(), w->key, 1200), registry_->writer_statistics_support);
  // Goes through the record, which now owns the new sample; it has to be set before the update
  // that should show the "(+ 15)".
  w->statistics->sent_sample_count_change = 15;
  detail_info_update(panel());
  EXPECT_EQ(tree_value(stats(), {"sent_sample_count"}), "1200 (+ 15)");
  EXPECT_TRUE(gtk_tree_row_reference_valid(row)) << "rows are updated, not replaced";
  EXPECT_FALSE(tree_expanded(panel()->tree_view, {"publication_matched_status"}));
  // The row that was not collapsed is the control: it is still expanded, so the collapsed one was
  // left alone and the tree as a whole was not folded.
  EXPECT_TRUE(tree_expanded(panel()->tree_view, {"offered_incompatible_qos_status"}));

  // Another entity: a cleared tree, then rows once its statistics arrive.
  DataWriterInfo* other = add_writer(1, 2);
  zomlet_ui_set_target(&ui_, TARGET_KIND_WRITER, other);
  // The other writer would have rows of the same names, yet the old ones must go: reusing them
  // would show the first writer's numbers until the second one's arrive.
  EXPECT_FALSE(gtk_tree_row_reference_valid(row));
  EXPECT_EQ(tree_dump(stats()), "");
  gtk_tree_row_reference_free(row);
  put_statistics(other, writer_statistics(registry_.get(), other->key, 3), registry_->writer_statistics_support);
  detail_info_update(panel());
  EXPECT_EQ(tree_value(stats(), {"sent_sample_count"}), "3");
}

// Checks the order of precedence: a record that is not alive reads "Disposed" whatever its message
// says, then comes the message, and "OK" is left for a live record without one.
TEST_F(DetailInfoTest, StatusTextIsDisposedDiagnosticsOrOk) {
  DataWriterInfo* ok = add_writer(1, 1);
  zomlet_ui_set_target(&ui_, TARGET_KIND_WRITER, ok);
  EXPECT_EQ(status_text(), "OK");

  DataReaderInfo* conflicted = add_reader(1, 2);
  conflicted->status_message = strdup("Type mismatch with \xff\xfe topic\n");
  zomlet_ui_set_target(&ui_, TARGET_KIND_READER, conflicted);
  EXPECT_EQ(status_text(), "Type mismatch with \\xff\\xfe topic\n") << "escaped on its way into GTK";

  // The last argument makes the record start out as not alive, so its message has to stay hidden
  // until alive is set below.
  DataWriterInfo* gone = add_writer(1, 3, "Square", "Shape", false);
  gone->status_message = strdup("ignored while disposed");
  zomlet_ui_set_target(&ui_, TARGET_KIND_WRITER, gone);
  EXPECT_EQ(status_text(), "Disposed");

  // The text follows the record at each refresh.
  {
    MonitorLockGuard guard(&registry_->description_lock);
    gone->alive = true;
  }
  detail_info_update(panel());
  EXPECT_EQ(status_text(), "ignored while disposed");

  // Participants follow the same rule as endpoints, here for one that was already gone when it was
  // chosen.
  DomainParticipantInfo* p = add_participant(2, "", false);
  zomlet_ui_set_target(&ui_, TARGET_KIND_PARTICIPANT, p);
  EXPECT_EQ(status_text(), "Disposed");
}

// The key's kind byte, 0x10, stands for neither participant, writer nor reader. The panel must
// then leave the status text and the tree as they are instead of guessing a kind.
TEST_F(DetailInfoTest, AKindByteOfNoEntityWritesNoRowsAndTellsTheMiddlewareLogger) {
  // Built by hand with nothing but a key, since zomlet_ui_set_target works from a record of a
  // known kind.
  auto* target = new detail_info_target{};
  target->entity_key = test_key(1, 0x10, 1);
  // A marker text: finding it again afterwards shows that the status was not written, not even
  // with an empty text.
  gtk_text_buffer_set_text(panel()->status_buffer, "before", -1);
  // Captures file descriptor 2, because this message goes to standard error; it has to be in place
  // before the target is set.
  StreamCapture err(2);
  detail_info_set_target(panel(), target);
  const std::string written = err.stop();
  EXPECT_NE(written.find("DetailInfo Cannot update status message: Unknown EntityId"), std::string::npos) << written;
  EXPECT_EQ(status_text(), "before");
  EXPECT_EQ(tree_dump(stats()), "");
}

// Walks one panel through a participant, writers without, with an explained missing and with an
// unparsable metastring, and finally no target. Each step also shows that nothing of the step
// before remains.
TEST_F(DetailInfoTest, CaptureBoxAndCaptureTextFollowTheTarget) {
  EXPECT_FALSE(gtk_widget_get_visible(panel()->page)) << "no target yet";
  DomainParticipantInfo* p = add_participant(1);
  zomlet_ui_set_target(&ui_, TARGET_KIND_PARTICIPANT, p);
  EXPECT_TRUE(gtk_widget_get_visible(panel()->page));
  EXPECT_FALSE(gtk_widget_get_visible(panel()->capture_box));
  EXPECT_EQ(capture_text(), "Metastring is NULL");

  // Asserted, because the missing readers below mean something only while capturing is switched
  // on; with the switch off there would be none in any case.
  ASSERT_TRUE(gtk_switch_get_state(panel()->capture_switch)) << "the switch starts on";
  DataWriterInfo* plain = add_writer(1, 1);
  zomlet_ui_set_target(&ui_, TARGET_KIND_WRITER, plain);
  EXPECT_TRUE(gtk_widget_get_visible(panel()->capture_box));
  EXPECT_EQ(capture_text(), "Metastring is NULL");
  EXPECT_EQ(panel()->target->reader, nullptr) << "no metastring, no capture";
  EXPECT_EQ(panel()->target->type_support, nullptr);

  // When the middleware knows why an endpoint has no metastring, the next
  // line says so, escaped like any network text; also when the switch is
  // turned on again.
  DataWriterInfo* unread = add_writer(1, 3);
  // The reason is stored under the entity's key and not in the record, and has to be there before
  // the target is set, which composes the text.
  DDS::monitoring::set_type_gap(unread->key, "its type cannot be shown: member A::B.m: unsupported type kind map \xff");
  zomlet_ui_set_target(&ui_, TARGET_KIND_WRITER, unread);
  const char kGapText[] = "Metastring is NULL\nits type cannot be shown: member A::B.m: unsupported type kind map \\xff";
  EXPECT_EQ(capture_text(), kGapText);
  gtk_switch_set_active(panel()->capture_switch, FALSE);
  // Switching on writes the capture text anew, so the reason must be looked up again and not only
  // when the target is chosen.
  gtk_switch_set_active(panel()->capture_switch, TRUE);
  EXPECT_EQ(capture_text(), kGapText);
  // Replaces the reason stored for this key. It is kept outside the registry record, so it could
  // otherwise turn up for a later test that uses the same key.
  DDS::monitoring::set_type_gap(unread->key, "");

  // A metastring that does not parse stays on screen, escaped, and says why
  // nothing is captured.
  DataWriterInfo* odd = add_writer(1, 2);
  // Contains a byte that is not valid UTF-8, so this step checks the escaping as well as the
  // failed parse.
  set_metastring(odd, "not a \xff type");
  zomlet_ui_set_target(&ui_, TARGET_KIND_WRITER, odd);
  EXPECT_EQ(capture_text(), "Metastring: not a \\xff type\n");
  EXPECT_TRUE(logged("DetailInfo Cannot create DynamicTypeBuilder"));
  EXPECT_EQ(panel()->target->reader, nullptr);

  // Without a target the page is hidden and its contents are emptied too, so that a later target
  // does not appear over old text.
  detail_info_set_target(panel(), nullptr);
  EXPECT_FALSE(gtk_widget_get_visible(panel()->page));
  EXPECT_EQ(capture_text(), "");
  EXPECT_EQ(tree_dump(stats()), "");
}

TEST_F(DetailInfoTest, TheSwitchWithoutMetastringOrTargetOnlyChangesItsState) {
  // No target has been set yet, so the handler runs with a null one. GTK keeps the switch's state
  // apart from its active property and the state follows once the signal is handled, which is why
  // the tests read the state.
  gtk_switch_set_active(panel()->capture_switch, FALSE);
  EXPECT_FALSE(gtk_switch_get_state(panel()->capture_switch)) << "handled without a target";
  DomainParticipantInfo* p = add_participant(1);
  zomlet_ui_set_target(&ui_, TARGET_KIND_PARTICIPANT, p);
  // Choosing the participant already wrote the message; clearing it proves that the text found
  // below came from the switch.
  gtk_text_buffer_set_text(panel()->capture_buffer, "", -1);
  gtk_switch_set_active(panel()->capture_switch, TRUE);
  EXPECT_TRUE(gtk_switch_get_state(panel()->capture_switch));
  EXPECT_EQ(capture_text(), "Metastring is NULL");
  EXPECT_EQ(panel()->target->reader, nullptr);
}

TEST_F(DetailInfoTest, TheSameParticipantAgainKeepsTheCurrentTarget) {
  DomainParticipantInfo* p = add_participant(1);
  zomlet_ui_set_target(&ui_, TARGET_KIND_PARTICIPANT, p);
  detail_info_target* current = panel()->target;
  tree_collapse(panel()->tree_view, {"process"});
  {
    MonitorLockGuard guard(&registry_->description_lock);
    // A second target object made from the same record. The panel has to recognise the participant
    // and keep the object it already had, so the pointers are compared and not the contents.
    detail_info_set_target(panel(), detail_info_target_create_from_dp_info(p));
  }
  EXPECT_EQ(panel()->target, current);
}

// The GUID line names the target as other DDS tools print it, and is
// emptied with the target.
TEST_F(DetailInfoTest, TheGuidLineNamesTheTargetAsOnTheWire) {
  ASSERT_NE(panel()->guid_label, nullptr);
  DataWriterInfo* w = add_writer(1, 1);
  zomlet_ui_set_target(&ui_, TARGET_KIND_WRITER, w);
  char guid[ENTITY_GUID_TEXT_LENGTH + 1];
  // The expected text comes from the same formatter as the label, so the checks of fixed digits
  // below are what pins the format itself.
  entity_key_guid_format(&w->key, guid);
  EXPECT_EQ(gtk_label_get_text(panel()->guid_label), std::string("GUID ") + guid);
  // Three groups of eight hexadecimal digits, each followed by a dot, make 3 * 9 = 27 characters;
  // the part after them identifies the entity within its participant.
  EXPECT_EQ(std::string(guid).substr(0, 27), "01010101.01010101.01010101.") << "the participant's prefix";
  DomainParticipantInfo* p = add_participant(1);
  zomlet_ui_set_target(&ui_, TARGET_KIND_PARTICIPANT, p);
  // 000001c1 is the entity id that the RTPS standard reserves for the participant itself.
  EXPECT_STREQ(gtk_label_get_text(panel()->guid_label), "GUID 01010101.01010101.01010101.000001c1");
  detail_info_set_target(panel(), nullptr);
  EXPECT_STREQ(gtk_label_get_text(panel()->guid_label), "");
}

// One way for detail_info_create to fail, with the last message it must log. The object after the
// first "present" ones is either absent or, with wrong_type, there as another class. With all 7
// present only the participant lookup is left to fail.
struct CreationCase {
  int present;          // how many of the panel's objects the builder holds, in lookup order
  bool wrong_type;      // the next object exists with another class
  const char* message;
};

// GoogleTest finds this by argument lookup and prints the message for a parameter, where it would
// otherwise dump the bytes of the struct.
void PrintTo(const CreationCase& c, std::ostream* os) { *os << '"' << c.message << '"'; }

class DetailInfoCreation : public EntityTreeTest, public ::testing::WithParamInterface<CreationCase> {};

// Builds the interface XML for a case. With 1 and wrong_type it holds the box and a GtkLabel under
// the id detail_info_tree. wrong_type needs present below 7, since it reads the id of the next
// object.
std::string definition(int present, bool wrong_type) {
  static const char* const kObjects[] = {
      "<object class='GtkBox' id='detail_info_box'/>",
      "<object class='GtkTreeView' id='detail_info_tree'/>",
      "<object class='GtkTreeStore' id='detail_info_tree_store'><columns><column type='gchararray'/>"
      "<column type='gchararray'/></columns></object>",
      "<object class='GtkTextView' id='status_info_textview'/>",
      "<object class='GtkTextView' id='data_capture_textview'/>",
      "<object class='GtkBox' id='data_capture_box'/>",
      "<object class='GtkSwitch' id='data_capture_switch'/>"};
  // Runs parallel to kObjects, in the order in which the panel looks the objects up; a changed
  // lookup order has to be followed in both arrays and in the cases below.
  static const char* const kIds[] = {"detail_info_box",      "detail_info_tree", "detail_info_tree_store",
                                     "status_info_textview", "data_capture_textview", "data_capture_box",
                                     "data_capture_switch"};
  std::string xml = "<interface>";
  for (int i = 0; i < present; ++i) xml += kObjects[i];
  if (wrong_type) xml += std::string("<object class='GtkLabel' id='") + kIds[present] + "'/>";
  return xml + "</interface>";
}

TEST_P(DetailInfoCreation, StopsAtTheFirstMissingPiece) {
  const CreationCase& c = GetParam();
  GtkBuilder* builder = gtk_builder_new_from_string(definition(c.present, c.wrong_type).c_str(), -1);
  // With every object in place, the monitor's participant is made impossible to find by giving it
  // another name.
  if (c.present == 7) DDS::DomainParticipant::set_name(participant_->participant(), "not the monitor");
  EXPECT_EQ(detail_info_create(builder), nullptr);
  // Runs for every case and before the assertion that may leave the test, so the participant has
  // its usual name again in any event.
  DDS::DomainParticipant::set_name(participant_->participant(), "zomlet");
  g_object_unref(builder);
  // back() on an empty list would be undefined, so a missing message has to end the test here.
  ASSERT_FALSE(log_.messages().empty());
  EXPECT_EQ(log_.messages().back(), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, DetailInfoCreation,
    ::testing::Values(CreationCase{0, false, "DetailInfo Cannot get detail info page"},
                      CreationCase{1, false, "DetailInfo Cannot get detail info treeview object"},
                      CreationCase{1, true, "DetailInfo Cannot get detail info treeview object"},
                      CreationCase{2, false, "DetailInfo Cannot get detail info treeview store object"},
                      CreationCase{3, true, "DetailInfo Cannot get status info textview object"},
                      CreationCase{4, false, "DetailInfo Cannot get data capture textview object"},
                      CreationCase{5, false, "DetailInfo Cannot get data capture box object"},
                      CreationCase{6, true, "DetailInfo Cannot get data capture switch object"},
                      CreationCase{7, false, "DetailInfo Cannot get participant"}),
    [](const ::testing::TestParamInfo<CreationCase>& param_info) {
      // GoogleTest wants unique names of letters and digits; the suffix separates the two cases
      // with one object, Objects1 and Objects1AndOneOfAnotherClass.
      return "Objects" + std::to_string(param_info.param.present) + (param_info.param.wrong_type ? "AndOneOfAnotherClass" : "");
    });

// Only the low byte counts: 0x151 & 0xFF is 0x51, a structure. 0x0E and 0x63 come right after the
// named kinds 0x0D and 0x62, so they catch a table read past the end of a group.
TEST(TypeKind, NamesTheXTypesKindsByTheLowEightBits) {
  const struct {
    uint32_t kind;
    const char* name;
  } cases[] = {{0x00, "TK_NONE"},      {0x01, "TK_BOOLEAN"},   {0x0B, "TK_FLOAT128"}, {0x0D, "TK_UINT8"},
               {0x11, "TK_CHAR16"},    {0x21, "TK_STRING16"},  {0x30, "TK_ALIAS"},    {0x41, "TK_BITMASK"},
               {0x50, "TK_ANNOTATION"}, {0x151, "TK_STRUCTURE"}, {0x62, "TK_MAP"},     {14, "Unknown"},
               {0x0E, "Unknown"},      {0x63, "Unknown"},      {0xFF, "Unknown"}};
  for (const auto& c : cases) EXPECT_STREQ(typekind_to_str(c.kind), c.name) << std::hex << c.kind;
}

// The writer's values all differ from one another where they are numbers, so a value copied into
// the wrong policy shows. Policies that only a reader has, and its user data, must survive the
// copy.
TEST(CaptureReaderQos, TakesTheWritersPoliciesButNeverKeepsAll) {
  DDS::DataWriterQos writer{};
  writer.durability.kind = DDS::TRANSIENT_LOCAL_DURABILITY_QOS;
  writer.deadline.period = {1, 2};
  writer.latency_budget.duration = {3, 4};
  writer.liveliness = {DDS::MANUAL_BY_TOPIC_LIVELINESS_QOS, {5, 6}};
  writer.reliability = {DDS::RELIABLE_RELIABILITY_QOS, {7, 8}};
  writer.destination_order.kind = DDS::BY_SOURCE_TIMESTAMP_DESTINATION_ORDER_QOS;
  writer.resource_limits = {100, 10, 20};
  writer.ownership.kind = DDS::EXCLUSIVE_OWNERSHIP_QOS;
  // Differs from the reader's 11, so an unwanted copy of the user data would be noticed.
  writer.user_data.size = 3;

  // Keep-all becomes depth 1 whatever depth the writer states, be it 50 or -1. Keep-last takes
  // over the writer's 6, but 0 is raised to 1, as a reader that keeps last needs room for at least
  // one sample.
  const struct {
    DDS::HistoryQosPolicy writer;
    int32_t depth;  // of the capture reader, which always keeps last
  } histories[] = {{{DDS::KEEP_ALL_HISTORY_QOS, 50}, 1}, {{DDS::KEEP_ALL_HISTORY_QOS, -1}, 1},
                   {{DDS::KEEP_LAST_HISTORY_QOS, 6}, 6}, {{DDS::KEEP_LAST_HISTORY_QOS, 0}, 1}};
  for (const auto& h : histories) {
    writer.history = h.writer;
    // A fresh reader in each round, so no depth or policy from the previous history can make a
    // check pass.
    DDS::DataReaderQos reader{};
    reader.time_based_filter.minimum_separation = {9, 9};
    reader.user_data.size = 11;
    reader.type_consistency.kind = DDS::ALLOW_TYPE_COERCION;
    reader.reader_data_lifecycle.autopurge_disposed_samples_delay = {12, 13};
    DataReaderQos_copy_from_dw_qos(&reader, &writer);
    EXPECT_EQ(reader.history.kind, DDS::KEEP_LAST_HISTORY_QOS);
    EXPECT_EQ(reader.history.depth, h.depth) << "writer depth " << h.writer.depth;
    EXPECT_EQ(reader.durability.kind, DDS::TRANSIENT_LOCAL_DURABILITY_QOS);
    EXPECT_EQ(reader.deadline.period.nanosec, 2u);
    EXPECT_EQ(reader.latency_budget.duration.sec, 3);
    EXPECT_EQ(reader.liveliness.kind, DDS::MANUAL_BY_TOPIC_LIVELINESS_QOS);
    EXPECT_EQ(reader.liveliness.lease_duration.nanosec, 6u);
    EXPECT_EQ(reader.reliability.kind, DDS::RELIABLE_RELIABILITY_QOS);
    EXPECT_EQ(reader.reliability.max_blocking_time.sec, 7);
    EXPECT_EQ(reader.destination_order.kind, DDS::BY_SOURCE_TIMESTAMP_DESTINATION_ORDER_QOS);
    EXPECT_EQ(reader.resource_limits.max_samples, 100);
    EXPECT_EQ(reader.resource_limits.max_instances, 10);
    EXPECT_EQ(reader.resource_limits.max_samples_per_instance, 20);
    EXPECT_EQ(reader.ownership.kind, DDS::EXCLUSIVE_OWNERSHIP_QOS);
    // Left as they were.
    EXPECT_EQ(reader.time_based_filter.minimum_separation.sec, 9);
    EXPECT_EQ(reader.user_data.size, 11);
    EXPECT_EQ(reader.type_consistency.kind, DDS::ALLOW_TYPE_COERCION);
    EXPECT_EQ(reader.reader_data_lifecycle.autopurge_disposed_samples_delay.sec, 12);
  }
}

}  // namespace
