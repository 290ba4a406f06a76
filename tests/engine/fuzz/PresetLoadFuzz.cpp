// Feeds arbitrary bytes to the preset helper's load: no crash, no leak, and a refused document
// leaves the running chain, its selection and the tempo as they were; a document that loads
// saves, and its saved form loads and saves to the same document.
//
// LLVMFuzzerTestOneInput is the libFuzzer entry point. Without libFuzzer, main() replays the
// seed corpus and then runs random mutations of it for a bounded time or number of runs:
//   preset_load_fuzz [-max_total_time=S] [-runs=N] [-seed=N] SEED_DIR...
#include "EngineTestSupport.h"
#include "FlowTestSupport.h"

#include "app/JsonSafe.h"
#include "engine/EngineLog.h"
#include "engine/RuvoSoundFlowModel.h"
#include "engine/SigPathPresetHelper.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Holds one running engine that all inputs share. Members are destroyed in reverse order, so the
// temporary product outlives the host, the model and the helper.
struct Target {
    Target() {
        docs = (product.root / "docs").string();
        flowtest::spit(product.root / "docs" / "AmpList.json",
                       R"({"ZEMA_FX_2": [{"ampList": [{"dspId": "ZA2.TwinTaldo", "storeCategory": "Amp"},
                                                     {"dspId": "ZA2.RectifierTaldo", "storeCategory": "Amp"}]}]})");
        // The provider captures its own copy of the path and does not depend on this object's
        // member. It is installed before the model and the helper are built, so the path is
        // available to both from the start.
        const std::string d = docs;
        ov::engine::setDocPathProvider([d] { return d; });
        flow = std::make_unique<RuvoSoundFlowModel>();
        helper = std::make_unique<ov::ConcreteSigPathPresetHelper>(&host, flow.get(), flow->descriptorManager());
    }
    ~Target() {
        // The helper was given raw pointers to the model and its descriptor manager, so it has to
        // go before the model.
        helper.reset();
        flow.reset();
        ov::engine::setDocPathProvider(nullptr);
    }
    bool load(const std::string& text) {
        // The host's lock is held exclusively for the whole load and released on return, which is
        // why render() runs outside it.
        std::unique_lock<std::shared_mutex> g(host.lock);
        return helper->LoadPreset(text, bpm);
    }
    // The samples are not inspected. The point is to run the chain that the load left behind, so
    // that a broken effect or a dangling pointer shows up here.
    void render() {
        enginetest::Block b(64);
        b.fillSine(220.f, 44100.f, 0.5f);
        auto p = b.param();
        flow->Process(&p);
    }
    flowtest::TempProduct product;
    std::string docs;
    ov::BasicSigPathPresetHost host;
    std::unique_ptr<RuvoSoundFlowModel> flow;
    std::unique_ptr<ov::ConcreteSigPathPresetHelper> helper;
    float bpm = 120.0f;
};

Target& target() {
    static Target* t = new Target(); // lives to exit, so that no effect outlives its catalogue
    return *t;
}

long loaded = 0;        // inputs that loaded, for the summary
bool lastLoaded = false; // whether the last input loaded
// Its tempo differs from the initial 120 and its second effect is selected, so a refused load has
// a real chain, selection and tempo to disturb.
const char* kBaseline = R"({"bpm": 111, "sigPath": [{"dspId": "ZA2.TS9", "id": "a", "active": true},
    {"dspId": "ZA2.TwinTaldo", "id": "b", "active": true, "selected": true}]})";

// The input goes to the finding file as it was, so that it replays; what it led to (the saved
// documents) is shown after it.
[[noreturn]] void finding(const char* what, const std::string& input, const std::string& detail = {}) {
    // The printed text stops at the first zero byte, while the reported size and the file written
    // below cover the whole input.
    std::fprintf(stderr, "preset_load_fuzz: FINDING: %s\n--- input (%zu bytes) ---\n%s\n--- end ---\n", what, input.size(),
                 input.c_str());
    if (!detail.empty()) std::fprintf(stderr, "%s\n--- end ---\n", detail.c_str());
    // The temporary stream closes at the end of this statement. That matters because abort() runs
    // no destructors and would lose anything still buffered.
    std::ofstream("preset_load_fuzz-finding.json", std::ios::binary) << input;
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Target& t = target();
    const std::string input(reinterpret_cast<const char*>(data), size);
    // Each input starts from the same preset, so its outcome does not depend on the input before
    // it and a finding can be replayed alone.
    if (!t.load(kBaseline)) finding("the baseline preset does not load", kBaseline);
    // A copy of the item list, not a reference, since the load may alter the list itself.
    const auto before = t.flow->chain->items;
    auto* selected = t.flow->selected;
    const float bpm = t.bpm;
    lastLoaded = false;
    if (!t.load(input)) {
        if (t.flow->chain->items != before || t.flow->selected != selected || t.bpm != bpm)
            finding("a refused document changed the running chain", input);
        // The old chain must not only look the same after a refusal but still process audio.
        t.render();
        return 0;
    }
    ++loaded;
    lastLoaded = true;
    t.render();
    const std::string first = t.helper->SerializeToString("fuzz", "1.8", t.bpm);
    if (first.empty()) finding("a loaded document does not save", input);
    if (!t.load(first)) finding("a saved document does not load", input, "--- saved ---\n" + first);
    t.render();
    const std::string second = t.helper->SerializeToString("fuzz", "1.8", t.bpm);
    // Compares the first save with the second, not with the input, because loading may drop or
    // normalise parts of an arbitrary document. Only the saved form has to be stable.
    if (second != first)
        finding("a saved document changes on the next save", input, "--- saved ---\n" + first + "\n--- then ---\n" + second);
    return 0;
}

#ifndef OV_WITH_LIBFUZZER
namespace {

// Structure-aware and byte-level mutations of JSON text.
class Mutator {
public:
    // The same seed and corpus give the same sequence of choices.
    explicit Mutator(unsigned seed) : rng(seed) {}

    std::string mutate(const std::string& in) {
        std::string s = in;
        const int n = 1 + int(rng() % 2);
        // One or two steps, each applied to the result of the last. One step in six works on raw
        // bytes and the others on the parsed tree, because byte damage mostly yields text that the
        // parser already refuses.
        for (int k = 0; k < n; ++k) s = (rng() % 6 == 0) ? bytes(s) : structured(s);
        return s;
    }

private:
    // Returns an index from 0 to n - 1, or 0 for n = 0, where the modulo would divide by zero.
    // Callers that index with it still have to rule out an empty container.
    size_t pick(size_t n) { return n ? size_t(rng() % n) : 0; }

    std::string bytes(std::string s) {
        static const char* tokens[] = {"{", "}", "[", "]", ",", ":", "null", "true", "false", "-1", "0", "1e309", "2147483648",
                                       "0.5", "\"\"", "\"ZA2.Splitter\"", "\"ZA2.Mixer\"", "\"Mixer\"", "\"sigPath\"",
                                       "\"sigPaths\"", "\"dualPath\"", "\"middleFx\"", "\"Fx\"", "\"index\"", "\"dspId\"",
                                       "\"zema.IRLoader\"", "\"IRBinaryData\"", "\"ZemaAmp2\"", "\"ZemaDelay\"", "/*", "//"};
        switch (rng() % 5) {
        case 0:
            if (!s.empty()) s[pick(s.size())] ^= char(1 << (rng() % 8));
            break;
        case 1:
            // The + 1 lets the token land behind the last byte, and also makes this case work on
            // an empty string.
            s.insert(pick(s.size() + 1), tokens[pick(sizeof tokens / sizeof *tokens)]);
            break;
        case 2:
            if (!s.empty()) {
                const size_t a = pick(s.size());
                // Removes 1 to 16 bytes, but no more than remain: with 3 bytes left after a, at
                // most 3 go.
                s.erase(a, std::min(s.size() - a, 1 + pick(16)));
            }
            break;
        case 3:
            if (!s.empty()) {
                const size_t a = pick(s.size());
                const std::string chunk = s.substr(a, 1 + pick(64));
                s.insert(pick(s.size() + 1), chunk);
            }
            break;
        default:
            // The new length is at most size - 1, so the text always gets shorter, possibly down
            // to nothing.
            if (!s.empty()) s.resize(pick(s.size()));
            break;
        }
        return s;
    }

    // Containers get children only while depth is below 3, and each level passes depth + 1, so the
    // recursion ends with empty containers. Of the nine outcomes the last two both give an object.
    Json::Value randomValue(int depth) {
        switch (rng() % 9) {
        case 0: return Json::Value();
        case 1: return Json::Value(bool(rng() % 2));
        case 2: return Json::Value(int(rng() % 7) - 2);
        // Runs from 0 to 999 / 997, about 1.002, so it also steps just past 1.
        case 3: return Json::Value(double(rng() % 1000) / 997.0);
        case 4: {
            static const char* ids[] = {"ZA2.TS9", "ZA2.TwinTaldo", "ZA2.EQ10", "ZA2.PingPongDelay", "ZA2.EVH117", "ZA2.Splitter",
                                        "ZA2.Mixer", "Mixer", "Splitter", "dualPath", "middleFx", "zema.IRLoader", "ZemaAmp",
                                        "ZemaAmp2", "ZemaDistortion", "ZemaDelay", "AmpHead", "AmpCab", "", "x"};
            return Json::Value(ids[pick(sizeof ids / sizeof *ids)]);
        }
        case 5: return Json::Value(1e300 * (rng() % 2 ? 1 : -1));
        case 6: {
            Json::Value a(Json::arrayValue);
            if (depth < 3)
                for (int i = 0, m = int(rng() % 4); i < m; ++i) a.append(randomValue(depth + 1));
            return a;
        }
        default: {
            static const char* keys[] = {"dspId", "id", "active", "selected", "param", "value", "type", "sigPath", "sigPaths",
                                         "Fx", "index", "enabled", "channels", "gain", "pan", "delay", "linked", "embedded",
                                         "ampId", "AmpType", "link", "IRBinaryData", "scenes", "slot", "bpm"};
            Json::Value o(Json::objectValue);
            // Keys are drawn with repetition, so a later value may replace an earlier one and the
            // object can end up with fewer members than draws.
            if (depth < 3)
                for (int i = 0, m = int(rng() % 4); i < m; ++i) o[keys[pick(sizeof keys / sizeof *keys)]] = randomValue(depth + 1);
            return o;
        }
        }
    }

    // Collects every container of the tree.
    void containers(Json::Value& v, std::vector<Json::Value*>& out) {
        if (!v.isArray() && !v.isObject()) return;
        // The container itself is added before its children, so the root comes first and the list
        // is never empty for a root that is an array or object. The pointers hold only as long as
        // the tree is not changed.
        out.push_back(&v);
        for (auto it = v.begin(); it != v.end(); ++it) containers(*it, out);
    }

    std::string structured(const std::string& text) {
        Json::Value root;
        // Text that does not parse, or whose root is a plain value, has no container to edit and
        // gets a byte mutation instead.
        if (!ov::json::parseQuiet(text, root) || (!root.isObject() && !root.isArray())) return bytes(text);
        std::vector<Json::Value*> nodes;
        containers(root, nodes);
        // Every container is equally likely, so deeply nested ones are edited as often as the
        // root.
        Json::Value& node = *nodes[pick(nodes.size())];
        if (node.isArray()) {
            const Json::ArrayIndex n = node.size();
            switch (rng() % 4) {
            case 0: node.append(randomValue(0)); break;
            case 1: if (n) node[Json::ArrayIndex(pick(n))] = randomValue(0); break;
            case 2: if (n) { Json::Value removed; node.removeIndex(Json::ArrayIndex(pick(n)), &removed); } break;
            // The element is copied before append() grows the array, so the argument does not
            // refer into the array being changed.
            default: if (n) node.append(Json::Value(node[Json::ArrayIndex(pick(n))])); break;
            }
        } else {
            const auto names = node.getMemberNames();
            switch (rng() % 3) {
            case 0: if (!names.empty()) node[names[pick(names.size())]] = randomValue(0); break;
            case 1: if (!names.empty()) node.removeMember(names[pick(names.size())]); break;
            default: {
                // Members of a random object are merged into the node and overwrite those of the
                // same name. Anything else becomes the node's sigPath, often with the wrong type.
                Json::Value extra = randomValue(1);
                if (extra.isObject())
                    for (const auto& k : extra.getMemberNames()) node[k] = extra[k];
                else
                    node["sigPath"] = extra;
                break;
            }
            }
        }
        Json::StreamWriterBuilder w;
        w["indentation"] = "";
        return Json::writeString(w, root);
    }

    std::mt19937 rng;
};

// A file that cannot be opened yields an empty string, which is then replayed as an empty input.
std::string readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

long flagValue(const char* arg, const char* name, long fallback) {
    const size_t n = std::strlen(name);
    // The name includes the equals sign, so "-runs=500" gives 500 and any other argument gives the
    // fallback. Text that is not a number counts as 0.
    return std::strncmp(arg, name, n) == 0 ? std::strtol(arg + n, nullptr, 10) : fallback;
}

} // namespace

int main(int argc, char** argv) {
    // A negative run count means no limit on runs; the time limit applies in any case.
    long seconds = 60, runs = -1, seed = 1;
    std::vector<std::string> corpus;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (a[0] == '-') {
            // Every flag passes through all three lines, and a line that does not recognise it
            // keeps its value. Unknown flags therefore change nothing.
            seconds = flagValue(a, "-max_total_time=", seconds);
            runs = flagValue(a, "-runs=", runs);
            seed = flagValue(a, "-seed=", seed);
            continue;
        }
        std::error_code ec;
        if (fs::is_directory(a, ec)) {
            for (const auto& e : fs::directory_iterator(a, ec))
                if (e.is_regular_file()) corpus.push_back(readFile(e.path()));
        } else {
            corpus.push_back(readFile(a));
        }
    }
    // The engine's log lines are dropped: a run makes millions of them.
    ov::engine::setLogSink([](unsigned, const char*, int, const std::string&) {});
    if (corpus.empty()) corpus.push_back(kBaseline);
    for (const auto& c : corpus) LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(c.data()), c.size());
    std::fprintf(stderr, "preset_load_fuzz: %zu seeds replayed\n", corpus.size());

    Mutator m{static_cast<unsigned>(seed)};
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    long done = 0;
    // Taken before the pool grows: entries below this index are the original seeds and are never
    // overwritten.
    const size_t seeds = corpus.size();
    while ((runs < 0 || done < runs) && std::chrono::steady_clock::now() < end) {
        const std::string input = m.mutate(corpus[size_t(done) % corpus.size()]);
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
        // Inputs that loaded make the next round's material, in a bounded pool.
        if (lastLoaded) {
            // The pool grows by up to 256 inputs and then replaces them in a ring. With 10 seeds
            // and done = 300 the slot is 10 + 300 % 256 = 54.
            if (corpus.size() < seeds + 256) corpus.push_back(input);
            else corpus[seeds + size_t(done) % 256] = input;
        }
        ++done;
    }
    std::fprintf(stderr, "preset_load_fuzz: %ld mutated inputs (%ld loaded), no finding\n", done, loaded);
    return 0;
}
#endif
