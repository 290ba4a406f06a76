// Cab modules of pack amps and designer amp doubles: values, types, meters and module changes.
#include "SigPathTestSupport.h"
#include "dsp/framework/FxRegistry.h"
#include "engine/CFxMidiDeco.h"

#include <gtest/gtest.h>

namespace {

using namespace sigpathtest;

// A pack cab with a meter: the meter double under a cab module id.
const bool kMeterCab = DSPLib::registerExtraFxId("ZA2.KorvexCab", "TestMeterFx");

TEST(AmpCabData, CabTypes) {
    Rig rig;
    addDesignerAmps(*rig.model);
    rig.add({"ZA2.JTM45", "zema.IRLoader", "Test.AmpHead", "Test.Scale", "zema.cab2"});
    struct Case { int at; const char* type; };
    // For the pack amp and the stand-alone cabs the expected type is the part of the id after the
    // dot, and the designer amp double answers cab2. The plain effect at 3 and the empty place at
    // 9 both fall back to cab.
    for (const Case& c : {Case{0, "JTM45"}, Case{1, "IRLoader"}, Case{2, "cab2"}, Case{3, "cab"}, Case{4, "cab2"},
                          Case{9, "cab"}})
        EXPECT_EQ(rig.path->GetAmpCabType(rig.at(0, 0, c.at)), c.type) << c.at;
}

TEST(AmpCabData, PackCabValuesAndNoAmp) {
    Rig rig;
    rig.add({"ZA2.JTM45", "zema.cab2", "Test.Scale"});
    rig.path->SetAmpCabDataParameter(rig.at(0, 0, 1), 1, 0.4f);
    const Json::Value v = rig.path->SerializeAmpCabDataToJson(rig.at(0, 0, 1));
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[1]["index"].asInt(), 1);
    EXPECT_FLOAT_EQ(float(v[1]["value"].asDouble()), 0.4f);
    // A pack head has no cab values and gives an empty array, whereas the plain effect on the next
    // line gives an object with err_code -1. Callers have to tell the two shapes apart.
    EXPECT_EQ(rig.path->SerializeAmpCabDataToJson(rig.at(0, 0, 0)), Json::Value(Json::arrayValue));
    EXPECT_EQ(rig.path->SerializeAmpCabDataToJson(rig.at(0, 0, 2))["err_code"].asInt(), -1);
    std::string from = "zema.cab2", to = "zema.cab";
    // Position 2 is a plain effect, so the exchange is refused even though both module names are
    // cab ids.
    EXPECT_FALSE(rig.path->ChangeAmpCabModule(rig.at(0, 0, 2), from, to));
    EXPECT_FALSE(rig.path->IsExistAmpCabMapById(rig.at(0, 0, 1), "", "zema.cab2"));
    EXPECT_EQ(rig.path->GetAmpCabParameterText(rig.at(0, 0, 2), 0), "");
}

TEST(AmpCabData, SwitchedOffPackCabReportsItsMeterAsRead) {
    ASSERT_TRUE(kMeterCab);
    Rig rig;
    rig.add({"ZA2.JTM45", "ZA2.KorvexCab"});
    // Being switched off does not blank a pack cab's meter: the twelve values still arrive as the
    // block gives them. A designer amp behaves differently and reports the lowest float for each
    // value once it is off.
    rig.path->DeactivateFx(rig.at(0, 0, 1));
    const Json::Value v = rig.path->GetAmpCabRealTimeData(rig.at(0, 0, 1), 3, "KorvexCab");
    ASSERT_EQ(v.size(), 12u);
    EXPECT_EQ(v[0].asDouble(), 0.5);
    EXPECT_EQ(v[11].asDouble(), 12.0);
    // A data id the cab does not serve gives an empty array, while asking the amp head at 0 gives
    // JSON null and a log line.
    EXPECT_EQ(rig.path->GetAmpCabRealTimeData(rig.at(0, 0, 1), 5, "KorvexCab"), Json::Value(Json::arrayValue));
    LogCapture log;
    EXPECT_TRUE(rig.path->GetAmpCabRealTimeData(rig.at(0, 0, 0), 3, "cab").isNull());
    EXPECT_TRUE(log.contains("[ERR] block is null"));
}

TEST(AmpCabData, PackCabModuleChangesInPlace) {
    // On the main chain, and as the only block of a dual path's path (a group of one).
    for (bool dual : {false, true}) {
        SCOPED_TRACE(dual);
        Rig rig;
        rig.add({"Test.Scale", "ZA2.JTM45", "zema.IRLoader", "Test.Meter"});
        ov::FxIndex cab = rig.at(0, 0, 2);
        if (dual) {
            rig.path->ToggleDualPath(ov::zema::DualPathNone);
            // After the toggle, group 1 channel 1 holds two blocks. Removing the first leaves the
            // cab alone at index 0, and the size assertion guards that premise.
            rig.path->Remove(rig.at(1, 1, 0));
            cab = rig.at(1, 1, 0);
            ASSERT_EQ(rig.path->GetFxSize(1, 1), 1);
        }
        // Group count, uuid and the switched-off state are fixed before the exchange and compared
        // after it. An exchange that emptied a group of one on the way would show up as a changed
        // group count.
        const int groups = rig.path->GetGroupSize();
        const std::string uuid = rig.path->getUuid(cab);
        rig.path->DeactivateFx(cab);
        std::string from = "zema.IRLoader", to = "zema.cab2";
        EXPECT_TRUE(rig.path->ChangeAmpCabModule(cab, from, to));
        EXPECT_EQ(rig.path->GetGroupSize(), groups);
        auto* now = dynamic_cast<CFxMidiDeco*>(rig.path->GetFxFromSigPath(cab));
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(now->name(), "zema.cab2");
        EXPECT_EQ(now->uuid, uuid);
        EXPECT_FALSE(now->IsActive());
        EXPECT_EQ(rig.path->GetFxSize(cab.group, cab.channel), dual ? 1 : 4);
        // An unknown module falls back to the catalogue's cab, if it has one; the place keeps a block.
        to = "No.Such.Cab";
        // The result is not checked, because it depends on whether the catalogue has a cab to fall
        // back to. What must hold in both cases is that the place stays filled.
        rig.path->ChangeAmpCabModule(cab, to, to);
        EXPECT_NE(rig.path->GetFxFromSigPath(cab), nullptr);
        EXPECT_EQ(rig.path->GetGroupSize(), groups);
        // Audio is run as well, so the exchanged block is exercised in processing and not only in
        // lookups.
        rig.run(4);
    }
}

} // namespace
