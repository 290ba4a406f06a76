// Writes HTML/Config/ExpansionCabDefault.json: for every expansion-pack amp id of the registry,
// the cab that a linked amp swap puts behind it and that cab's default parameter values.
//
// The rule: a pack amp plays through the pack's own cab engine, "ZA2.KorvexCab", when the
// registry builds it; otherwise through the second-generation cabinet "zema.cab2". The values
// are those of a freshly made cab effect, read through the registry in parameter order, so the
// file follows the effects when their defaults change (while the registry builds neither cab,
// "param" is empty). Deterministic; re-run after such changes:
//   ov_gen_expansioncab RESOURCES_DIR      (the repository's resources/ folder)
#include "app/ProductHelper.h"
#include "app/ZemaZa2Helper.h"
#include "dsp/framework/FxRegistry.h"

#include <json/json.h>

#include <cstdio>
#include <memory>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s RESOURCES_DIR\n", argv[0]);
        return 2;
    }
    DSPLib::initFactories();
    std::string cabId = DSPLib::IsFxAvailable("ZA2.KorvexCab") ? "ZA2.KorvexCab" : "zema.cab2";
    std::unique_ptr<IFxCommon> cab(DSPLib::CreateFx(cabId));
    // Without a built cab the entries carry no values: a linked swap then keeps the cab's own.
    if (!cab) std::fprintf(stderr, "the registry builds no %s yet: entries without values\n", cabId.c_str());
    Json::Value params(Json::arrayValue);
    for (int i = 0; cab && i < cab->getNumParameters(); ++i) {
        Json::Value p(Json::objectValue);
        p["value"] = double(cab->getParameter(i));
        params.append(p);
    }
    Json::Value out(Json::arrayValue);
    for (const std::string& id : DSPLib::GetAllFxIds()) {
        if (!ZemaZa2Helper::isExpansionPackAmp(id)) continue;
        Json::Value e(Json::objectValue);
        e["dspId"] = id;
        e["cabId"] = cabId;
        e["param"] = params;
        out.append(e);
    }
    Json::StreamWriterBuilder w;
    w["indentation"] = "   ";
    const std::string text = Json::writeString(w, out) + "\n";
    const std::string path = std::string(argv[1]) + "/HTML/Config/ExpansionCabDefault.json";
    if (!ProductHelper::atomicWrite(path, text.data(), text.size())) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    std::printf("%u pack amps, cab %s with %d values\n", out.size(), cabId.c_str(), int(params.size()));
    return 0;
}
