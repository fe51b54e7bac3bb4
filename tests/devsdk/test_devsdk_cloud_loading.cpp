// qxnetsdk's HTTP side (libqxnetcloud, on libcurl and the libraries libcurl brings) is
// loaded at the first cloud check or download, not when a program that links qxnetsdk
// starts. Every test runs in a process of its own (ctest), so the first call is the test's.
#include <gtest/gtest.h>
#include <link.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "qxnetsdk.h"
#include "service.h"
#include "wire.h"

namespace {

// True when a library whose file name is `file` is mapped into this process.
bool Loaded(const char* file) {
  struct Look {
    const char* file;
    bool found;
  } look{file, false};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* l = static_cast<Look*>(data);
        const char* slash = info->dlpi_name ? strrchr(info->dlpi_name, '/') : nullptr;
        const char* name = slash ? slash + 1 : info->dlpi_name;
        if (name && strncmp(name, l->file, strlen(l->file)) == 0) l->found = true;
        return 0;
      },
      &look);
  return look.found;
}

void ExpectNotLoadedYet() {
  EXPECT_FALSE(Loaded("libqxnetcloud.so"));
  EXPECT_FALSE(Loaded("libcurl.so"));
}

void ExpectLoaded() {
  EXPECT_TRUE(Loaded("libqxnetcloud.so"));
  EXPECT_TRUE(Loaded("libcurl.so"));
}

void Put(char* field, size_t size, const std::string& text) {
  memset(field, 0, size);
  memcpy(field, text.data(), std::min(text.size(), size - 1));
}

TEST(CloudHttpLoading, FirstCheckLoadsTheHttpSideAndIsAnswered) {
  ExpectNotLoadedYet();
  cloudsvc::CloudService svc;
  cloudsvc::ServiceOptions o;
  o.port = 0;
  const char catalogue[] = R"({"offers":[{"sn":"SN-NEW","version":"3.0.0","file":"pkg_new.bin"}]})";
  ASSERT_TRUE(qxwire::FromText(catalogue, strlen(catalogue), o.catalogue));
  std::string err;
  ASSERT_TRUE(svc.Start(o, &err)) << err;
  ExpectNotLoadedYet();

  auto req = std::make_unique<tagNET_IN_CLOUD_UPGRADER_CHECK>();
  memset(req.get(), 0, sizeof *req);
  req->RequestSize = sizeof *req;
  Put(req->UpdateUrl, sizeof req->UpdateUrl, svc.CheckUrl());
  Put(req->SN, sizeof req->SN, "SN-NEW");
  Put(req->SWVersion, sizeof req->SWVersion, "1.0.0");
  Put(req->CheckCredential1, sizeof req->CheckCredential1,
      cloudsvc::Credential1(cloudsvc::kDefaultTemplate1, "SN-NEW"));
  Put(req->CheckCredential2, sizeof req->CheckCredential2,
      cloudsvc::Credential2(cloudsvc::kDefaultTemplate2, "SN-NEW"));
  auto ans = std::make_unique<tagNET_OUT_CLOUD_UPGRADER_CHECK>();
  memset(ans.get(), 0, sizeof *ans);
  ans->AnswerSize = sizeof *ans;
  EXPECT_TRUE(QXNet_CloudUpgradeCheck(req.get(), ans.get(), 3000)) << QXNet_GetLastError();
  EXPECT_EQ(ans->HasNewVersion, 1);
  EXPECT_STREQ(ans->NewVersion, "3.0.0");
  ExpectLoaded();
  svc.Stop();
}

TEST(CloudHttpLoading, RefusedRequestsDoNotLoadIt) {
  // Checked before any HTTP: a scheme other than http(s), a download without a callback.
  auto req = std::make_unique<tagNET_IN_CLOUD_UPGRADER_CHECK>();
  memset(req.get(), 0, sizeof *req);
  req->RequestSize = sizeof *req;
  Put(req->UpdateUrl, sizeof req->UpdateUrl, "ftp://127.0.0.1:21/check");
  auto ans = std::make_unique<tagNET_OUT_CLOUD_UPGRADER_CHECK>();
  memset(ans.get(), 0, sizeof *ans);
  ans->AnswerSize = sizeof *ans;
  EXPECT_FALSE(QXNet_CloudUpgradeCheck(req.get(), ans.get(), 1000));
  EXPECT_EQ(QXNet_GetLastError(), DWORD(QXNET_ERR_NOT_SUPPORTED));
  QXNET_IN_DOWNLOAD_FILE in;
  memset(&in, 0, sizeof in);
  in.dwSize = sizeof in;
  Put(in.szUrl, sizeof in.szUrl, "http://127.0.0.1:1/x.bin");
  Put(in.szSavePath, sizeof in.szSavePath, "/tmp/x.bin");
  QXNET_OUT_DOWNLOAD_FILE out{sizeof(QXNET_OUT_DOWNLOAD_FILE)};
  EXPECT_EQ(QXNet_StartDownloadFile(&in, &out), 0);
  ExpectNotLoadedYet();
}

std::atomic<int> g_lastState{0};

int OnDownload(LONG, int state, int, int, unsigned long, void*) {
  g_lastState = state;
  return 0;
}

TEST(CloudHttpLoading, FirstDownloadLoadsTheHttpSideAndRuns) {
  ExpectNotLoadedYet();
  // A port nobody listens on: the service's, once it is stopped.
  cloudsvc::CloudService gone;
  cloudsvc::ServiceOptions o;
  o.port = 0;
  o.catalogue["offers"] = Json::arrayValue;
  ASSERT_TRUE(gone.Start(o));
  const std::string url = gone.BaseUrl() + "/pkg.bin";
  gone.Stop();
  char dir[] = "/tmp/qxnetcloud-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string save = std::string(dir) + "/pkg.bin";

  QXNET_IN_DOWNLOAD_FILE in;
  memset(&in, 0, sizeof in);
  in.dwSize = sizeof in;
  Put(in.szUrl, sizeof in.szUrl, url);
  Put(in.szSavePath, sizeof in.szSavePath, save);
  in.cbDownload = OnDownload;
  QXNET_OUT_DOWNLOAD_FILE out{sizeof(QXNET_OUT_DOWNLOAD_FILE)};
  const LONG handle = QXNet_StartDownloadFile(&in, &out);
  ASSERT_GT(handle, 1) << QXNet_GetLastError();
  ExpectLoaded();
  // The HTTP side ran it: the refused connection ends the download.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (g_lastState != 5 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(g_lastState, 5);
  EXPECT_TRUE(QXNet_StopDownloadFile(handle));  // ended: a late stop is still accepted
  rmdir(dir);
}

}  // namespace
