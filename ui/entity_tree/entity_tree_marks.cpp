// The Problems cell of participant rows. Only the participants marked last
// time and those marked now are touched, so a refresh in which nothing
// changed writes nothing.
#include <cstdio>
#include <unordered_set>

#include "ui/entity_tree/entity_tree.h"
#include "ui/entity_tree/entity_tree_state.h"

namespace {

void write_count(EntityInfo* info, ParticipantRow* row, uint32_t count) {
  if (row->problems == count) return;
  row->problems = count;
  char text[16] = "";
  if (count > 0) snprintf(text, sizeof text, "%u", count);
  info->state->widths.note(ENTITY_TREE_COL_PROBLEMS, text, 0);
  gtk_tree_store_set(info->store, &row->iter, ENTITY_TREE_COL_PROBLEMS, count > 0 ? text : nullptr, -1);
}

}  // namespace

void entity_tree_set_problem_counts(EntityInfo* info, const std::vector<ParticipantProblems>& counts) {
  if (info == nullptr) return;
  EntityTreeState* state = info->state;
  std::vector<ParticipantRow*> marked;
  std::unordered_set<ParticipantRow*> now;
  for (const ParticipantProblems& entry : counts) {
    ParticipantRow* row = entry.count > 0 ? state->rows.find_participant(entry.participant) : nullptr;
    if (row == nullptr || !now.insert(row).second) continue;
    write_count(info, row, entry.count);
    marked.push_back(row);
  }
  for (ParticipantRow* row : state->marked)
    if (now.count(row) == 0) write_count(info, row, 0);
  state->marked.swap(marked);
}
