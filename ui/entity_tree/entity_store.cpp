/*
 * Derives a type from GtkTreeStore that replaces a single function of its tree model interface,
 * get_value. A read of one of four text columns first fetches the row's index entry through the
 * parent's function table; with an entry the text is made from it, without one the parent returns
 * the stored cell. The parent's table is saved while the class is being set up, before any cell
 * can be read.
 */
#include "ui/entity_tree/entity_store.h"

#include "monitor/entity_key.h"
#include "ui/entity_tree/entity_tree.h"
#include "ui/entity_tree/entity_tree_state.h"

namespace {

// The parent comes first and nothing is added, so a pointer to this is also a valid GtkTreeStore
// pointer.
struct EntityStore {
  GtkTreeStore parent;
};
struct EntityStoreClass {
  GtkTreeStoreClass parent_class;
};

GtkTreeModelIface* parent_model = nullptr;

bool made_column(gint column) {
  return column == ENTITY_TREE_COL_ENTITY || column == ENTITY_TREE_COL_ENTITY_ID || column == ENTITY_TREE_COL_TYPE ||
         column == ENTITY_TREE_COL_TOPIC;
}

// The row's index entry, or null (a participant row, or a row written with
// its texts).
const ChildRowEntry* entry_of(GtkTreeModel* model, GtkTreeIter* iter) {
  GValue cell = G_VALUE_INIT;
  parent_model->get_value(model, iter, ENTITY_TREE_COL_ROW, &cell);
  // The cell holds a bare pointer, so the index entry must stay at its address for as long as the
  // row refers to it.
  const auto* entry = static_cast<const ChildRowEntry*>(g_value_get_pointer(&cell));
  g_value_unset(&cell);
  return entry;
}

void get_value(GtkTreeModel* model, GtkTreeIter* iter, gint column, GValue* value) {
  const ChildRowEntry* entry = made_column(column) ? entry_of(model, iter) : nullptr;
  if (entry == nullptr) {
    parent_model->get_value(model, iter, column, value);
    return;
  }
  g_value_init(value, G_TYPE_STRING);
  const ChildRow& row = entry->second;
  switch (column) {
    case ENTITY_TREE_COL_ENTITY:
      g_value_set_static_string(value, row.writer ? "DataWriter" : "DataReader");
      break;
    case ENTITY_TREE_COL_ENTITY_ID: {
      char text[ENTITY_KEY_TEXT_LENGTH + 1];  // not entity_key_tostr's buffer, which a reader may hold
      entity_key_format(&entry->first.key, text);
      // Copies the text, so the local buffer may go out of scope.
      g_value_set_string(value, text);
      break;
    }
    case ENTITY_TREE_COL_TYPE:
      g_value_set_string(value, type_cell_of(*row.texts));
      break;
    // Only Topic gets here; a column added to made_column needs its own case.
    default:
      g_value_set_string(value, topic_cell_of(*row.texts));
      break;
  }
}

void entity_store_model_init(gpointer g_iface, gpointer) {
  auto* iface = static_cast<GtkTreeModelIface*>(g_iface);
  // The interface table starts as a copy of the parent's, so all other model calls still reach the
  // tree store.
  parent_model = static_cast<GtkTreeModelIface*>(g_type_interface_peek_parent(iface));
  iface->get_value = get_value;
}

}  // namespace

GType entity_store_get_type() {
  static gsize registered = 0;
  if (g_once_init_enter(&registered)) {
    const GTypeInfo info = {sizeof(EntityStoreClass), nullptr, nullptr, nullptr, nullptr, nullptr,
                            sizeof(EntityStore),      0,       nullptr, nullptr};
    const GType type = g_type_register_static(GTK_TYPE_TREE_STORE, "ZomletEntityStore", &info, GTypeFlags(0));
    // Overrides the tree store's own implementation: added before the class
    // is first used, so that the store's table is copied and then changed.
    const GInterfaceInfo model = {entity_store_model_init, nullptr, nullptr};
    g_type_add_interface_static(type, GTK_TYPE_TREE_MODEL, &model);
    // Published only after the interface is added, so other callers never see a half-registered
    // type.
    g_once_init_leave(&registered, type);
  }
  return static_cast<GType>(registered);
}

bool entity_store_makes_texts(GtkTreeStore* store) {
  return G_TYPE_CHECK_INSTANCE_TYPE(store, ENTITY_TYPE_STORE);
}
