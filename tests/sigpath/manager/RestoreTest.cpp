/*
 * Checks how an interrupted factory preset upgrade is undone: a lock file names a backup folder,
 * and the restore either puts that backup in place of the documents folder or leaves the documents
 * as they were. A table of cases prepares documents, backup and lock file in a temporary root,
 * runs the restore, and compares snapshots of the folders taken before and after. A second test
 * shows that constructing the engine runs the same restore without an explicit call.
 */
#include "ManagerTestSupport.h"

#include "app/ZemaZa2Helper.h"
#include "sigpath/manager/AudioProcessorManager.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <map>
#include <optional>

using namespace managertest;
using ov::zema::AudioProcessorManagerImpl;

namespace {

// Every file below a folder with its content, by relative path.
std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    // A missing folder gives the same empty map as a folder without files.
    if (!fs::is_directory(root, ec)) return out;
    // The error_code forms end the walk on a failure instead of throwing. Folders and pipes are
    // left out, so empty folders do not count in a comparison and slurp never blocks on a pipe.
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file()) out[fs::relative(it->path(), root).string()] = slurp(it->path());
    return out;
}

void writePresets(const fs::path& folder, const std::string& tag) {
    spit(folder / "GlobalPresets" / "bank.json", "{\"bank\": \"" + tag + "\"}");
    // The length 8 is passed because the text starts with a zero byte; without it the string would
    // be empty. The bytes show whether a copy is binary exact.
    spit(folder / "GlobalPresets" / "A" / "data.json", std::string("\0binary\xff", 8) + tag);
    spit(folder / "settings.json", "{}");
}

// Cases receive this by reference and may repoint backup; the checks after the restore then follow
// the new path.
struct Paths {
    fs::path docs, lock, backup;
};

struct Case {
    const char* name;
    // Prepares the tree; returns the lock file's text, or nothing for no lock file.
    std::function<std::optional<std::string>(Paths&)> prepare;
    bool docsRestored; // documents now hold the backup's files
    // Whether the lock file exists afterwards, so false also fits the case that never had one.
    bool lockKept;
    bool backupKept;
};

// The leading comment means the lock reader has to accept comments in JSON. The path goes in
// unescaped, so it must not contain quotes or backslashes.
std::string lockFor(const fs::path& p) { return "{ // written by the upgrade\n \"backupPresetFolderPath\": \"" + p.string() + "\"}"; }

TEST(FactoryPresetRestore, Table) {
    // Three outcomes recur. A good restore uses up both lock and backup. A lock that cannot be
    // parsed, a forbidden location or a failed copy keeps both. A lock that names no existing
    // backup is dropped, and the documents stay untouched.
    const std::vector<Case> cases = {
        {"no lock file", [](Paths&) { return std::optional<std::string>(); }, false, false, true},
        {"lock not JSON", [](Paths& p) { return std::optional<std::string>("backupPresetFolderPath=" + p.backup.string()); }, false, true, true},
        {"backup missing",
         [](Paths& p) {
             // The lock still names the folder just removed, so there is nothing to restore from.
             fs::remove_all(p.backup);
             return std::optional<std::string>(lockFor(p.backup));
         },
         false, false, false},
        {"empty path", [](Paths&) { return std::optional<std::string>("{\"backupPresetFolderPath\": 7}"); }, false, false, true},
        {"valid backup", [](Paths& p) { return std::optional<std::string>(lockFor(p.backup)); }, true, false, false},
        {"valid backup, text ends at a zero byte",
         [](Paths& p) { return std::optional<std::string>(lockFor(p.backup) + std::string("\0garbage", 8)); }, true, false, false},
        {"valid backup, no documents folder",
         [](Paths& p) {
             fs::remove_all(p.docs);
             return std::optional<std::string>(lockFor(p.backup));
         },
         true, false, false},
        {"backup inside the documents folder",
         [](Paths& p) {
             // The nested backup is written before the snapshots, so it is part of the documents
             // tree that must stay unchanged.
             p.backup = p.docs / "ZEMA_ZA2_BACKUP-INSIDE";
             writePresets(p.backup, "inside");
             return std::optional<std::string>(lockFor(p.backup));
         },
         false, true, true},
        {"backup equal to the documents folder",
         [](Paths& p) {
             p.backup = p.docs;
             return std::optional<std::string>(lockFor(p.docs));
         },
         false, true, true},
        {"backup through a dot-dot path into the documents folder",
         [](Paths& p) {
             // This names the documents folder itself, but a plain comparison of the path text
             // would not notice.
             p.backup = p.docs / ".." / "ZEMA_ZA2";
             return std::optional<std::string>(lockFor(p.backup));
         },
         false, true, true},
        {"folder beside without the backup name",
         [](Paths& p) {
             // The content is still a valid backup; only the folder name differs, and that alone
             // must stop the restore.
             const fs::path other = p.docs.parent_path() / "Elsewhere";
             fs::rename(p.backup, other);
             p.backup = other;
             return std::optional<std::string>(lockFor(other));
         },
         false, true, true},
        {"relative backup path that names nothing", [](Paths&) { return std::optional<std::string>(lockFor("ZEMA_ZA2_BACKUP-REL")); }, false, false, true},
        {"copy failing midway",
         [](Paths& p) {
             // A pipe cannot be copied: the copy stops partway through the backup.
             EXPECT_EQ(0, mkfifo((p.backup / "GlobalPresets" / "zz.pipe").c_str(), 0600));
             // The pipe is missing from the snapshots because tree lists regular files only. The
             // documents must show no trace of the files copied before the failure.
             return std::optional<std::string>(lockFor(p.backup));
         },
         false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot root;
        ZemaZa2Helper helper;
        Paths p;
        p.docs = helper.docPath();
        p.lock = fs::path(helper.appDataPath()) / ZemaZa2Helper::UPGRADE_LOCK_FILE;
        p.backup = p.docs.parent_path() / "ZEMA_ZA2_BACKUP-0A1B2C3D-1111-2222-3333-444455556666";
        writePresets(p.docs, "current");
        writePresets(p.backup, "backup");
        spit(p.backup / "extra.txt", "only in the backup");
        // The order matters: prepare may move, delete or repoint folders, so the lock is written
        // and the snapshots are taken only after it.
        const auto lockText = c.prepare(p);
        if (lockText) spit(p.lock, *lockText);
        const auto docsBefore = tree(p.docs);
        const auto backupBefore = tree(p.backup);

        AudioProcessorManagerImpl::restoreFactoryPresetUpgrade();

        if (c.docsRestored) {
            // The backup is normally gone by now, so the comparison uses the snapshot. Its
            // extra.txt proves that files unknown to the old documents arrive too.
            EXPECT_EQ(tree(p.docs), backupBefore);
            EXPECT_EQ(slurp(p.docs / "GlobalPresets" / "A" / "data.json"), std::string("\0binary\xff", 8) + "backup");
        } else {
            EXPECT_EQ(tree(p.docs), docsBefore);
        }
        EXPECT_EQ(fs::exists(p.lock), c.lockKept);
        if (c.backupKept) {
            EXPECT_EQ(tree(p.backup), backupBefore);
        } else {
            EXPECT_FALSE(fs::exists(p.backup));
        }
        if (lockText && c.lockKept) {
            EXPECT_EQ(slurp(p.lock), *lockText);
        }
        // Nothing left behind beside the documents folder.
        for (const auto& e : fs::directory_iterator(p.docs.parent_path())) {
            // A working folder under any other name would fail here. rfind with position 0 is a
            // prefix test.
            const std::string n = e.path().filename().string();
            EXPECT_TRUE(n == "ZEMA_ZA2" || n.rfind("ZEMA_ZA2_BACKUP-", 0) == 0 || n == "Elsewhere") << n;
        }
    }
}

TEST(FactoryPresetRestore, RunsWhenTheEngineStarts) {
    TempRoot root;
    ZemaZa2Helper helper;
    const fs::path docs = helper.docPath();
    const fs::path backup = docs.parent_path() / "ZEMA_ZA2_BACKUP-START";
    writePresets(docs, "current");
    writePresets(backup, "backup");
    spit(fs::path(helper.appDataPath()) / ZemaZa2Helper::UPGRADE_LOCK_FILE, lockFor(backup));
    // The lock and both folders must exist before this line, since the constructor performs the
    // restore.
    AudioProcessorManagerImpl mgr(44100.0f);
    EXPECT_EQ(slurp(docs / "GlobalPresets" / "bank.json"), "{\"bank\": \"backup\"}");
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_FALSE(fs::exists(fs::path(helper.appDataPath()) / ZemaZa2Helper::UPGRADE_LOCK_FILE));
}

} // namespace
