// Export and apply, end to end against emulated devices: channel 0 of one device is read
// into a template record by the export worker, written as a template file, and applied by
// the batch driver and its worker to a second device of the same kind. The second device's
// state, read through the emulator's control interface, then holds the first one's values
// in everything the apply writes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TemplateLoadLogic.h"
#include "TemplateWriter.h"
#include "emu_fixture.h"
#include "parmdev.h"
#include "template_apply_fixture.h"
#include "template_roundtrip_kit.h"

using applytest::Flags;
using roundtrip::WrittenImages;
using roundtrip::WrittenMembers;
using LumivoBase::ML_SDK;

namespace {

const char kPassword[] = "admin123";

// Keeps the export's record and result; the record is read only after the result.
struct ExportOwner : ITemplateLoadOwner {
    void Task_Login_Ret(std::string, std::string, long) override {}
    void UpgradeProgress(int) override {}
    void SetExportedTemplate(std::shared_ptr<tagTEMPLATEINFO> r) override { record = std::move(r); }
    void Task_StartConfig_Ret(std::string, std::string, int r) override { result = r; }

    std::shared_ptr<tagTEMPLATEINFO> record;
    int result = -1;
};

class TemplateRoundTripTest : public applytest::ApplyTest {
protected:
    void SetUp() override
    {
        applytest::ApplyTest::SetUp();
        ASSERT_TRUE(fleet.started);
    }

    void SetState(int device, const Json::Value& state) { ASSERT_TRUE(fleet.emu.Set(device, state)); }
    void ChangeImages(int device, const std::function<void(Json::Value&)>& change)
    {
        roundtrip::ChangeImages(fleet.emu, device, change);
    }
    void CommitEncode(int device, int frameRate, int bitRateControl)
    {
        roundtrip::CommitEncode(fleet.Ip(device), kPassword, frameRate, bitRateControl);
    }
    // Channel 0 of the device read into a record by the export worker.
    std::shared_ptr<tagTEMPLATEINFO> Export(int device)
    {
        auto owner = std::make_shared<ExportOwner>();
        auto worker = std::make_shared<CTemplateLoadLogic>(owner, ShortLoadWaits());
        SF_POST_TASK(ML_SDK, &CTemplateLoadLogic::Task_StartConfig, "test", worker, fleet.Ip(device),
                     std::string("admin"), std::string(kPassword), fleet.Mac(device), 0, 0);
        EXPECT_TRUE(Pump([&] { return owner->result != -1; }));
        EXPECT_EQ(owner->result, 1);
        return owner->result == 1 ? owner->record : nullptr;
    }
    static TemplateLoadWaits ShortLoadWaits()
    {
        TemplateLoadWaits w;
        w.attributes = w.videoColor = w.encode = w.videoInOptions = w.switchMode = 3000;
        return w;
    }

    emutest::Fleet fleet{6, {"IPC", "IPC", "DVR", "DVR", "NVR", "NVR"}};
};

TEST_F(TemplateRoundTripTest, AnExportedTemplateMakesASecondDeviceOfItsKindEqual)
{
    const struct {
        const char* kind;
        int source, target;
        int switchMode;
        const char* clock;
        int profile; // in force on both devices at that clock
        int backlightMode; // the device's numbering: 1 off, 2 backlight, 3 WDR, 4 HLC
    } cases[] = {
        {"IPC", 0, 1, 2, "21:00:00", 1, 3}, // by time, outside the day window: Night
        {"DVR", 2, 3, 4, "12:00:00", 2, 4}, // always Normal
        {"NVR", 4, 5, 2, "12:00:00", 0, 2}, // by time, inside the window: Day
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        for (int device : {c.source, c.target}) {
            Json::Value clock;
            clock["clock"] = std::string("2031-05-06 ") + c.clock;
            clock["clockFrozen"] = true;
            ASSERT_NO_FATAL_FAILURE(SetState(device, clock));
        }
        const std::string p = "/" + std::to_string(c.profile);
        ASSERT_NO_FATAL_FAILURE(ChangeImages(c.source, [&](Json::Value& ch) {
            ch["1301" + p]["brightness"] = 61, ch["1301" + p]["contrast"] = 42;
            ch["1301" + p]["saturation"] = 37, ch["1301" + p]["gammaHue"] = 55;
            ch["1309" + p]["mode"] = c.backlightMode, ch["1309" + p]["wdrLevel"] = 70;
            ch["1309" + p]["hlcLevel"] = 80;
            ch["1316" + p]["mode"] = 2;
            Json::Value& rule = ch["1300"];
            rule["mode"] = c.switchMode;
            rule["dayStartHour"] = 7, rule["dayStartMinute"] = 15, rule["dayStartSecond"] = 30;
            rule["dayEndHour"] = 17, rule["dayEndMinute"] = 45, rule["dayEndSecond"] = 10;
        }));
        // Both devices saved from the configuration window, with different encode values.
        ASSERT_NO_FATAL_FAILURE(CommitEncode(c.source, 10, 0));
        ASSERT_NO_FATAL_FAILURE(CommitEncode(c.target, 20, 1));

        const Json::Value source = fleet.emu.Device(c.source);
        const bool window = c.switchMode == 2;
        const Json::Value wantImages = WrittenImages(source["images"][0], c.profile, window);
        const Json::Value wantMain = WrittenMembers(source["encodes"][0]["MainFormat"][0], false);
        const Json::Value wantExtra = WrittenMembers(source["encodes"][0]["ExtraFormat"][0], true);
        ASSERT_EQ(wantMain["Video"]["FPS"].asInt(), 10);
        ASSERT_EQ(wantMain["Video"]["BitRateControl"].asString(), "CBR");
        const Json::Value before = fleet.emu.Device(c.target);
        ASSERT_NE(WrittenImages(before["images"][0], c.profile, window), wantImages) << "the target starts apart";
        ASSERT_NE(WrittenMembers(before["encodes"][0]["MainFormat"][0], false), wantMain);

        const std::shared_ptr<tagTEMPLATEINFO> record = Export(c.source);
        ASSERT_TRUE(record);
        ASSERT_TRUE(WriteTemplateFile(path, c.kind, *record));
        logic->SetTemplatePath(path);
        logic->ClearJobs();
        logic->AddJob(37777, fleet.Ip(c.target).c_str(), "admin", kPassword, fleet.Mac(c.target).c_str(), 7, 0);
        ASSERT_TRUE(Run());
        EXPECT_EQ(Flags(logic->GetResult(7)), std::vector<unsigned>{TEMPLATE_APPLY_SUCCESS});

        // Every channel of the target now holds what channel 0 of the source holds.
        const Json::Value after = fleet.emu.Device(c.target);
        const int channels = int(after["images"].size());
        ASSERT_GE(channels, 1);
        EXPECT_EQ(channels, int(after["encodes"].size()));
        for (int ch = 0; ch < channels; ++ch) {
            SCOPED_TRACE("channel " + std::to_string(ch));
            EXPECT_EQ(WrittenImages(after["images"][ch], c.profile, window), wantImages);
            EXPECT_EQ(WrittenMembers(after["encodes"][ch]["MainFormat"][0], false), wantMain);
            EXPECT_EQ(WrittenMembers(after["encodes"][ch]["ExtraFormat"][0], true), wantExtra);
        }
    }
}

} // namespace
