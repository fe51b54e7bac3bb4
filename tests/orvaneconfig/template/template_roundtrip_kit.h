// What the export-and-apply suites share: a device's channel 0 changed in the emulator and
// through a Parmdev commit (as the configuration window saves it), and the parts of a
// device's state that applying an exported template writes.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "devemu/emulator.h"
#include "parmdev.h"
#include "qxnetsdk.h"

namespace roundtrip {

// The members of one "Encode" entry that the apply of an exported template writes: the
// video of the main stream and of an enabled extra stream, the extra stream's switch, the
// audio switch and a named audio format.
inline Json::Value WrittenMembers(const Json::Value& entry, bool extra)
{
    Json::Value out;
    const Json::Value& video = entry["Video"];
    const bool withVideo = !extra || entry["VideoEnable"].asBool();
    if (extra)
        out["VideoEnable"] = entry["VideoEnable"].asBool();
    if (withVideo) {
        for (const char* m : {"Compression", "FPS", "BitRateControl", "Quality", "BitRate", "Height", "Width"})
            out["Video"][m] = video[m];
        // "H.264" leaves the export with its profile and comes back with it.
        if (video["Compression"].asString() == "H.264")
            out["Video"]["Profile"] = video["Profile"];
    }
    out["AudioEnable"] = entry["AudioEnable"].asBool();
    if (!entry["Audio"]["Compression"].asString().empty())
        out["Audio"]["Compression"] = entry["Audio"]["Compression"];
    return out;
}

// The records of one profile that the apply writes, with the levels its backlight mode uses.
inline Json::Value WrittenImages(const Json::Value& channel, int profile, bool window)
{
    const std::string p = "/" + std::to_string(profile);
    Json::Value out;
    const Json::Value& colour = channel["1301" + p];
    for (const char* m : {"brightness", "contrast", "saturation", "gammaHue"})
        out["colour"][m] = colour[m];
    const Json::Value& backlight = channel["1309" + p];
    out["backlight"]["mode"] = backlight["mode"];
    if (backlight["mode"].asInt() == 3)
        out["backlight"]["wdrLevel"] = backlight["wdrLevel"];
    if (backlight["mode"].asInt() == 4)
        out["backlight"]["hlcLevel"] = backlight["hlcLevel"];
    out["dayNight"] = channel["1316" + p]["mode"];
    const Json::Value& rule = channel["1300"];
    out["switch"]["mode"] = rule["mode"];
    if (window)
        for (const char* m : {"dayStartHour", "dayStartMinute", "dayStartSecond", "dayEndHour", "dayEndMinute",
                              "dayEndSecond"})
            out["switch"][m] = rule[m];
    return out;
}

// Channel 0's records changed in the device's state.
inline void ChangeImages(devemu::Emulator& emu, int device, const std::function<void(Json::Value&)>& change)
{
    Json::Value images = emu.Device(device)["images"];
    change(images[0]);
    Json::Value state;
    state["images"] = images;
    ASSERT_TRUE(emu.Set(device, state));
}

// Encode values of channel 0 committed as the device configuration window saves them.
inline void CommitEncode(const std::string& ip, const char* password, int frameRate, int bitRateControl)
{
    QXNET_DEVICEINFO info;
    std::memset(&info, 0, sizeof info);
    int error = 0;
    const LONG h = QXNet_Login(ip.c_str(), 37777, "admin", password, &info, &error);
    ASSERT_GT(h, 0);
    bool ok = false;
    {
        CSFParmdev parmdev(h);
        Json::Value frame, control;
        frame["Frame"]["nFrameRate"] = frameRate;
        control["BitRateControl"]["emBitRateControl"] = bitRateControl;
        ok = parmdev.SetConfig(0, 0, 0, 0, 0, "Frame", frame) &&
             parmdev.SetConfig(0, 0, 0, 0, 0, "BitRateControl", control) && parmdev.CommitConfig();
    }
    QXNet_Logout(h);
    ASSERT_TRUE(ok);
}

} // namespace roundtrip
