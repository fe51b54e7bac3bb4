// What the template application suites share: the application, the UI loop run on the
// test's thread, the SDK loop on its own thread, a recording owner, and template files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TemplateConfigLogic.h"
#include "TemplateConfigUILogic.h"
#include "common/TextHelper.h"
#include "qxnetsdk.h"
#include "search_test_util.h"
#include "sysconfig_pump.h"

namespace applytest {

// Records what the driver shows, in order.
class RecordingOwner : public ITemplateApplyOwner {
public:
    // Each call overwrites the item's flags but appends to iconOrder, so a repeat shows up only
    // there; onIcon runs after both are recorded, which lets a test act at the moment a device's
    // result arrives.
    void SetDeviceResultIcon(int treeItem, TemplateResultFlags flags) override
    {
        icons[treeItem] = flags;
        iconOrder.push_back(treeItem);
        if (onIcon)
            onIcon(treeItem);
    }
    // Every position is kept in call order, so a test can compare the whole sequence, for example
    // 1 to 8 and then 8 again.
    void SetApplyProgress(int position) override { progress.push_back(position); }
    void CloseApplyDialog() override { ++closes; }

    std::map<int, TemplateResultFlags> icons;
    std::vector<int> iconOrder;
    std::vector<int> progress;
    // Counts calls of CloseApplyDialog, so across several batches it adds up, for example 3 after
    // three runs.
    int closes = 0;
    std::function<void(int)> onIcon;
};

// The flags set in a block, in order.
inline std::vector<unsigned> Flags(const TemplateResultFlags& block)
{
    // Bit indices are tested from 0 up to kBitFlagCount, so the result is in ascending order and
    // can be compared directly with an expected list.
    std::vector<unsigned> set;
    for (unsigned n = 0; n < kBitFlagCount; ++n)
        if (TestBitFlag(block.data(), n))
            set.push_back(n);
    return set;
}

// A template's values; every group enabled unless said otherwise.
struct TemplateValues {
    // The defaults that tests compare the device's state against after an apply.
    int brightness = 61, contrast = 42, hue = 33, saturation = 44;
    int backlight = 2, wdr = 40, hlc = 30;
    int dayNight = 1;
    int fileManage = 0;
    // Hour, minute and second of the window's start and end: 08:00:00 to 20:00:00 unless a test
    // changes them.
    int start[3] = {8, 0, 0}, end[3] = {20, 0, 0};
    bool fileManageEnabled = true;
    bool encodeEnabled = true;
    int bitRate = 4096;
    int mainStream = 0; // the main stream's index in the device's table
};

// The 19 values follow the placeholders in order: four colour levels, three backlight values,
// day/night, file-manage switch, code, start and end times, encode switch, main stream and bit
// rate.
inline std::string TemplateText(const TemplateValues& v)
{
    char text[4096];
    snprintf(
        text, sizeof text,
        "<IPC>\n"
        "    <VideoColor enable=\"1\">\n"
        "        <Channel id=\"1\" ColorMode=\"2\" Brightness=\"%d\" Contrast=\"%d\" Hue=\"%d\" Saturation=\"%d\"/>\n"
        "    </VideoColor>\n"
        "    <BLCMode enable=\"1\">\n"
        "        <Channel id=\"1\" Backlight=\"%d\" WideDynamicRange=\"%d\" GlareInhibition=\"%d\"/>\n"
        "    </BLCMode>\n"
        "    <DayNightMode enable=\"1\">\n"
        "        <Channel id=\"1\" DayNight=\"%d\"/>\n"
        "    </DayNightMode>\n"
        "    <FileManageMode enable=\"%d\">\n"
        "        <Channel id=\"1\" FileManage=\"%d\" StartTimeHour=\"%d\" StartTimeMinute=\"%d\" "
        "StartTimeSecond=\"%d\" EndTimeHour=\"%d\" EndTimeMinute=\"%d\" EndTimeSecond=\"%d\"/>\n"
        "    </FileManageMode>\n"
        "    <Encode enable=\"%d\">\n"
        "        <Channel id=\"1\" MStreamNType=\"%d\" MStreamNFrameRate=\"25\" MStreamNBitRateControl=\"1\" "
        "MStreamNImageQuality=\"4\" MStreamNBitRate=\"%d\" MStreamNCodeMode=\"H.264\" MStreamNHeight=\"1080\" "
        "MStreamNWidth=\"1920\" MVideoStandard=\"0\" MAudioEnable=\"0\" MAudioEncode=\"G.711A\"/>\n"
        "    </Encode>\n"
        "    <PcSyn/>\n"
        "</IPC>\n",
        v.brightness, v.contrast, v.hue, v.saturation, v.backlight, v.wdr, v.hlc, v.dayNight,
        v.fileManageEnabled ? 1 : 0, v.fileManage, v.start[0], v.start[1], v.start[2], v.end[0], v.end[1], v.end[2],
        v.encodeEnabled ? 1 : 0, v.mainStream, v.bitRate);
    return text;
}

inline bool WriteText(const std::string& path, const std::string& text)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    // Opening with "wb" truncates an existing file; both a short write and a failing fclose, which
    // flushes the buffer, make the result false.
    const bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    return fclose(f) == 0 && ok;
}

// The device library's and the worker's waits, short enough for emulated devices.
inline void ShortenWaits()
{
    QXNET_PARAM param{};
    param.nWaittime = 2000;
    QXNet_SetNetworkParam(&param);
    // JobWaits hands out the shared settings by reference, so these values stay for every later
    // job until a test assigns new ones.
    CTemplateConfigLogic::Waits& w = CTemplateConfigLogic::JobWaits();
    w.attributesMs = 3000;
    w.cameraStatesMs = 1000;
    w.clockMs = 2000;
    w.recordMs = 2000;
    w.encodeReadMs = 2000;
    w.encodeWriteMs = 3000;
}

class ApplyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QXNet_Init(nullptr, nullptr));
        ShortenWaits();
        // The owner is passed in so every icon, progress step and close the driver shows is
        // recorded.
        logic = CTemplateConfigUILogic::Create(owner);
        // The process id and test name keep concurrent runs and separate tests from sharing one
        // template file.
        path = "/tmp/orv_apply_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".xml";
    }
    void TearDown() override
    {
        // The SDK loop's thread is ended before QXNet_Cleanup, so it is no longer running when the
        // library is torn down.
        sdk.reset();
        QXNet_Cleanup();
        // Some tests remove the file themselves; remove then just fails.
        remove(path.c_str());
    }
    bool UseTemplate(const TemplateValues& v)
    {
        // Only the path is handed over here; the file is read when a batch's first job starts, so
        // it can still be rewritten between batches.
        logic->SetTemplatePath(path);
        return WriteText(path, TemplateText(v));
    }
    // Starts the batch over the jobs added and runs the UI loop until it has ended.
    bool Run(int ms = 60000)
    {
        logic->StartConfig();
        return Pump([&] { return !logic->IsBusy(); }, ms);
    }
    bool Pump(const std::function<bool()>& done, int ms = 60000)
    {
        // Runs the UI loop on the test's thread through PumpLoop, with done as its end condition
        // and ms as its bound.
        return sysconfigtest::PumpLoop(ui, done, ms);
    }

    // argc, name and argv are declared before app so they exist first; QApplication keeps a
    // reference to argc, so it must outlive app.
    int argc = 1;
    char name[16] = "apply_test";
    char* argv[2] = {name, nullptr};
    QApplication app{argc, argv};
    searchtest::TestLoop ui{LumivoBase::ML_MAIN, 2};
    // Held by pointer so TearDown can end this loop before the library is cleaned up.
    std::unique_ptr<searchtest::TestLoop> sdk = std::make_unique<searchtest::TestLoop>(LumivoBase::ML_SDK, 1);
    std::shared_ptr<RecordingOwner> owner = std::make_shared<RecordingOwner>();
    std::shared_ptr<CTemplateConfigUILogic> logic;
    std::string path;
};

} // namespace applytest
