// The filter bar of the entity tree (entity_filter.h).
#include "ui/entity_tree/entity_filter.h"

#include <cstdio>
#include <cstring>

#include "middleware/dcps.h"
#include "monitor/entity_key.h"
#include "monitor/problems.h"
#include "ui/entity_tree/entity_tree.h"
#include "ui/entity_tree/entity_tree_state.h"

namespace {

// Folds the text on each call but expects needle to be folded already, as entity_filter_set_text
// leaves it, so "Square" is found by "qua" or "QUA" typed alike. An empty or null text never
// matches.
bool holds_folded(const char* text, const std::string& needle) {
  if (text == nullptr || *text == '\0') return false;
  gchar* folded = g_utf8_casefold(text, -1);
  const bool found = strstr(folded, needle.c_str()) != nullptr;
  g_free(folded);
  return found;
}

// Whether the texts a writer or reader row shows hold the filter text.
bool row_texts_hold(const EntityInfo* info, const DDS::EntityKey_t& key, const char* type, const char* topic) {
  const EntityFilter& filter = info->state->filter;
  // The search runs on what row_look_shown returns for the cell, not on the raw cell text. The
  // returned string lives until the whole condition is evaluated, so its c_str() stays valid
  // during the call.
  if (holds_folded(row_look_shown(info, ENTITY_TREE_COL_TOPIC, topic).c_str(), filter.needle) ||
      holds_folded(row_look_shown(info, ENTITY_TREE_COL_TYPE, type).c_str(), filter.needle))
    return true;
  return filter.match_keys && holds_folded(entity_key_tostr(&key), filter.needle);
}

// The row's own match, from the entry's texts for a row about to be made,
// from the store's cells for one that exists (and kept in it).
bool child_texts_hold(EntityInfo* info, const ChildEntry& entry) {
  EntityFilter& filter = info->state->filter;
  ChildRow* row = entry.row;
  if (row == nullptr) {
    // With no row yet there is nowhere to keep the result, so it is worked out from the texts
    // gathered for the new row and not cached.
    const TypeTopic& texts = info->state->scratch.new_row_texts[entry.texts];
    return row_texts_hold(info, entry.key, type_cell_of(texts), topic_cell_of(texts));
  }
  // The stored answer counts only while its generation equals the filter's; after
  // entity_filter_invalidate each row is searched again the next time it is asked about.
  if (row->filter_generation == filter.generation) return row->filter_match;
  gchar* type = nullptr;
  gchar* topic = nullptr;
  // gtk_tree_model_get hands out newly allocated strings, which are freed below once the match has
  // been stored.
  gtk_tree_model_get(GTK_TREE_MODEL(info->store), &row->iter, ENTITY_TREE_COL_TYPE, &type, ENTITY_TREE_COL_TOPIC,
                     &topic, -1);
  row->filter_match = row_texts_hold(info, entry.key, type, topic);
  row->filter_generation = filter.generation;
  g_free(type);
  g_free(topic);
  return row->filter_match;
}

bool participant_label_holds(const EntityFilter& filter, const ParticipantEntry& entry) {
  // A participant without a label is searched under the fallback word "Participant". Nothing is
  // cached here, unlike for child rows.
  if (holds_folded(entry.has_label ? entry.label.c_str() : "Participant", filter.needle)) return true;
  return filter.match_keys && holds_folded(entity_key_tostr(&entry.key), filter.needle);
}

void write_count_label(EntityFilter& filter) {
  char text[96];
  char domain[16] = "unknown";
  if (filter.domain_id >= 0) snprintf(domain, sizeof domain, "%d", filter.domain_id);
  // The longest result fits: two 20-digit counts, a 10-digit domain and 24 bytes of fixed text
  // make 74 bytes plus the terminator.
  snprintf(text, sizeof text, "%zu of %zu entities \u00b7 domain %s", filter.shown, filter.total, domain);
  if (filter.count_text == text) return;
  // Kept even when there is no label widget, so entity_filter_count_text still has the current
  // text. The comparison above spares GTK a label update when a refresh changes nothing.
  filter.count_text = text;
  if (filter.count_label != nullptr) gtk_label_set_text(filter.count_label, text);
}

// A change of the filter: the tree follows at once.
void refilter(EntityInfo* info) { entity_tree_update(info); }

void on_text_changed(GtkEditable* editable, gpointer data) {
  auto* info = static_cast<EntityInfo*>(data);
  entity_filter_set_text(info, gtk_entry_get_text(GTK_ENTRY(editable)));
}

void on_problems_only_toggled(GtkToggleButton* button, gpointer data) {
  auto* info = static_cast<EntityInfo*>(data);
  // No invalidation is needed: the match kept in a row covers its texts only, and problem
  // membership is looked up afresh at every marking.
  info->state->filter.problems_only = gtk_toggle_button_get_active(button);
  refilter(info);
}

void on_entity_id_toggled(GtkToggleButton* button, gpointer data) {
  auto* info = static_cast<EntityInfo*>(data);
  EntityFilter& filter = info->state->filter;
  filter.match_keys = gtk_toggle_button_get_active(button);
  // Without a text no keys are searched, so the tree would not change. A text typed later differs
  // from the empty one and invalidates the kept matches itself.
  if (filter.needle.empty()) return;
  entity_filter_invalidate(info);
  refilter(info);
}

// Gives -1, shown as "unknown", when there is no factory or no participant named "zomlet"; that
// participant must therefore exist before entity_filter_attach runs for the label to show a
// number.
int32_t watched_domain() {
  DDS::DomainParticipantFactory* factory = DDS::DomainParticipantFactory::get_instance();
  DDS::DomainParticipant* participant =
      factory != nullptr ? DDS::DomainParticipantFactory::lookup_participant_by_name(factory, "zomlet") : nullptr;
  return participant != nullptr ? static_cast<int32_t>(DDS::DomainParticipant::get_domain_id(participant)) : -1;
}

}  // namespace

// Hash and equality both delegate to the monitor's key functors and must stay a matching pair, or
// look-ups in problem_endpoints would miss keys that are present.
size_t EntityFilterKeyHash::operator()(const DDS::EntityKey_t& key) const { return EntityKeyHash()(key); }
bool EntityFilterKeyEqual::operator()(const DDS::EntityKey_t& a, const DDS::EntityKey_t& b) const {
  return EntityKeyEqual()(a, b);
}

bool entity_filter_active(const EntityFilter& filter) { return filter.problems_only || !filter.needle.empty(); }

// Costs the same however many rows there are: no row is touched, its stored generation merely
// stops matching.
void entity_filter_invalidate(EntityInfo* info) {
  // Wrapping round to 0 would make never-matched rows look current.
  if (++info->state->filter.generation == 0) info->state->filter.generation = 1;
}

void entity_filter_attach(EntityInfo* info, GtkBuilder* builder) {
  EntityFilter& filter = info->state->filter;
  filter.domain_id = watched_domain();
  GObject* entry = gtk_builder_get_object(builder, "entity_filter_entry");
  GObject* button = gtk_builder_get_object(builder, "cb_problems_only");
  GObject* label = gtk_builder_get_object(builder, "entity_count_label");
  GObject* entity_id = gtk_builder_get_object(builder, "cb_entity_id");
  if (GTK_IS_ENTRY(entry)) {
    filter.entry = GTK_ENTRY(entry);
    // A search entry waits for a pause in the typing; a plain one changes
    // with every key.
    g_signal_connect(entry, GTK_IS_SEARCH_ENTRY(entry) ? "search-changed" : "changed", G_CALLBACK(on_text_changed),
                     info);
  }
  if (GTK_IS_TOGGLE_BUTTON(button)) {
    filter.problems_button = GTK_TOGGLE_BUTTON(button);
    g_signal_connect(button, "toggled", G_CALLBACK(on_problems_only_toggled), info);
  }
  if (GTK_IS_TOGGLE_BUTTON(entity_id)) g_signal_connect(entity_id, "toggled", G_CALLBACK(on_entity_id_toggled), info);
  if (GTK_IS_LABEL(label)) filter.count_label = GTK_LABEL(label);
  // Before the first marking both counts are 0, so the label starts as "0 of 0 entities" with the
  // domain.
  write_count_label(filter);
}

void entity_filter_detach(EntityInfo* info) {
  EntityFilter& filter = info->state->filter;
  if (filter.entry != nullptr) g_signal_handlers_disconnect_by_data(filter.entry, info);
  if (filter.problems_button != nullptr) g_signal_handlers_disconnect_by_data(filter.problems_button, info);
  filter.entry = nullptr;
  filter.problems_button = nullptr;
  // From here on write_count_label still composes and keeps the text but touches no widget.
  filter.count_label = nullptr;
}

// One pass over the scratch sets the marks and the counts together. Options and filter stay
// separate: passes holds the filter's verdict alone, while total and shown count only rows the
// options show. A shown participant with three shown children, one of them passing, adds 4 to
// total and 2 to shown.
void entity_filter_mark(EntityInfo* info) {
  EntityFilter& filter = info->state->filter;
  RefreshScratch& scratch = info->state->scratch;
  const bool active = entity_filter_active(filter);
  const bool by_text = !filter.needle.empty();
  filter.total = 0;
  filter.shown = 0;
  for (ParticipantEntry& participant : scratch.participants) {
    const bool participant_shown = participant.alive || info->show_disposed;
    const bool label_holds = by_text && participant_label_holds(filter, participant);
    bool any_kept = false;
    // A participant's children lie next to each other in scratch.children, so first_child and
    // child_count delimit them.
    for (size_t i = participant.first_child; i < participant.first_child + participant.child_count; ++i) {
      ChildEntry& child = scratch.children[i];
      const bool shown = participant_shown && entity_tree_options_show(info, child);
      if (active) {
        // With both filters on, an endpoint must satisfy both. The text search comes last, so it
        // is skipped for endpoints without a problem and for those whose participant's label
        // already matches.
        child.passes = (!filter.problems_only || filter.problem_endpoints.count(child.key) != 0) &&
                       (!by_text || label_holds || child_texts_hold(info, child));
      } else {
        child.passes = true;
      }
      // A child hidden by the options is not counted and cannot keep its participant either, even
      // if it passes.
      if (!shown) continue;
      ++filter.total;
      if (child.passes) {
        ++filter.shown;
        any_kept = true;
      }
    }
    // A matching label alone keeps a participant only while "Problems only" is off; with it on, at
    // least one shown child must have passed.
    participant.passes = !active || any_kept || (!filter.problems_only && label_holds);
    if (!participant_shown) continue;
    ++filter.total;
    if (participant.passes) ++filter.shown;
  }
  write_count_label(filter);
}

void entity_tree_set_problem_endpoints(EntityInfo* info, const std::vector<Problem>& problems) {
  if (info == nullptr) return;
  EntityFilter& filter = info->state->filter;
  std::unordered_set<DDS::EntityKey_t, EntityFilterKeyHash, EntityFilterKeyEqual> endpoints;
  for (const Problem& problem : problems) {
    // Both sides of each problem go in, and the set drops repeats: problems A-B and A-C leave the
    // three keys A, B and C.
    endpoints.insert(problem.first.key);
    endpoints.insert(problem.second.key);
  }
  // Sets of equal size are the same when every new key is in the old one, so a one-way check is
  // enough.
  bool same = endpoints.size() == filter.problem_endpoints.size();
  for (auto it = endpoints.begin(); same && it != endpoints.end(); ++it) same = filter.problem_endpoints.count(*it) != 0;
  if (same) return;
  // Stored even when "Problems only" is off, so that switching it on later finds the current
  // endpoints. It must precede the refresh, whose marking reads the set.
  filter.problem_endpoints.swap(endpoints);
  if (filter.problems_only) refilter(info);
}

void entity_filter_set_text(EntityInfo* info, const char* text) {
  EntityFilter& filter = info->state->filter;
  gchar* folded = g_utf8_casefold(text != nullptr ? text : "", -1);
  // Compared after folding, so a change of case alone, or null in place of an empty text, causes
  // no refresh.
  const bool same = filter.needle == folded;
  filter.needle = folded;
  g_free(folded);
  if (same) return;
  // Must come before the refresh, which would otherwise reuse the matches rows kept for the
  // previous text.
  entity_filter_invalidate(info);
  refilter(info);
}

// The pointer is into count_text and holds only until the label's text next changes.
const char* entity_filter_count_text(const EntityInfo* info) { return info->state->filter.count_text.c_str(); }
