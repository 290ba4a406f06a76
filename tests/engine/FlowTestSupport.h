#pragma once
// A temporary product root and bundle resources folder, so that the catalogue reads only what a
// test puts there.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace flowtest {

namespace fs = std::filesystem;

inline void spit(const fs::path& p, const std::string& s) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << s;
}

class TempProduct {
public:
    TempProduct() {
        char tmpl[] = "/tmp/ov_flow_test_XXXXXX";
        root = mkdtemp(tmpl);
        res = root / "bundle" / "Resources";
        fs::create_directories(res / "HTML");
        fs::create_directories(root / "home" / "Documents");
        save("OV_ROOT", oldRoot_, hadRoot_);
        save("OV_RESOURCES_DIR", oldRes_, hadRes_);
        save("XDG_DOCUMENTS_DIR", oldDocs_, hadDocs_);
        setenv("OV_ROOT", (root / "home").c_str(), 1);
        setenv("OV_RESOURCES_DIR", res.c_str(), 1);
        unsetenv("XDG_DOCUMENTS_DIR");
    }
    ~TempProduct() {
        restore("OV_ROOT", oldRoot_, hadRoot_);
        restore("OV_RESOURCES_DIR", oldRes_, hadRes_);
        restore("XDG_DOCUMENTS_DIR", oldDocs_, hadDocs_);
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root, res;

private:
    static void save(const char* n, std::string& v, bool& had) {
        const char* e = std::getenv(n);
        had = e != nullptr;
        if (e) v = e;
    }
    static void restore(const char* n, const std::string& v, bool had) {
        if (had) setenv(n, v.c_str(), 1);
        else unsetenv(n);
    }
    std::string oldRoot_, oldRes_, oldDocs_;
    bool hadRoot_ = false, hadRes_ = false, hadDocs_ = false;
};

} // namespace flowtest
