/*
 * Sets up a live window over a registry filled by hand and gives tests the means to change the one
 * and read the other back. Records enter through the add helpers, the tree takes them up when a
 * test calls refresh, and rows are then looked up in the store by the text of their key. The
 * published monitor pointer and ui_ are shared by the whole fixture: setup publishes the registry
 * before the views are made, and teardown closes the window before it withdraws the pointer.
 */
#include "gui_fixture.h"

#include <unistd.h>

#include "monitor/entity_key.h"
#include "monitor/monitor.h"
#include "support/dds_env.h"
#include "ui/zomlet_ui_views.h"

// Each assertion returns from here at the first failure, leaving the later members unset. gtest
// still calls TearDown then, which is why that method tests the builder and the path before using
// them.
void EntityTreeTest::SetUp() {
  config_path_ = zomlet_test::use_loopback_config();
  ASSERT_FALSE(config_path_.empty());
  participant_ = std::make_unique<DdsPeer>(zomlet_test::test_domain_id(), "zomlet");
  ASSERT_NE(participant_->participant(), nullptr);
  ZOMLET_MONITOR.store(registry_.get());
  ui_.builder = zomlet_ui_build_window();
  ASSERT_NE(ui_.builder, nullptr);
  ASSERT_TRUE(zomlet_ui_create_views(&ui_));
}

void EntityTreeTest::TearDown() {
  // A test may have closed the window itself; close_window leaves the builder null, so the views
  // are not destroyed twice.
  if (ui_.builder != nullptr) close_window();
  ZOMLET_MONITOR.store(nullptr);
  // The peer object is destroyed before the factory is shut down; the reverse order would leave it
  // holding a participant of a factory already gone.
  participant_.reset();
  DDS::DomainParticipantFactory::shutdown();
  if (!config_path_.empty()) unlink(config_path_.c_str());
}

void EntityTreeTest::close_window() {
  // Handlers that carry &ui_ are cut first, so signals emitted by the view while it is taken apart
  // cannot reach a half-destroyed ui_.
  g_signal_handlers_disconnect_by_data(view(), &ui_);
  zomlet_ui_destroy_views(&ui_);
  // Without a main loop the definition's gtk_main_quit must not run.
  GObject* window = gtk_builder_get_object(ui_.builder, "window");
  // The match is on function and data together, so only a connection made with null data is
  // removed.
  g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(gtk_main_quit), nullptr);
  // GTK keeps its own reference to a toplevel window, so releasing the builder alone would leave
  // the window alive.
  gtk_widget_destroy(GTK_WIDGET(window));
  g_object_unref(ui_.builder);
  ui_.builder = nullptr;
}

DomainParticipantInfo* EntityTreeTest::add_participant(uint8_t prefix, const char* user_data, bool alive) {
  Monitor* m = registry_.get();
  DDS::EntityKey_t key = participant_key(prefix);
  // Held from insertion to the last field, so code that takes the same lock never meets a record
  // whose description has been freed but not yet replaced.
  MonitorLockGuard guard(&m->description_lock);
  DomainParticipantInfo* record = registry_add_participant(m, &key);
  DDS::TypeSupport::free_sample(m->participant_description_support, record->description);
  record->description = participant_description(m, key, user_data);
  record->alive = alive;
  return record;
}

// The key is the one writer_key gives for the same arguments, so the row made by add_writer(1, 1)
// can be looked up later with writer_key(1, 1).
DataWriterInfo* EntityTreeTest::add_writer(uint8_t prefix, uint32_t entity, const char* topic, const char* type,
                                           bool alive, uint8_t kind) {
  Monitor* m = registry_.get();
  DDS::EntityKey_t key = writer_key(prefix, entity, kind);
  MonitorLockGuard guard(&m->description_lock);
  DataWriterInfo* record = registry_add_writer(m, &key);
  DDS::TypeSupport::free_sample(m->writer_description_support, record->description);
  record->description = writer_description(m, key, topic, type);
  record->alive = alive;
  return record;
}

// The default kind is 0x07 against a writer's 0x02, and that is all that sets the key of
// add_reader(1, 1) apart from that of add_writer(1, 1).
DataReaderInfo* EntityTreeTest::add_reader(uint8_t prefix, uint32_t entity, const char* topic, const char* type,
                                           bool alive, uint8_t kind) {
  Monitor* m = registry_.get();
  DDS::EntityKey_t key = reader_key(prefix, entity, kind);
  MonitorLockGuard guard(&m->description_lock);
  DataReaderInfo* record = registry_add_reader(m, &key);
  DDS::TypeSupport::free_sample(m->reader_description_support, record->description);
  record->description = reader_description(m, key, topic, type);
  record->alive = alive;
  return record;
}

void EntityTreeTest::set_statistics(DataWriterInfo* record, int32_t period_sec, uint64_t count,
                                    uint64_t count_change, uint64_t bytes, uint64_t bytes_change) {
  Monitor* m = registry_.get();
  auto* s = writer_statistics(m, record->key, count);
  s->period = {period_sec, 0};
  s->sent_sample_count_change = count_change;
  s->sent_sample_bytes = bytes;
  s->sent_sample_bytes_change = bytes_change;
  // The sample is filled before the lock is taken; only the swap and its time stamp need to be
  // seen together.
  MonitorLockGuard guard(&m->statistics_lock);
  // Null until the first call for a record; from the second call on, the earlier sample is freed
  // here.
  if (record->statistics != nullptr) DDS::TypeSupport::free_sample(m->writer_statistics_support, record->statistics);
  record->statistics = s;
  record->statistics_ms = registry_now_ms();
}

void EntityTreeTest::set_statistics(DataReaderInfo* record, int32_t period_sec, uint64_t count,
                                    uint64_t count_change, uint64_t bytes, uint64_t bytes_change) {
  Monitor* m = registry_.get();
  auto* s = reader_statistics(m, record->key, count);
  s->period = {period_sec, 0};
  s->recv_sample_count_change = count_change;
  s->recv_sample_bytes = bytes;
  s->recv_sample_bytes_change = bytes_change;
  // Same swap as for a writer, but the old sample must go back through the reader's type support.
  MonitorLockGuard guard(&m->statistics_lock);
  if (record->statistics != nullptr) DDS::TypeSupport::free_sample(m->reader_statistics_support, record->statistics);
  record->statistics = s;
  record->statistics_ms = registry_now_ms();
}

void EntityTreeTest::click(const char* button_id) {
  GObject* button = gtk_builder_get_object(ui_.builder, button_id);
  // A failure ends only this helper, and the calling test goes on.
  ASSERT_TRUE(GTK_IS_CHECK_BUTTON(button)) << button_id;
  gtk_button_clicked(GTK_BUTTON(button));
}

namespace {

// Depth-first search in which a null parent stands for the top level. found is written only on a
// match, so it must not be read after a false return.
bool find_in(GtkTreeModel* model, GtkTreeIter* parent, const std::string& id, GtkTreeIter* found) {
  GtkTreeIter iter;
  if (!gtk_tree_model_iter_children(model, &iter, parent)) return false;
  do {
    gchar* text = nullptr;
    gtk_tree_model_get(model, &iter, ENTITY_TREE_COL_ENTITY_ID, &text, -1);
    bool same = text != nullptr && id == text;
    g_free(text);
    if (same) {
      *found = iter;
      return true;
    }
    if (find_in(model, &iter, id, found)) return true;
  } while (gtk_tree_model_iter_next(model, &iter));
  return false;
}

int count_in(GtkTreeModel* model, GtkTreeIter* parent) {
  int n = 0;
  GtkTreeIter iter;
  if (!gtk_tree_model_iter_children(model, &iter, parent)) return 0;
  // Each row counts itself and everything below it: a participant with two endpoints adds 3.
  do n += 1 + count_in(model, &iter);
  while (gtk_tree_model_iter_next(model, &iter));
  return n;
}

}  // namespace

bool EntityTreeTest::find_row(const DDS::EntityKey_t& key, GtkTreeIter* iter) {
  // The search runs on the bottom store, so rows the filter hides are found too, and the iterator
  // is valid for the store only.
  return find_in(GTK_TREE_MODEL(store()), nullptr, entity_key_tostr(&key), iter);
}

std::string EntityTreeTest::cell(const DDS::EntityKey_t& key, int column) {
  GtkTreeIter iter;
  if (!find_row(key, &iter)) return "<no row>";
  gchar* text = nullptr;
  gtk_tree_model_get(GTK_TREE_MODEL(store()), &iter, column, &text, -1);
  std::string result = text != nullptr ? text : "<none>";
  g_free(text);
  return result;
}

bool EntityTreeTest::shown(const DDS::EntityKey_t& key) {
  GtkTreeIter iter;
  if (!find_row(key, &iter)) return false;
  // The view shows a sort model over a filter over the store, so the filter is reached through the
  // sort model.
  GtkTreeModel* sort = gtk_tree_view_get_model(view());
  GtkTreeModel* filter = gtk_tree_model_sort_get_model(GTK_TREE_MODEL_SORT(sort));
  // Ask the filter about the parent first: it has no level, and answers
  // with a critical, for the children of a row it hides.
  GtkTreeIter parent;
  GtkTreeIter filtered;
  // A top-level row has no parent, so the first call fails and the row itself is asked about
  // straight away.
  if (gtk_tree_model_iter_parent(GTK_TREE_MODEL(store()), &parent, &iter) &&
      !gtk_tree_model_filter_convert_child_iter_to_iter(GTK_TREE_MODEL_FILTER(filter), &filtered, &parent))
    return false;
  return gtk_tree_model_filter_convert_child_iter_to_iter(GTK_TREE_MODEL_FILTER(filter), &filtered, &iter);
}

int EntityTreeTest::row_count() { return count_in(GTK_TREE_MODEL(store()), nullptr); }
