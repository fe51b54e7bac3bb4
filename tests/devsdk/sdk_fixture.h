// Fixture of the tests that call qxnetsdk against the emulator: the library set up with
// a short wait, and a login as the emulator's admin.
#pragma once

#include <gtest/gtest.h>

#include "../emulator/emu_fixture.h"
#include "qxnetsdk.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace devtest {

// What the library's disconnect and reconnect callbacks reported: (handle, address).
struct SessionEvents {
  std::mutex mu;
  std::vector<std::pair<LONG, std::string>> disconnects, reconnects;
  size_t Count(bool reconnect) {
    std::lock_guard<std::mutex> l(mu);
    return reconnect ? reconnects.size() : disconnects.size();
  }
  static void OnDisconnect(LONG h, const char* ip, LONG, void* user) {
    auto* e = static_cast<SessionEvents*>(user);
    std::lock_guard<std::mutex> l(e->mu);
    e->disconnects.emplace_back(h, ip);
  }
  static void OnReconnect(LONG h, const char* ip, LONG, void* user) {
    auto* e = static_cast<SessionEvents*>(user);
    std::lock_guard<std::mutex> l(e->mu);
    e->reconnects.emplace_back(h, ip);
  }
};

class SdkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QXNet_Init(nullptr, nullptr));
    QXNET_PARAM p{};
    p.nWaittime = 2000;
    QXNet_SetNetworkParam(&p);
  }
  void TearDown() override { QXNet_Cleanup(); }
  static LONG Login(emutest::Fleet& f, int i, const char* user = "admin", const char* pwd = "admin123") {
    QXNET_DEVICEINFO info{};
    int err = -1;
    return QXNet_Login(f.Ip(i).c_str(), 37777, user, pwd, &info, &err);
  }
};

}  // namespace devtest
