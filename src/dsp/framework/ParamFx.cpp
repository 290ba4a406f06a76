/*
 * Keeps one stored value per table row and turns each accepted change into a call of the effect's
 * knob action. Values from callers and from the table pass conformParam before they are stored, so
 * the text and choice lookups can rely on a finite value in range. setTable only fills the stored
 * values; applyDefaults and applyAll then run the actions in the sorted order.
 */
#include "dsp/framework/ParamFx.h"

#include "dsp/framework/TextFormat.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace DSPLib {

// Writes to value only when it returns true, so a caller's copy is unchanged after a refusal.
bool conformParam(const ParamSpec& spec, float& value) {
    if (!std::isfinite(value)) return false;
    if (!spec.isSwitch()) {
        value = std::clamp(value, spec.lo, spec.hi);
        return true;
    }
    value = spec.values[size_t(switchIndex(spec, value))];
    return true;
}

int switchIndex(const ParamSpec& spec, float value) {
    const auto& v = spec.values;
    // The negated compare sends NaN to item 0 too, along with anything below the first listed
    // value.
    if (v.empty() || !(value >= v[0])) return 0;
    if (spec.decode) {
        const int i = spec.decode(value < v.back() ? value : v.back());
        return i < 0 ? 0 : (i >= int(v.size()) ? int(v.size()) - 1 : i);
    }
    // With values 0, 0.001 and 0.002, an input of 0.0014 is not below the midpoint 0.0005 but is
    // below 0.0015, which gives index 1.
    for (size_t i = 1; i < v.size(); ++i) {
        const float mid = 0.5f * (v[i - 1] + v[i]);
        if (value < mid) return int(i - 1);
    }
    return int(v.size() - 1);
}

} // namespace DSPLib

ParamFx::ParamFx(std::span<const DSPLib::ParamSpec> table) { setTable(table); }

void ParamFx::setTable(std::span<const DSPLib::ParamSpec> table) {
    // The span does not own its rows: they must outlive this object's use of them.
    m_table = table;
    m_values.assign(table.size(), 0.f);
    m_order.resize(table.size());
    std::iota(m_order.begin(), m_order.end(), 0);
    std::stable_sort(m_order.begin(), m_order.end(),
                     [&](int a, int b) { return table[size_t(a)].order < table[size_t(b)].order; });
    // Until the defaults are applied, the stored values are the defaults as the policy takes them.
    for (size_t i = 0; i < table.size(); ++i) {
        float v = table[i].def;
        // Runs no knob action, because the constructor calls this before the derived class exists.
        m_values[i] = DSPLib::conformParam(table[i], v) ? v : table[i].minValue();
    }
}

void ParamFx::store(int index, float value) {
    // Stored before the action runs, so that onParameter already sees the new value through
    // param().
    m_values[size_t(index)] = value;
    DSPLib::RateScope scope(dspRate());
    onParameter(index, value);
}

void ParamFx::setParameter(int index, float value) {
    if (!valid(index) || !DSPLib::conformParam(m_table[size_t(index)], value)) return;
    store(index, value);
}

void ParamFx::storeOnly(int index, float value) {
    if (valid(index) && DSPLib::conformParam(m_table[size_t(index)], value)) m_values[size_t(index)] = value;
}

float ParamFx::getParameter(int index) { return valid(index) ? m_values[size_t(index)] : 0.f; }

std::wstring ParamFx::getParameterText(int index) {
    if (!valid(index)) return FxCommon::getParameterText(index);
    return paramText(index, m_values[size_t(index)]);
}

std::wstring ParamFx::getParameterText(int index, float value) {
    if (!valid(index)) return FxCommon::getParameterText(index, value);
    // A refused value would leave the stored one, so that is what it shows.
    if (!DSPLib::conformParam(m_table[size_t(index)], value)) value = m_values[size_t(index)];
    return paramText(index, value);
}

std::wstring ParamFx::paramText(int index, float value) const {
    const auto& s = m_table[size_t(index)];
    if (s.isSwitch() && !s.labels.empty()) {
        const size_t i = size_t(DSPLib::switchIndex(s, value));
        // A label list shorter than the value list falls through to the text function or the
        // number.
        if (i < s.labels.size()) return s.labels[i];
    }
    if (s.text) return s.text(value);
    return wstringWithFormat(L"%1.1f", 10.0 * double(value));
}

std::wstring ParamFx::getParameterName(int index) {
    if (!valid(index)) return FxCommon::getParameterName(index);
    return m_table[size_t(index)].name;
}

ParameterTypeAndValueList ParamFx::getParameterTypeAndValueList(int index) {
    if (!valid(index)) return FxCommon::getParameterTypeAndValueList(index);
    const auto& s = m_table[size_t(index)];
    if (s.isSwitch()) return ParameterTypeAndValueList{1, std::vector<float>(s.values.begin(), s.values.end())};
    return ParameterTypeAndValueList{0, {s.lo, s.hi}};
}

void ParamFx::applyDefaults() {
    for (int i : m_order) {
        float v = m_table[size_t(i)].def;
        // A non-finite default runs no action and leaves the minimum that setTable stored.
        if (DSPLib::conformParam(m_table[size_t(i)], v)) store(i, v);
    }
}

void ParamFx::applyDefaults(std::span<DSPLib::ParamSpec> rows, std::initializer_list<std::pair<int, float>> defaults) {
    // With four rows and pairs for 2 then 0, the orders become 1, 4, 0, 4, so the rows apply as 2,
    // 0, 1, 3.
    for (auto& r : rows) r.order = int(rows.size());
    int order = 0;
    for (const auto& [index, value] : defaults) {
        if (index < 0 || size_t(index) >= rows.size()) continue;
        rows[size_t(index)].def = value;
        rows[size_t(index)].order = order++;
    }
    setTable(rows);
    applyDefaults();
}

void ParamFx::applyAll() {
    // Each value is read at its turn, so a storeOnly from an earlier action is what a later row
    // applies.
    for (int i : m_order)
        if (!m_table[size_t(i)].command) store(i, m_values[size_t(i)]);
}

void ParamFx::fxOnSampleRateChanged() {
    FxCommon::fxOnSampleRateChanged();
    applyAll();
}
