# The host-facing processor as a library of its own, so that tests (and the ThreadSanitizer
# build, which leaves the plug-in out) can build it without JUCE's plug-in client. Included by
# src/plugin/CMakeLists.txt and, when that folder is left out, by tests/plugin.
include_guard(GLOBAL)

set(_ov_plugin_dir ${CMAKE_SOURCE_DIR}/src/plugin)

# The identity the host sees comes from one place: PluginDescription.h.
file(STRINGS ${_ov_plugin_dir}/PluginDescription.h _ov_desc_lines REGEX "constexpr const char\\* [A-Za-z0-9]+ = \"")
foreach(line IN LISTS _ov_desc_lines)
  string(REGEX MATCH "char\\* ([A-Za-z0-9]+) = \"([^\"]*)\"" _m "${line}")
  set(OV_PLUGIN_DESC_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()
set(OV_PLUGIN_LV2_URI "${OV_PLUGIN_DESC_lv2Uri}" CACHE INTERNAL "LV2 URI of the plug-in")
# The effect the stand-in engine runs until the audio-processor manager is linked in.
set(OV_PLUGIN_FX_ID "ZA2.AutoGain" CACHE INTERNAL "Registry id of the effect the plug-in runs")

find_package(Git QUIET)
set(_ov_commit "unknown")
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse HEAD WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE _ov_commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE _ov_git_rc)
  if(NOT _ov_git_rc EQUAL 0)
    set(_ov_commit "unknown")
  endif()
endif()

ov_add_library(ov_plugin_processor SOURCES
  ${_ov_plugin_dir}/OVAudioProcessor.cpp
  ${_ov_plugin_dir}/HostEventQueue.cpp
  ${_ov_plugin_dir}/MessageCallbacks.cpp
  ${_ov_plugin_dir}/HostSlotParameter.cpp
  ${_ov_plugin_dir}/StandIns.cpp
  ${_ov_plugin_dir}/ManagerEngine.cpp
  ${_ov_plugin_dir}/AppRigModel.cpp
  ${_ov_plugin_dir}/PluginEditor.cpp
  ${_ov_plugin_dir}/BuildInfo.cpp
  DEPS ov_juce ov_app ov_dsp_all ov_engine ov_engine_pedals ov_engine_amps ov_sigpath_manager ov_model ov_presets ov_midi
  ov_midi_device)
# The page editor (src/plugin/editor) behind createEditor.
target_link_libraries(ov_plugin_processor PUBLIC ov_editor ov_commands_editor ov_app_commands_editor ov_libraries_editor)
target_compile_definitions(ov_plugin_processor PRIVATE OV_PLUGIN_FX_ID="${OV_PLUGIN_FX_ID}")
set_property(SOURCE ${_ov_plugin_dir}/BuildInfo.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  OV_BUILD_COMMIT="${_ov_commit}" OV_BUILD_VERSION="${PROJECT_VERSION}")
