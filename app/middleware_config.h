// Points the middleware at its configuration file (OVRENDDS_CONFIG).
#pragma once

extern const char* const ZOMLET_OVRENDDS_DEFAULT_NAME;   // "zomlet_ovrendds.yaml"
extern const char* const ZOMLET_OVRENDDS_FALLBACK_PATH;  // under /etc/davozori/dds-tools/zomlet/

// Takes ZOMLET_OVRENDDS_CONFIG (or the default name when unset); when no file
// exists there, the fallback path, untested. Sets OVRENDDS_CONFIG to the
// choice, replacing any value, and returns it (valid until the next call).
const char* zomlet_set_middleware_config();
