/*
 * Turns a finished snapshot into indented plain text on a stream the caller opened and still owns.
 * ls_print_text walks the participants in the order given and hands their endpoints to the print
 * helpers, then writes the unplaced endpoints, the conflicts and a closing line of totals. Names
 * and values mostly pass through escape_text on the way out, while multi-line diagnostics and
 * reasons go through ls_print_block, which sets each line under its heading. The snapshot is only
 * read, so sorting and renaming have to be done before printing.
 */
#include <string>
#include <vector>

#include "qos_text.h"
#include "report.h"

namespace {

const char* alive_text(bool alive) { return alive ? "alive" : "not alive"; }

// The figures mean something only with RateStatus::ok, so every other status returns its own words
// first; ok leaves the switch and reaches the formatted numbers.
std::string rates_text(const LsEndpoint& endpoint) {
  switch (endpoint.rate_status) {
    case RateStatus::none:
      return "no statistics";
    case RateStatus::invalid_period:
      return "invalid period";
    case RateStatus::stale:
      return "no current statistics";
    case RateStatus::ok:
      break;
  }
  return std::to_string(endpoint.rates.samples) + " samples/s, " + std::to_string(endpoint.rates.bytes) + " bytes/s";
}

// Partition names quoted, so that the default partition "" and names with
// blanks or commas read back unambiguously; a quote inside is \x22.
std::string partitions_text(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) {
    std::string escaped;
    // Quotes are replaced after escape_text has run, so the backslash of the inserted \x22 is not
    // itself passed through the escaping.
    for (char c : escape_text(name)) escaped += c == '"' ? std::string("\\x22") : std::string(1, c);
    // The separator depends on the text built so far, not on the name: an empty first name already
    // leaves two quotes in text, so the names "" and "a" come out as "", "a".
    text += (text.empty() ? "\"" : ", \"") + escaped + "\"";
  }
  return text;
}

void print_endpoint(const LsEndpoint& endpoint, FILE* out) {
  fprintf(out, "  %s %s %s%s\n", endpoint.writer ? "DataWriter" : "DataReader", endpoint.entity_id.c_str(),
          alive_text(endpoint.alive), endpoint.builtin ? " builtin" : "");
  fprintf(out, "    topic: %s\n", escape_text(endpoint.topic).c_str());
  fprintf(out, "    type: %s\n", escape_text(endpoint.type).c_str());
  // An endpoint that announced no partitions gets no line at all, which keeps it distinct from one
  // that announced the empty name.
  if (!endpoint.partitions.empty()) fprintf(out, "    partitions: %s\n", partitions_text(endpoint.partitions).c_str());
  fprintf(out, "    rate: %s\n", rates_text(endpoint).c_str());
  fprintf(out, "    qos:");
  for (const auto& [policy, value] : endpoint.qos) fprintf(out, " %s=%s", policy.c_str(), value.c_str());
  fprintf(out, "\n");
  // An empty status means that no problem touched this endpoint, so there are no diagnostics to
  // print either.
  if (endpoint.status.empty()) {
    fprintf(out, "    status: OK\n");
    return;
  }
  // The endpoint is const, so a copy is changed: line breaks become blanks to keep the status on
  // its one line.
  std::string status = endpoint.status;
  for (char& c : status)
    if (c == '\n') c = ' ';
  fprintf(out, "    status: %s\n", status.c_str());
  fprintf(out, "    diagnostics:\n");
  ls_print_block(endpoint.diagnostics, "      ", out);
}

// A writer or reader Cyclone refused to discover: what is known of it, and
// why it is not in the listing. indent is the indent of its first line.
void print_not_visible(const NotVisibleEndpoint& e, const char* indent, FILE* out) {
  // The blank before the entity id is printed only when there is an id, so a missing one leaves no
  // trailing blank.
  fprintf(out, "%snot visible: %s%s%s\n", indent, e.kind, e.entity_id.empty() ? "" : " ", e.entity_id.c_str());
  if (!e.participant_id.empty()) fprintf(out, "%s  participant: %s\n", indent, e.participant_id.c_str());
  if (!e.topic.empty()) fprintf(out, "%s  topic: %s\n", indent, escape_text(e.topic).c_str());
  if (!e.type.empty()) fprintf(out, "%s  type: %s\n", indent, escape_text(e.type).c_str());
  fprintf(out, "%s  reason: %s\n", indent, escape_text(e.reason).c_str());
}

void print_problem_endpoint(const ProblemEndpoint& e, FILE* out) {
  fprintf(out, "    %s %s %s\n", e.writer ? "DataWriter" : "DataReader", key_text(e.key).c_str(),
          escape_text(e.participant_label).c_str());
  fprintf(out, "      type: %s\n", escape_text(e.type).c_str());
  if (!e.partitions.empty()) fprintf(out, "      partitions: %s\n", partitions_text(e.partitions).c_str());
}

// Each conflict: its topic, both endpoints, and every failed rule with the
// offered and the requested value (first endpoint's, second endpoint's).
void print_problems(const std::vector<Problem>& problems, FILE* out) {
  // Without conflicts the heading is left out too; the totals line still reports 0.
  if (problems.empty()) return;
  fprintf(out, "conflicts:\n");
  for (const Problem& problem : problems) {
    fprintf(out, "  topic: %s\n", escape_text(problem.first.topic).c_str());
    print_problem_endpoint(problem.first, out);
    print_problem_endpoint(problem.second, out);
    for (const ProblemFailure& f : problem.failures) {
      fprintf(out, "    %s: offered %s, requested %s\n", problem_rule_name(f.rule), escape_text(f.offered).c_str(),
              escape_text(f.requested).c_str());
      ls_print_block(f.reason, "      ", out);
    }
  }
}

}  // namespace

// Prints text line by line behind indent, dropping trailing newlines first; text that is empty or
// only newlines prints nothing. Blank lines inside are kept, without indent. Lines that follow a
// "metastring:" line and start in column 0 are taken as its continuation and moved under it.
void ls_print_block(const std::string& text, const char* indent, FILE* out) {
  std::string body = text;
  while (!body.empty() && body.back() == '\n') body.pop_back();
  if (body.empty()) return;
  std::string metastring_indent;  // non-empty while the lines continue a metastring
  size_t start = 0;
  while (start <= body.size()) {
    size_t end = body.find('\n', start);
    if (end == std::string::npos) end = body.size();
    const std::string line = body.substr(start, end - start);
    // After the last line end equals body.size(), so start becomes one more than the size and the
    // loop ends.
    start = end + 1;
    if (line.empty()) {
      metastring_indent.clear();
      fputc('\n', out);
      continue;
    }
    const size_t own = line.find_first_not_of(' ');
    // A continuation starts in column 0. A line with leading blanks, or of blanks only (own is
    // npos), ends the metastring.
    if (!metastring_indent.empty() && own != 0) metastring_indent.clear();
    fprintf(out, "%s%s%s\n", indent, metastring_indent.c_str(), escape_text(line).c_str());
    // The npos test must come first, since compare throws when its position is past the end. For "
    // metastring: x", own is 4, so the following column 0 lines get 6 extra blanks after indent.
    if (own != std::string::npos && line.compare(own, 11, "metastring:") == 0)
      metastring_indent = std::string(own + 2, ' ');
  }
}

void ls_print_text(const LsSnapshot& snapshot, FILE* out) {
  size_t writers = 0, readers = 0, not_visible = 0;
  for (const LsParticipant& participant : snapshot.participants) {
    fprintf(out, "%s %s %s\n", escape_text(participant.label).c_str(), participant.entity_id.c_str(),
            alive_text(participant.alive));
    for (const IdentityItem& item : participant.identity)
      fprintf(out, "  %s: %s\n", item.label, item.announced ? escape_text(item.value).c_str() : QOS_NOT_ANNOUNCED);
    for (const LsEndpoint& endpoint : participant.writers) print_endpoint(endpoint, out);
    for (const LsEndpoint& endpoint : participant.readers) print_endpoint(endpoint, out);
    for (const NotVisibleEndpoint& e : participant.not_visible) print_not_visible(e, "  ", out);
    writers += participant.writers.size();
    readers += participant.readers.size();
    not_visible += participant.not_visible.size();
  }
  if (!snapshot.not_visible.empty()) fprintf(out, "not visible elsewhere:\n");
  for (const NotVisibleEndpoint& e : snapshot.not_visible) print_not_visible(e, "  ", out);
  // The total takes in both the endpoints printed under a participant and those in the snapshot's
  // own list.
  not_visible += snapshot.not_visible.size();
  print_problems(snapshot.problems, out);
  fprintf(out, "%zu participants, %zu writers, %zu readers, %zu conflicts", snapshot.participants.size(), writers,
          readers, snapshot.problems.size());
  // Said only when there are some: the line reads as it always did otherwise.
  if (not_visible > 0) fprintf(out, ", %zu not visible", not_visible);
  fprintf(out, "\n");
}
