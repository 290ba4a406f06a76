/*
 * Answers the guitar-modelling page's commands by moving data between the command parameters, the
 * effect block and the manager's lists. The constructor fills a table of command names,
 * processCommand dispatches through it, and each method leaves its answer in ctx.result. A profile
 * is an array of floats exchanged with one of the block's binary channels; a preset is a snapshot
 * of the block's parameters that names its profile by instrument and pickup type. Edits reach the
 * in-memory list first and its file next. Input monitoring runs on a thread of its own, which has
 * to be joined before the block goes away.
 */
#include "libraries/GuitarModelingNativeCommandHandler.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/JsonSafe.h"
#include "app/Log.h"
#include "app/ProductHelper.h"
#include "app/ZemaZa2Helper.h"
#include "libraries/GuitarModelingLists.h"

namespace ov::libraries {

using P = GuitarModelingMgr::PropertyNames;

namespace {

// The index is the position number p on which profile ids are built: FinishProfiling stores a
// learned neck profile under 0, and AddDefaultProfiling stores the default one under 3.
const char* const kPositionNames[3] = {"neck", "middle", "bridge"};

// Gives -1 for a name outside the table; SetInstrument skips such pickups.
int positionOf(const std::string& name) {
  for (int p = 0; p < 3; ++p)
    if (name == kPositionNames[p]) return p;
  return -1;
}

const Json::Value& member(const Json::Value& v, const std::string& key) { return ov::json::member(v, key.c_str()); }
std::string text(const Json::Value& v, const std::string& key) { return ov::json::str(member(v, key)); }
int integer(const Json::Value& v, const std::string& key) { return ov::json::integer(member(v, key)); }
// A pickup kind travels as kind x 0.001.
int kindOf(const Json::Value& pickups, const std::string& name) {
  const double v = ov::json::number(member(pickups, name));
  // The nudge keeps truncation from losing a step: a product of 1.9999999999 gives 2, not 1. The
  // bound keeps the product at or below 1e9, which fits an int. NaN, infinity and larger values
  // become 0, which counts as no pickup.
  return std::isfinite(v) && std::fabs(v) < 1.0e6 ? int(v * 1000.0 + (v >= 0 ? 1e-6 : -1e-6)) : 0;
}
// The default and the learned profile of a position share one channel: 4 and 1 both give 1.
int channelOf(int pickupType) { return pickupType >= 3 ? pickupType - 3 : pickupType; }

Json::Value result(bool ok) {
  Json::Value r(Json::objectValue);
  r["isSuccess"] = ok;
  return r;
}

std::string settingsPath() {
  std::string p = ZemaZa2Helper().docPath();
  ProductHelper::appendBackslashToPath(p);
  return p + ZemaZa2Helper::USER_SETTING_FILE_NAME;
}

}  // namespace

// Reports the input level status and the input check flag to the page twice a second while a
// profile is learned. Owned and joined by the handler; it only posts scripts. A std::thread, so
// that stopping joins it (JUCE's threads are detached and polled).
class MonitorInputSoundQualityThread {
public:
  // The block is not owned and is called from the thread, so it has to outlive this object. The
  // destructor joins, which ends that use.
  MonitorInputSoundQualityThread(IGuitarModelingBlock* block, std::function<void(const std::string&)> post)
      : m_block(block), m_post(std::move(post)) {}
  ~MonitorInputSoundQualityThread() { stop(); }
  // One start for each object: assigning over a joinable std::thread ends the process, and m_exit
  // is not set back after a stop.
  void start() { m_thread = std::thread([this] { run(); }); }
  void stop() {
    {
      // Setting the flag under the mutex means the change cannot fall between the thread's test of
      // m_exit and its going to sleep, where the wake-up would be lost.
      std::lock_guard<std::mutex> g(m_mutex);
      m_exit = true;
    }
    m_wake.notify_all();
    // The mutex is free again here, as run() needs it to see the flag. The joinable test lets the
    // destructor call stop() a second time.
    if (m_thread.joinable()) m_thread.join();
  }

private:
  void run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_exit) {
      // Returns early only for a stop; a time-out leads to a report. The first report therefore
      // comes one period after the start.
      m_wake.wait_for(lock, std::chrono::milliseconds(m_periodMs), [this] { return m_exit; });
      if (m_exit) break;
      // The block and the callback run without the mutex, so stop() can set the flag meanwhile. It
      // still joins afterwards, so the callback must not wait for the thread that calls stop().
      lock.unlock();
      float level = 0.0f, flag = 0.0f;
      if (m_block) {
        // The 4 is the size in bytes of the one float that receives the value.
        m_block->getRealtimeData(m_levelId, &level, 4);
        m_block->getRealtimeData(m_checkId, &flag, 4);
      }
      Json::Value v(Json::objectValue);
      v["input_level_status"] = double(level);
      v["input_check_flag"] = double(flag);
      if (m_post) m_post("Native.onNativeNotify('onWaveformFeedbackStatus'," + ProductHelper::styledJson(v) + ")");
      lock.lock();
    }
  }

  const int m_periodMs = 500;
  const int m_levelId = 2;
  const int m_checkId = 6;
  IGuitarModelingBlock* m_block;
  std::function<void(const std::string&)> m_post;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_exit = false;
  std::thread m_thread;
};

GuitarModelingNativeCommandHandler::~GuitarModelingNativeCommandHandler() { stopMonitor(); }

// Destroying the monitor joins its thread, so no report is posted after this returns.
void GuitarModelingNativeCommandHandler::stopMonitor() { m_monitor.reset(); }

GuitarModelingNativeCommandHandler::GuitarModelingNativeCommandHandler(GuitarModelingMgr* manager,
                                                                       IGuitarModelingBlock* block, Services services)
    : m_manager(manager), m_block(block), m_services(std::move(services)) {
  using H = GuitarModelingNativeCommandHandler;
  // Each wrapper holds this pointer, so a copied handler's table would still call the object it
  // was copied from.
  auto bind = [this](void (H::*f)(NativeContext&)) { return [this, f](NativeContext& ctx) { (this->*f)(ctx); }; };
  setCommands({
      {"AddInstrument", bind(&H::AddInstrument)},
      {"SetInstrument", bind(&H::SetInstrument)},
      {"DeleteInstrument", bind(&H::DeleteInstrument)},
      {"GetInstrumentList", bind(&H::GetInstrumentList)},
      {"FinishProfiling", bind(&H::FinishProfiling)},
      {"LoadProfilingData", bind(&H::LoadProfilingData)},
      {"SavePreset", bind(&H::SavePreset)},
      {"SaveAsPreset", bind(&H::SaveAsPreset)},
      {"GetPresetList", bind(&H::GetPresetList)},
      {"LoadPreset", bind(&H::LoadPreset)},
      {"DeletePreset", bind(&H::DeletePreset)},
      {"GetCurrentPreset", bind(&H::GetCurrentPreset)},
      {"SaveTempPreset", bind(&H::SaveTempPreset)},
      {"LoadTempPreset", bind(&H::LoadTempPreset)},
      {"IsFxParameterReady", bind(&H::IsFxParameterReady)},
      {"GetFxParameter", bind(&H::GetFxParameter)},
      {"SetFxParameter", bind(&H::SetFxParameter)},
      {"GetRealTimeData", bind(&H::GetRealTimeData)},
      {"GetWaveformData", bind(&H::GetWaveformData)},
      {"StartMonitorInputSound", bind(&H::StartMonitorInputSound)},
      {"StopMonitorInputSound", bind(&H::StopMonitorInputSound)},
      {"GetSkipInstructionPage", bind(&H::GetSkipInstructionPage)},
      {"SetSkipInstructionPage", bind(&H::SetSkipInstructionPage)},
  });
}

void GuitarModelingNativeCommandHandler::processCommand(NativeContext& ctx) {
  try {
    if (!m_manager) {
      // A known command gets a failure answer, while the result of an unknown one is left alone.
      // The command methods use m_manager without a test of their own and rely on this check.
      if (hasCommand(ctx.command)) ctx.result = result(false);
      return;
    }
    NativeCommandHandler::processCommand(ctx);
  } catch (const std::exception& e) {
    OVLOG(OV_LOG_ERR, "%s failed: %s", ctx.command.c_str(), e.what());
    // The two list commands normally answer with an array, so their failure is an empty array and
    // the page can read both cases alike.
    const bool list = ctx.command == "GetInstrumentList" || ctx.command == "GetPresetList";
    ctx.result = list ? Json::Value(Json::arrayValue) : result(false);
  }
}

// ---- effect access -------------------------------------------------------------------------

Json::Value GuitarModelingNativeCommandHandler::readChannel(int channel) {
  const int size = m_block ? m_block->getBinaryDataSize(channel) : 0;
  // Sizes are in bytes: fewer than one float or more than 16 MiB gives null, which callers take as
  // no profile.
  if (size < 4 || size > (1 << 24)) return Json::Value();
  std::vector<float> buf(size_t(size / 4), 0.0f);
  m_block->getBinaryData(channel, buf.data(), size);
  Json::Value data(Json::arrayValue);
  for (float f : buf) data.append(double(f));
  return data;
}

// Makes one id and value pair for each parameter, in index order. Without a block the array is
// empty, and the saving commands treat that as a failure.
Json::Value GuitarModelingNativeCommandHandler::snapshot() {
  Json::Value params(Json::arrayValue);
  const int n = m_block ? m_block->paramCount() : 0;
  for (int i = 0; i < n; ++i) {
    Json::Value p(Json::objectValue);
    p[P::INSTRUMENT_PROFILING_PARAM_DATA_ID] = i;
    p[P::INSTRUMENT_PROFILING_PARAM_VALUE_ID] = double(m_block->paramValue(i));
    params.append(p);
  }
  return params;
}

void GuitarModelingNativeCommandHandler::setParams(const Json::Value& params) {
  if (!m_block || (!params.isArray() && !params.isObject())) return;
  const int n = m_block->paramCount();
  // Parameters that are not named in the input keep their present value.
  for (const Json::Value& p : params) {
    const Json::Value& v = member(p, P::INSTRUMENT_PROFILING_PARAM_VALUE_ID);
    const int id = integer(p, P::INSTRUMENT_PROFILING_PARAM_DATA_ID);
    // Stored values are outside input: a wrong index or a non-number is skipped.
    if (!v.isNumeric() || !std::isfinite(v.asDouble()) || id < 0 || id >= n) continue;
    m_block->setParam(id, float(v.asDouble()));
  }
}

void GuitarModelingNativeCommandHandler::applyProfile(int pickupType, const Json::Value& profile) {
  if (!m_block || (!profile.isArray() && !profile.isObject())) return;
  std::vector<float> data;
  // A non-number becomes 0 instead of being skipped, so the values after it keep their places.
  for (const Json::Value& v : profile) data.push_back(v.isNumeric() ? float(v.asDouble()) : 0.0f);
  // The length is passed in bytes, four for each float.
  m_block->setBinaryData(channelOf(pickupType), data.data(), int(data.size() * 4));
}

// ---- instruments and profiles --------------------------------------------------------------

void GuitarModelingNativeCommandHandler::AddDefaultProfiling(const std::string& instrumentId, NativeContext& ctx,
                                                             int position) {
  // Copies the block's default profiles into the lists, for all three positions when position is
  // -1 or else for that one. ctx.result has to be an object already, as its members are set here.
  const Json::Value& pickups = member(ctx.params, P::INSTRUMENT_PICKUP_LIST);
  const int type = integer(ctx.params, P::INSTRUMENT_TYPE);
  Json::Value added(Json::arrayValue);
  for (int p = 0; p < 3; ++p) {
    if (position != -1 && p != position) continue;
    const int kind = kindOf(pickups, kPositionNames[p]);
    // Kind 0 means that no pickup sits at this position.
    if (kind == 0) continue;
    const int offset = kind == 1 ? 3 : kind == 2 ? 6 : 0;
    // For type 1, bridge (p = 2) and kind 2 this is 6 + 2 + 6 = 14. It is computed in long long
    // because the type comes from the page and could overflow an int; the range test below then
    // makes the cast to int valid.
    const long long channel = 6LL * type + p + offset;
    const Json::Value data =
        (channel >= 0 && channel <= 1000000) ? readChannel(int(channel)) : Json::Value();
    if (data.isArray() && !data.empty()) {
      // Default profiles take the ids 3 to 5, which leaves 0 to 2 for learned ones.
      m_manager->AddProfilingData(instrumentId, p + 3, data);
      ctx.result["isSuccess"] = true;
      added.append(p + 3);
    } else {
      ctx.result["isSuccess"] = false;
    }
  }
  // The page gets null, not an empty array, when no profile was added.
  ctx.result["data"]["profilingList"] = added.empty() ? Json::Value() : added;
}

void GuitarModelingNativeCommandHandler::AddInstrument(NativeContext& ctx) {
  const std::string id = ProductHelper::getUUID();
  Json::Value entry(Json::objectValue);
  for (const std::string* key : {&P::INSTRUMENT_NICK_NAME, &P::INSTRUMENT_TYPE, &P::INSTRUMENT_BODY, &P::INSTRUMENT_PICKUP_LIST})
    entry[*key] = member(ctx.params, *key);
  entry[P::INSTRUMENT_UUID] = id;
  entry[P::INSTRUMENT_PROFILING_LIST] = Json::Value(Json::arrayValue);
  m_manager->m_instrumentList.m_items.PushBack(new Json::Value(entry));
  const bool wroteInstruments = m_manager->m_instrumentList.updateListToFileSystem();
  // Each new instrument needs this empty set: AddProfilingData stores nothing for an instrument
  // that has none.
  Json::Value set(Json::objectValue);
  set[P::INSTRUMENT_UUID] = id;
  set[P::INSTRUMENT_PROFILING_BINARY_PARAM_NAME] = Json::Value(Json::arrayValue);
  m_manager->m_profilingList.m_items.PushBack(new Json::Value(set));
  m_manager->m_profilingList.updateListToFileSystem();
  ctx.result = Json::Value(Json::objectValue);
  ctx.result["instrumentId"] = id;
  ctx.result["isSuccess"] = true;
  // Comes after both entries exist and the result is an object, since it needs all three.
  AddDefaultProfiling(id, ctx, -1);
  // A list file that cannot be written is reported, not hidden behind a default profile.
  if (!wroteInstruments) ctx.result["isSuccess"] = false;
}

void GuitarModelingNativeCommandHandler::SetInstrument(NativeContext& ctx) {
  const std::string id = text(ctx.params, P::INSTRUMENT_UUID);
  const Json::Value& newPickups = member(ctx.params, P::INSTRUMENT_PICKUP_LIST);
  ctx.result = Json::Value(Json::objectValue);
  bool ok = false;
  // drop collects profile ids to remove, renew the positions whose default profile is read again.
  std::vector<int> drop, renew;
  InstrumentList& list = m_manager->m_instrumentList;
  if (!id.empty() && list.count() > 0) {
    for (int i = 0; i < list.count(); ++i) {
      Json::Value& e = *list.at(i);
      if (text(e, P::INSTRUMENT_UUID) != id) continue;
      ok = true;
      // A copy, because the loop below overwrites the stored pickups that are compared afterwards.
      const Json::Value kept = member(e, P::INSTRUMENT_PICKUP_LIST);
      // The instrument type is not among the copied keys, so an edit leaves the stored type
      // unchanged.
      for (const std::string* key : {&P::INSTRUMENT_UUID, &P::INSTRUMENT_NICK_NAME, &P::INSTRUMENT_BODY, &P::INSTRUMENT_PICKUP_LIST})
        e[*key] = member(ctx.params, *key);
      if (kept.isObject())
        for (const std::string& name : kept.getMemberNames()) {
          const int p = positionOf(name);
          if (p < 0) continue;
          const int was = kindOf(kept, name), now = kindOf(newPickups, name);
          // A neck pickup going from kind 1 to kind 2 drops the ids 0 and 3 and renews position 0;
          // going to kind 0 only drops them.
          const bool gone = now == 0 && was != 0, changed = now != was && now != 0;
          if (gone || changed) {
            drop.push_back(p);
            drop.push_back(p + 3);
          }
          if (changed) renew.push_back(p);
        }
      Json::Value& ids = e[P::INSTRUMENT_PROFILING_LIST];
      if (!ids.isArray()) continue;
      for (int d : drop)
        for (Json::ArrayIndex k = 0; k < ids.size(); ++k)
          if (ids[k].isIntegral() && ids[k] == Json::Value(d)) {
            Json::Value gone;
            ids.removeIndex(k, &gone);
            break;
          }
    }
    // The edit is written at once, also when no profile was dropped.
    if (ok && !list.updateListToFileSystem()) ok = false;
    for (int d : drop) m_manager->m_profilingList.RemoveProfilingData(id, d);
  }
  ctx.result["isSuccess"] = ok;
  // Follows the removals: a renewed default uses the id p + 3, which is also in drop and would be
  // removed again.
  for (int p : renew) AddDefaultProfiling(id, ctx, p);
  // Looked up again so that the answer holds the ids just added; it replaces the list
  // AddDefaultProfiling left in the result.
  Json::Value* e = list.find(id);
  ctx.result["data"]["profilingList"] = e ? member(*e, P::INSTRUMENT_PROFILING_LIST) : Json::Value();
}

void GuitarModelingNativeCommandHandler::DeleteInstrument(NativeContext& ctx) {
  const std::string id = text(ctx.params, P::INSTRUMENT_UUID);
  InstrumentList& list = m_manager->m_instrumentList;
  bool ok = false;
  // The test in the loop condition makes an empty id remove nothing and answer false.
  for (int i = 0; !id.empty() && i < list.count(); ++i)
    if (text(*list.at(i), P::INSTRUMENT_UUID) == id) {
      list.m_items.Remove(i);
      ok = list.updateListToFileSystem();
      break;
    }
  ctx.result = result(ok);
}

void GuitarModelingNativeCommandHandler::GetInstrumentList(NativeContext& ctx) {
  // The key has to be the root key given to this list by GuitarModelingMgr, or the answer would be
  // null.
  ctx.result = m_manager->m_instrumentList.serializedToJson()[P::INSTRUMENT_LIST_ROOT_NAME];
  OVLOG(OV_LOG_LOG, "GuitarModelingMgr::GetInstrumentList= %s", ProductHelper::styledJson(ctx.result).c_str());
}

void GuitarModelingNativeCommandHandler::FinishProfiling(NativeContext& ctx) {
  const std::string id = text(ctx.params, P::INSTRUMENT_UUID);
  const int h = integer(ctx.params, P::PRESET_PICKUP_TYPE);
  // A new profile replaces both kinds for its position: with h = 1 the ids 1 and 4 are removed,
  // and the data of channel 1 is stored under id 1.
  m_manager->DeleteProfilingData(id, h);
  m_manager->DeleteProfilingData(id, h + 3);
  const Json::Value data = readChannel(channelOf(h));
  const bool ok = data.isArray() && !data.empty() && !id.empty();
  if (ok) m_manager->AddProfilingData(id, channelOf(h), data);
  ctx.result = result(ok);
}

void GuitarModelingNativeCommandHandler::LoadProfilingData(NativeContext& ctx) {
  const std::string id = text(ctx.params, P::INSTRUMENT_UUID);
  const int h = integer(ctx.params, P::PRESET_PICKUP_TYPE);
  Json::Value data;
  // The id selects the stored profile and is then folded to a channel: h = 4 reads profile 4 and
  // writes it to channel 1.
  const bool ok = m_manager->GetProfilingData(id, h, data);
  if (ok) applyProfile(h, data);
  ctx.result = result(ok);
}

// ---- presets -------------------------------------------------------------------------------

void GuitarModelingNativeCommandHandler::SavePreset(NativeContext& ctx) {
  const std::string presetId = text(ctx.params, P::PRESET_UUID);
  const Json::Value params = snapshot();
  GuitarModelingPresetFileList& list = m_manager->m_presetList;
  ctx.result = result(false);
  // Nothing is changed without parameters or an id. An id that matches no entry also ends in
  // failure, since this command does not create presets.
  if (params.empty() || presetId.empty()) return;
  const std::string instrumentId = text(ctx.params, P::INSTRUMENT_UUID);
  for (int i = 0; i < list.count(); ++i) {
    Json::Value& e = *list.at(i);
    if (text(e, P::PRESET_UUID) != presetId) continue;
    const Json::Value before = e;
    e[P::PRESET_NAME] = text(ctx.params, P::PRESET_NAME);
    e[P::INSTRUMENT_UUID] = instrumentId;
    e[P::PRESET_PICKUP_TYPE] = integer(ctx.params, P::PRESET_PICKUP_TYPE);
    // The nickname is copied at saving time, so renaming the instrument later does not alter the
    // preset.
    e[P::INSTRUMENT_NICK_NAME] = m_manager->m_instrumentList.GetNickName(instrumentId);
    e[P::PRESET_PARAM_ROOT_NAME] = params;
    const bool ok = list.updateListToFileSystem();
    if (!ok) e = before;  // memory and file stay alike
    ctx.result = result(ok);
    return;
  }
}

void GuitarModelingNativeCommandHandler::SaveAsPreset(NativeContext& ctx) {
  const Json::Value params = snapshot();
  ctx.result = result(false);
  if (params.empty()) return;
  const std::string instrumentId = text(ctx.params, P::INSTRUMENT_UUID);
  // The id is always made here; a preset id sent by the page is not used.
  const std::string id = ProductHelper::getUUID();
  Json::Value e(Json::objectValue);
  e[P::PRESET_UUID] = id;
  e[P::PRESET_NAME] = text(ctx.params, P::PRESET_NAME);
  e[P::INSTRUMENT_UUID] = instrumentId;
  e[P::INSTRUMENT_NICK_NAME] = m_manager->m_instrumentList.GetNickName(instrumentId);
  e[P::PRESET_PICKUP_TYPE] = integer(ctx.params, P::PRESET_PICKUP_TYPE);
  e[P::PRESET_PARAM_ROOT_NAME] = params;
  GuitarModelingPresetFileList& list = m_manager->m_presetList;
  // Inserting at the end puts the new entry at count() - 1, which is where the failure branch
  // removes it.
  list.m_items.Insert(list.count(), new Json::Value(e));
  if (!list.updateListToFileSystem()) {
    // Not on disk: not kept, so the page never shows a preset that a restart would lose.
    list.m_items.Remove(list.count() - 1);
    return;
  }
  ctx.result["presetId"] = id;
  ctx.result["isSuccess"] = !id.empty();
}

void GuitarModelingNativeCommandHandler::GetPresetList(NativeContext& ctx) {
  ctx.result = m_manager->m_presetList.serializedToJson()[P::PRESET_FILE_LIST_ROOT_NAME];
  OVLOG(OV_LOG_LOG, "GuitarModelingMgr::GetPresetList= %s", ProductHelper::styledJson(ctx.result).c_str());
}

void GuitarModelingNativeCommandHandler::LoadPreset(NativeContext& ctx) {
  const std::string presetId = text(ctx.params, P::PRESET_UUID);
  ctx.result = result(false);
  if (presetId.empty()) return;
  GuitarModelingPresetFileList& list = m_manager->m_presetList;
  // Holds a copy of the entry and stays null when no preset has this id.
  Json::Value entry;
  for (int i = 0; i < list.count(); ++i)
    if (text(*list.at(i), P::PRESET_UUID) == presetId) {
      entry = *list.at(i);
      break;
    }
  bool applied = false;
  if (!entry.isNull()) {
    const int pickupType = integer(entry, P::PRESET_PICKUP_TYPE);
    const Json::Value profile = m_manager->m_profilingList.GetProfilingData(text(entry, P::INSTRUMENT_UUID), pickupType);
    const Json::Value& params = member(entry, P::PRESET_PARAM_ROOT_NAME);
    // Both parts have to be present before either is applied, so the block does not end up with
    // half a preset.
    if (!profile.isNull() && !params.isNull()) {
      setParams(params);
      applyProfile(pickupType, profile);
      applied = true;
    }
  }
  m_manager->m_currentPresetId = presetId;
  ctx.result = result(applied);
}

void GuitarModelingNativeCommandHandler::DeletePreset(NativeContext& ctx) {
  const std::string presetId = text(ctx.params, P::PRESET_UUID);
  GuitarModelingPresetFileList& list = m_manager->m_presetList;
  bool ok = false;
  for (int i = 0; !presetId.empty() && i < list.count(); ++i)
    if (text(*list.at(i), P::PRESET_UUID) == presetId) {
      if (!list.writable()) break;  // the file does not parse: nothing is removed
      list.m_items.Remove(i);
      ok = list.updateListToFileSystem();
      break;
    }
  ctx.result = result(ok);
}

void GuitarModelingNativeCommandHandler::GetCurrentPreset(NativeContext& ctx) {
  ctx.result = Json::Value(Json::objectValue);
  ctx.result["presetId"] = m_manager->m_currentPresetId;
}

void GuitarModelingNativeCommandHandler::SaveTempPreset(NativeContext& ctx) {
  const Json::Value params = snapshot();
  bool ok = false;
  if (!params.empty())
    ok = m_manager->SetTempPresetInfo(text(ctx.params, P::PRESET_UUID), text(ctx.params, P::INSTRUMENT_UUID),
                                      integer(ctx.params, P::PRESET_PICKUP_TYPE), params);
  ctx.result = result(ok);
  // The block is marked ready only once the snapshot has been stored.
  if (ok && m_block) m_block->setReady();
}

void GuitarModelingNativeCommandHandler::LoadTempPreset(NativeContext& ctx) {
  // A copy, so the values stay fixed while the block is being set.
  const Json::Value temp = m_manager->m_tempPreset;
  ctx.result = result(false);
  if (temp.isNull()) return;
  const int pickupType = integer(temp, P::PRESET_PICKUP_TYPE);
  // These fields are filled in before the profile is looked up, so the page gets them even when
  // the answer is a failure.
  ctx.result["data"]["presetId"] = text(temp, P::PRESET_UUID);
  ctx.result["data"]["instrumentId"] = text(temp, P::INSTRUMENT_UUID);
  ctx.result["data"]["pickupType"] = pickupType;
  // Unlike in LoadPreset, the parameters are applied even if the profile is missing; isSuccess
  // tells only whether the profile was found.
  setParams(member(temp, P::PRESET_PARAM_ROOT_NAME));
  Json::Value profile;
  const bool found = m_manager->GetProfilingData(text(temp, P::INSTRUMENT_UUID), pickupType, profile);
  if (found) applyProfile(pickupType, profile);
  ctx.result["isSuccess"] = found;
}

// ---- parameters, realtime data and input monitoring ----------------------------------------

void GuitarModelingNativeCommandHandler::IsFxParameterReady(NativeContext& ctx) {
  ctx.result = m_block && m_block->isReady();
}

void GuitarModelingNativeCommandHandler::GetFxParameter(NativeContext& ctx) {
  const int index = ov::json::integer(member(ctx.params, "index"));
  const int n = m_block ? m_block->paramCount() : 0;
  // An index out of range, or no block, answers 0.0, which looks the same as a parameter at zero.
  ctx.result = (index >= 0 && index < n) ? double(m_block->paramValue(index)) : 0.0;
}

void GuitarModelingNativeCommandHandler::SetFxParameter(NativeContext& ctx) {
  const Json::Value& v = member(ctx.params, "value");
  const int index = ov::json::integer(member(ctx.params, "index"));
  // Refused before the bypass or the block is touched; ctx.result is left as it was.
  if (!v.isNumeric() || !std::isfinite(v.asDouble())) {
    OVLOG(OV_LOG_ERR, "Incorrect parameter : %s", ProductHelper::styledJson(ctx.params).c_str());
    return;
  }
  float value = float(v.asDouble());
  if (index == 0 && m_services.setRigBypass) {
    // 0.25 and 0.5 are the input check and learning: the player hears this block alone.
    const int k = int(value * 100.0f);
    // Truncation lets a small range count: 0.25 gives 25 and 0.509 gives 50. Another value, such
    // as 1.0 with k = 100, ends the bypass.
    m_services.setRigBypass(k == 25 || k == 50);
  }
  // Folds the value as channelOf does, so 4 becomes 1.
  if (index == 2 && value >= 3.0f) value -= 3.0f;
  if (m_block && index >= 0 && index < m_block->paramCount()) m_block->setParam(index, value);
}

void GuitarModelingNativeCommandHandler::GetRealTimeData(NativeContext& ctx) {
  const int index = ov::json::integer(member(ctx.params, "index"));
  const int size = m_block ? m_block->realtimeDataSize(index) : 0;
  // Less than one float or more than 1 MiB is answered with 0.0 and nothing is read.
  if (size < 4 || size > (1 << 20)) {
    ctx.result = 0.0;
    return;
  }
  std::vector<float> buf(size_t(size / 4), 0.0f);
  m_block->getRealtimeData(index, buf.data(), size);
  // The shape of the answer depends on the size: a single float is a plain number, two or more are
  // an array.
  if (size < 8) {
    ctx.result = double(buf[0]);
    return;
  }
  ctx.result = Json::Value(Json::arrayValue);
  for (float f : buf) ctx.result.append(double(f));
}

void GuitarModelingNativeCommandHandler::GetWaveformData(NativeContext& ctx) {
  const float p = m_block ? m_block->inputPeak() : 0.0f;
  const float q = p * 100.0f;
  ctx.result = Json::Value(Json::objectValue);
  // Rounds to two decimals: a peak of 0.876 becomes 87.6, then 88 after adding 0.5 and flooring,
  // so 0.88.
  ctx.result["value"] = double(float(std::floor(double(q) + 0.5) / 100.0));
}

void GuitarModelingNativeCommandHandler::StartMonitorInputSound(NativeContext& ctx) {
  // A second start answers false and leaves the running monitor alone.
  if (m_monitor) {
    ctx.result = false;
    return;
  }
  m_monitor = std::make_unique<MonitorInputSoundQualityThread>(m_block, m_services.postScript);
  m_monitor->start();
  ctx.result = true;
}

void GuitarModelingNativeCommandHandler::StopMonitorInputSound(NativeContext& ctx) {
  // Waits for a report in progress to finish, and answers true also when no monitor was running.
  m_monitor.reset();
  ctx.result = true;
}

void GuitarModelingNativeCommandHandler::GetSkipInstructionPage(NativeContext& ctx) {
  // Stays false when the settings file is missing, cannot be read or does not hold the key.
  bool enable = false;
  std::string data;
  Json::Value root;
  std::error_code ec;
  const std::string path = settingsPath();
  if (std::filesystem::is_regular_file(path, ec) && ProductHelper::readFileAsData(path, data) &&
      ProductHelper::readJsonString(data, root)) {
    const Json::Value& v = member(root, P::ENABLE_SKIP_INSTRUCTION_PAGE_STATUS);
    // A number is accepted as well as a bool: 1 gives true and 0 gives false.
    enable = v.isBool() ? v.asBool() : (v.isNumeric() && v.asDouble() != 0.0);
  }
  ctx.result = Json::Value(Json::objectValue);
  ctx.result["enable"] = enable;
}

void GuitarModelingNativeCommandHandler::SetSkipInstructionPage(NativeContext& ctx) {
  const Json::Value& e = member(ctx.params, "enable");
  const bool enable = e.isBool() ? e.asBool() : (e.isNumeric() && e.asDouble() != 0.0);
  const std::string path = settingsPath();
  // Used as it stands when no settings file exists; otherwise the file's content replaces it, so
  // the other keys are written back.
  Json::Value root(Json::objectValue);
  std::error_code ec;
  bool ok = true;
  if (std::filesystem::exists(path, ec)) {
    std::string data;
    // The isObject test matters because a member cannot be set on an array or a plain value.
    ok = ProductHelper::readFileAsData(path, data) && ProductHelper::readJsonString(data, root) && root.isObject();
    // Other parts keep their keys here: a file that does not parse is left as it is.
    if (!ok) OVLOG(OV_LOG_ERR, "user settings do not parse, kept and not written: %s", path.c_str());
  }
  if (ok) {
    root[P::ENABLE_SKIP_INSTRUCTION_PAGE_STATUS] = enable;
    ok = ProductHelper::writeJsonToFile(root, path);
  }
  ctx.result = result(ok);
}

}  // namespace ov::libraries
