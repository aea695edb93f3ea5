/*
 * Writes a snapshot as one JSON object: the participants with their endpoints, then the endpoints
 * that were not discovered, then the conflicts. ls_print_json goes through the snapshot once and
 * streams to the output, while the helpers either return a finished JSON value as a string or
 * print a piece with its own line end. No JSON library checks the result: commas come from the
 * index or from the `last` argument, and text from the network has to pass through quoted.
 */
#include <string>
#include <vector>

#include "qos_text.h"
#include "report.h"

namespace {

std::string quoted(const std::string& text) { return "\"" + escape_json(text) + "\""; }

const char* boolean(bool value) { return value ? "true" : "false"; }

std::string quoted_list(const std::vector<std::string>& texts) {
  std::string list = "[";
  for (size_t i = 0; i < texts.size(); ++i) list += (i == 0 ? "" : ", ") + quoted(texts[i]);
  return list + "]";
}

// The announced identity; null for what was not announced.
std::string identity_object(const std::vector<IdentityItem>& items) {
  // A number is written bare, so its value must already be valid JSON; other values are quoted.
  // The key is written without escaping.
  std::string object = "{";
  for (size_t i = 0; i < items.size(); ++i) {
    const IdentityItem& item = items[i];
    object += (i == 0 ? "\"" : ", \"") + std::string(item.key) + "\": ";
    object += !item.announced ? "null" : item.number ? item.value : quoted(item.value);
  }
  return object + "}";
}

// `last` drops the comma after the object, since JSON allows none before a closing bracket. The
// strings made by quoted live until the fprintf call ends, so their c_str() may be passed to it
// but not kept.
void print_endpoint(const LsEndpoint& e, FILE* out, bool last) {
  fprintf(out, "        {\"entity_id\": %s, \"kind\": \"%s\", \"topic\": %s, \"type\": %s, \"alive\": %s, \"builtin\": %s,\n",
          quoted(e.entity_id).c_str(), e.writer ? "DataWriter" : "DataReader", quoted(e.topic).c_str(),
          quoted(e.type).c_str(), boolean(e.alive), boolean(e.builtin));
  fprintf(out, "         \"partitions\": %s,\n", quoted_list(e.partitions).c_str());
  // Without usable rates the key stays, with null and a reason beside it, so a reader can tell
  // missing statistics from a true rate of 0.
  if (e.rate_status == RateStatus::ok)
    fprintf(out, "         \"rates\": {\"samples_per_second\": %llu, \"bytes_per_second\": %llu},\n",
            static_cast<unsigned long long>(e.rates.samples), static_cast<unsigned long long>(e.rates.bytes));
  else
    fprintf(out, "         \"rates\": null, \"rates_reason\": \"%s\",\n",
            e.rate_status == RateStatus::none    ? "no statistics"
            : e.rate_status == RateStatus::stale ? "no current statistics"
                                                 : "invalid period");
  fprintf(out, "         \"qos\": {");
  // The policies become the members of one object, in the order of qos_summary; the comma goes
  // before each pair but the first.
  for (size_t i = 0; i < e.qos.size(); ++i)
    fprintf(out, "%s%s: %s", i == 0 ? "" : ", ", quoted(e.qos[i].first).c_str(), quoted(e.qos[i].second).c_str());
  fprintf(out, "},\n");
  // Both texts may span several lines; escape_json writes the line breaks as \n, so each stays one
  // JSON string.
  fprintf(out, "         \"status\": %s, \"diagnostics\": %s}%s\n", quoted(e.status).c_str(),
          quoted(e.diagnostics).c_str(), last ? "" : ",");
}

// `last` concerns the comma after the whole list, while the index test in the loop concerns the
// one after each endpoint. An empty list still prints its brackets, on two lines.
void print_endpoints(const char* name, const std::vector<LsEndpoint>& endpoints, FILE* out, bool last) {
  fprintf(out, "      \"%s\": [\n", name);
  for (size_t i = 0; i < endpoints.size(); ++i) print_endpoint(endpoints[i], out, i + 1 == endpoints.size());
  fprintf(out, "      ]%s\n", last ? "" : ",");
}

// One endpoint of a conflict: enough to find it without the listing.
std::string problem_endpoint(const ProblemEndpoint& e) {
  // The keys are binary here and are formatted by key_text, whereas the listed endpoints carry
  // their ids as text already.
  return "{\"participant\": " + quoted(e.participant_label) + ", \"participant_id\": " +
         quoted(key_text(e.participant_key)) + ", \"entity_id\": " + quoted(key_text(e.key)) +
         ", \"kind\": \"" + (e.writer ? "DataWriter" : "DataReader") + "\", \"topic\": " + quoted(e.topic) +
         ", \"type\": " + quoted(e.type) + ", \"partitions\": " + quoted_list(e.partitions) + "}";
}

// One pair of endpoints can fail several rules, so the rules form a list and the two endpoints
// follow once for all of them.
void print_problem(const Problem& problem, FILE* out, bool last) {
  fprintf(out, "    {\"rules\": [\n");
  for (size_t i = 0; i < problem.failures.size(); ++i) {
    const ProblemFailure& f = problem.failures[i];
    fprintf(out, "       {\"rule\": %s, \"offered\": %s, \"requested\": %s, \"reason\": %s}%s\n",
            quoted(problem_rule_name(f.rule)).c_str(), quoted(f.offered).c_str(), quoted(f.requested).c_str(),
            quoted(f.reason).c_str(), i + 1 == problem.failures.size() ? "" : ",");
  }
  fprintf(out, "     ],\n     \"first\": %s,\n     \"second\": %s}%s\n", problem_endpoint(problem.first).c_str(),
          problem_endpoint(problem.second).c_str(), last ? "" : ",");
}

// A writer or reader Cyclone refused to discover; null for what is not
// known of it.
std::string not_visible_object(const NotVisibleEndpoint& e) {
  // An empty string means not known and becomes null, so that it is not mistaken for an empty
  // name.
  auto known = [](const std::string& text) { return text.empty() ? std::string("null") : quoted(text); };
  return "{\"kind\": \"" + std::string(e.kind) + "\", \"entity_id\": " + known(e.entity_id) +
         ", \"participant_id\": " + known(e.participant_id) + ", \"topic\": " + known(e.topic) +
         ", \"type\": " + known(e.type) + ", \"reason\": " + quoted(e.reason) +
         ", \"rejections\": " + std::to_string(e.count) + "}";
}

void print_not_visible(const char* indent, const std::vector<NotVisibleEndpoint>& list, FILE* out, bool last) {
  fprintf(out, "%s\"not_visible\": [", indent);
  // Each item starts its own line, with the comma before it from the second on. An empty list
  // therefore stays "[]" on one line, and the closing bracket below gets a line and an indent only
  // when there were items.
  for (size_t i = 0; i < list.size(); ++i)
    fprintf(out, "%s\n%s  %s", i == 0 ? "" : ",", indent, not_visible_object(list[i]).c_str());
  fprintf(out, "%s]%s\n", list.empty() ? "" : std::string("\n").append(indent).c_str(), last ? "" : ",");
}

}  // namespace

void ls_print_json(const LsSnapshot& snapshot, FILE* out) {
  fprintf(out, "{\n  \"participants\": [\n");
  for (size_t i = 0; i < snapshot.participants.size(); ++i) {
    const LsParticipant& p = snapshot.participants[i];
    fprintf(out, "    {\"entity_id\": %s, \"label\": %s, \"alive\": %s,\n", quoted(p.entity_id).c_str(),
            quoted(p.label).c_str(), boolean(p.alive));
    fprintf(out, "     \"identity\": %s,\n", identity_object(p.identity).c_str());
    // not_visible follows as the participant's last member, so writers and readers both end with a
    // comma and not_visible does not.
    print_endpoints("writers", p.writers, out, false);
    print_endpoints("readers", p.readers, out, false);
    print_not_visible("      ", p.not_visible, out, true);
    fprintf(out, "    }%s\n", i + 1 == snapshot.participants.size() ? "" : ",");
  }
  fprintf(out, "  ],\n");
  // Same shape as the list inside a participant, but taken from the snapshot itself; the conflicts
  // follow, hence the comma.
  print_not_visible("  ", snapshot.not_visible, out, false);
  fprintf(out, "  \"conflicts\": [\n");
  // The conflicts list is printed even when it is empty, so the key can be relied on.
  for (size_t i = 0; i < snapshot.problems.size(); ++i)
    print_problem(snapshot.problems[i], out, i + 1 == snapshot.problems.size());
  fprintf(out, "  ]\n}\n");
}
