// The entity tree's store: a GtkTreeStore whose writer and reader rows keep
// no texts of their own in the Entity, EntityId, Type and Topic cells. Such
// a row holds, in its Row cell (ENTITY_TREE_COL_ROW), its entry in the row
// index, and those four cells are made from it whenever they are read: its
// kind, its entity key and the Type/Topic texts its index shares with every
// row of that type and topic. On a domain of thousands of endpoints each
// row would otherwise hold four small allocations of texts most rows
// repeat. Every reader of the model (the filter and sort models, the view,
// gtk_tree_model_get) sees the same texts as before.
//
// The window definition makes entity_tree_store one of these; a plain
// GtkTreeStore (built some other way) still works, its rows written with
// their texts.
#pragma once
#include <gtk/gtk.h>

GType entity_store_get_type();
#define ENTITY_TYPE_STORE (entity_store_get_type())

// Whether store makes the texts of rows that hold their index entry.
bool entity_store_makes_texts(GtkTreeStore* store);
