// Why the middleware has no type description (metastring) for a remote
// writer or reader that it describes from discovery: the endpoint announced
// no type, its type object could not be had, or it holds a construct the
// metadata grammar cannot express (the message names the member, for
// example "member App::Pose.extra: unsupported type kind map"). Capture
// shows this under "Metastring is NULL".
//
// Thread-safe; the text is a copy. Empty when the endpoint has a metastring,
// is not described from discovery, or is gone.
#pragma once
#include <string>

#include "middleware/dds_basic.h"
#include "types/monitoring_types.h"

namespace DDS {

std::string type_description_gap(const EntityKey_t& key);

}  // namespace DDS
