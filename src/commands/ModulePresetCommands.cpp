// Module presets: one effect's parameter set saved under a name, one folder per effect id.
#include <cmath>
#include <filesystem>
#include <limits>
#include <vector>

#include "app/JsonSafe.h"
#include "app/Log.h"
#include "app/ProductHelper.h"
#include "app/ZemaZa2Helper.h"
#include "commands/CommandParams.h"
#include "commands/RuvoSigPathNativeCommandHandler.h"
#include "sigpath/IRuvoSigPath.h"

namespace ov::commands {
namespace {

namespace fs = std::filesystem;
using ov::json::member;

Json::Value failure(const char* message) {
  Json::Value e(Json::objectValue);
  e["errorCode"] = -1;
  e["errorMsg"] = message;
  return e;
}

Json::Value notExist() { return failure("file not exist"); }

// An id or a name from outside names exactly one folder or file under the root.
std::optional<std::string> component(const Json::Value& v) {
  auto text = lenientText(v);
  // Tested in both forms because an id is used as a folder name as it stands, while a preset name
  // becomes a file name with the extension added.
  if (!text || !ProductHelper::isSafePathComponent(*text) || !ProductHelper::isSafePathComponent(*text + ".json"))
    return std::nullopt;
  return text;
}

std::string root() { return ZemaZa2Helper().docModulePresets(); }

// Id "abc" and name "Lead" give abc/Lead.json under the preset root. Both must have passed
// component first, as they are joined here unchecked.
std::string presetPath(const std::string& id, const std::string& name) {
  return ProductHelper::pathConcatV2(root(), {id, name + ".json"});
}

bool exists(const std::string& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a link whose target is gone still counts as existing
  // and its name as taken.
  return !path.empty() && fs::exists(fs::symlink_status(path, ec));
}

Json::ArrayIndex sizeOf(const Json::Value& v) { return (v.isArray() || v.isObject()) ? v.size() : 0; }

// Gives null for an entry of anything but an array. If "param" is an object with two members,
// sizeOf says 2 but both entries read as null, so loading refuses the file instead of taking it
// for an empty table.
const Json::Value& at(const Json::Value& v, Json::ArrayIndex i) {
  return v.isArray() ? ov::json::element(v, i) : ov::json::nullValue();
}

// The file object of a block: its description with "dspId", "param" and without the live-only
// members.
std::optional<Json::Value> presetObjectOf(ov::zema::IRuvoSigPath& path, const ov::FxIndex& index) {
  Json::Value fx = member(path.SerializeApToJson(index), "Fx");
  if (!fx.isObject() || !member(fx, "descriptor").isString()) return std::nullopt;
  // Copied before "descriptor" is removed below; the callers take the preset's folder name from
  // this member.
  fx["dspId"] = fx["descriptor"];
  Json::Value params(Json::arrayValue);
  // A reference into fx, so the loop must be done with it before "Parameters" is removed.
  const Json::Value& live = member(fx, "Parameters");
  for (Json::ArrayIndex i = 0; i < sizeOf(live); ++i) {
    Json::Value p(Json::objectValue);
    // The live member "index" is stored as "id": {"index": 3, "value": 0.5} becomes {"id": 3,
    // "value": 0.5}. Loading and comparing rely on this name.
    p["id"] = member(at(live, i), "index");
    p["value"] = member(at(live, i), "value");
    params.append(p);
  }
  fx["param"] = params;
  fx.removeMember("Parameters");
  fx.removeMember("uniqueid");
  fx.removeMember("descriptor");
  return fx;
}

Json::Value readPreset(const std::string& path) {
  Json::Value v;
  ov::json::parseQuiet(ProductHelper::dataWithContentsOfFile(path), v);
  return v;
}

}  // namespace

// Equality with a tolerance relative to the size of the values. For 0.3 and 0.1 + 0.2 the
// difference is about 5.6e-17 and the tolerance 0.6 * 2.2e-16 * 10, about 1.3e-15, so they are
// equal; 1.0 and 1.000001 are not.
bool RuvoSigPathNativeCommandHandler::valuesEqual(double a, double b) {
  const double d = std::fabs(a - b);
  // The first test is needed for two zeros: their tolerance is 0, and a difference of 0 is not
  // less than that.
  return d < std::numeric_limits<double>::min() || d < std::fabs(a + b) * std::numeric_limits<double>::epsilon() * 10;
}

void RuvoSigPathNativeCommandHandler::GetModulePresetList(NativeContext& ctx) {
  Json::Value list(Json::arrayValue);
  auto id = component(field(ctx.params, "dspId"));
  if (id) {
    std::error_code ec;
    // The error-code forms do not throw for a missing folder; the loop does not run and the answer
    // is an empty list. An error midway keeps the names found so far.
    for (fs::directory_iterator it(ProductHelper::pathConcatV2(root(), {*id}), ec), end; !ec && it != end;
         it.increment(ec)) {
      std::error_code fec;
      if (!it->is_regular_file(fec)) continue;
      const std::string name = it->path().filename().string();
      const size_t dot = name.rfind('.');
      // Cuts at the last dot only, so "Lead.v2.json" is listed as "Lead.v2". A name whose only dot
      // comes first, such as ".x", is kept whole.
      list.append(dot == std::string::npos || dot == 0 ? name : name.substr(0, dot));
    }
  }
  OVLOG(OV_LOG_LOG, "list = %s", list.toStyledString().c_str());
  ctx.result.swap(list);
}

// Overwrites the preset that the block itself names in its ModulePresetName; the page passes just
// the position.
void RuvoSigPathNativeCommandHandler::SaveModulePreset(NativeContext& ctx) {
  auto* p = path();
  auto index = fxIndexAt(ctx.params, "index");
  if (!p || !index || !addressesBlock(*p, *index)) {
    ctx.result = notExist();
    return;
  }
  auto obj = presetObjectOf(*p, *index);
  auto id = obj ? component((*obj)["dspId"]) : std::nullopt;
  auto name = obj ? component(member(*obj, "ModulePresetName")) : std::nullopt;
  if (!id || !name) {
    ctx.result = notExist();
    return;
  }
  const std::string file = presetPath(*id, *name);
  // Saving needs an existing file, the opposite of SaveAsModulePreset, so a preset that has been
  // deleted is not silently created again.
  if (!exists(file)) {
    ctx.result = notExist();
    return;
  }
  if (!ProductHelper::writeJsonToFile(*obj, file)) ctx.result = failure("write failed");
}

// Stores the block under a new name from the page. The name is set in the file's object only; the
// live block is not renamed here.
void RuvoSigPathNativeCommandHandler::SaveAsModulePreset(NativeContext& ctx) {
  auto* p = path();
  auto index = fxIndexAt(ctx.params, "index");
  auto name = component(field(ctx.params, "NewName"));
  if (!name) {
    ctx.result = failure("invalid name");
    return;
  }
  if (!p || !index || !addressesBlock(*p, *index)) {
    ctx.result = notExist();
    return;
  }
  auto obj = presetObjectOf(*p, *index);
  auto id = obj ? component((*obj)["dspId"]) : std::nullopt;
  if (!id) {
    ctx.result = notExist();
    return;
  }
  (*obj)["ModulePresetName"] = *name;
  const std::string file = presetPath(*id, *name);
  // A taken name is refused, so this command does not replace a preset it finds here.
  if (exists(file)) {
    ctx.result = failure("file already exist");
    return;
  }
  if (!ProductHelper::writeJsonToFile(*obj, file)) ctx.result = failure("write failed");
}

// Applies a stored preset to a block in three stages: check the names and the file, read all
// values into a list, then set them. The values go directly to the path, not through runRecorded,
// so no undo entry is made here.
void RuvoSigPathNativeCommandHandler::LoadModulePreset(NativeContext& ctx) {
  auto* p = path();
  auto index = fxIndexAt(ctx.params, "index");
  auto id = component(field(ctx.params, "dspId"));
  auto name = component(field(ctx.params, "ModulePresetName"));
  if (!id || !name) {
    ctx.result = failure("invalid name");
    return;
  }
  const std::string file = presetPath(*id, *name);
  if (!exists(file)) {
    ctx.result = notExist();
    return;
  }
  if (!p || !index || !addressesBlock(*p, *index)) return;
  const Json::Value preset = readPreset(file);
  const Json::Value& params = member(preset, "param");
  // Every entry is checked before the first is applied, so a bad file changes nothing.
  std::vector<std::pair<int, float>> values;
  for (Json::ArrayIndex i = 0; i < sizeOf(params); ++i) {
    // Ids must be whole and values must fit a float; text or a missing member in one entry refuses
    // the entire file.
    auto pid = integral(member(at(params, i), "id"));
    auto v = finiteFloat(member(at(params, i), "value"));
    if (!pid || !v) {
      OVLOG(OV_LOG_ERR, "module preset %s has a bad entry", file.c_str());
      ctx.result = failure("invalid file");
      return;
    }
    values.emplace_back(*pid, *v);
  }
  for (const auto& [pid, v] : values) p->SetFxParameter(*index, pid, v);
  // Set after the values, so the block takes the preset's name only once they have been passed on.
  p->SetFxModulePresetName(*index, *name);
}

void RuvoSigPathNativeCommandHandler::RemoveModulePreset(NativeContext& ctx) {
  auto id = component(field(ctx.params, "dspId"));
  auto name = component(field(ctx.params, "ModulePresetName"));
  if (!id || !name) {
    ctx.result = failure("invalid name");
    return;
  }
  const std::string file = presetPath(*id, *name);
  std::error_code ec;
  // With the error code, remove returns false on failure as well, so a file that cannot be deleted
  // gets the same answer as one that is not there.
  if (!exists(file) || !fs::remove(file, ec)) ctx.result = notExist();
}

void RuvoSigPathNativeCommandHandler::RenameModulePreset(NativeContext& ctx) {
  auto id = component(field(ctx.params, "dspId"));
  auto from = component(field(ctx.params, "oldModulePresetName"));
  auto to = component(field(ctx.params, "newModulePresetName"));
  if (!id || !from || !to) {
    ctx.result = failure("invalid name");
    return;
  }
  const std::string oldFile = presetPath(*id, *from);
  if (!exists(oldFile)) {
    ctx.result = notExist();
    return;
  }
  std::error_code ec;
  // The error-code overload turns a failed rename into an error object instead of an exception.
  fs::rename(oldFile, presetPath(*id, *to), ec);
  if (ec) ctx.result = failure("rename failed");
}

// Tells whether the block still sounds as its preset stores it, by comparing parameter values slot
// by slot. The answer is a boolean, or an error object when the name, block or file is unusable.
void RuvoSigPathNativeCommandHandler::IsParametersEqualToModulePreset(NativeContext& ctx) {
  auto* p = path();
  auto index = fxIndexAt(ctx.params, "index");
  auto name = component(field(ctx.params, "ModulePresetName"));
  if (!name) {
    ctx.result = failure("invalid name");
    return;
  }
  if (!p || !index || !addressesBlock(*p, *index)) {
    ctx.result = notExist();
    return;
  }
  const Json::Value live = member(p->SerializeApToJson(*index), "Fx");
  // The folder comes from the live block's descriptor, not from the page, so the comparison is
  // made with a preset of the same effect.
  auto id = component(member(live, "descriptor"));
  const std::string file = id ? presetPath(*id, *name) : std::string();
  if (!id || !exists(file)) {
    ctx.result = notExist();
    return;
  }
  const Json::Value preset = readPreset(file);
  OVLOG(OV_LOG_LOG, "data = %s", live.toStyledString().c_str());
  const Json::Value& stored = member(preset, "param");
  const Json::Value& current = member(live, "Parameters");
  // The stored table sets the number of slots for both sides.
  const Json::ArrayIndex n = sizeOf(stored);
  // Both tables must fill every slot from in-range indices; anything else is "not equal".
  std::vector<double> a(n), b(n);
  std::vector<bool> hasA(n, false), hasB(n, false);
  // Places a value by its own id, so the order of entries does not matter: ids 1 and 0 with values
  // 0.5 and 0.2 give the table 0.2, 0.5. The bounds test comes before the write because the id is
  // used as a vector index.
  auto fill = [n](const Json::Value& list, const char* key, Json::ArrayIndex i, std::vector<double>& t,
                  std::vector<bool>& has) {
    auto slot = integral(member(at(list, i), key));
    auto v = finiteNumber(member(at(list, i), "value"));
    if (!slot || !v || *slot < 0 || static_cast<Json::ArrayIndex>(*slot) >= n) return false;
    t[size_t(*slot)] = *v;
    has[size_t(*slot)] = true;
    return true;
  };
  bool equal = true;
  for (Json::ArrayIndex i = 0; i < n && equal; ++i)
    equal = fill(stored, "id", i, a, hasA) && fill(current, "index", i, b, hasB);
  // The has flags catch duplicates: ids 0 and 0 with n = 2 pass fill twice but leave slot 1 unset,
  // so the result is false.
  for (Json::ArrayIndex i = 0; i < n && equal; ++i) equal = hasA[i] && hasB[i] && valuesEqual(a[i], b[i]);
  ctx.result = equal;
}

void RuvoSigPathNativeCommandHandler::GetModulePresetData(NativeContext& ctx) {
  auto id = component(field(ctx.params, "dspId"));
  auto name = component(field(ctx.params, "ModulePresetName"));
  if (!id || !name) {
    ctx.result = failure("invalid name");
    return;
  }
  const std::string file = presetPath(*id, *name);
  if (!exists(file)) {
    ctx.result = notExist();
    return;
  }
  // Returned as stored in the file, so the parameters appear under "param" with "id" and "value",
  // not in the live block's form.
  Json::Value answer = readPreset(file);
  OVLOG(OV_LOG_LOG, "result = %s", answer.toStyledString().c_str());
  ctx.result.swap(answer);
}

}  // namespace ov::commands
