// "Show ROS 2 names" in the window: the entity tree's Type and Topic cells,
// the filter, the Problems page and the detail panel's names line, with the
// store keeping the DDS names.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "gui_fixture.h"
#include "ui/copy/tree_copy.h"
#include "ui/detail/detail_info.h"
#include "ui/entity_tree/entity_filter.h"
#include "ui/problems/problem_rows.h"
#include "ui/target_kind.h"

namespace {

// The fixture builds one mismatched pair: participant 1 holds a best-effort writer, participant 2
// a reliable reader on the same topic and type. Both QoS values are set before refresh_all(), so
// the first analysis already sees the mismatch and the Problems page has a row to read. The
// helpers read what is displayed, while the inherited cell() reads the entity store.
class RosNamesView : public EntityTreeTest {
 protected:
  void SetUp() override {
    EntityTreeTest::SetUp();
    add_participant(1, "name=talker");
    writer_ = add_writer(1, 1, "rt/chatter", "std_msgs::msg::dds_::String_");
    writer_->description->qos.reliability.kind = DDS::BEST_EFFORT_RELIABILITY_QOS;
    add_participant(2, "name=listener");
    // A reliable reader asks for more than a best-effort writer offers, so DDS does not match the
    // two.
    add_reader(2, 1, "rt/chatter", "std_msgs::msg::dds_::String_")->description->qos.reliability.kind =
        DDS::RELIABLE_RELIABILITY_QOS;
    refresh_all();
    expand_all();
  }
  void refresh_all() {
    refresh();
    problems_refresh(ui_.problems, ui_.entity_tree, registry_.get(), ui_.problems_analysis);
  }
  // The writer's cell as the view shows it.
  std::string shown_cell(int column) {
    GtkTreePath* path = nullptr;
    // Starts from the view's own model, whose first row and first child are participant 1 and its
    // writer here; tree_copy_value then gives the text as displayed, not the stored one.
    GtkTreeModel* sort = gtk_tree_view_get_model(view());
    GtkTreeIter participant, writer;
    if (!gtk_tree_model_get_iter_first(sort, &participant) ||
        !gtk_tree_model_iter_children(sort, &writer, &participant))
      return "<no row>";
    path = gtk_tree_model_get_path(sort, &writer);
    const std::string text = tree_copy_value(view(), path, gtk_tree_view_get_column(view(), column));
    gtk_tree_path_free(path);
    return text;
  }
  std::string problem_cell(int column) {
    GtkTreeModel* model = GTK_TREE_MODEL(gtk_builder_get_object(ui_.builder, "problems_store"));
    GtkTreeIter iter;
    if (!gtk_tree_model_get_iter_first(model, &iter)) return "<no row>";
    // gtk_tree_model_get hands out a newly allocated string, or null for an unset cell, which
    // becomes "" here.
    gchar* text = nullptr;
    gtk_tree_model_get(model, &iter, column, &text, -1);
    std::string value = text != nullptr ? text : "";
    g_free(text);
    return value;
  }
  std::string names_line() { return gtk_label_get_text(ui_.detail_info->names_label); }
  DataWriterInfo* writer_ = nullptr;
};

TEST_F(RosNamesView, TheTreeThePageAndThePanelShowRosNamesWhileTheStoreKeepsDdsNames) {
  zomlet_ui_set_target(&ui_, TARGET_KIND_WRITER, writer_);
  EXPECT_EQ(shown_cell(ENTITY_TREE_COL_TOPIC), "rt/chatter");
  EXPECT_EQ(problem_cell(PROBLEMS_COL_TOPIC), "rt/chatter");
  EXPECT_EQ(names_line(), "Topic rt/chatter \u00b7 Type std_msgs::msg::dds_::String_");

  // No refresh follows the click, so the checks up to the names line prove that the toggle itself
  // updates the tree, the page and the panel.
  click("cb_ros_names");
  EXPECT_EQ(shown_cell(ENTITY_TREE_COL_TOPIC), "/chatter");
  EXPECT_EQ(shown_cell(ENTITY_TREE_COL_TYPE), "std_msgs/msg/String");
  EXPECT_EQ(cell(writer_key(1, 1), ENTITY_TREE_COL_TOPIC), "rt/chatter") << "the store keeps the DDS name";
  EXPECT_EQ(problem_cell(PROBLEMS_COL_TOPIC), "/chatter") << "at once, not at the next change";
  EXPECT_EQ(problem_cell(PROBLEMS_COL_TYPE), "std_msgs/msg/String");
  EXPECT_EQ(names_line(), "Topic /chatter \u00b7 Type std_msgs/msg/String");
  refresh_all();
  EXPECT_EQ(problem_cell(PROBLEMS_COL_TOPIC), "/chatter") << "and at the refreshes after";

  // The filter meets the names shown.
  entity_filter_set_text(ui_.entity_tree, "msg/String");
  // "msg/String" occurs in std_msgs/msg/String but not in std_msgs::msg::dds_::String_, so this
  // match needs the ROS form.
  EXPECT_TRUE(EntityTreeTest::shown(writer_key(1, 1)));
  // "rt/" is only in the DDS topic; neither /chatter nor std_msgs/msg/String contains it.
  entity_filter_set_text(ui_.entity_tree, "rt/");
  EXPECT_FALSE(EntityTreeTest::shown(writer_key(1, 1)));
  // The filter text stays "rt/", so the row can return only if the toggle runs the filter again.
  click("cb_ros_names");
  EXPECT_TRUE(EntityTreeTest::shown(writer_key(1, 1))) << "DDS names again: rt/ is shown";
  EXPECT_EQ(shown_cell(ENTITY_TREE_COL_TOPIC), "rt/chatter");
  EXPECT_EQ(problem_cell(PROBLEMS_COL_TOPIC), "rt/chatter");

  // A participant has no names line.
  const DDS::EntityKey_t talker = participant_key(1);
  zomlet_ui_set_target(&ui_, TARGET_KIND_PARTICIPANT, registry_find_participant(registry_.get(), &talker));
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(ui_.detail_info->names_label)));
}

}  // namespace
