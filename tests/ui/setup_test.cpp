// Set-up of the entity tree from a builder: each missing or mistyped piece
// of the model stack is reported by its own message.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "monitor/monitor.h"
#include "monitor/support.h"
#include "ui/entity_tree/entity_tree.h"

namespace {

// Nine text columns and one boolean at the end. The tree store and the list store share this text,
// so the two differ in class and id alone.
#define ENTITY_COLUMNS                                                                                            \
  "<columns><column type='gchararray'/><column type='gchararray'/><column type='gchararray'/>"                    \
  "<column type='gchararray'/><column type='gchararray'/><column type='gchararray'/><column type='gchararray'/>" \
  "<column type='gchararray'/><column type='gchararray'/><column type='gboolean'/></columns>"
const char kStore[] = "<object class='GtkTreeStore' id='store'>" ENTITY_COLUMNS "</object>";
const char kList[] = "<object class='GtkListStore' id='list'>" ENTITY_COLUMNS "</object>";
// The child model is given by object id, which GtkBuilder resolves within the same definition. The
// store must therefore be part of every case that uses this filter.
const char kFilter[] = "<object class='GtkTreeModelFilter' id='filter'><property name='child_model'>store</property></object>";
const char kListFilter[] =
    "<object class='GtkTreeModelFilter' id='filter'><property name='child_model'>list</property></object>";
const char kSort[] = "<object class='GtkTreeModelSort' id='sort'><property name='model'>filter</property></object>";
// Leaves the filter out of the stack: the sort model is found, but its child is the store itself.
const char kSortOfStore[] = "<object class='GtkTreeModelSort' id='sort'><property name='model'>store</property></object>";
const char kColumn[] = "<object class='GtkTreeViewColumn' id='entity_tree_column_entity_id'/>";
// Three of the four check buttons. The fourth is kept apart so that one case can lack just that
// button.
const char kButtons[] =
    "<object class='GtkCheckButton' id='cb_builtin'/><object class='GtkCheckButton' id='cb_entity_id'/>"
    "<object class='GtkCheckButton' id='cb_show_total'/>";
const char kLastButton[] = "<object class='GtkCheckButton' id='cb_show_disposed'/>";

std::string view_of(const char* model) {
  return std::string("<object class='GtkTreeView' id='entity_tree'><property name='model'>") + model +
         "</property></object>";
}

struct SetupCase {
  std::string objects;
  const char* message;  // null: the set-up succeeds
};

// A case supplies what is looked up before the piece it leaves out, so its message names that
// piece.
TEST(EntityTreeSetup, ReportsTheFirstPieceThatIsMissingOrOfTheWrongKind) {
  RegistryMonitor registry;
  ZOMLET_MONITOR.store(registry.get());
  const std::string full_stack = std::string(kStore) + kFilter + kSort + view_of("sort");
  // The list case has the full stack with only the bottom store of the wrong class, so the error
  // can be seen only after going down through sort and filter.
  const SetupCase cases[] = {
      {std::string(kStore) + kColumn, "EntityInfo Cannot get entity tree"},
      {std::string(kStore) + view_of("store"), "EntityInfo Cannot get entity tree model sort"},
      {std::string(kStore) + kSortOfStore + view_of("sort"), "EntityInfo Cannot get entity tree model filter"},
      {std::string(kList) + kListFilter + kSort + view_of("sort"), "EntityInfo Cannot get entity tree model"},
      {full_stack + kButtons + kLastButton, "EntityInfo Cannot get EntityId column object"},
      {full_stack + kColumn + kButtons, "EntityInfo Cannot get check button object"},
      {full_stack + kColumn + kButtons + kLastButton, nullptr},
  };
  for (const SetupCase& c : cases) {
    // A fresh log for each case, so that the lines checked below belong to this case alone.
    LogFile log;
    const std::string xml = "<interface>" + c.objects + "</interface>";
    // A length of -1 tells GTK that the text ends at its zero.
    GtkBuilder* builder = gtk_builder_new_from_string(xml.c_str(), -1);
    EntityInfo* info = entity_tree_info_create(builder);
    if (c.message == nullptr) {
      ASSERT_NE(info, nullptr);
      EXPECT_FALSE(info->show_builtin || info->show_total || info->show_disposed);
      EXPECT_TRUE(log.lines().empty());
    } else {
      EXPECT_EQ(info, nullptr) << c.message;
      // Comparing the whole list demands a single line: set-up stops at the first failure and does
      // not go on to report later pieces.
      EXPECT_EQ(log.lines(), std::vector<std::string>{std::string("ERROR ") + c.message});
    }
    // Also runs for the failed cases, where info is null, so the destroy function has to accept
    // null.
    entity_tree_info_destroy(info);
    g_object_unref(builder);
  }
  // Cleared before registry goes out of scope, so that the global does not keep pointing at it.
  ZOMLET_MONITOR.store(nullptr);
}

}  // namespace
