// Start-up restore of an interrupted factory-preset upgrade. The upgrade moves the whole
// documents folder to a "ZEMA_ZA2_BACKUP-<uuid>" folder beside it and records that folder in
// the lock file; finding the lock at start-up means the upgrade did not finish.
//
// The lock file is outside input: only a backup folder of the upgrade's own form, beside the
// documents folder, is accepted. The backup is copied into a sibling first and renamed over
// the documents folder; backup and lock go only after that, so no failure loses presets.
#include "sigpath/manager/AudioProcessorManager.h"

#include "app/JsonSafe.h"
#include "app/Log.h"
#include "app/ZemaZa2Helper.h"

#include <filesystem>
#include <fstream>

namespace ov::zema {

namespace {

namespace fs = std::filesystem;

const std::string kBackupPrefix = "ZEMA_ZA2_BACKUP-";

bool readUntilZero(const fs::path& p, std::string& out) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), {});
    const auto zero = out.find('\0');
    if (zero != std::string::npos) out.resize(zero);
    return true;
}

// The folder the lock names, resolved, when it is one the upgrade could have made.
bool acceptedBackup(const fs::path& backup, const fs::path& docs, fs::path& resolved) {
    std::error_code ec;
    if (!backup.is_absolute()) return false;
    const fs::path b = fs::weakly_canonical(backup, ec);
    if (ec) return false;
    const fs::path d = fs::weakly_canonical(docs, ec);
    if (ec) return false;
    const std::string name = b.filename().string();
    if (name.size() <= kBackupPrefix.size() || name.compare(0, kBackupPrefix.size(), kBackupPrefix) != 0) return false;
    if (b.parent_path() != d.parent_path() || b == d) return false;
    if (fs::is_symlink(backup, ec) || !fs::is_directory(b, ec)) return false;
    resolved = b;
    return true;
}

bool copyTree(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_directories(to, ec);
    if (ec) return false;
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    return !ec;
}

fs::path siblingOf(const fs::path& p, const char* tag) {
    return p.parent_path() / (p.filename().string() + tag + ProductHelper::getUUID());
}

} // namespace

void AudioProcessorManagerImpl::restoreFactoryPresetUpgrade() {
    ZemaZa2Helper helper;
    std::string lockPath = helper.appDataPath();
    if (lockPath.empty()) return;
    ProductHelper::appendBackslashToPath(lockPath);
    lockPath += ZemaZa2Helper::UPGRADE_LOCK_FILE;
    std::error_code ec;
    if (!fs::exists(lockPath, ec)) return;

    std::string text;
    Json::Value root;
    if (!readUntilZero(lockPath, text) || !ov::json::parseQuiet(text, root)) {
        OVLOG(2, "restore factory preset: the lock file does not parse, kept as it is");
        return;
    }
    const std::string backupText = ov::json::str(ov::json::member(root, "backupPresetFolderPath"));
    const fs::path docs = helper.docPath();
    if (backupText.empty() || !fs::is_directory(backupText, ec)) {
        fs::remove(lockPath, ec);
        return;
    }

    fs::path backup;
    if (!acceptedBackup(backupText, docs, backup)) {
        OVLOG(2, "restore factory preset: refused backup folder %s, nothing changed", backupText.c_str());
        return;
    }

    const fs::path incoming = siblingOf(docs, ".restore-");
    if (!copyTree(backup, incoming)) {
        OVLOG(2, "restore factory preset: copy of %s failed, will retry at next start", backup.string().c_str());
        fs::remove_all(incoming, ec);
        return;
    }
    fs::path old;
    if (fs::exists(docs, ec)) {
        old = siblingOf(docs, ".replaced-");
        fs::rename(docs, old, ec);
        if (ec) {
            OVLOG(2, "restore factory preset: cannot move the documents folder aside, will retry at next start");
            fs::remove_all(incoming, ec);
            return;
        }
    }
    fs::rename(incoming, docs, ec);
    if (ec) {
        OVLOG(2, "restore factory preset: cannot put the restored folder in place, will retry at next start");
        if (!old.empty()) fs::rename(old, docs, ec);
        fs::remove_all(incoming, ec);
        return;
    }
    if (!old.empty()) fs::remove_all(old, ec);
    fs::remove_all(backup, ec);
    fs::remove(lockPath, ec);
    OVLOG(4, "restore factory preset: documents restored from %s", backup.string().c_str());
}

} // namespace ov::zema
