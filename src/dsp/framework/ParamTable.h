#pragma once
#include <span>
#include <string>

namespace DSPLib {

// Text of a continuous value (the value as stored, already clamped).
using ParamTextFn = std::wstring (*)(float value);

// One parameter of an effect, declared once: its name, default, when the default is first
// applied, its values (a continuous range, or a switch with listed values and labels), its
// text form and its glide. The base `ParamFx` implements the whole parameter interface from a
// table of these rows, so every effect clamps, refuses NaN and shows texts the same way.
struct ParamSpec {
    const wchar_t* name = L"";
    float def = 0.f;
    // Order of first application and of re-application after a rate change: lower first,
    // equal orders in index order.
    int order = 0;
    // Continuous range (ignored for a switch).
    float lo = 0.f;
    float hi = 1.f;
    const wchar_t* unit = L"";
    // Text of a continuous value; null gives "%1.1f" of 10 x value.
    ParamTextFn text = nullptr;
    // A switch: the listed values in ascending order; empty for a continuous parameter.
    std::span<const float> values = {};
    // Labels of a switch, one per listed value; empty gives the continuous text form.
    std::span<const wchar_t* const> labels = {};
    // The item a switch value inside its range acts as, where the effect's own thresholds are not
    // halfway between the listed values (null: the nearest listed value). Whatever it returns is
    // kept inside the list.
    int (*decode)(float value) = nullptr;
    // Glide time of the knob's derived value in ms (0: steps at once); the knob action uses it.
    float glideMs = 0.f;
    // A command rather than a setting (start a measurement, tap a tempo): its action runs when it
    // is set, never again when the stored values are re-applied after a rate change.
    bool command = false;

    bool isSwitch() const { return !values.empty(); }
    float minValue() const { return isSwitch() ? values.front() : lo; }
    float maxValue() const { return isSwitch() ? values.back() : hi; }
};

// A continuous knob from 0 to 1 with the "%1.1f" of 10 x value text (or its own).
constexpr ParamSpec knob(const wchar_t* name, float def, int order = 0, ParamTextFn text = nullptr) {
    ParamSpec s;
    s.name = name;
    s.def = def;
    s.order = order;
    s.text = text;
    return s;
}
// A switch among listed values, shown by its labels (or by its text function).
constexpr ParamSpec choice(const wchar_t* name, float def, std::span<const float> values,
                           std::span<const wchar_t* const> labels = {}, int order = 0, ParamTextFn text = nullptr,
                           int (*decode)(float) = nullptr) {
    ParamSpec s;
    s.decode = decode;
    s.name = name;
    s.def = def;
    s.order = order;
    s.values = values;
    s.labels = labels;
    s.text = text;
    return s;
}

// The one value policy: a non-finite value is refused (false; the old value stays); any other
// value is clamped to the range, and a switch takes the listed value of the item it acts as: its
// nearest listed value (a value exactly halfway takes the upper one, as the item thresholds do),
// or the item its decoder names; past the ends, the end items.
bool conformParam(const ParamSpec& spec, float& value);

// Index of the listed value a switch value stands for (after conformParam).
int switchIndex(const ParamSpec& spec, float value);

// The common switch value lists: item x 0.001.
inline constexpr float kItems2[] = {0.f, 0.001f};
inline constexpr float kItems3[] = {0.f, 0.001f, 0.002f};
inline constexpr float kItems4[] = {0.f, 0.001f, 0.002f, 0.003f};
inline constexpr float kItems5[] = {0.f, 0.001f, 0.002f, 0.003f, 0.004f};
inline constexpr float kItems6[] = {0.f, 0.001f, 0.002f, 0.003f, 0.004f, 0.005f};
inline constexpr float kItems8[] = {0.f, 0.001f, 0.002f, 0.003f, 0.004f, 0.005f, 0.006f, 0.007f};
// On/off switches coded 0 and 1.
inline constexpr float kOffOn[] = {0.f, 1.f};

} // namespace DSPLib
