// Copying from the tree views: values, rows and keys as the views show
// them, through the right-click menu and Ctrl+C, onto the clipboard.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstring>
#include <string>

#include "gui_fixture.h"
#include "monitor/entity_key.h"
#include "ui/copy/tree_copy.h"
#include "ui/entity_tree/entity_tree.h"

namespace {

// The fixture shows one writer under one participant and keeps path_ on the row that the copy
// functions and simulated clicks act on. Its helpers send synthesized GDK events to the view and
// read back the clipboard, so the menu and key handlers run as they would for a user.
class TreeCopy : public EntityTreeTest {
 protected:
  void SetUp() override {
    EntityTreeTest::SetUp();
    add_participant(1, "name=talker");
    DataWriterInfo* writer = add_writer(1, 1, "rt/chatter", "std_msgs::msg::dds_::String_");
    writer->status_message = strdup("first\nsecond");
    set_statistics(writer, 1, 10, 4, 100, 40);
    refresh();
    {
      // The Status cell as a conflict writes it: two lines.
      GtkTreeIter iter;
      // Comes after refresh(), which makes the row that find_row looks up.
      ASSERT_TRUE(find_row(writer_key(1, 1), &iter));
      gtk_tree_store_set(store(), &iter, ENTITY_TREE_COL_STATUS, "Topic type mismatched!\nInconsistent topic!", -1);
    }
    expand_all();
    // First child of the first top-level row, the writer. A path is a position and not a reference
    // to a row, so it stays right only while the order of rows does.
    path_ = gtk_tree_path_new_from_string("0:0");
  }
  void TearDown() override {
    // path_ is still null if an assertion ended SetUp early; gtk_tree_path_free accepts that.
    gtk_tree_path_free(path_);
    EntityTreeTest::TearDown();
  }
  static std::string key_text() {
    const DDS::EntityKey_t key = writer_key(1, 1);
    return entity_key_tostr(&key);
  }
  GtkTreeViewColumn* column(int index) { return gtk_tree_view_get_column(view(), index); }
  std::string clipboard() {
    // Runs the main loop until the clipboard's owner answers; the returned string is the caller's
    // to free, and null means no text.
    gchar* text = gtk_clipboard_wait_for_text(gtk_widget_get_clipboard(GTK_WIDGET(view()), GDK_SELECTION_CLIPBOARD));
    std::string copied = text != nullptr ? text : "<empty>";
    g_free(text);
    return copied;
  }
  // A right-click on the middle of the cell of path in column; the menu it
  // opened (null when none).
  GtkMenu* right_click(int column_index) {
    // The cell area is in bin window coordinates, which is why the event below names that window
    // and not the widget's. The row must be laid out: a row inside a collapsed parent has no area
    // to click.
    GdkRectangle cell{};
    gtk_tree_view_get_cell_area(view(), path_, column(column_index), &cell);
    GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
    // gdk_event_free drops a reference on the event's window, so the event needs one of its own.
    event->button.window = GDK_WINDOW(g_object_ref(gtk_tree_view_get_bin_window(view())));
    event->button.button = GDK_BUTTON_SECONDARY;
    event->button.x = cell.x + cell.width / 2;
    event->button.y = cell.y + cell.height / 2;
    // A new event carries no device, so the seat's pointer is set as its source.
    gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_widget_event(GTK_WIDGET(view()), event);
    gdk_event_free(event);
    // The list belongs to GTK and must not be freed here.
    GList* menus = gtk_menu_get_for_attach_widget(GTK_WIDGET(view()));
    return menus != nullptr ? GTK_MENU(g_list_last(menus)->data) : nullptr;
  }
  GtkTreePath* path_ = nullptr;
};

TEST_F(TreeCopy, ValueRowAndKeyAreTheTextsTheViewShows) {
  EXPECT_EQ(tree_copy_value(view(), path_, column(ENTITY_TREE_COL_TOPIC)), "rt/chatter");
  EXPECT_EQ(tree_copy_value(view(), path_, column(ENTITY_TREE_COL_STATUS)),
            "Topic type mismatched! \u00b7 Inconsistent topic!")
      << "as the cell shows it, not as the store holds it";
  // Cells are joined by tabs, and empty ones keep theirs: nine columns give eight tabs, the last
  // of them before an empty cell. The 4 and 40 come from set_statistics in SetUp.
  EXPECT_EQ(tree_copy_row(view(), path_),
            "DataWriter\tstd_msgs::msg::dds_::String_\trt/chatter\t4\t40\t\t\t"
            "Topic type mismatched! \u00b7 Inconsistent topic!\t")
      << "the shown columns only: no EntityId while it is hidden";
  EXPECT_EQ(tree_copy_key(view(), path_), key_text());
  click("cb_entity_id");
  // rfind with position 0 tests for a prefix: the key now stands right after the kind, ahead of
  // the type.
  EXPECT_EQ(tree_copy_row(view(), path_).rfind("DataWriter\t" + key_text() + "\t", 0), 0u)
      << "the EntityId column shown: in the row";
}

TEST_F(TreeCopy, TheRightClickMenuAndCtrlCPutTheTextsOnTheClipboard) {
  GtkMenu* menu = right_click(ENTITY_TREE_COL_TYPE);
  ASSERT_NE(menu, nullptr);
  GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
  // Must be fatal, since the loop below indexes labels[] once per item.
  ASSERT_EQ(g_list_length(items), 6u);
  // The null entry stands for the separator, at index 3.
  const char* labels[] = {"Copy value", "Copy row", "Copy key", nullptr, "Expand all", "Collapse all"};
  int i = 0;
  for (GList* item = items; item != nullptr; item = item->next, ++i) {
    if (labels[i] == nullptr)
      EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(item->data));
    else
      EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(item->data)), labels[i]);
  }
  gtk_menu_item_activate(GTK_MENU_ITEM(items->data));
  EXPECT_EQ(clipboard(), "std_msgs::msg::dds_::String_") << "the value under the pointer";
  gtk_menu_item_activate(GTK_MENU_ITEM(g_list_nth_data(items, 2)));
  EXPECT_EQ(clipboard(), key_text());
  // Frees only the list; the items still belong to the menu.
  g_list_free(items);
  gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));

  // Ctrl+C: the row under the cursor.
  gtk_tree_view_set_cursor(view(), path_, nullptr, FALSE);
  // The clipboard holds the key's text at this point, so the last check fails if the key press
  // copies nothing.
  GdkEvent* key = gdk_event_new(GDK_KEY_PRESS);
  key->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(view()))));
  key->key.keyval = GDK_KEY_c;
  key->key.state = GDK_CONTROL_MASK;
  gdk_event_set_device(key, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  gtk_widget_event(GTK_WIDGET(view()), key);
  gdk_event_free(key);
  EXPECT_EQ(clipboard(), tree_copy_row(view(), path_));
}

// The entity tree's menu collapses every participant at once and expands
// them all again, in slices from the main loop.
TEST_F(TreeCopy, TheEntityTreeMenuCollapsesAndExpandsEveryParticipant) {
  add_participant(2, "name=listener");
  add_reader(2, 1, "rt/chatter", "std_msgs::msg::dds_::String_");
  refresh();
  expand_all();
  // Opens a fresh menu for each call and finds the item by its label. The assertion leaves only
  // the lambda, not the test, when no menu opens. A separator is a GtkMenuItem too, and g_strcmp0
  // copes if its label is null.
  auto activate = [&](const char* label) {
    GtkMenu* menu = right_click(ENTITY_TREE_COL_TYPE);
    ASSERT_NE(menu, nullptr);
    GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* item = items; item != nullptr; item = item->next)
      if (GTK_IS_MENU_ITEM(item->data) && g_strcmp0(gtk_menu_item_get_label(GTK_MENU_ITEM(item->data)), label) == 0)
        gtk_menu_item_activate(GTK_MENU_ITEM(item->data));
    g_list_free(items);
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
  };
  auto expanded = [&](const char* row) {
    GtkTreePath* path = gtk_tree_path_new_from_string(row);
    const bool is = gtk_tree_view_row_expanded(view(), path);
    gtk_tree_path_free(path);
    return is;
  };
  ASSERT_TRUE(expanded("0") && expanded("1"));
  activate("Collapse all");
  EXPECT_FALSE(expanded("0"));
  EXPECT_FALSE(expanded("1"));

  // After the collapse the writer at 0:0 is no longer laid out, so the next right-click needs a
  // top-level row. TearDown frees the replacement.
  gtk_tree_path_free(path_);
  path_ = gtk_tree_path_new_from_string("1");
  activate("Expand all");
  // Expansion has only been started when the menu item returns; the loop below runs the main
  // context, blocking for events, until no slice is left. Checking the rows any earlier could find
  // them still collapsed.
  EXPECT_TRUE(entity_tree_expanding(ui_.entity_tree)) << "under way from the main loop";
  while (entity_tree_expanding(ui_.entity_tree)) g_main_context_iteration(nullptr, TRUE);
  EXPECT_TRUE(expanded("0"));
  EXPECT_TRUE(expanded("1"));
}

TEST_F(TreeCopy, TreesWithoutKeysOfferValueAndRow) {
  GtkTreeView* qos = GTK_TREE_VIEW(gtk_builder_get_object(ui_.builder, "qos_tree"));
  GtkTreeStore* qos_store = GTK_TREE_STORE(gtk_tree_view_get_model(qos));
  GtkTreeIter iter;
  // The row goes straight into the QoS view's store, with no target selected: column 0 is the name
  // and column 1 the value. With no key to give, tree_copy_key returns an empty string.
  gtk_tree_store_insert_with_values(qos_store, &iter, nullptr, -1, 0, "kind", 1, "RELIABLE", -1);
  GtkTreePath* first = gtk_tree_path_new_first();
  EXPECT_EQ(tree_copy_value(qos, first, gtk_tree_view_get_column(qos, 1)), "RELIABLE");
  EXPECT_EQ(tree_copy_row(qos, first), "kind\tRELIABLE");
  EXPECT_EQ(tree_copy_key(qos, first), "");
  gtk_tree_path_free(first);
}

}  // namespace
