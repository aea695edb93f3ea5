#include <string>

#include "qos_text.h"
#include "report.h"

namespace {

const char* alive_text(bool alive) { return alive ? "alive" : "not alive"; }

std::string rates_text(const LsEndpoint& endpoint) {
  switch (endpoint.rate_status) {
    case RateStatus::none:
      return "no statistics";
    case RateStatus::invalid_period:
      return "invalid period";
    case RateStatus::ok:
      break;
  }
  return std::to_string(endpoint.rates.samples) + " samples/s, " + std::to_string(endpoint.rates.bytes) + " bytes/s";
}

void print_endpoint(const LsEndpoint& endpoint, FILE* out) {
  fprintf(out, "  %s %s %s%s\n", endpoint.writer ? "DataWriter" : "DataReader", endpoint.entity_id.c_str(),
          alive_text(endpoint.alive), endpoint.builtin ? " builtin" : "");
  fprintf(out, "    topic: %s\n", escape_text(endpoint.topic).c_str());
  fprintf(out, "    type: %s\n", escape_text(endpoint.type).c_str());
  fprintf(out, "    rate: %s\n", rates_text(endpoint).c_str());
  fprintf(out, "    qos:");
  for (const auto& [policy, value] : endpoint.qos) fprintf(out, " %s=%s", policy.c_str(), value.c_str());
  fprintf(out, "\n");
  if (endpoint.status.empty()) {
    fprintf(out, "    status: OK\n");
    return;
  }
  std::string status = endpoint.status;
  for (char& c : status)
    if (c == '\n') c = ' ';
  fprintf(out, "    status: %s\n", status.c_str());
  fprintf(out, "    diagnostics:\n");
  // One line each; the blank line that ends each diagnostic separates them.
  std::string text = endpoint.diagnostics;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (line.empty())
      fputc('\n', out);
    else
      fprintf(out, "      %s\n", escape_text(line).c_str());
    start = end + 1;
  }
}

}  // namespace

void ls_print_text(const LsSnapshot& snapshot, FILE* out) {
  size_t writers = 0, readers = 0;
  for (const LsParticipant& participant : snapshot.participants) {
    fprintf(out, "%s %s %s\n", escape_text(participant.label).c_str(), participant.entity_id.c_str(),
            alive_text(participant.alive));
    for (const LsEndpoint& endpoint : participant.writers) print_endpoint(endpoint, out);
    for (const LsEndpoint& endpoint : participant.readers) print_endpoint(endpoint, out);
    writers += participant.writers.size();
    readers += participant.readers.size();
  }
  fprintf(out, "%zu participants, %zu writers, %zu readers, %zu conflicts\n", snapshot.participants.size(), writers,
          readers, snapshot.conflicts);
}
