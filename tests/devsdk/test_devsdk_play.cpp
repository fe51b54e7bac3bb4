// Live video drawn into a native widget of an offscreen application: the emulated
// camera's test pattern appears, moves, follows the image settings, and nothing is drawn
// once the play has ended.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>
#include <QWidget>

#include <functional>

#include "../../devsdk/qxplay/feed.h"
#include "forwarder.h"
#include "play_fixture.h"
#include "typed_records.h"

namespace {

using devtest::Forwarder;

QApplication& App() {
  static int argc = 1;
  static char name[] = "test_devsdk_play";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Waits for cond while the GUI thread runs its events.
bool WaitGui(const std::function<bool()>& cond, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (cond()) return true;
    QThread::msleep(5);
  }
  return cond();
}
void RunEvents(int ms) {
  WaitGui([] { return false; }, ms);
}

bool Near(QRgb p, int r, int g, int b, int tol = 40) {
  return std::abs(qRed(p) - r) <= tol && std::abs(qGreen(p) - g) <= tol && std::abs(qBlue(p) - b) <= tol;
}

// A plain window of the program's kind: a native widget with a background of its own.
struct Window {
  Window() {
    App();
    w.reset(new QWidget());
    w->resize(640, 480);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, QColor(kBack[0], kBack[1], kBack[2]));
    w->setPalette(p);
    w->setAutoFillBackground(true);
    w->show();
  }
  HWND Handle() { return reinterpret_cast<HWND>(w->winId()); }
  QImage Grab() { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }
  bool ShowsBackground() {
    QImage g = Grab();
    for (QPoint at : {QPoint(40, 150), QPoint(600, 150), QPoint(320, 434), QPoint(60, 316)})
      if (!Near(g.pixel(at), kBack[0], kBack[1], kBack[2], 2)) return false;
    return true;
  }
  bool ShowsBars() { return Near(Grab().pixel(40, 150), 235, 235, 235) && Near(Grab().pixel(600, 150), 16, 16, 16); }
  static constexpr int kBack[3] = {90, 0, 60};
  std::unique_ptr<QWidget> w;
};

// Middle of the white square in the picture's lower band, -1 when none shows.
int SquareMiddle(const QImage& g) {
  int sum = 0, n = 0;
  for (int x = 0; x < g.width(); ++x)
    if (qGray(g.pixel(x, 434)) > 180) sum += x, ++n;
  return n >= 40 ? sum / n : -1;
}

// The "CH n" label's pixels.
QImage ChannelLabel(const QImage& g) { return g.copy(16, 306, 90, 21); }

bool Differ(const QImage& a, const QImage& b) {
  int changed = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (!Near(a.pixel(x, y), qRed(b.pixel(x, y)), qGreen(b.pixel(x, y)), qBlue(b.pixel(x, y)), 60)) ++changed;
  return changed > 20;
}

class GuiPlayTest : public devtest::PlayTest {
 protected:
  // Plays channel ch into the window and waits for its first picture.
  LONG Show(Window& win, int ch) {
    LONG play = QXNet_StartRealPlay(login, ch, win.Handle(), 0);
    EXPECT_GT(play, 0) << std::hex << QXNet_GetLastError();
    EXPECT_TRUE(WaitGui([&] { return win.ShowsBars(); }));
    return play;
  }
};

TEST_F(GuiPlayTest, PatternShowsBarsMovesAndFollowsBrightness) {
  Window win;
  LONG play = Show(win, 0);
  ASSERT_GT(play, 0);

  const int bars[8][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                          {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16}};
  QImage first = win.Grab();
  for (int i = 0; i < 8; ++i)
    for (int y : {40, 150, 260})
      EXPECT_TRUE(Near(first.pixel(40 + 80 * i, y), bars[i][0], bars[i][1], bars[i][2])) << "bar " << i << " y " << y;

  // The square crosses 580 pixels in 4 s: half a second moves it by about 72.
  int before = SquareMiddle(first);
  ASSERT_GE(before, 0);
  RunEvents(500);
  // A loaded machine may show the next picture late: wait for it, within bounds.
  int after = -1;
  EXPECT_TRUE(WaitGui([&] {
    after = SquareMiddle(win.Grab());
    return after >= 0 && after != before;
  }));

  // Brightness 0 in the colour record of the profile in force (Day, by the factory switch).
  std::vector<int32_t> colour(7);
  colour[0] = 28;
  colour[1] = 0;
  ASSERT_TRUE(QXNet_GetConfigByType(login, 1301, 0, colour.data(), 28, 1000, nullptr));
  colour[2] = 0;
  ASSERT_TRUE(QXNet_SetConfigByType(login, 1301, 0, colour.data(), 28, 1000, nullptr, nullptr));
  EXPECT_TRUE(WaitGui([&] { return Near(win.Grab().pixel(40, 150), 0, 0, 0, 12); }));

  ASSERT_TRUE(QXNet_StopRealPlay(play));
  // Drawn at once from here on: the window's own background, and it stays so.
  EXPECT_TRUE(win.ShowsBackground());
  RunEvents(400);
  EXPECT_TRUE(win.ShowsBackground());

  auto starts = fleet->emu.Calls("startPlay", 0);
  auto plays = fleet->emu.Calls("realPlay", 0);
  ASSERT_EQ(starts.size(), 1u);
  ASSERT_EQ(plays.size(), 1u);
  EXPECT_EQ(starts[0]["args"]["channel"].asInt(), 0);
  EXPECT_EQ(starts[0]["args"]["streamType"].asInt(), 0);
  EXPECT_EQ(plays[0]["args"]["channel"].asInt(), 0);
  EXPECT_EQ(plays[0]["result"].asString(), "ok");
}

TEST_F(GuiPlayTest, BlackWhiteModeTurnsThePictureGrey) {
  Window win;
  std::vector<int32_t> dayNight = {20, 0, 0, 0, 0};
  ASSERT_TRUE(QXNet_GetConfigByType(login, 1316, 0, dayNight.data(), 20, 1000, nullptr));
  dayNight[2] = 2;
  ASSERT_TRUE(QXNet_SetConfigByType(login, 1316, 0, dayNight.data(), 20, 1000, nullptr, nullptr));
  LONG play = QXNet_StartRealPlay(login, 0, win.Handle(), 0);
  ASSERT_GT(play, 0);
  ASSERT_TRUE(WaitGui([&] { return !win.ShowsBackground(); }));
  RunEvents(200);
  QImage g = win.Grab();
  for (int i = 0; i < 8; ++i) {
    QRgb p = g.pixel(40 + 80 * i, 150);
    EXPECT_LE(std::abs(qRed(p) - qGreen(p)), 12) << "bar " << i;
    EXPECT_LE(std::abs(qGreen(p) - qBlue(p)), 12) << "bar " << i;
  }
  EXPECT_TRUE(QXNet_StopRealPlay(play));
}

TEST_F(GuiPlayTest, AnotherChannelShowsItsLabelAndAStoppedHandleStoppedAgainChangesNothing) {
  Window win;
  LONG first = Show(win, 0);
  ASSERT_GT(first, 0);
  QImage label1 = ChannelLabel(win.Grab());
  ASSERT_TRUE(QXNet_StopRealPlay(first));
  ASSERT_TRUE(win.ShowsBackground());

  LONG second = Show(win, 1);
  ASSERT_GT(second, 0);
  EXPECT_NE(second, first);
  EXPECT_TRUE(Differ(label1, ChannelLabel(win.Grab())));

  // The first handle again: refused, and the second play goes on drawing new frames.
  EXPECT_FALSE(QXNet_StopRealPlay(first));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_INVALID_HANDLE);
  QImage counter = win.Grab().copy(400, 306, 200, 21);
  EXPECT_TRUE(WaitGui([&] { return Differ(counter, win.Grab().copy(400, 306, 200, 21)); }));
  EXPECT_TRUE(win.ShowsBars());

  auto plays = fleet->emu.Calls("realPlay", 0);
  ASSERT_EQ(plays.size(), 2u);
  EXPECT_EQ(plays[1]["args"]["channel"].asInt(), 1);
  EXPECT_TRUE(QXNet_StopRealPlay(second));
}

TEST_F(GuiPlayTest, LogoutEndsThePlayAndNothingMoreIsDrawn) {
  Window win;
  LONG play = Show(win, 0);
  ASSERT_GT(play, 0);
  ASSERT_TRUE(QXNet_Logout(login));
  login = 0;
  EXPECT_TRUE(win.ShowsBackground());
  RunEvents(400);
  EXPECT_TRUE(win.ShowsBackground());
  EXPECT_FALSE(QXNet_StopRealPlay(play));  // already ended with its login
}

TEST_F(GuiPlayTest, WindowResizedShowsThePictureScaledToFit) {
  Window win;
  LONG play = Show(win, 0);
  ASSERT_GT(play, 0);
  // Half the height: the picture is 320 x 240, centred, black at the sides.
  win.w->resize(640, 240);
  ASSERT_TRUE(WaitGui([&] { return Near(win.Grab().pixel(20, 120), 16, 16, 16, 20); }));
  QImage g = win.Grab();
  EXPECT_TRUE(Near(g.pixel(170, 60), 235, 235, 235)) << "first bar";
  EXPECT_TRUE(Near(g.pixel(470, 60), 16, 16, 16)) << "last bar";
  EXPECT_TRUE(QXNet_StopRealPlay(play));
}

// A window that turned its own painting off (the video window does on a click or when it
// takes the focus) still shows every new picture, as a device drawing into it would.
TEST_F(GuiPlayTest, PicturesGoOnWhileTheWindowsOwnPaintingIsOff) {
  Window win;
  LONG play = Show(win, 0);
  ASSERT_GT(play, 0);
  win.w->setUpdatesEnabled(false);
  const uint64_t before = qxplay::PicturesShown();
  // Half a second's pictures (10 a second), painted by the window system, never grabbed.
  EXPECT_TRUE(WaitGui([&] { return qxplay::PicturesShown() >= before + 5; }, 3000)) << qxplay::PicturesShown() - before;
  EXPECT_TRUE(QXNet_StopRealPlay(play));
}

TEST_F(GuiPlayTest, PlaysThroughAPlainForwarderWithMode19AsDirectly) {
  Forwarder fwd(fleet->Ip(0), 37777);
  QXNET_DEVICEINFO_EX info{};
  int reason = -1;
  LONG viaProxy = QXNet_LoginWithMode("127.0.0.1", fwd.localPort, "admin", "admin123", EM_LOGIN_SPEC_CAP_P2P, nullptr,
                                      &info, &reason);
  ASSERT_GE(viaProxy, 1);
  devtest::FocusLog focus;
  ASSERT_TRUE(SetFocusSwitch(1, 1));
  ASSERT_TRUE(QXPlay_SetDataCallBack(0, devtest::FocusLog::OnData, &focus));
  Window win;
  LONG play = QXNet_StartRealPlay(viaProxy, 1, win.Handle(), 0);
  ASSERT_GT(play, 0) << std::hex << QXNet_GetLastError();
  EXPECT_TRUE(WaitGui([&] { return win.ShowsBars() && focus.Count() >= 2; }));
  auto plays = fleet->emu.Calls("realPlay", 0);
  ASSERT_EQ(plays.size(), 1u);
  EXPECT_EQ(plays[0]["args"]["channel"].asInt(), 1);
  EXPECT_TRUE(QXNet_StopRealPlay(play));
  EXPECT_TRUE(QXNet_Logout(viaProxy));
}

}  // namespace
