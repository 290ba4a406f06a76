// Writes the two cab list files that name the cabinet choices of the amp cab blocks: one entry
// per choice of each cab module, its choice value (index / 1000) and a plain descriptive name.
// Usage: gen_cablists CONFIG_DIR      (the repository's resources/HTML/Config folder)
#include "dsp/blocks/cabinet/CabSim.h"
#include "dsp/blocks/cabinet/zemaAmp2CabCelestion.h"
#include "dsp/data/cab/CabData.h"

#include <json/json.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

Json::Value cabs(int count, const std::string& what) {
    Json::Value list(Json::arrayValue);
    for (int i = 0; i < count; ++i) {
        Json::Value e(Json::objectValue);
        e["value"] = double(i) / 1000.0;
        e["name"] = i == 0 && what == "Cabinet" ? std::string("No cabinet") : what + " " + std::to_string(i + (what == "Cabinet" ? 0 : 1));
        list.append(e);
    }
    return list;
}

Json::Value typed(const char* type, Json::Value list) {
    Json::Value e(Json::objectValue);
    e["type"] = type;
    e["cabs"] = std::move(list);
    return e;
}

bool write(const std::string& path, const Json::Value& v) {
    Json::StreamWriterBuilder b;
    b["indentation"] = "  ";
    b["precision"] = 10;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << Json::writeString(b, v) << "\n";
    return bool(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen_cablists CONFIG_DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    // First generation: choice 0 is no cabinet, 1.. the built-in responses.
    Json::Value amp1(Json::objectValue);
    amp1["cabs"] = cabs(CabSim::kNumTypes, "Cabinet");
    // Second generation: the response collections in the order the cab block counts them, then
    // the speaker-choice cabinets; the Korvex cabinet has no choices of its own yet.
    const int cab2 = int(std::size(CabData::s_CabDatabase_44) + std::size(CabData::s_CabTwoNotesDatabase_44) +
                         std::size(CabData::s_CabAmplitube4Database_44) + std::size(CabData::s_CabOthersDatabase_44) +
                         std::size(CabData::s_CabZaboQuellanDatabase_44)) + 6;
    Json::Value za2(Json::arrayValue);
    za2.append(typed("CAB_2", cabs(cab2, "Cabinet")));
    za2.append(typed("CAB_2_CELESTION", cabs(int(zemaAmp2CabCelestion::kNumCabinets), "Speaker cabinet")));
    za2.append(typed("KORVEX_CAB", Json::Value(Json::arrayValue)));
    if (!write(dir + "/cabAmp1List.json", amp1) || !write(dir + "/cabZa2List.json", za2)) {
        std::fprintf(stderr, "cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
