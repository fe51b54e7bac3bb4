// One template applied to a site as the user waits for it: through the real batch driver
// and worker (five jobs queued, the SDK loop on its own thread, the UI loop driven by Qt)
// to N one-channel cameras and, separately, to one recorder of C channels, side by side
// with the same device calls made directly in a loop, in the same run.
//   bench_template_apply [cameras=100] [channels=64]
// Prints wall times, their ratio, device calls per device (from the emulator's call log)
// and the longest gap between two ticks of a 1 ms timer on the GUI thread.
#include <unistd.h>

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "../gui_gap.h"
#include "../program_loops.h"
#include "SFBase.h"
#include "SFMessageLoop.h"
#include "TemplateConfigLogic.h"
#include "TemplateConfigUILogic.h"
#include "TemplateXmlReader.h"
#include "common/TextHelper.h"
#include "devemu/emulator.h"
#include "qxnetsdk.h"

namespace {

using namespace LumivoBase;
using Clock = std::chrono::steady_clock;

// Times one template applied to emulated devices two ways: through CTemplateConfigUILogic's batch
// driver, pumped on the Qt loop until it stops being busy, and through the same SDK calls made one
// device after another on this thread. main lays out the fleet as four recorders at indices 0 to 3
// followed by the one-channel cameras. It writes kTemplate to a temporary file and starts the
// program's loops before any batch runs. Side clears the emulator's call log before each run, and
// CallsPerDevice then counts that log's entries for one device range. Warm-ups use devices of
// their own, so no measured device has been configured before.
const char* kTemplate = "<IPC>\n"
                        "    <VideoColor enable=\"1\">\n"
                        "        <Channel id=\"1\" ColorMode=\"2\" Brightness=\"55\" Contrast=\"51\" Hue=\"52\" "
                        "Saturation=\"53\"/>\n"
                        "    </VideoColor>\n"
                        "    <BLCMode enable=\"1\">\n"
                        "        <Channel id=\"1\" Backlight=\"2\" WideDynamicRange=\"40\" GlareInhibition=\"0\"/>\n"
                        "    </BLCMode>\n"
                        "    <DayNightMode enable=\"1\">\n"
                        "        <Channel id=\"1\" DayNight=\"1\"/>\n"
                        "    </DayNightMode>\n"
                        "    <FileManageMode enable=\"1\">\n"
                        "        <Channel id=\"1\" FileManage=\"3\"/>\n"
                        "    </FileManageMode>\n"
                        "    <Encode enable=\"1\">\n"
                        "        <Channel id=\"1\" MStreamNType=\"0\" MStreamNFrameRate=\"25\" "
                        "MStreamNBitRateControl=\"1\" MStreamNBitRate=\"2048\" MStreamNCodeMode=\"H.264\"/>\n"
                        "    </Encode>\n"
                        "    <PcSyn/>\n"
                        "</IPC>\n";

// Every owner callback does nothing, so the driver runs with no window to update.
struct NoScreen : ITemplateApplyOwner {
    void SetDeviceResultIcon(int, TemplateResultFlags) override {}
    void SetApplyProgress(int) override {}
    void CloseApplyDialog() override {}
};

struct Figures {
    double ms = 0;
    double longestGapMs = 0;
    int succeeded = 0;
};

// RunUntil calls StartConfig once and then drives app until IsBusy turns false; a job counts as
// succeeded only if TEMPLATE_APPLY_SUCCESS is set among its result flags.
Figures Batch(QApplication& app, devemu::Emulator& emu, const std::string& path, int first, int count)
{
    auto logic = CTemplateConfigUILogic::Create(std::make_shared<NoScreen>());
    logic->SetTemplatePath(path);
    for (int i = 0; i < count; ++i) {
        Json::Value d = emu.Device(first + i);
        logic->AddJob(d["port"].asInt(), d["ip"].asCString(), "admin", "admin123", d["mac"].asCString(), i + 1, 0);
    }
    Figures f;
    const benchgui::RunFigures run =
        benchgui::RunUntil(app, [&] { logic->StartConfig(); }, [&] { return !logic->IsBusy(); });
    f.ms = run.ms;
    f.longestGapMs = run.longestGapMs;
    for (const auto& job : logic->Jobs())
        f.succeeded += TestBitFlag(job->dwResultFlags.data(), TEMPLATE_APPLY_SUCCESS) ? 1 : 0;
    return f;
}

// The floor: the same calls with the same waits, one device after another, no loops.
template <class Record> bool ReadWrite(LONG h, DWORD type, int ch, void (*fill)(Record&))
{
    // Zeroes the record and sets its size and profile 1 before the read; if the read fails, no
    // write is made and the answer is false; otherwise the answer is whether the write succeeded.
    Record r;
    memset(&r, 0, sizeof r);
    r.dwSize = sizeof r;
    r.emProfile = 1;
    if (!QXNet_GetConfigByType(h, type, ch, &r, sizeof r, 5000, nullptr))
        return false;
    fill(r);
    return QXNet_SetConfigByType(h, type, ch, &r, sizeof r, 5000, nullptr, nullptr) != 0;
}

void DirectDevice(const Json::Value& d, const std::string& path)
{
    QXNET_DEVICEINFO info{};
    int error = 0;
    LONG h = QXNet_Login(d["ip"].asCString(), WORD(d["port"].asInt()), "admin", "admin123", &info, &error);
    if (!h)
        return;
    QXDEV_SYSTEM_ATTR_CFG attributes{};
    DWORD returned = 0;
    QXNet_GetDevConfig(h, QXDEV_CONFIG_SYSTEM_ATTR, 0, &attributes, sizeof attributes, &returned, 15000);
    // A zero capture count, which is also what the zeroed struct still holds if the query fails,
    // is taken as one channel.
    const int channels = attributes.byVideoCaptureNum ? attributes.byVideoCaptureNum : 1;
    std::vector<NET_CAMERA_STATE_INFO> states(static_cast<size_t>(channels));
    tagNET_IN_GET_CAMERA_STATEINFO in{};
    in.dwSize = sizeof in;
    in.bGetAllFlag = 1;
    tagNET_OUT_GET_CAMERA_STATEINFO out{};
    out.dwSize = sizeof out;
    out.nMaxNum = channels;
    out.pStates = states.data();
    QXNet_QueryDevStateEx(h, QXDEV_STATE_EX_CAMERA, &in, &out, nullptr, 1000);
    // Both buffers are reused for every channel; answer is zeroed before each request so no text
    // from the previous channel remains after the new reply's terminator.
    std::vector<char> answer(10240), reply(10240);
    CTemplateXmlReader reader(path);
    for (int ch = 0; ch < channels; ++ch) {
        ReadWrite<tagNET_VIDEOIN_COLOR_INFO>(h, QXNET_CFG_VIDEOIN_COLOR, ch,
                                             [](tagNET_VIDEOIN_COLOR_INFO& r) { r.nBrightness = 55; });
        ReadWrite<tagNET_VIDEOIN_BACKLIGHT_INFO>(h, QXNET_CFG_VIDEOIN_BACKLIGHT, ch,
                                                 [](tagNET_VIDEOIN_BACKLIGHT_INFO& r) { r.emMode = 3; });
        ReadWrite<tagNET_VIDEOIN_DAYNIGHT_INFO>(h, QXNET_CFG_VIDEOIN_DAYNIGHT, ch,
                                                [](tagNET_VIDEOIN_DAYNIGHT_INFO& r) { r.emMode = 1; });
        tagNET_VIDEOIN_SWITCH_MODE_INFO rule{};
        rule.dwSize = sizeof rule;
        rule.emSwitchMode = 3;
        QXNet_SetConfigByType(h, QXNET_CFG_VIDEOIN_SWITCH_MODE, ch, &rule, sizeof rule, 5000, nullptr, nullptr);
        // The encode group as the worker makes it.
        const std::string get = "{\"method\":\"configManager.getConfig\",\"params\":{\"channel\":" +
                                std::to_string(ch) + ",\"name\":\"Encode\",\"onlyLocal\":true}}";
        std::fill(answer.begin(), answer.end(), 0);
        // If the request fails or the reader rejects the buffer, this channel gets no encode
        // write; otherwise the buffer's contents after EncodeToJson are what gets parsed.
        if (!QXNet_TransmitJson(h, get.c_str(), DWORD(get.size()), answer.data(), 10240, nullptr, 3000) ||
            !reader.EncodeToJson(L"Encode", L"Channel", answer.data(), 1))
            continue;
        Json::Value merged, set;
        std::unique_ptr<Json::CharReader> parser(Json::CharReaderBuilder().newCharReader());
        if (!parser->parse(answer.data(), answer.data() + strlen(answer.data()), &merged, nullptr))
            continue;
        set["method"] = "configManager.setConfig";
        set["params"]["channel"] = ch;
        set["params"]["name"] = "Encode";
        // Only params.table of the parsed reply goes into the setConfig request, addressed to the
        // same channel and name.
        set["params"]["table"] = merged["params"]["table"];
        const std::string text = Json::writeString(Json::StreamWriterBuilder(), set);
        QXNet_TransmitJson(h, text.c_str(), DWORD(text.size()), reply.data(), 10240, nullptr, 8000);
    }
    QXNet_Logout(h);
}

// Wall time of count devices done in series, logins and logouts included.
double Direct(devemu::Emulator& emu, const std::string& path, int first, int count)
{
    auto start = Clock::now();
    for (int i = 0; i < count; ++i)
        DirectDevice(emu.Device(first + i), path);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Calls logged on devices [first, first + count) since the log was cleared.
double CallsPerDevice(devemu::Emulator& emu, int first, int count)
{
    size_t n = 0;
    const Json::Value all = emu.Log(0);
    for (const Json::Value& e : all["entries"])
        n += e["device"].asInt() >= first && e["device"].asInt() < first + count ? 1 : 0;
    return double(n) / count;
}

void Side(QApplication& app, devemu::Emulator& emu, const std::string& path, const char* what, int batchFirst,
          int directFirst, int count)
{
    // Each run starts from an empty log, so its count covers only its own calls.
    emu.ClearLog();
    const Figures b = Batch(app, emu, path, batchFirst, count);
    const double batchCalls = CallsPerDevice(emu, batchFirst, count);
    emu.ClearLog();
    const double direct = Direct(emu, path, directFirst, count);
    const double directCalls = CallsPerDevice(emu, directFirst, count);
    printf("%s\n", what);
    printf("  through the driver: %.0f ms, %d of %d devices without failure, %.1f device calls per device, "
           "longest GUI-thread gap between timer ticks %.1f ms\n",
           b.ms, b.succeeded, count, batchCalls, b.longestGapMs);
    printf("  direct calls:       %.0f ms, %.1f device calls per device\n", direct, directCalls);
    printf("  ratio driver / direct: %.2f\n", b.ms / direct);
}

} // namespace

int main(int argc, char** argv)
{
    const int cameras = argc > 1 ? atoi(argv[1]) : 100;
    const int channels = argc > 2 ? atoi(argv[2]) : 64;
    if (cameras < 1 || cameras > 1000 || channels < 1 || channels > 255) {
        fprintf(stderr, "usage: bench_template_apply [cameras=100] [channels=64]\n");
        return 2;
    }
    QApplication app(argc, argv);
    const int warm = 5;
    // Recorders first (batch, direct, two warm-ups), then the cameras of both sides.
    devemu::FleetOptions opts;
    for (int i = 0; i < 4; ++i) {
        Json::Value rec;
        // One kind string per recorder, e.g. "NVR-ch64" for the default 64 channels.
        rec["kind"] = "NVR-ch" + std::to_string(channels);
        opts.devices.append(rec);
    }
    // Cameras for both measured sides plus both warm-ups: with 100 cameras and 5 warm-ups, 210
    // cameras after the 4 recorders.
    opts.count = (cameras + warm) * 2;
    opts.kinds = {"IPC"};
    opts.start = "127.47." + std::to_string(getpid() % 200) + ".1";
    opts.searchPort = uint16_t(30000 + getpid() % 10000);
    devemu::Emulator emu;
    std::string err;
    if (!emu.Start(opts, &err)) {
        fprintf(stderr, "emulator: %s\n", err.c_str());
        return 1;
    }
    // The driver and the direct path both read the template from this file.
    const std::string path = "/tmp/bench_template_apply_" + std::to_string(getpid()) + ".xml";
    FILE* file = fopen(path.c_str(), "wb");
    if (!file || fputs(kTemplate, file) < 0 || fclose(file) != 0)
        return 1;
    QXNet_Init(nullptr, nullptr);
    // Started before the first Batch and stopped only after QXNet_Cleanup.
    benchloops::ProgramLoops loops;
    if (!loops.Start())
        return 1;

    // Warm both sides up on devices of their own.
    const int cam = 4;
    // Camera warm-ups sit after both measured ranges: batch at 4 + 2 x cameras, direct 5 further
    // on.
    Batch(app, emu, path, cam + 2 * cameras, warm);
    Direct(emu, path, cam + 2 * cameras + warm, warm);
    // Recorders 2 and 3 warm up the recorder case, leaving recorders 0 and 1 untouched for the
    // measured runs.
    Batch(app, emu, path, 2, 1);
    Direct(emu, path, 3, 1);

    printf("template with every group enabled, profile 1\n");
    // Batch cameras are 4 to 4 + cameras - 1; the direct cameras come right after them.
    Side(app, emu, path, (std::to_string(cameras) + " one-channel cameras").c_str(), cam, cam + cameras, cameras);
    // Recorder 0 goes through the driver, recorder 1 gets the direct calls.
    Side(app, emu, path, ("one recorder of " + std::to_string(channels) + " channels").c_str(), 0, 1, 1);

    // The SDK is cleaned up before the loops stop, and the emulator is stopped last, once no more
    // calls can reach it.
    QXNet_Cleanup();
    loops.Stop();
    emu.Stop();
    remove(path.c_str());
    return 0;
}
