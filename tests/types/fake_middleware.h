// A recording stand-in for the middleware operations that the generated
// type-support family forwards to (DDS::TypeSupport, DDS::DataWriter,
// DDS::DataReader). Linked instead of the middleware into the family test, it
// records what the family asks for and answers with configured results.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "middleware/dcps.h"

namespace fake {

// Construction of type supports, in call order: "create <type>",
// "refer <type> <referenced type or null>", "finish <type>".
extern std::vector<std::string> journal;
// create_from_metadata returns null for a type of these scoped names.
extern std::set<std::string> failing_types;

// The last forwarded operation ("DataWriter::write", "TypeSupport::alloc_sample",
// ...) and its arguments: pointers as their address, integers as their value.
struct Call {
  std::string op;
  std::vector<int64_t> args;
};
extern Call last_call;

// What forwarded operations return.
extern DDS::ReturnCode_t result_code;
extern DDS::InstanceHandle_t result_handle;
extern void* result_sample;
extern const char* result_type_name;

// The type a support created by the stand-in was made for; "" for others.
std::string type_of(const DDS::TypeSupport* ts);
// The supports attached to ts, in order.
std::vector<DDS::TypeSupport*> references_of(const DDS::TypeSupport* ts);

// Clears the journal, the last call and the failing types. Created supports
// stay: the family keeps them for the life of the process.
void reset();

}  // namespace fake
