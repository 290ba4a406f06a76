/*
 * Returns strings fixed at compile time; version and commit fall back to defaults when the build
 * defines no macros.
 */
#include "plugin/BuildInfo.h"

#ifndef OV_BUILD_VERSION
#define OV_BUILD_VERSION "0.0.0"
#endif
#ifndef OV_BUILD_COMMIT
#define OV_BUILD_COMMIT "unknown"
#endif

namespace ov::plugin {
const char* buildVersion() { return OV_BUILD_VERSION; }
const char* buildCommit() { return OV_BUILD_COMMIT; }
// Changes only when this file is recompiled.
const char* buildTime() { return __TIME__; }
const char* buildDate() { return __DATE__; }
} // namespace ov::plugin
