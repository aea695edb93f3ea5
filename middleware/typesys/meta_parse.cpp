// TypeMeta::parse: a metastring is the lines of the topic type, then those
// of each type it uses (each once), separated by newlines.
#include <new>

#include "middleware/typesys/type_support_impl.h"

namespace DDS {

namespace {

bool fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

// Splits text at '\n' (a '\r' before it is dropped; one final newline is
// allowed). Empty lines inside are an error.
bool split_lines(const char* text, std::vector<std::string>* lines, std::string* error) {
  size_t len = 0;
  while (text[len] != 0) {
    if (++len > typesys::kMaxMetaTextSize) return fail(error, "metastring too long");
  }
  size_t start = 0;
  while (start < len) {
    size_t end = start;
    while (end < len && text[end] != '\n') ++end;
    size_t stop = end > start && text[end - 1] == '\r' ? end - 1 : end;
    if (stop == start) return fail(error, "empty line in metastring");
    if (lines->size() >= typesys::kMaxLines) return fail(error, "metastring has too many lines");
    lines->emplace_back(text + start, stop - start);
    start = end + 1;
  }
  if (lines->empty()) return fail(error, "empty metastring");
  return true;
}

}  // namespace

TypeMeta* TypeMeta::parse(const char* text, std::string* error) {
  if (!text) {
    fail(error, "null metastring");
    return nullptr;
  }
  std::vector<std::string> lines;
  if (!split_lines(text, &lines, error)) return nullptr;
  std::vector<typesys::TypeDef> defs;
  size_t pos = 0;
  while (pos < lines.size()) {
    typesys::TypeDef def;
    if (!typesys::parse_definition(lines, &pos, &def, error)) return nullptr;
    defs.push_back(std::move(def));
  }
  std::vector<const typesys::TypeDef*> refs;
  for (const typesys::TypeDef& d : defs) refs.push_back(&d);
  typesys::TypeGraphPtr graph = typesys::TypeGraph::build(refs, defs.front().name, error);
  if (!graph) return nullptr;
  auto* meta = new (std::nothrow) typesys::TypeMetaImpl();
  if (!meta) {
    fail(error, "out of memory");
    return nullptr;
  }
  meta->graph = std::move(graph);
  return meta;
}

void TypeMeta::free(TypeMeta* meta) { delete static_cast<typesys::TypeMetaImpl*>(meta); }

}  // namespace DDS
