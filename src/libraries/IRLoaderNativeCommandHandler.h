#pragma once
// The page's "IRLoader" commands: categories and lists of the impulse-response libraries, WAV
// import and format checks, rescans of category folders, loading an impulse response into a
// block of the live signal path.
//
// Import and rescans answer at once and run on workers that this handler owns: each posts its
// page script through postScript (which hands it to the message thread) and the destructor stops
// and joins them, so no worker outlives the handler or the libraries it uses.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/NativeCommandHandler.h"
#include "engine/SigpathGroup.h"

class IrFileLibMgr;
namespace juce { class AudioProcessor; }
namespace ov::zema { class IRuvoSigPath; }

// Turns a stored factory impulse response into the bytes of a WAV file; empty on failure.
class IFactoryIrDecoder {
public:
  virtual ~IFactoryIrDecoder() = default;
  virtual std::vector<uint8_t> decode(const std::vector<uint8_t>& stored) = 0;
};

// The factory files of this build are stored as plain WAV bytes.
class PlainFactoryIrDecoder : public IFactoryIrDecoder {
public:
  std::vector<uint8_t> decode(const std::vector<uint8_t>& stored) override { return stored; }
};

class IRLoaderNativeCommandHandler : public NativeCommandHandler {
public:
  struct Services {
    // Evaluates a script in the page, later, on the message thread; callable from any thread.
    std::function<void(const std::string&)> postScript;
    // The live signal path, or null (message thread).
    std::function<ov::zema::IRuvoSigPath*()> sigPath;
    // Shows a file or folder in the file browser.
    std::function<bool(const std::string&)> reveal;
    // Moves a file to the user's trash.
    std::function<bool(const std::string&)> moveToTrash;
  };

  IRLoaderNativeCommandHandler(IrFileLibMgr* factory, IrFileLibMgr* user, Services services,
                               std::unique_ptr<IFactoryIrDecoder> decoder = std::make_unique<PlainFactoryIrDecoder>());
  ~IRLoaderNativeCommandHandler() override;

  // Rescans one user category folder; true when its list changed.
  bool refreshIrFileListByCatefory(int index);
  // Waits until every worker started so far has finished (tests and teardown).
  void joinWorkers();

  static std::string alertScript(const std::string& message);
  static ov::FxIndex fxIndexOf(const Json::Value& v);

  juce::AudioProcessor* m_processor = nullptr;

private:
  void GetFactoryIRLoaderCategory(NativeContext& ctx);
  void GetIRLoaderCategory(NativeContext& ctx);
  void AddIRLoaderCategory(NativeContext& ctx);
  void RenameIRLoaderCategory(NativeContext& ctx);
  void RemoveIRLoaderCategory(NativeContext& ctx);
  void GetCurrentIRLoader(NativeContext& ctx);
  void GetFactoryIRFileListByCategory(NativeContext& ctx);
  void GetIRFileListByCategory(NativeContext& ctx);
  void RemoveIrByUuid(NativeContext& ctx);
  void LoadIrByUuid(NativeContext& ctx);
  void parseIrFileAndImport(NativeContext& ctx);
  void CheckIrFileFormatByCategory(NativeContext& ctx);
  void CheckIrFileFormatByFileList(NativeContext& ctx);
  void refreshIrFileList(NativeContext& ctx);
  void refreshAllIrFileList(NativeContext& ctx);
  void OpenIrLocation(NativeContext& ctx);
  void GetPreviousImportIRPath(NativeContext& ctx);

  int importFiles(int index, const std::vector<std::string>& files);
  void startWorker(std::function<void()> job);
  void post(const std::string& script);
  std::string userLibraryPath();

  IrFileLibMgr* m_factory;
  IrFileLibMgr* m_user;
  Services m_services;
  std::unique_ptr<IFactoryIrDecoder> m_decoder;

  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex m_workersMutex;
  std::vector<Worker> m_workers;
  std::atomic<bool> m_stopping{false};
  // One import or rescan changes category folders at a time, so two never pick one free name.
  std::mutex m_fileOpsMutex;
};
