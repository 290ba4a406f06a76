// The real processor's createEditor: one page editor for the processor's life, a new wrapper
// per host window around it, and the editor goes with the processor.
#include "app/AppTestSupport.h"
#include "plugin/OVAudioProcessor.h"
#include "plugin/editor/EditorTestSupport.h"
#include "plugin/editor/OVAudioEditor.h"

namespace {
class JuceEnv : public ::testing::Environment {
public:
  void SetUp() override { init = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
  void TearDown() override { init.reset(); }
  std::unique_ptr<juce::ScopedJuceInitialiser_GUI> init;
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new JuceEnv);
}  // namespace

TEST(ProcessorEditor, WindowsWrapTheOneEditor) {
  apptest::TempRoot root;
  setenv("OV_PAGEHOST_HELPER", "0", 1);
  auto proc = std::make_unique<OVAudioProcessor>();
  std::unique_ptr<juce::AudioProcessorEditor> first(proc->createEditor());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->getWidth(), OVAudioEditor::kWidth);
  EXPECT_EQ(first->getHeight(), OVAudioEditor::kHeight);
  ASSERT_EQ(first->getNumChildComponents(), 1);
  auto* editor = dynamic_cast<OVAudioEditor*>(first->getChildComponent(0));
  ASSERT_NE(editor, nullptr);
  edtest::pumpFor(150);  // the first tick creates the page
  ASSERT_NE(editor->webview(), nullptr);
  IWebview* view = editor->webview();
  EXPECT_EQ(editor->executeNativeCommand("Native.CurrentSampleRate", ""),
            juce::String(double(OVAudioProcessor::currentSampleRate.load()), 1).toStdString() + "\n");
  first.reset();  // closing the window deletes only the wrapper
  std::unique_ptr<juce::AudioProcessorEditor> second(proc->createEditor());
  ASSERT_EQ(second->getNumChildComponents(), 1);
  EXPECT_EQ(second->getChildComponent(0), editor);
  EXPECT_EQ(editor->webview(), view);  // the same page, not reloaded
  second.reset();
  proc.reset();  // the editor goes with the processor
  unsetenv("OV_PAGEHOST_HELPER");
}
