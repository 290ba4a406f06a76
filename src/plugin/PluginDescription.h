#pragma once
// What the host sees of the plug-in. The build reads the quoted values of this file into the
// plug-in wrapper's settings (src/plugin/Processor.cmake), so this is their only source: keep
// one `name = "value"` per line.
namespace ov::plugin::description {

inline constexpr const char* name = "ZEMA FX 2";
inline constexpr const char* outputStemName = "ZEMA FX 2 Out";
inline constexpr const char* manufacturer = "OrVane";
inline constexpr const char* manufacturerCode = "Orvn";
inline constexpr const char* productCode = "ZmF2";
inline constexpr const char* website = "https://orvane.invalid";
inline constexpr const char* email = "mailto:support@orvane.invalid";
inline constexpr const char* bundleId = "invalid.orvane.zemafx2";
inline constexpr const char* lv2Uri = "https://orvane.invalid/lv2/zema-fx-2";
inline constexpr const char* inputBusName = "Input";
inline constexpr const char* outputBusName = "Output";

// Buses: stereo by default, mono input accepted, never more channels than the engine's
// channel buffers.
inline constexpr int maxChannels = 8;
// Host automation parameters, one per automation slot of the live signal path.
inline constexpr int parameterCount = 40;

} // namespace ov::plugin::description
