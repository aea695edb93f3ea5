#include <string>

#include "qos_text.h"
#include "report.h"

namespace {

std::string quoted(const std::string& text) { return "\"" + escape_json(text) + "\""; }

const char* boolean(bool value) { return value ? "true" : "false"; }

void print_endpoint(const LsEndpoint& e, FILE* out, bool last) {
  fprintf(out, "        {\"entity_id\": %s, \"kind\": \"%s\", \"topic\": %s, \"type\": %s, \"alive\": %s, \"builtin\": %s,\n",
          quoted(e.entity_id).c_str(), e.writer ? "DataWriter" : "DataReader", quoted(e.topic).c_str(),
          quoted(e.type).c_str(), boolean(e.alive), boolean(e.builtin));
  if (e.rate_status == RateStatus::ok)
    fprintf(out, "         \"rates\": {\"samples_per_second\": %llu, \"bytes_per_second\": %llu},\n",
            static_cast<unsigned long long>(e.rates.samples), static_cast<unsigned long long>(e.rates.bytes));
  else
    fprintf(out, "         \"rates\": null, \"rates_reason\": \"%s\",\n",
            e.rate_status == RateStatus::none ? "no statistics" : "invalid period");
  fprintf(out, "         \"qos\": {");
  for (size_t i = 0; i < e.qos.size(); ++i)
    fprintf(out, "%s%s: %s", i == 0 ? "" : ", ", quoted(e.qos[i].first).c_str(), quoted(e.qos[i].second).c_str());
  fprintf(out, "},\n");
  fprintf(out, "         \"status\": %s, \"diagnostics\": %s}%s\n", quoted(e.status).c_str(),
          quoted(e.diagnostics).c_str(), last ? "" : ",");
}

void print_endpoints(const char* name, const std::vector<LsEndpoint>& endpoints, FILE* out, bool last) {
  fprintf(out, "      \"%s\": [\n", name);
  for (size_t i = 0; i < endpoints.size(); ++i) print_endpoint(endpoints[i], out, i + 1 == endpoints.size());
  fprintf(out, "      ]%s\n", last ? "" : ",");
}

}  // namespace

void ls_print_json(const LsSnapshot& snapshot, FILE* out) {
  fprintf(out, "{\n  \"participants\": [\n");
  for (size_t i = 0; i < snapshot.participants.size(); ++i) {
    const LsParticipant& p = snapshot.participants[i];
    fprintf(out, "    {\"entity_id\": %s, \"label\": %s, \"alive\": %s,\n", quoted(p.entity_id).c_str(),
            quoted(p.label).c_str(), boolean(p.alive));
    print_endpoints("writers", p.writers, out, false);
    print_endpoints("readers", p.readers, out, true);
    fprintf(out, "    }%s\n", i + 1 == snapshot.participants.size() ? "" : ",");
  }
  fprintf(out, "  ],\n  \"conflicts\": %zu\n}\n", snapshot.conflicts);
}
