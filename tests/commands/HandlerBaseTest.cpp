// The handler base: dispatch by exact name, misses, and promise scripts.
#include <gtest/gtest.h>

#include "app/AppTestSupport.h"
#include "commands/NativeCommandHandler.h"
#include "commands/CommandsTestSupport.h"

namespace {

// Checks the handler base with lambdas that count their calls. A name goes through run() into
// processCommand, and the returned result is compared with the value put in beforehand. Promise
// scripts need no handler: static calls build them, and a recording view keeps what it was given.
class TwoCommands : public NativeCommandHandler {
public:
  TwoCommands() {
    setCommands({{"Answer", [this](NativeContext& c) { ++answers, c.result = 42; }},
                 {"Silent", [this](NativeContext&) { ++silent; }},
                 {"Answer", [](NativeContext& c) { c.result = "second"; }}});
  }
  int answers = 0, silent = 0;
};

// The initial value stands in result before the call, so a silent command and a miss both hand it
// back unchanged.
Json::Value run(NativeCommandHandler& h, const std::string& name, Json::Value initial = Json::Value("before")) {
  Json::Value params, result = initial;
  NativeContext ctx{nullptr, nullptr, nullptr, name, params, result};
  h.processCommand(ctx);
  return result;
}

TEST(HandlerBase, DispatchesByExactNameAndLeavesTheResultOnAMiss) {
  apptest::CaptureLogger log;
  apptest::MaskGuard mask(0xffff);
  TwoCommands h;
  EXPECT_EQ(h.commandCount(), 2u);
  EXPECT_EQ(run(h, "Answer"), Json::Value(42));  // the first of a twice-given name holds
  EXPECT_EQ(run(h, "Silent"), Json::Value("before"));
  for (const char* miss : {"answer", "ANSWER", "Answer ", "", "Answer.x"}) {
    for (int i = 0; i < 2; ++i) EXPECT_EQ(run(h, miss), Json::Value("before")) << miss;
    EXPECT_TRUE(commandstest::logged(log, std::string("cmd not found. ") + miss)) << miss;
  }
  EXPECT_EQ(h.answers, 1);
  EXPECT_EQ(h.silent, 1);
  // Misses must not register anything. A lookup that inserted unknown names would make this count
  // grow.
  EXPECT_EQ(h.commandCount(), 2u);
}

TEST(HandlerBase, PromiseScriptsCarryTheIdTheActionAsTextAndTheData) {
  commandstest::RecordingWebview view;
  Json::Value data(Json::objectValue);
  data["url"] = "u";
  NativeCommandHandler::performPromiseAction(&view, "resolve", -17, data);
  ASSERT_EQ(view.scripts.size(), 1u);
  EXPECT_EQ(view.scripts[0], "Native.promiseAction(-17,\"resolve\"," + data.toStyledString() + ")");
  // An action from outside cannot end the call or the string early.
  const std::string s = NativeCommandHandler::promiseActionScript("x');alert(1);('", 3, Json::Value());
  // The single quotes may stay, because the action is written between double quotes. The line
  // break after null comes from toStyledString, which ends its text with one.
  EXPECT_EQ(s, "Native.promiseAction(3,\"x');alert(1);('\",null\n)");
  NativeCommandHandler::performPromiseAction(nullptr, "reject", 1, Json::Value());  // no view: nothing
}

}  // namespace
