// The Problems page of the detail notebook: one row per problem between two
// endpoints (who, topic, type, every failed rule), and the page's tab
// giving their number ("Problems (3)"; "Problems" when there is none).
//
// Each refresh hands over the rows as they are now. The list store is
// reconciled with them, not rebuilt: rows that stay keep their place and
// their selection and are written only where a cell changed, rows that are
// gone are removed and new ones inserted where the order puts them. The
// rows come in a fixed order (by topic, then by the two keys), in which a
// pair never moves relative to another.
//
// Everything here runs on the GTK main thread.
#pragma once
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "monitor/entity_key.h"

// One problem as the page shows it; the texts are valid UTF-8.
struct ProblemRow {
  DDS::EntityKey_t first;   // with second, the row's identity; selecting the row lands on first
  DDS::EntityKey_t second;
  std::string endpoints;    // both endpoints, one line each
  std::string topic;
  std::string type;
  std::string rules;        // one line per failed rule
};

// Columns of problems_store.
enum ProblemsColumn {
  PROBLEMS_COL_ENDPOINTS = 0,
  PROBLEMS_COL_TOPIC = 1,
  PROBLEMS_COL_TYPE = 2,
  PROBLEMS_COL_RULES = 3,
  PROBLEMS_COLUMNS = 4,
};

// Called when the user selects (or activates) a row, with the row's first
// endpoint.
using ProblemSelectHandler = void (*)(const DDS::EntityKey_t& endpoint, gpointer data);

struct ProblemsPage;

// Finds problems_view, problems_store and problems_tab_label in builder
// (not owned) and connects the view's selection. Null after logging.
ProblemsPage* problems_page_create(GtkBuilder* builder);
// Disconnects the page's handlers and frees it; the widgets stay.
void problems_page_destroy(ProblemsPage* page);
void problems_page_set_on_select(ProblemsPage* page, ProblemSelectHandler handler, gpointer data);
// Reconciles the store and the tab with rows (duplicates of an identity
// after its first are left out). The tab counts total problems when more
// were found than the rows list.
void problems_page_update(ProblemsPage* page, const std::vector<ProblemRow>& rows, size_t total = 0);
// Rows shown.
size_t problems_page_count(const ProblemsPage* page);
// True while the page's select handler runs: a cursor change in the entity
// tree then comes from the page, not from the user's click there.
bool problems_page_landing(const ProblemsPage* page);
