#pragma once
// Doubles and helpers shared by the model tests.
#include "engine/ZemaBlock.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

namespace modeltest {

inline Json::Value parse(const std::string& text) {
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string errs;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    EXPECT_TRUE(r->parse(text.data(), text.data() + text.size(), &v, &errs)) << errs << " in " << text;
    return v;
}

// An engine block double: n parameters, every write and every data block recorded.
struct BlockDouble : ov::zema::IBlock {
    explicit BlockDouble(int n = 6, std::string id = "double") : values(size_t(n), 0.0f), dsp(std::move(id)) {}
    int paramCount() override { return int(values.size()); }
    void setParam(int i, float v) override {
        writes.emplace_back(i, v);
        if (i >= 0 && i < paramCount()) values[size_t(i)] = v;
    }
    float paramValue(int i) override { return (i >= 0 && i < paramCount()) ? values[size_t(i)] : 0.0f; }
    std::string getId() override { return dsp; }
    std::string paramValueString(int i) override { return "v" + std::to_string(i); }
    bool isActive() override { return active; }
    void activate() override { active = true; }
    void deactivate() override { active = false; }
    void reset() override { ++resets; }
    bool isSelected() override { return false; }
    void select() override {}
    void unselect() override {}
    int getRealtimeData(int, void*, int) override { return 0; }
    int realtimeDataSize(int) override { return 0; }
    int getBinaryData(int, void*, int) override { return 0; }
    int getBinaryData(int, void*, int, int) override { return 0; }
    int getBinaryDataSize(int) override { return 0; }
    int getBinaryDataSize(int, int) override { return 0; }
    int setBinaryData(int id, void* data, int size) override {
        binaryIds.push_back(id);
        const float* f = static_cast<const float*>(data);
        binary.assign(f, f + size / int(sizeof(float)));
        return 1;
    }
    int setBinaryData(int id, void* data, int size, int) override { return setBinaryData(id, data, size); }

    int writesTo(int index) const {
        int n = 0;
        for (const auto& w : writes) n += w.first == index;
        return n;
    }

    std::vector<float> values;
    std::string dsp;
    bool active = true;
    int resets = 0;
    std::vector<std::pair<int, float>> writes;
    std::vector<int> binaryIds;
    std::vector<float> binary;
};

} // namespace modeltest
