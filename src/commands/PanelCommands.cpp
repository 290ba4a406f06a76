// What the page draws amp and pedal blocks with: meta data, panels, icons, backgrounds, the icons
// of amps outside the signal path and effect panel layouts.
#include <thread>

#include "app/AmpHelpers.h"
#include "app/JsonSafe.h"
#include "app/Log.h"
#include "app/PedalHelper.h"
#include "app/ProductHelper.h"
#include "commands/CommandParams.h"
#include "commands/EditorServices.h"
#include "commands/RuvoSigPathNativeCommandHandler.h"
#include "platform/paths/Paths.h"
#include "platform/webhost/PageServer.h"
#include "sigpath/IRuvoSigPath.h"

#include <sys/stat.h>

namespace ov::commands {
namespace {

// stat follows symbolic links, so a link to a regular file counts, while a directory, a missing
// file or an empty path gives false.
bool isPlainFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// Opens a block command: it declares p and at in the calling method and returns from that method
// with the fallback as result when there is no path, no readable index or no such block. It has to
// be a macro because of that return, and it can stand only once per scope. After it, p is not null
// and at names an existing block.
#define OV_BLOCK_OR(fallback)                              \
  auto* p = path();                                        \
  auto at = fxIndexAt(ctx.params, "index");                \
  if (!p || !at || !addressesBlock(*p, *at)) {             \
    ctx.result = fallback;                                 \
    return;                                                \
  }

// Zema and Dist pedals share the same signal path calls for icon, meta data and panel; for these
// three only the command name differs.
void RuvoSigPathNativeCommandHandler::DataUrlOfZemaPedalIcon(NativeContext& ctx) {
  OV_BLOCK_OR(std::string());
  ctx.result = p->GetDistPedalIcon(*at);
}

void RuvoSigPathNativeCommandHandler::DataUrlOfDistPedalIcon(NativeContext& ctx) {
  OV_BLOCK_OR(std::string());
  ctx.result = p->GetDistPedalIcon(*at);
}

void RuvoSigPathNativeCommandHandler::MetaOfDistPedal(NativeContext& ctx) {
  OV_BLOCK_OR(Json::Value());
  ctx.result = p->GetDistMetaData(*at);
}

void RuvoSigPathNativeCommandHandler::PanelOfZemaPedal(NativeContext& ctx) {
  OV_BLOCK_OR(Json::Value());
  ctx.result = p->GetDistPanelData(*at);
}

void RuvoSigPathNativeCommandHandler::PanelOfDistPedal(NativeContext& ctx) {
  OV_BLOCK_OR(Json::Value());
  ctx.result = p->GetDistPanelData(*at);
}

// Answers with the path's custom background only when the pedal's own folder holds a
// background.png, and with an empty string in every other case. byTables decides how the kind
// handed to folderOfPreset is found.
void RuvoSigPathNativeCommandHandler::pedalBackground(NativeContext& ctx, bool byTables) {
  OV_BLOCK_OR(std::string());
  const std::string id = ov::json::str(field(p->GetDistMetaData(*at), "id"));
  // Without the tables the kind stays 0. With them it is the number of the first table that
  // contains the id, and 3 when none does: an id present in tables 1 and 2 gives kind 1, because
  // the loop stops at the first hit.
  int kind = 0;
  if (byTables) {
    kind = 3;
    for (int t = 0; t < 3; ++t)
      if (ZemaDistortionHelper::m_IdMappingFullPathTable[size_t(t)].count(id)) {
        kind = t;
        break;
      }
  }
  std::string answer;
  // The id becomes part of a folder path, so it is checked before folderOfPreset sees it.
  if (!id.empty() && ProductHelper::isSafePathComponent(id)) {
    const std::string folder = ZemaDistortionHelper::folderOfPreset(id, kind);
    if (!folder.empty() && isPlainFile(folder + "/background.png")) answer = p->GetDistCustomBackground(*at);
  }
  ctx.result = answer;
}

void RuvoSigPathNativeCommandHandler::BackgroundImgUrlOfZemaPedal(NativeContext& ctx) { pedalBackground(ctx, true); }

void RuvoSigPathNativeCommandHandler::BackgroundImgUrlOfDistPedal(NativeContext& ctx) { pedalBackground(ctx, false); }

void RuvoSigPathNativeCommandHandler::DataUrlOfAmpIcon(NativeContext& ctx) {
  OV_BLOCK_OR(std::string());
  ctx.result = p->GetAmpIcon(*at);
  OVLOG(OV_LOG_LOG, "result = %s", ctx.result.toStyledString().c_str());
}

void RuvoSigPathNativeCommandHandler::MetaOfAmp(NativeContext& ctx) {
  OV_BLOCK_OR(Json::Value());
  // GetAmpMetaData also hands back the amp type through this argument; this command has no use for
  // it, while BackgroundImgUrlOfAmp chooses the folder by it.
  std::wstring type;
  ctx.result = p->GetAmpMetaData(*at, type);
}

void RuvoSigPathNativeCommandHandler::PanelOfAmp(NativeContext& ctx) {
  OV_BLOCK_OR(Json::Value());
  ctx.result = p->GetAmpPanelData(*at);
}

// Finds the amp's folder from its type and id, then answers with a file URL if a background.png is
// there. Past the block check, a refused id, an unknown folder or a missing picture leaves the
// result untouched.
void RuvoSigPathNativeCommandHandler::BackgroundImgUrlOfAmp(NativeContext& ctx) {
  OV_BLOCK_OR(Json::Value());
  std::wstring wtype;
  const Json::Value meta = p->GetAmpMetaData(*at, wtype);
  // Copies character by character, which keeps ASCII text intact; the type names compared below
  // are all ASCII.
  const std::string type(wtype.begin(), wtype.end());
  const std::string id = ov::json::str(field(meta, "id"));
  // Pack amps are answered with an empty string before the id is looked at, so their ids need not
  // be valid folder names.
  if (type == "PackAmpCab" || type == "PackAmpHead") {
    ctx.result = std::string();
    return;
  }
  // The id names one folder; anything else would reach outside the amp folders.
  if (!ProductHelper::isSafePathComponent(id)) return;
  std::string folder;
  if (type == "ZemaAmp") {
    folder = ZemaAmpHelper::folderOfZemaAmp(id);
  } else if (type == "ZemaAmp2") {
    const std::string candidate =
        ProductHelper::pathConcatV2(ZemaAmp2Helper().docGlobalPresets(), {ZemaAmp2Helper::categoryPath(id), id});
    // A candidate that does not exist leaves folder empty, which sends the search on to the
    // category map below.
    if (ProductHelper::fileExistsAtPath(candidate)) folder = candidate;
    else OVLOG(OV_LOG_ERR, "not found");
  }
  // Reached by a ZemaAmp without a folder, a ZemaAmp2 whose candidate is missing, and every other
  // type. The map gives the category for the id, and category and id together give the folder.
  if (folder.empty()) {
    const auto map = ZemaAmp2Helper::getCategoryPathMap();
    auto it = map.find(id);
    if (it == map.end()) {
      OVLOG(OV_LOG_ERR, "folder not found");
      return;
    }
    folder = ZemaAmp2Helper::docGlobalPresetItem(it->second, id);
  }
  const std::string file = folder + "/background.png";
  if (isPlainFile(file)) ctx.result = "file://" + file;
}

#undef OV_BLOCK_OR

// Fetches the icon on a thread of its own and answers later through Native.resolve, so the command
// returns at once and leaves its result alone. No thread is started when the promise id is missing
// or empty, or when dspId cannot be read.
void RuvoSigPathNativeCommandHandler::startIconWorker(NativeContext& ctx, bool secondGeneration) {
  auto promise = text(field(ctx.params, "promiseId"));
  auto id = lenientText(field(ctx.params, "dspId"));
  if (!promise || promise->empty() || !id) return;
  // The thread works on these copies and never on the handler's members.
  auto source = secondGeneration ? amp2IconSource : ampIconSource;
  auto services = editor;
  auto alive = m_alive;
  auto done = std::make_shared<std::atomic<bool>>(false);
  // The lock is held until the new worker is in the list, so joinIconWorkers cannot take the list
  // between the start of a thread and its entry.
  std::lock_guard<std::mutex> g(m_workerMutex);
  // Finished workers are joined here, so the list stays short.
  for (auto it = m_workers.begin(); it != m_workers.end();) {
    // done is set by the thread's last statement, so this join hardly waits. Workers still busy
    // are skipped and stay listed.
    if (it->done->load()) {
      it->thread.join();
      it = m_workers.erase(it);
    } else {
      ++it;
    }
  }
  // The strings are captured by value because the context and its parameters may be gone before
  // the thread reads them.
  std::thread t([promise = *promise, id = *id, source, services, alive, done] {
    // Without an icon source the icon is an empty string, and the promise is still resolved.
    const std::string icon = source ? source(id) : std::string();
    // Checked after the fetch, which may take long: once the destructor has cleared the flag, the
    // answer is dropped.
    if (alive->load() && services)
      services->postScript("Native.resolve(" + ov::webhost::jsonQuote(promise) + "," + ov::webhost::jsonQuote(icon) +
                           ")");
    done->store(true);
  });
  m_workers.push_back(Worker{std::move(t), done});
}

// Takes the whole list out under the lock and joins outside it, so the mutex is not held while
// waiting for slow fetches. A second call finds an empty list and does nothing.
void RuvoSigPathNativeCommandHandler::joinIconWorkers() {
  std::vector<Worker> workers;
  {
    std::lock_guard<std::mutex> g(m_workerMutex);
    workers.swap(m_workers);
  }
  for (auto& w : workers)
    if (w.thread.joinable()) w.thread.join();
}

void RuvoSigPathNativeCommandHandler::GetAmpIcon(NativeContext& ctx) { startIconWorker(ctx, false); }

void RuvoSigPathNativeCommandHandler::GetAmp2Icon(NativeContext& ctx) { startIconWorker(ctx, true); }

// The parameters are the bare id string, not an object. For the id X it reads
// HTML/panel/DSP.X.Panel.json in the bundle's resources; the answer is null when the id is refused
// or the file does not parse.
void RuvoSigPathNativeCommandHandler::GetFxPanelData(NativeContext& ctx) {
  ctx.result = Json::Value();
  if (!ctx.params.isString()) return;
  const std::string id = ctx.params.asString();
  const std::string name = "DSP." + id + ".Panel.json";
  if (!ProductHelper::isSafePathComponent(id) || !ProductHelper::isSafePathComponent(name)) {
    OVLOG(OV_LOG_ERR, "refused panel name %s", ov::webhost::jsonQuote(id).c_str());
    return;
  }
  const std::string file = ProductHelper::pathConcatV2(ov::platform::bundleResourcesDir(), {"HTML", "panel", name});
  Json::Value v;
  // Parsing goes into a local value, so a failed parse cannot leave partial data in the result.
  if (ov::json::parseQuiet(ProductHelper::dataWithContentsOfFile(file), v)) ctx.result = v;
}

}  // namespace ov::commands
