#pragma once
// A temporary product root and bundle resources folder, so that the catalogue reads only what a
// test puts there.
#include "support/TempRoot.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace flowtest {

namespace fs = std::filesystem;

using ovtest::spit;

// The catalogue reads the documents folder too, so it exists from the start.
class TempProduct : public ovtest::TempRoot {
public:
    TempProduct() { fs::create_directories(docs()); }
};

} // namespace flowtest
