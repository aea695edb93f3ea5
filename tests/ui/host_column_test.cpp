// The entity tree's Host column: hidden at start, where each participant
// runs once shown, following what discovery announces.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstring>
#include <string>

#include "gui_fixture.h"
#include "ui/copy/tree_copy.h"

namespace {

// Participant identities are written straight into registry records, a refresh carries them into
// the entity tree, and the Host cell is read back as text through the tree's copy code. Discovery
// data changes only under the description lock, and a change shows after the next refresh.
class HostColumnTest : public EntityTreeTest {
 protected:
  GtkTreeViewColumn* host() {
    return GTK_TREE_VIEW_COLUMN(gtk_builder_get_object(ui_.builder, "entity_tree_column_host"));
  }
  void announce(DomainParticipantInfo* record, const char* host_name, uint32_t pid) {
    MonitorLockGuard guard(&registry_->description_lock);
    // Copies at most size - 1 bytes and zero-fills up to there, so the later "robot" leaves
    // nothing of the longer "robot\xff" behind; the field's last byte is not touched.
    strncpy(record->identity.host_name, host_name, sizeof record->identity.host_name - 1);
    strcpy(record->identity.process_name, "talker");
    record->identity.process_id = pid;
    // The id is shown as two hexadecimal digits a byte, so 1 and 16 read "01.10".
    record->identity.vendor_id[0] = 1;
    record->identity.vendor_id[1] = 16;
  }
  // The Host cell of a row of the view's model, as shown.
  std::string shown(const char* path_text) {
    GtkTreePath* path = gtk_tree_path_new_from_string(path_text);
    const std::string text = tree_copy_value(view(), path, host());
    gtk_tree_path_free(path);
    return text;
  }
};

TEST_F(HostColumnTest, ShowHostShowsWhereEachParticipantRunsAndFollowsItsDiscovery) {
  DomainParticipantInfo* talker = add_participant(1, "name=talker");
  add_writer(1, 1);
  announce(talker, "robot\xff", 42);
  refresh();
  expand_all();
  EXPECT_FALSE(gtk_tree_view_column_get_visible(host())) << "off at start";
  click("cb_host");
  EXPECT_TRUE(gtk_tree_view_column_get_visible(host()));
  EXPECT_EQ(shown("0"), "robot\\xff \u00b7 talker (42) \u00b7 01.10 Eclipse Cyclone DDS")
      << "at once, escaped on its way into GTK";
  EXPECT_EQ(shown("0:0"), "") << "a writer runs where its participant does";
  // The column stays visible here, so the refresh alone has to bring the new name and process id
  // into the cell.
  announce(talker, "robot", 43);
  refresh();
  EXPECT_EQ(shown("0"), "robot \u00b7 talker (43) \u00b7 01.10 Eclipse Cyclone DDS");
  click("cb_host");
  EXPECT_FALSE(gtk_tree_view_column_get_visible(host()));
}

}  // namespace
