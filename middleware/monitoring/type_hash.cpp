/*
 * Computes type hashes from definitions and reads them from announced identifiers. The computing
 * routes narrow step by step: a metastring is parsed into a TypeMeta, a type support yields its
 * TypeMeta, that yields its definitions, and hash_with runs the builder over them. Monitoring
 * types go straight to hash_with, with a lookup that parses definitions as the builder asks for
 * them. The computing functions report failure as false, the identifier ones as zeros.
 */
#include "middleware/monitoring/type_hash.h"

#include <dds/dds.h>
#include <dds/ddsi/ddsi_xqos.h>
#include <dds/ddsi/ddsi_typelib.h>
#include <dds/ddsi/ddsi_xt_impl.h>

#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>

#include "middleware/monitoring/xtypes_builder.h"
#include "middleware/typesys/type_support_impl.h"
#include "types/metadata.h"

namespace DDS {
namespace monitoring {
namespace {

bool fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

bool hash_with(const DefinitionLookup& lookup, const std::string& root, TypeHash* out, std::string* error) {
  try {
    CompleteTypeBuilder builder(lookup);
    // The builder fills a local hash, so *out is written only on success.
    TypeHash h{};
    if (!builder.hash(root, h.data(), error)) return false;
    *out = h;
    return true;
  } catch (const std::bad_alloc&) {
    return fail(error, "out of memory computing the type hash of " + root);
  }
}

}  // namespace

bool type_hash_of_definitions(const std::vector<typesys::TypeDef>& defs, TypeHash* out, std::string* error) {
  if (defs.empty()) return fail(error, "no type definition");
  std::unordered_map<std::string, const typesys::TypeDef*> by_name;
  for (const typesys::TypeDef& d : defs)
    if (!by_name.emplace(d.name, &d).second) return fail(error, "type " + d.name + " defined twice");
  auto lookup = [&by_name](const std::string& name) -> const typesys::TypeDef* {
    auto it = by_name.find(name);
    return it == by_name.end() ? nullptr : it->second;
  };
  return hash_with(lookup, defs[0].name, out, error);
}

bool type_hash_of_type_meta(const TypeMeta* meta, TypeHash* out, std::string* error) {
  // The cast is unchecked, so meta must really be a TypeMetaImpl.
  const auto* impl = static_cast<const typesys::TypeMetaImpl*>(meta);
  if (!impl || !impl->graph) return fail(error, "no type");
  return type_hash_of_definitions(impl->graph->definitions(), out, error);
}

bool type_hash_of_type_support(const TypeSupport* ts, TypeHash* out, std::string* error) {
  const TypeMeta* meta = ts ? TypeSupport::get_type_meta(ts) : nullptr;
  if (!meta) return fail(error, "type support not initialised");
  return type_hash_of_type_meta(meta, out, error);
}

bool type_hash_of_metastring(const std::string& metastring, TypeHash* out, std::string* error) {
  // The deleter frees the parsed type on each return, after the hash has been computed from it.
  std::unique_ptr<TypeMeta, void (*)(TypeMeta*)> meta(TypeMeta::parse(metastring.c_str(), error), &TypeMeta::free);
  if (!meta) return false;
  return type_hash_of_type_meta(meta.get(), out, error);
}

bool type_hash_of_monitoring_type(const char* scoped_name, TypeHash* out, std::string* error) {
  // Parsed on demand, each monitoring type once per call.
  std::unordered_map<std::string, typesys::TypeDef> parsed;
  std::string parse_error;
  auto lookup = [&parsed, &parse_error](const std::string& name) -> const typesys::TypeDef* {
    auto it = parsed.find(name);
    if (it != parsed.end()) return &it->second;
    const MonitoringTypeInfo* info = monitoring_type_find(name.c_str());
    if (!info) return nullptr;
    std::vector<std::string> lines(info->lines, info->lines + info->line_count);
    size_t pos = 0;
    typesys::TypeDef def;
    // A definition must use up all its lines; leftovers count as a parse failure.
    if (!typesys::parse_definition(lines, &pos, &def, &parse_error) || pos != lines.size()) {
      if (parse_error.empty()) parse_error = "metadata of " + name + " has extra lines";
      return nullptr;
    }
    // Growing an unordered_map does not move its elements, so pointers handed out earlier stay
    // valid while more types are parsed.
    return &parsed.emplace(name, std::move(def)).first->second;
  };
  if (hash_with(lookup, scoped_name ? scoped_name : "", out, error)) return true;
  // The lookup can only answer null, so the saved parse message replaces the builder's less exact
  // one.
  if (!parse_error.empty() && error) *error = parse_error;
  return false;
}

TypeHash type_hash_of_identifier(const DDS_XTypes_TypeIdentifier* id) {
  TypeHash h{};
  if (id && id->_d == DDS_XTypes_EK_COMPLETE) std::memcpy(h.data(), id->_u.equivalence_hash, 14);
  return h;
}

TypeHash type_hash_of_type_info(const ddsi_typeinfo* info) {
  if (!info) return TypeHash{};
  const ddsi_typeid_t* id = ddsi_typeinfo_complete_typeid(info);
  return type_hash_of_identifier(id ? &id->x : nullptr);
}

}  // namespace monitoring
}  // namespace DDS
