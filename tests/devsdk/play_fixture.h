// Fixture of the live-video tests: an emulated camera of two channels, a login to it,
// and helpers to read what reaches play port 0.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "../emulator/emu_fixture.h"
#include "qxnetsdk.h"
#include "qxplay.h"
#include "sdk_fixture.h"
#include "wire.h"

namespace devtest {

// Focus peaks that reached the port-0 callback, in order.
struct FocusLog {
  FocusLog() = default;
  FocusLog(const FocusLog&) = delete;
  FocusLog& operator=(const FocusLog&) = delete;
  // Port 0 feeds this log until it goes, also when a test ends early on a failed
  // assertion with a play still running (the fixture's clearing comes after the log is
  // gone); the clearing waits for a call in progress.
  ~FocusLog() { QXPlay_SetDataCallBack(0, nullptr, nullptr); }

  std::mutex mu;
  std::vector<int> peaks;
  std::vector<LONG> seqs;
  int bad = 0;  // calls with a wrong port, type, size or text

  static void OnData(const char* text, LONG port, LONG size, LONG type, LONG seq, void* user) {
    auto* self = static_cast<FocusLog*>(user);
    Json::Value v;
    bool ok = text && port == 0 && type == QXPLAY_DATA_FOCUS && size == LONG(strlen(text)) &&
              qxwire::FromText(text, strlen(text), v) && v["FocusStatus"]["AutofocusPeak"].isInt();
    std::lock_guard<std::mutex> l(self->mu);
    if (!ok) {
      ++self->bad;
      return;
    }
    self->peaks.push_back(v["FocusStatus"]["AutofocusPeak"].asInt());
    self->seqs.push_back(seq);
  }
  size_t Count() {
    std::lock_guard<std::mutex> l(mu);
    return peaks.size();
  }
  std::vector<int> Peaks() {
    std::lock_guard<std::mutex> l(mu);
    return peaks;
  }
};

class PlayTest : public SdkTest {
 protected:
  void SetUp() override {
    SdkTest::SetUp();
    fleet.reset(new emutest::Fleet(1, {"IPC-ch2"}));
    ASSERT_TRUE(fleet->started);
    login = Login(*fleet, 0);
    ASSERT_GE(login, 1);
  }
  void TearDown() override {
    QXPlay_SetDataCallBack(0, nullptr, nullptr);
    SdkTest::TearDown();
  }
  bool SetFocusSwitch(int ch, int on) {
    Json::Value s = fleet->emu.Device(0)["focusSwitches"];
    s[ch] = on;
    Json::Value state;
    state["focusSwitches"] = s;
    return fleet->emu.Set(0, state);
  }
  bool ScriptFocus(int ch, const std::vector<int>& values) {
    Json::Value r;
    r["cmd"] = "focusPeaks";
    r["device"] = 0;
    r["channel"] = ch;
    r["values"] = Json::arrayValue;
    for (int v : values) r["values"].append(v);
    return fleet->emu.Control(r)["ok"].asBool();
  }

  std::unique_ptr<emutest::Fleet> fleet;
  LONG login = 0;
};

}  // namespace devtest
