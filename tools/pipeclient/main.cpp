// Sends native commands to a running editor over the diagnostic pipe.
// Usage: ov_pipeclient [--pipe NAME] [--raw] [--timeout MS] COMMAND [PARAM_JSON]
//   COMMAND is "Key.command"; PARAM_JSON defaults to {}. --raw sends COMMAND as the request text.
//   --timeout is how long each step waits for the editor (2000 ms unless given).
// The pipe only exists when "DEBUG_IPC_SERVER_ENABLE" is true in the debug-mode file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "app/JsonSafe.h"
#include "app/ProductHelper.h"
#include "app/PipeServer.h"

int main(int argc, char** argv) {
  juce::String pipe = ov::kProductPipeName;
  bool raw = false;
  int timeoutMs = 2000;
  int i = 1;
  for (; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--pipe") && i + 1 < argc) {
      pipe = argv[++i];
    } else if (!std::strcmp(argv[i], "--raw")) {
      raw = true;
    } else if (!std::strcmp(argv[i], "--timeout") && i + 1 < argc) {
      char* end = nullptr;
      const long ms = std::strtol(argv[++i], &end, 10);
      if (!end || *end || ms <= 0 || ms > 600000) {
        std::fprintf(stderr, "--timeout takes milliseconds (1 to 600000)\n");
        return 2;
      }
      timeoutMs = static_cast<int>(ms);
    } else {
      break;
    }
  }
  if (i >= argc) {
    std::fprintf(stderr, "usage: %s [--pipe NAME] [--raw] [--timeout MS] COMMAND [PARAM_JSON]\n", argv[0]);
    return 2;
  }
  std::string request;
  if (raw) {
    request = argv[i];
  } else {
    Json::Value req;
    req["cmd"] = argv[i];
    Json::Value param(Json::objectValue);
    if (i + 1 < argc && !ov::json::parseQuiet(argv[i + 1], param)) {
      std::fprintf(stderr, "PARAM_JSON does not parse\n");
      return 2;
    }
    req["param"] = param;
    request = ProductHelper::styledJson(req);
  }
  ov::OVIPCPipeClient client(timeoutMs);
  if (!client.open(pipe)) {
    std::fprintf(stderr, "no session with pipe \"%s\" in %s (is debug mode on?)\n", pipe.toRawUTF8(),
                 ov::OVIPCPipeServer::pipeFolder().toRawUTF8());
    return 1;
  }
  std::string reply;
  const bool ok = client.request(request, reply);
  client.close();
  if (!ok) {
    std::fprintf(stderr, "no reply\n");
    return 1;
  }
  std::cout << reply;
  if (reply.empty() || reply.back() != '\n') std::cout << '\n';
  return 0;
}
