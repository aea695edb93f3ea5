/*
 * Turns the middleware's list of refused endpoints into display rows, and filters those rows by
 * participant into one text, reading the list afresh on each call.
 */
#include "monitor/not_visible.h"

#include <cstring>

#include "middleware/rejected_discovery.h"
#include "monitor/entity_key.h"
#include "monitor/shown_text.h"

std::vector<NotVisibleEndpoint> not_visible_endpoints() {
  std::vector<NotVisibleEndpoint> list;
  for (const DDS::RejectedEndpoint& r : DDS::rejected_endpoints()) {
    NotVisibleEndpoint e;
    e.kind = r.writer ? "DataWriter" : "DataReader";
    if (r.known) {
      char text[ENTITY_KEY_TEXT_LENGTH + 1];
      entity_key_format(&r.key, text);
      e.entity_id = text;
      entity_key_format(&r.participant_key, text);
      e.participant_id = text;
      e.participant_key = r.participant_key;
      e.topic = r.topic_name;
      e.type = r.type_name;
    }
    e.reason = DDS::rejected_endpoint_reason(r);
    e.count = r.count;
    list.push_back(std::move(e));
  }
  return list;
}

std::string not_visible_status_text(const DDS::EntityKey_t& participant_key) {
  std::string text;
  for (const NotVisibleEndpoint& e : not_visible_endpoints()) {
    // A row that was not known keeps a zero participant_key, so the empty entity_id is tested
    // first; otherwise an all-zero participant_key would match it.
    if (e.entity_id.empty() ||
        std::memcmp(e.participant_key.value, participant_key.value, sizeof participant_key.value) != 0)
      continue;
    if (!text.empty()) text += "\n";
    text += std::string("Not visible: ") + e.kind + " " + e.entity_id + "\n  ";
    // The reason can hold network text, so it is escaped here, unlike kind and the formatted key.
    shown_text_append(text, e.reason.c_str(), 2048);
  }
  return text;
}
