// Points the middleware at its configuration file (OVRENDDS_CONFIG).
#pragma once

extern const char* const ZOMLET_OVRENDDS_DEFAULT_NAME;   // "zomlet_ovrendds.yaml"
extern const char* const ZOMLET_OVRENDDS_FALLBACK_PATH;  // under /etc/davozori/dds-tools/zomlet/

// Takes ZOMLET_OVRENDDS_CONFIG, or the default name when unset; when the
// default name exists nowhere, the fallback path, untested. Sets
// OVRENDDS_CONFIG to the choice, replacing any value, and returns it (valid
// until the next call). A ZOMLET_OVRENDDS_CONFIG that names no file is an
// error, not a reason to fall back: null, after writing a message that
// names the variable and the path (GLOBAL_LOGGER, error level); the user
// set it and it points nowhere.
const char* zomlet_set_middleware_config();
