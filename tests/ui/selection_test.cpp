// Selection in the entity tree: the row under the cursor becomes the
// controller's target, and a refresh that hides that row runs the handler
// from inside its store call.
#include <gtest/gtest.h>
#include <unistd.h>

#include "gui_fixture.h"
#include "monitor/monitor.h"
#include "ui/detail/detail_info.h"
#include "ui/qos/qos_tree.h"
#include "ui/target_kind.h"

namespace {

class Selection : public EntityTreeTest {
 protected:
  void SetUp() override {
    EntityTreeTest::SetUp();
    alarm(30);  // a deadlock fails the test instead of hanging it
  }
  void TearDown() override {
    alarm(0);
    EntityTreeTest::TearDown();
  }
  // Puts the view's cursor on the row of key, as a click does.
  void select(const DDS::EntityKey_t& key) {
    GtkTreeIter row, filtered, sorted;
    ASSERT_TRUE(find_row(key, &row));
    GtkTreeModel* sort = gtk_tree_view_get_model(view());
    GtkTreeModel* filter = gtk_tree_model_sort_get_model(GTK_TREE_MODEL_SORT(sort));
    ASSERT_TRUE(gtk_tree_model_filter_convert_child_iter_to_iter(GTK_TREE_MODEL_FILTER(filter), &filtered, &row));
    gtk_tree_model_sort_convert_child_iter_to_iter(GTK_TREE_MODEL_SORT(sort), &sorted, &filtered);
    GtkTreePath* path = gtk_tree_model_get_path(sort, &sorted);
    gtk_tree_view_expand_to_path(view(), path);
    gtk_tree_view_set_cursor(view(), path, nullptr, FALSE);
    gtk_tree_path_free(path);
  }
  bool description_lock_free() {
    pthread_mutex_t* lock = &registry_->description_lock;
    if (pthread_mutex_trylock(lock) != 0) return false;
    pthread_mutex_unlock(lock);
    return true;
  }
};

TEST_F(Selection, AParticipantThenAWriterBecomeTheTargetAndARepeatDoesNothing) {
  DomainParticipantInfo* participant = add_participant(1, "name=talker");
  DataWriterInfo* writer = add_writer(1, 1);
  refresh();

  select(participant->key);
  EXPECT_EQ(ui_.target, participant);
  EXPECT_EQ(ui_.target_kind, TARGET_KIND_PARTICIPANT);
  EXPECT_EQ(ui_.qos_tree->kind, TARGET_KIND_PARTICIPANT);
  ASSERT_NE(ui_.qos_tree->target, nullptr);
  EXPECT_NE(ui_.qos_tree->target, participant->description) << "the QoS view holds its own copy";
  EXPECT_EQ(memcmp(static_cast<DDSMonitoring::DomainParticipantDescription*>(ui_.qos_tree->target)->qos.user_data.value,
                   "name=talker", 11),
            0);
  ASSERT_NE(ui_.detail_info->target, nullptr);
  EXPECT_EQ(memcmp(ui_.detail_info->target->entity_key.value, participant->key.value, 16), 0);

  select(writer->key);
  EXPECT_EQ(ui_.target, writer);
  EXPECT_EQ(ui_.target_kind, TARGET_KIND_WRITER);
  EXPECT_EQ(ui_.qos_tree->kind, TARGET_KIND_WRITER);
  void* copy = ui_.qos_tree->target;
  detail_info_target* detail = ui_.detail_info->target;
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(static_cast<DDSMonitoring::DataWriterDescription*>(copy)->topic_name, "Square");

  entity_tree_on_cursor_changed(view(), &ui_);  // the same row once more
  EXPECT_EQ(ui_.qos_tree->target, copy) << "no new copy";
  EXPECT_EQ(ui_.detail_info->target, detail) << "the detail panel is not touched";
  EXPECT_TRUE(description_lock_free());
}

TEST_F(Selection, ARowWhoseRecordCannotBeFoundLeavesTheTargetAsItWas) {
  DomainParticipantInfo* participant = add_participant(1);
  // Descriptions that name another key than their record's: the rows carry
  // keys that no map holds, or of no kind at all.
  DataWriterInfo* writer = add_writer(1, 1);
  writer->description->entity_key = writer_key(1, 5);
  DataReaderInfo* reader = add_reader(1, 2);
  reader->description->entity_key = reader_key(1, 6);
  DataWriterInfo* odd = add_writer(1, 3);
  odd->description->entity_key = writer_key(1, 7, 0x01);
  refresh();
  select(participant->key);
  ASSERT_EQ(ui_.target, participant);

  select(writer_key(1, 5));
  select(reader_key(1, 6));
  select(writer_key(1, 7, 0x01));
  EXPECT_EQ(ui_.target, participant);
  // (Before them, the row insertions reported the missing descriptions.)
  std::vector<std::string> lines = log_.lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
            (std::vector<std::string>{"WARN Cannot get DataWriterInfo", "WARN Cannot get DataReaderInfo",
                                      "WARN Cannot update entity info: Unknown kind"}));
}

TEST_F(Selection, HidingTheRowUnderTheCursorRunsTheHandlerWithoutDeadlock) {
  add_participant(1);
  DataWriterInfo* leaving = add_writer(1, 1, "A_topic", "A_type");
  add_writer(1, 2, "B_topic", "B_type");
  refresh();
  select(leaving->key);
  ASSERT_EQ(ui_.target, leaving);

  leaving->alive = false;
  refresh();  // hides the row: the view moves its cursor inside the store call
  EXPECT_FALSE(shown(leaving->key));
  EXPECT_NE(ui_.target, leaving) << "the handler ran and targeted the row the cursor moved to";
  EXPECT_NE(ui_.target, nullptr);
  EXPECT_TRUE(description_lock_free());
}

// Records released by the retention take their rows with them, the row
// under the cursor too (the handler runs with no lock held); those still
// retained stay, shown with "Show disposed entity".
TEST_F(Selection, ReleasedEntitiesLeaveTheTreeAndTheCursorMovesOn) {
  registry_->retention_ms = 60000;
  add_participant(1);
  add_writer(1, 1);
  DataWriterInfo* released = add_writer(1, 2);
  DataReaderInfo* retained = add_reader(1, 3);
  DomainParticipantInfo* other = add_participant(2);
  DataReaderInfo* other_reader = add_reader(2, 1);
  click("cb_show_disposed");
  const int64_t now = registry_now_ms();
  {
    MonitorLockGuard guard(&registry_->description_lock);
    // In order of departure, as the intake notes them.
    registry_set_alive(registry_.get(), other, false, now - 62000);
    registry_set_alive(registry_.get(), other_reader, false, now - 62000);
    registry_set_alive(registry_.get(), released, false, now - 61000);
    registry_set_alive(registry_.get(), retained, false, now - 1000);
  }
  select(released->key);
  const auto released_address = reinterpret_cast<uintptr_t>(released);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(ui_.target), released_address);

  refresh();
  GtkTreeIter row;
  EXPECT_FALSE(find_row(writer_key(1, 2), &row));
  EXPECT_FALSE(find_row(participant_key(2), &row));
  EXPECT_FALSE(find_row(reader_key(2, 1), &row));
  EXPECT_EQ(row_count(), 3) << "participant 1, its writer, its retained reader";
  EXPECT_TRUE(shown(reader_key(1, 3)));
  EXPECT_NE(reinterpret_cast<uintptr_t>(ui_.target), released_address) << "the target is not the released record";
  EXPECT_TRUE(description_lock_free());
  click("cb_show_disposed");
  EXPECT_FALSE(shown(reader_key(1, 3)));

  // The same key seen again makes a new row.
  add_writer(1, 2);
  refresh();
  EXPECT_TRUE(shown(writer_key(1, 2)));
  EXPECT_EQ(row_count(), 4);
}

}  // namespace
