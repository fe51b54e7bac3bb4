// Live video of the device libraries: decoding alone beside decoding and drawing into a
// shown window, per picture; then one play of an emulated camera with focus data into a
// real window for some seconds: pictures shown and focus texts per second.
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "devemu/emulator.h"
#include "feed.h"
#include "picture.h"
#include "qxnetsdk.h"
#include "qxplay.h"

namespace {

// Returns 0 when empty; with an even count it takes the upper of the two middle values.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// n encoded pattern pictures sharing one address and clock. They differ only in frame number and
// elapsed time, i * kFrameMs.
std::vector<std::string> Pictures(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) {
    devemu::PatternInput in;
    in.address = "127.77.0.1";
    in.clock = "2031-01-02 03:04:05";
    in.frame = uint64_t(i);
    in.elapsedMs = int64_t(i) * devemu::kFrameMs;
    out.push_back(devemu::EncodePattern(in));
  }
  return out;
}

// Microseconds per picture of decoding alone.
std::vector<double> DecodeOnly(const std::vector<std::string>& pics) {
  // One QImage is reused for every picture. A picture that fails to decode prints a line but its
  // time is still recorded.
  std::vector<double> us;
  QImage img;
  for (const std::string& p : pics) {
    QElapsedTimer t;
    t.start();
    if (!qxplay::DecodePicture(p.data(), p.size(), img)) std::fprintf(stderr, "a picture did not decode\n");
    us.push_back(double(t.nsecsElapsed()) / 1000.0);
  }
  return us;
}

// Microseconds per picture from handing it over until it has been painted.
std::vector<double> DecodeAndDraw(const std::vector<std::string>& pics, QWidget& w) {
  // For each picture it notes the global shown count and feeds the picture. It then pumps events
  // in 5 ms slices until the count changes or 2000 ms pass, so a picture never shown records about
  // 2 s. Any picture drawn meanwhile also moves the count.
  std::vector<double> us;
  qxplay::FeedId feed = qxplay::OpenFeed(reinterpret_cast<HWND>(w.winId()));
  for (const std::string& p : pics) {
    uint64_t shown = qxplay::PicturesShown();
    QElapsedTimer t;
    t.start();
    qxplay::FeedPicture(feed, p.data(), p.size());
    while (qxplay::PicturesShown() == shown && t.elapsed() < 2000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    us.push_back(double(t.nsecsElapsed()) / 1000.0);
  }
  qxplay::CloseFeed(feed);
  return us;
}

// Number of focus data callbacks; main compares it before and after the live play.
std::atomic<int> g_focus{0};
void OnFocus(const char*, LONG, LONG, LONG, LONG, void*) { ++g_focus; }

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Seconds is clamped to at least 1. An optional second argument names a screenshot file.
  int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
  std::string shot = argc > 2 ? argv[2] : "";
  QWidget w;
  w.setWindowTitle("bench_devsdk_play");
  w.resize(640, 480);
  w.show();
  // Handles pending events once after show, before any picture is timed.
  QCoreApplication::processEvents();

  std::vector<std::string> pics = Pictures(200);
  // The first 20 pictures warm up both paths; those timings are discarded.
  std::vector<std::string> warm(pics.begin(), pics.begin() + 20);
  DecodeOnly(warm);
  DecodeAndDraw(warm, w);
  double decode = Median(DecodeOnly(pics));
  double draw = Median(DecodeAndDraw(pics, w));
  std::printf("picture %zu bytes (640 x 480 JPEG)\n", pics[0].size());
  std::printf("decode alone:     %8.1f us per picture (median of %zu)\n", decode, pics.size());
  std::printf("decode and draw:  %8.1f us per picture (median of %zu), ratio %.2f\n", draw, pics.size(),
              decode > 0 ? draw / decode : 0.0);

  devemu::Emulator emu;
  devemu::FleetOptions opts;
  opts.count = 1;
  opts.kinds = {"IPC"};
  unsigned pid = unsigned(getpid());
  opts.start = "127.77." + std::to_string(pid % 250) + ".1";
  opts.searchPort = uint16_t(30000 + pid % 10000);
  std::string err;
  if (!emu.Start(opts, &err)) {
    std::fprintf(stderr, "emulator: %s\n", err.c_str());
    return 1;
  }
  // Gives device 0 a focusSwitches array of one element, 1, before login; this is the focus data
  // the live play counts.
  Json::Value state;
  state["focusSwitches"] = Json::arrayValue;
  state["focusSwitches"].append(1);
  emu.Set(0, state);
  QXNet_Init(nullptr, nullptr);
  QXNET_DEVICEINFO info{};
  int reason = 0;
  LONG login = QXNet_Login(emu.Device(0)["ip"].asString().c_str(), 37777, "admin", "admin123", &info, &reason);
  // The focus callback is registered on port 0 before the play starts.
  QXPlay_SetDataCallBack(0, OnFocus, nullptr);
  // A failed login leaves play at 0, so both failures end in the same message with the last error
  // in hex.
  LONG play = login ? QXNet_StartRealPlay(login, 0, reinterpret_cast<HWND>(w.winId()), 0) : 0;
  if (!play) {
    std::fprintf(stderr, "no play: %x\n", QXNet_GetLastError());
    return 1;
  }
  // Baselines are taken after the play has started. Rates divide by the measured elapsed time, not
  // the requested seconds.
  uint64_t shown0 = qxplay::PicturesShown();
  int focus0 = g_focus;
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < seconds * 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  double secs = double(t.elapsed()) / 1000.0;
  std::printf("live play %.1f s: %.1f pictures shown/s (sent: 10/s), %.1f focus texts/s (sent: 5/s)\n", secs,
              double(qxplay::PicturesShown() - shown0) / secs, double(g_focus - focus0) / secs);
  // Qt picks the image format from the file name's suffix.
  if (!shot.empty()) w.grab().save(QString::fromStdString(shot));
  // Teardown runs in reverse of setup: stop the play, remove the callback, log out, clean up the
  // library, stop the emulator.
  QXNet_StopRealPlay(play);
  QXPlay_SetDataCallBack(0, nullptr, nullptr);
  QXNet_Logout(login);
  QXNet_Cleanup();
  emu.Stop();
  return 0;
}
