#pragma once
// The only place that knows where the OS keeps per-user folders and where the bundle lies.
// OV_ROOT moves every per-user folder below one root (tests run in a temporary tree);
// OV_RESOURCES_DIR names the bundle's resources folder directly.
#include <string>

namespace ov::platform {

// Per-user folders, without a trailing separator. Nothing is created here.
std::string documentsDir();   // XDG_DOCUMENTS_DIR, else ~/Documents
std::string appDataDir();     // XDG_DATA_HOME, else ~/.local/share
std::string tempDir();        // TMPDIR, else /tmp
std::string logDir();         // XDG_STATE_HOME, else ~/.local/state
std::string desktopDir();     // XDG_DESKTOP_DIR, else ~/Desktop
// The user's private runtime folder (XDG_RUNTIME_DIR); when unset, a folder below tempDir()
// named for the user. Created 0700 on request; empty when it cannot be made private.
std::string runtimeDir(bool create = false);

// The bundle's resources folder (the folder holding "HTML"), found from the binary that holds
// this code: a "Resources" folder next to it or in one of its parents (VST3: Contents/Resources,
// LV2 and Standalone: next to the binary). Empty when none is found.
std::string bundleResourcesDir();
// The same walk, starting from a given binary path (tests).
std::string bundleResourcesDirFor(const std::string& binaryPath);
// The file system path of the loaded binary (shared object or executable) holding this code.
std::string loadedBinaryPath();

// The hardware address of the primary network interface from /sys/class/net: the first
// non-loopback interface that is up with a non-zero address, else the first with a non-zero
// address, in name order. Six bytes; false when none is found.
bool primaryMacAddress(unsigned char out[6]);
// Same, reading from another folder laid out like /sys/class/net (tests).
bool primaryMacAddressFrom(const std::string& netClassDir, unsigned char out[6]);

}  // namespace ov::platform
