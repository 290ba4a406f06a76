#pragma once
#include "model/OVModel.h"

// One control of a designed amp or pedal face.
class ControlModel : public OVModel {
public:
    OVProperties defaults() const override;
    std::string description() const override { return "ControlModel"; }
    Json::Value serializeToJson() const override;
};

// The panel of an amp design.
class PanelModel : public OVModel {
public:
    OVProperties defaults() const override;
    std::string description() const override { return "PanelModel"; }
    void deserializeJson(const Json::Value& json) override;
    Json::Value serializeToJson() const override;
    OVCollection* elements() const;
};

// The panel of a pedal design; a control's "indexID" is a JSON array of texts in this form.
class DistPanelModel : public OVModel {
public:
    OVProperties defaults() const override;
    std::string description() const override { return "DistPanelModel"; }
    void deserializeJson(const Json::Value& json) override;
    Json::Value serializeToJson() const override;
    OVCollection* elements() const;
};

// Pieces of a text up to each ","; a trailing "," adds no empty piece.
std::vector<std::string> splitByComma(const std::string& text);
