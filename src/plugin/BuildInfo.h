#pragma once
// Version, commit and build time for the log's version line.
namespace ov::plugin {
const char* buildVersion();
const char* buildCommit();
const char* buildTime();
const char* buildDate();
} // namespace ov::plugin
