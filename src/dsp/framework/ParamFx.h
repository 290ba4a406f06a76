#pragma once
#include "dsp/framework/FxCommon.h"
#include "dsp/framework/ParamTable.h"

#include <initializer_list>
#include <span>
#include <utility>
#include <vector>

// Base of an effect whose parameters are declared as a table of ParamSpec rows. It implements
// count, set and get, both texts (from one formatter), names and value lists; the effect keeps
// only its knob actions (onParameter) and its kernel. The derived constructor builds its blocks,
// brings its rate-dependent values up to date and then calls applyDefaults().
class ParamFx : public FxCommon {
public:
    int getNumParameters() override { return int(m_table.size()); }
    // Refuses a non-finite value, clamps the others (see DSPLib::conformParam), stores the
    // result and runs the knob action with it. Indices outside the table are ignored.
    void setParameter(int index, float value) override;
    float getParameter(int index) override;
    std::wstring getParameterText(int index) override;
    std::wstring getParameterText(int index, float value) override;
    std::wstring getParameterName(int index) override;
    ParameterTypeAndValueList getParameterTypeAndValueList(int index) override;
    // Rebuilds the fades, runs the effect's onSampleRateChanged and applies every stored value
    // again in table order, so that every rate-dependent design follows the new rate.
    void fxOnSampleRateChanged() override;

    std::span<const DSPLib::ParamSpec> paramTable() const { return m_table; }

protected:
    explicit ParamFx(std::span<const DSPLib::ParamSpec> table);
    // For a family whose rows are built from a model's own data (names and defaults per voice):
    // the derived constructor fills its rows and then calls setTable() with them.
    ParamFx() = default;
    void setTable(std::span<const DSPLib::ParamSpec> table);
    // For such rows: takes (index, default) pairs in the order of first application (rows not
    // listed keep their default and come last), makes the rows the table and applies them.
    void applyDefaults(std::span<DSPLib::ParamSpec> rows, std::initializer_list<std::pair<int, float>> defaults);

    // The action of one knob: derive the internal values from the stored (conformed) value.
    virtual void onParameter(int index, float value) = 0;
    // Text of a conformed value of parameter index; the default uses the row's labels, its text
    // function or "%1.1f" of 10 x value. Both getParameterText forms come here.
    virtual std::wstring paramText(int index, float value) const;

    // Applies every default in table order (end of the derived constructor).
    void applyDefaults();
    // Applies every stored value again in table order (commands excepted).
    void applyAll();
    float param(int index) const { return m_values[size_t(index)]; }
    // Stores a value (conformed by the policy) without running its knob action: for a knob
    // action that moves other knobs, such as one of several exclusive switches clearing the rest.
    void storeOnly(int index, float value);
    int choice(int index) const { return DSPLib::switchIndex(m_table[size_t(index)], m_values[size_t(index)]); }
    const DSPLib::ParamSpec& spec(int index) const { return m_table[size_t(index)]; }

private:
    bool valid(int index) const { return index >= 0 && size_t(index) < m_table.size(); }
    void store(int index, float value);

    std::span<const DSPLib::ParamSpec> m_table;
    std::vector<float> m_values;
    std::vector<int> m_order;
};
