#pragma once
// A temporary product root (OV_ROOT) and bundle resources folder (OV_RESOURCES_DIR) for one
// test, so nothing a test does reaches the user's files; the environment is put back after.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace ovtest {

namespace fs = std::filesystem;

inline std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void spit(const fs::path& p, const std::string& s) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << s;
}

class TempRoot {
public:
    TempRoot() {
        char tmpl[] = "/tmp/ov_test_XXXXXX";
        root = mkdtemp(tmpl);
        res = root / "bundle" / "Resources";
        fs::create_directories(res / "HTML");
        for (auto& v : saved_) {
            const char* e = std::getenv(v.name);
            v.had = e != nullptr;
            if (e) v.value = e;
        }
        setenv("OV_ROOT", home().c_str(), 1);
        setenv("OV_RESOURCES_DIR", res.c_str(), 1);
        unsetenv("XDG_DOCUMENTS_DIR"); // documents always below the temporary home
    }
    ~TempRoot() {
        for (const auto& v : saved_) {
            if (v.had) setenv(v.name, v.value.c_str(), 1);
            else unsetenv(v.name);
        }
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    fs::path home() const { return root / "home"; }
    fs::path docs() const { return home() / "Documents"; }

    fs::path root, res;

private:
    struct Saved {
        const char* name;
        std::string value;
        bool had = false;
    };
    Saved saved_[3] = {{"OV_ROOT", {}, false}, {"OV_RESOURCES_DIR", {}, false}, {"XDG_DOCUMENTS_DIR", {}, false}};
};

} // namespace ovtest
