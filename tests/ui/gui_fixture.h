// Fixture of the entity tree tests: the real window, stores and handlers
// (built from BUILDER_STRING, views made by the controller's own steps),
// over a real registry (the monitor's maps and type supports) published as
// the process's monitor, and the program logger written to a file the test
// reads back. The registry is filled by hand; the only DDS entity is a
// participant named "zomlet" on a loopback domain of the test's own, which
// the detail panel looks up as the monitor's.
#pragma once
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "monitor/dds_support.h"
#include "monitor/support.h"
#include "ui/entity_tree/entity_tree.h"
#include "ui/zomlet_ui.h"

class EntityTreeTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  void close_window();  // destroys the views and the window

  // Records with a description, inserted straight into the registry.
  DomainParticipantInfo* add_participant(uint8_t prefix, const char* user_data = "", bool alive = true);
  DataWriterInfo* add_writer(uint8_t prefix, uint32_t entity, const char* topic = "Square",
                             const char* type = "Shape", bool alive = true, uint8_t kind = 0x02);
  DataReaderInfo* add_reader(uint8_t prefix, uint32_t entity, const char* topic = "Square",
                             const char* type = "Shape", bool alive = true, uint8_t kind = 0x07);
  // Replaces the record's statistics: totals and changes over a period.
  void set_statistics(DataWriterInfo* record, int32_t period_sec, uint64_t count, uint64_t count_change,
                      uint64_t bytes, uint64_t bytes_change);
  void set_statistics(DataReaderInfo* record, int32_t period_sec, uint64_t count, uint64_t count_change,
                      uint64_t bytes, uint64_t bytes_change);

  void refresh() { entity_tree_update(ui_.entity_tree); }
  void click(const char* button_id);  // toggles a check button as a user would
  // Expands every row and lets GTK lay them out and run what it schedules,
  // as after a user's expansion.
  void expand_all() {
    gtk_tree_view_expand_all(view());
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }

  // The store row whose EntityId is the key's text; false when none.
  bool find_row(const DDS::EntityKey_t& key, GtkTreeIter* iter);
  // Cell text of the row of key ("<none>" for an empty cell, "<no row>").
  std::string cell(const DDS::EntityKey_t& key, int column);
  // Whether the row of key passes the filter (its parents too).
  bool shown(const DDS::EntityKey_t& key);
  // Number of rows in the store (all levels).
  int row_count();
  GtkTreeStore* store() { return ui_.entity_tree->store; }
  GtkTreeView* view() { return GTK_TREE_VIEW(gtk_builder_get_object(ui_.builder, "entity_tree")); }

  std::string config_path_;
  std::unique_ptr<DdsPeer> participant_;  // "zomlet"
  RegistryMonitor registry_;
  LogFile log_;
  zomlet_ui ui_{};
};

// The key of a writer or reader helper: prefix, kind, entity.
inline DDS::EntityKey_t writer_key(uint8_t prefix, uint32_t entity, uint8_t kind = 0x02) {
  return test_key(prefix, kind, entity);
}
inline DDS::EntityKey_t reader_key(uint8_t prefix, uint32_t entity, uint8_t kind = 0x07) {
  return test_key(prefix, kind, entity);
}
inline DDS::EntityKey_t participant_key(uint8_t prefix) { return test_key(prefix, 0, 0); }
