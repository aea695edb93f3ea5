// The UI controller on a real monitor: create, the one-second refresh in
// the main loop, closing the window, destroy.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "monitor/dds_support.h"
#include "monitor/entity_key.h"
#include "monitor/monitor.h"
#include "monitor/support.h"
#include "support/dds_env.h"
#include "ui/entity_tree/entity_tree.h"
#include "ui/zomlet_ui.h"

namespace {

// Drives one controller from creation to destruction against a second DDS participant. The fixture
// points ZOMLET_STYLE at the source tree's stylesheet before the controller is built. The test
// creates the peer after the controller and waits until the registry describes it. Callbacks
// queued on the main loop then note in a LoopProbe what the entity tree shows. The loop ends with
// its window, so one callback closes the window on success and a guard timer closes it on failure.
class Controller : public MonitorDdsTest {
 protected:
  std::string extra_yaml() const override { return "monitoring:\n  subscribe: true\n  publish: true\n"; }
  void SetUp() override {
    MonitorDdsTest::SetUp();
    const char* source = getenv("ZOMLET_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    setenv("ZOMLET_STYLE", (std::string(source) + "/config/style.css").c_str(), 1);
  }
  void TearDown() override {
    zomlet_monitor_shutdown();
    // The variable belongs to the whole process, so it is removed here to keep it from reaching
    // later tests.
    unsetenv("ZOMLET_STYLE");
    MonitorDdsTest::TearDown();
  }
  static bool described(const DDS::EntityKey_t& key) {
    Monitor* monitor = ZOMLET_MONITOR.load();
    if (monitor == nullptr) return false;
    // The record is looked up and read under the same lock, and only a bool leaves the function,
    // so no caller holds a record pointer after the unlock.
    MonitorLockGuard guard(&monitor->description_lock);
    DomainParticipantInfo* record = registry_find_participant(monitor, &key);
    return record != nullptr && record->description != nullptr;
  }
  std::string logged() const {
    std::string text;
    for (const std::string& line : log_.lines()) text += line + "\n";
    return text;
  }

  LogFile log_;
};

struct LoopProbe {
  zomlet_ui* ui;
  std::string peer_id;
  // -1 means the idle callback never ran, which stays distinct from the 0 rows the test expects.
  int rows_at_start = -1;
  bool peer_row_seen = false;
};

bool has_top_level_row(GtkTreeModel* model, const std::string& id) {
  GtkTreeIter iter;
  for (bool ok = gtk_tree_model_get_iter_first(model, &iter); ok; ok = gtk_tree_model_iter_next(model, &iter)) {
    gchar* text = nullptr;
    // For a string column GTK hands out a copy, which has to be freed on each pass, before the
    // early return as well.
    gtk_tree_model_get(model, &iter, ENTITY_TREE_COL_ENTITY_ID, &text, -1);
    bool same = text != nullptr && id == text;
    g_free(text);
    if (same) return true;
  }
  return false;
}

TEST_F(Controller, RefreshesEverySecondInTheMainLoopUntilTheWindowCloses) {
  zomlet_ui* ui = zomlet_ui_create();
  ASSERT_NE(ui, nullptr) << logged();
  DdsPeer peer(domain_, "peer");
  ASSERT_NE(peer.participant(), nullptr);
  const DDS::EntityKey_t peer_key = key_of(peer.participant());
  EXPECT_STREQ(setlocale(LC_NUMERIC, nullptr), "C");
  ASSERT_NE(ZOMLET_MONITOR.load(), nullptr) << "the entity tree brought the monitor up";
  EXPECT_EQ(ui->participant, DDS::DomainParticipantFactory::lookup_participant_by_name(
                                 DDS::DomainParticipantFactory::get_instance(), "zomlet"));
  EXPECT_NE(ui->subscriber, nullptr);
  ASSERT_TRUE(zomlet_test::wait_until([&] { return described(peer_key); })) << "the peer was never described";

  LoopProbe probe{ui, entity_key_tostr(&peer_key)};
  GtkTreeModel* store = GTK_TREE_MODEL(ui->entity_tree->store);
  // First iteration of the loop: the registry holds the peer, the tree not yet.
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* p = static_cast<LoopProbe*>(data);
        p->rows_at_start = gtk_tree_model_iter_n_children(GTK_TREE_MODEL(p->ui->entity_tree->store), nullptr);
        return G_SOURCE_REMOVE;
      },
      &probe);
  g_timeout_add(
      100,
      [](gpointer data) -> gboolean {
        auto* p = static_cast<LoopProbe*>(data);
        if (has_top_level_row(GTK_TREE_MODEL(p->ui->entity_tree->store), p->peer_id)) {
          p->peer_row_seen = true;
          gtk_window_close(GTK_WINDOW(gtk_builder_get_object(p->ui->builder, "window")));
          return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
      },
      &probe);
  // Without this timer a refresh that never brings the peer in would leave zomlet_ui_start blocked
  // for good; after 20 s it closes the window and the expectations below report the failure.
  guint guard = g_timeout_add_seconds(
      20,
      [](gpointer data) -> gboolean {
        gtk_window_close(GTK_WINDOW(gtk_builder_get_object(static_cast<zomlet_ui*>(data)->builder, "window")));
        return G_SOURCE_REMOVE;
      },
      ui);
  zomlet_ui_start(ui);  // returns once the window is destroyed
  EXPECT_EQ(probe.rows_at_start, 0);
  EXPECT_TRUE(probe.peer_row_seen) << "no refresh brought the peer in";
  // The guard is still pending only if the peer's row ended the loop. If the guard fired, it
  // removed itself, and removing its id again would make GLib complain.
  if (probe.peer_row_seen) g_source_remove(guard);
  EXPECT_GE(gtk_tree_model_iter_n_children(store, nullptr), 1);
  zomlet_ui_destroy(ui);
}

}  // namespace
