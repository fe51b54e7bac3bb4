// Live video without a window: focus texts at play port 0, the play's data callback,
// faults of the device, clean-up with a play running, and hostile streams.
#include <arpa/inet.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "../../emulator/src/picture.h"
#include "fake_device.h"
#include "play_fixture.h"
#include "stream.h"

namespace {

using devtest::FocusLog;
using devtest::PlayTest;
using emutest::WaitFor;

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Bound for a count of stream items to arrive: ten pictures and five texts a second come
// in a fraction of it, but a loaded machine under a sanitizer may run the stream slowly.
constexpr int kStreamWaitMs = 20000;

// Raw stream data of a play, by type.
struct DataLog {
  // Atomic because the callback updates these counts while the test thread reads them inside
  // WaitFor.
  std::atomic<int> pictures{0}, texts{0}, wrong{0};
  // The test sets cleared only after clearing the callback has returned, so late counts calls that
  // still came afterwards and must stay 0.
  std::atomic<bool> cleared{false};
  std::atomic<int> late{0};
  // Callback for QXNet_SetRealDataCallBack: user is the DataLog given at registration, and each
  // call adds to exactly one of pictures, texts or wrong, plus late when it comes after cleared
  // was set.
  static void On(LONG, DWORD type, BYTE* buf, DWORD size, void* user) {
    auto* d = static_cast<DataLog*>(user);
    // Checked before the type test so a late call is counted whatever it carries.
    if (d->cleared) ++d->late;
    // A picture must start with the JPEG start-of-image marker 0xFF 0xD8 and a text with '{';
    // anything else, of any type, counts as wrong.
    if (type == QXNET_REAL_PICTURE && size > 2 && buf[0] == 0xFF && buf[1] == 0xD8)
      ++d->pictures;
    else if (type == QXNET_REAL_TEXT && size > 0 && buf[0] == '{')
      ++d->texts;
    else
      ++d->wrong;
  }
};

TEST_F(PlayTest, FocusTextsComeOnlyWhileTheSwitchIsOn) {
  FocusLog focus;
  ASSERT_TRUE(QXPlay_SetDataCallBack(0, FocusLog::OnData, &focus));
  LONG play = QXNet_StartRealPlay(login, 0, nullptr, 0);
  ASSERT_GT(play, 0);
  Sleep(600);  // three texts' time: none while the switch is off
  EXPECT_EQ(focus.Count(), 0u);

  // Turned on only after a silent stretch, so the texts counted next are due to the switch alone.
  ASSERT_TRUE(SetFocusSwitch(0, 1));
  ASSERT_TRUE(WaitFor([&] { return focus.Count() >= 3; }, kStreamWaitMs));
  ASSERT_TRUE(SetFocusSwitch(0, 0));
  // Pictures and texts share one ordered stream: once a few pictures made after the
  // switch went off have come, every text made before it has come too.
  DataLog data;
  // The mask 1u << QXNET_REAL_PICTURE lets only pictures through; they serve as a clock on the
  // stream that carries the texts.
  ASSERT_TRUE(QXNet_SetRealDataCallBack(play, DataLog::On, &data, 1u << QXNET_REAL_PICTURE));
  ASSERT_TRUE(WaitFor([&] { return data.pictures >= 5; }, kStreamWaitMs));
  // Taken after five pictures made since the switch went off; five more pictures span about half a
  // second, and the count must not move in that time.
  size_t n = focus.Count();
  ASSERT_TRUE(WaitFor([&] { return data.pictures >= 10; }, kStreamWaitMs));  // a second's worth: 2 to 3 texts if it were on
  EXPECT_EQ(focus.Count(), n);
  // The slow wave moves by 20 a text.
  auto peaks = focus.Peaks();
  // The absolute difference accepts the wave going up or down; a lost or repeated text would show
  // as a step of 0 or 40.
  for (size_t i = 1; i < peaks.size(); ++i) EXPECT_EQ(std::abs(peaks[i] - peaks[i - 1]), 20) << i;
  EXPECT_EQ(focus.bad, 0);
  EXPECT_TRUE(QXNet_StopRealPlay(play));
}

TEST_F(PlayTest, ScriptedPeaksArriveInOrderThenTheWaveGoesOn) {
  FocusLog focus;
  // Peaks queued for channel 1 before the play starts come first, in order, and include the edge
  // values 0 and 4000 and a repeat of 37.
  ASSERT_TRUE(ScriptFocus(1, {37, 0, 4000, 37}));
  ASSERT_TRUE(SetFocusSwitch(1, 1));
  ASSERT_TRUE(QXPlay_SetDataCallBack(0, FocusLog::OnData, &focus));
  LONG play = QXNet_StartRealPlay(login, 1, nullptr, 0);
  ASSERT_GT(play, 0);
  ASSERT_TRUE(WaitFor([&] { return focus.Count() >= 6; }, kStreamWaitMs));
  EXPECT_TRUE(QXNet_StopRealPlay(play));
  auto peaks = focus.Peaks();
  EXPECT_EQ(std::vector<int>(peaks.begin(), peaks.begin() + 4), (std::vector<int>{37, 0, 4000, 37}));
  EXPECT_EQ(peaks[4], 100);  // the wave from its start
  std::lock_guard<std::mutex> l(focus.mu);
  // Each text's sequence number counts up from 1 with no gap or repeat, so none was lost or
  // reordered.
  for (size_t i = 0; i < focus.seqs.size(); ++i) EXPECT_EQ(focus.seqs[i], LONG(i + 1));
}

TEST_F(PlayTest, FocusScriptsOutOfBoundsAreRefused) {
  Json::Value r;
  r["cmd"] = "focusPeaks";
  r["device"] = 0;
  // Each case breaks one rule: channel 2, which the device does not have, a negative value, a
  // string, a non-array, a fraction, or no channel at all.
  const char* bad[] = {R"({"channel":2,"values":[1]})",   R"({"channel":0,"values":[-1]})",
                       R"({"channel":0,"values":["7"]})", R"({"channel":0,"values":7})",
                       R"({"channel":0,"values":[1.5]})", R"({"values":[1]})"};
  for (const char* text : bad) {
    Json::Value extra;
    ASSERT_TRUE(qxwire::FromText(text, strlen(text), extra));
    Json::Value req = r;
    // Merges the case's members over a copy of the base request, so every case keeps cmd and
    // device.
    for (const auto& k : extra.getMemberNames()) req[k] = extra[k];
    EXPECT_FALSE(fleet->emu.Control(req)["ok"].asBool()) << text;
  }
  std::vector<int> many(10001, 5);
  EXPECT_FALSE(ScriptFocus(0, many));
  // Exactly 10000 peaks are accepted and stay queued, since nothing plays channel 0 in this test
  // to take them.
  EXPECT_TRUE(ScriptFocus(0, std::vector<int>(10000, 5)));
  EXPECT_FALSE(ScriptFocus(0, {5}));  // the bound holds what waits, not one call
}

TEST_F(PlayTest, NoFocusCallAfterTheCallbackIsCleared) {
  struct Slow {
    std::atomic<bool> cleared{false};
    std::atomic<int> calls{0}, late{0};
  } slow;
  auto cb = [](const char*, LONG, LONG, LONG, LONG, void* user) {
    auto* s = static_cast<Slow*>(user);
    ++s->calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // widens the window a clearing call must wait out
    if (s->cleared) ++s->late;
  };
  ASSERT_TRUE(SetFocusSwitch(0, 1));
  ASSERT_TRUE(QXPlay_SetDataCallBack(0, cb, &slow));
  LONG play = QXNet_StartRealPlay(login, 0, nullptr, 0);
  ASSERT_GT(play, 0);
  ASSERT_TRUE(WaitFor([&] { return slow.calls >= 3; }, kStreamWaitMs));
  ASSERT_TRUE(QXPlay_SetDataCallBack(0, nullptr, nullptr));
  // Set only once the clearing call has returned: a call still sleeping in cb at that moment would
  // see it and count as late, so late staying 0 shows that clearing waits out a running call.
  slow.cleared = true;
  int calls = slow.calls;
  Sleep(600);
  EXPECT_EQ(slow.calls, calls);
  EXPECT_EQ(slow.late, 0);
  // Port 1 is refused; only port 0 takes the focus callback.
  EXPECT_FALSE(QXPlay_SetDataCallBack(1, cb, &slow));
  EXPECT_EQ(QXPlay_GetLastError(), QXPLAY_ERR_ILLEGAL_PARAM);
  EXPECT_TRUE(QXNet_StopRealPlay(play));
}

TEST_F(PlayTest, OnlyTheLatestPlayFeedsPortZero) {
  FocusLog focus;
  ASSERT_TRUE(SetFocusSwitch(0, 1));
  ASSERT_TRUE(SetFocusSwitch(1, 1));
  // Each channel's script holds a single value, so every text's peak tells which play it came
  // from.
  ASSERT_TRUE(ScriptFocus(0, std::vector<int>(100, 1)));
  ASSERT_TRUE(ScriptFocus(1, std::vector<int>(100, 2)));
  ASSERT_TRUE(QXPlay_SetDataCallBack(0, FocusLog::OnData, &focus));
  LONG older = QXNet_StartRealPlay(login, 0, nullptr, 0);
  ASSERT_GT(older, 0);
  ASSERT_TRUE(WaitFor([&] { return focus.Count() >= 1; }, kStreamWaitMs));
  LONG latest = QXNet_StartRealPlay(login, 1, nullptr, 0);
  ASSERT_GT(latest, 0);
  size_t before = focus.Count();
  ASSERT_TRUE(WaitFor([&] { return focus.Count() >= before + 3; }, kStreamWaitMs));
  auto peaks = focus.Peaks();
  // From the latest play's start on, only channel 1's value reaches port 0.
  for (size_t i = before; i < peaks.size(); ++i) EXPECT_EQ(peaks[i], 2) << i;
  EXPECT_TRUE(QXNet_StopRealPlay(latest));
  size_t n = focus.Count();
  Sleep(500);
  EXPECT_EQ(focus.Count(), n);  // the older play does not take the port back
  EXPECT_TRUE(QXNet_StopRealPlay(older));
}

TEST_F(PlayTest, DataCallbackGetsTheKindsItsFlagNamesUntilCleared) {
  ASSERT_TRUE(SetFocusSwitch(0, 1));
  LONG play = QXNet_StartRealPlay(login, 0, nullptr, 0);
  ASSERT_GT(play, 0);
  DataLog pictures;
  // The switch is on, yet this mask passes pictures only, so texts must stay 0.
  ASSERT_TRUE(QXNet_SetRealDataCallBack(play, DataLog::On, &pictures, 1u << QXNET_REAL_PICTURE));
  ASSERT_TRUE(WaitFor([&] { return pictures.pictures >= 5; }, kStreamWaitMs));
  EXPECT_EQ(pictures.texts, 0);

  DataLog all;
  // Registering again replaces the log; the mask 31 here lets both pictures and texts through.
  ASSERT_TRUE(QXNet_SetRealDataCallBack(play, DataLog::On, &all, 31));
  ASSERT_TRUE(WaitFor([&] { return all.pictures >= 3 && all.texts >= 2; }, kStreamWaitMs));
  ASSERT_TRUE(QXNet_SetRealDataCallBack(play, nullptr, &all, 31));
  all.cleared = true;
  Sleep(300);
  EXPECT_EQ(all.late, 0);
  // Across both logs, no buffer had an unexpected type or lacked its type's signature.
  EXPECT_EQ(all.wrong + pictures.wrong, 0);
  EXPECT_TRUE(QXNet_StopRealPlay(play));
  // Once stopped, the handle is unknown even for setting a callback.
  EXPECT_FALSE(QXNet_SetRealDataCallBack(play, DataLog::On, &all, 31));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_INVALID_HANDLE);
}

// One injected fault: op is the emulator call to fail, action is how it fails, code is what the
// device answers with, and expected is what QXNet_GetLastError must report; a dropped connection
// carries no code and reports QXNET_ERR_NETWORK.
struct FaultCase {
  const char* op;
  const char* action;
  uint32_t code;
  DWORD expected;
};

TEST_F(PlayTest, InjectedFaultsRefuseOrDropAPlay) {
  const FaultCase cases[] = {
      {"startPlay", "error", QXNET_ERR_MAX_CONNECTIONS, QXNET_ERR_MAX_CONNECTIONS},
      {"realPlay", "error", QXNET_ERR_BUSY, QXNET_ERR_BUSY},
      {"realPlay", "drop", 0, QXNET_ERR_NETWORK},
  };
  for (const FaultCase& c : cases) {
    // Each fault is spent by one attempt, as the working play after the loop shows.
    ASSERT_TRUE(fleet->emu.InjectFault(0, c.op, c.action, c.code));
    EXPECT_EQ(QXNet_StartRealPlay(login, 0, nullptr, 0), 0) << c.op << " " << c.action;
    EXPECT_EQ(QXNet_GetLastError(), c.expected) << c.op << " " << c.action;
  }
  // The session itself is untouched: the next play works.
  LONG play = QXNet_StartRealPlay(login, 0, nullptr, 0);
  ASSERT_GT(play, 0);
  DataLog data;
  ASSERT_TRUE(QXNet_SetRealDataCallBack(play, DataLog::On, &data, 31));
  ASSERT_TRUE(WaitFor([&] { return data.pictures >= 2; }, kStreamWaitMs));

  // A stream the device drops ends quietly; the handle stays until it is stopped.
  Json::Value drop;
  drop["cmd"] = "dropStreams";
  drop["device"] = 0;
  ASSERT_TRUE(fleet->emu.Control(drop)["ok"].asBool());
  // Pictures already on their way may still come; then none (for 400 ms, so 4 would be due).
  EXPECT_TRUE(WaitFor(
      [&] {
        // Each check reads the count, waits 400 ms inside the predicate and passes only if nothing
        // came meanwhile, so pictures still in flight just cost more rounds.
        int n = data.pictures;
        Sleep(400);
        return data.pictures == n;
      },
      kStreamWaitMs));
  EXPECT_TRUE(QXNet_StopRealPlay(play));
  auto log = fleet->emu.Calls("startPlay", 0);
  // Three faulted attempts plus the good play: the realPlay faults come after startPlay has
  // already been logged.
  EXPECT_EQ(log.size(), 4u);
}

TEST_F(PlayTest, WrongArgumentsFailWithoutAskingTheDevice) {
  EXPECT_EQ(QXNet_StartRealPlay(login + 1000, 0, nullptr, 0), 0);
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_INVALID_HANDLE);
  EXPECT_EQ(QXNet_StartRealPlay(login, -1, nullptr, 0), 0);
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_ILLEGAL_PARAM);
  EXPECT_EQ(QXNet_StartRealPlay(login, 0, nullptr, 7), 0);
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_ILLEGAL_PARAM);
  // None of the three bad calls above reached the device.
  EXPECT_TRUE(fleet->emu.Calls("startPlay", 0).empty());
  // A channel the device does not have: its refusal.
  EXPECT_EQ(QXNet_StartRealPlay(login, 2, nullptr, 0), 0);
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_ILLEGAL_PARAM);
  // Neither 0 nor -1 is ever a play handle.
  EXPECT_FALSE(QXNet_StopRealPlay(0));
  EXPECT_FALSE(QXNet_StopRealPlay(-1));
}

TEST_F(PlayTest, CleanupWithAPlayRunningEndsItAndItsCallbacks) {
  FocusLog focus;
  ASSERT_TRUE(SetFocusSwitch(0, 1));
  ASSERT_TRUE(QXPlay_SetDataCallBack(0, FocusLog::OnData, &focus));
  LONG play = QXNet_StartRealPlay(login, 0, nullptr, 0);
  ASSERT_GT(play, 0);
  DataLog data;
  ASSERT_TRUE(QXNet_SetRealDataCallBack(play, DataLog::On, &data, 31));
  ASSERT_TRUE(WaitFor([&] { return focus.Count() >= 2 && data.pictures >= 2; }, kStreamWaitMs));
  // Ends the running play and its login without QXNet_StopRealPlay or QXNet_Logout.
  QXNet_Cleanup();
  data.cleared = true;
  size_t n = focus.Count();
  Sleep(400);
  EXPECT_EQ(focus.Count(), n);
  EXPECT_EQ(data.late, 0);
  EXPECT_FALSE(QXNet_StopRealPlay(play));
  // The library starts again and plays again.
  ASSERT_TRUE(QXNet_Init(nullptr, nullptr));
  // Stored back in login so later code in the fixture sees the new session.
  login = Login(*fleet, 0);
  ASSERT_GE(login, 1);
  play = QXNet_StartRealPlay(login, 0, nullptr, 0);
  ASSERT_GT(play, 0);
  // The port 0 callback was not set again, so its registration outlasts QXNet_Cleanup and
  // QXNet_Init.
  ASSERT_TRUE(WaitFor([&] { return focus.Count() >= n + 2; }, kStreamWaitMs));
  EXPECT_TRUE(QXNet_StopRealPlay(play));
}

// ---- hostile devices ------------------------------------------------------------------

using Texts = std::vector<std::string>;
// Answers every login with success and one channel.
const char* kGoodLogin = R"({"id":$ID,"ok":true,"serial":"FAKE0001","channels":1})";

// A picture of the pattern whose header claims another size.
std::string PictureClaiming(int width, int height) {
  devemu::PatternInput in;
  std::string jpeg = devemu::EncodePattern(in);
  size_t sof = jpeg.find("\xFF\xC0");
  if (sof == std::string::npos) return "";
  jpeg[sof + 5] = char(height >> 8), jpeg[sof + 6] = char(height & 255);
  jpeg[sof + 7] = char(width >> 8), jpeg[sof + 8] = char(width & 255);
  return jpeg;
}

// One kind byte followed by the payload, as a stream frame after the realPlay answer.
std::string Kind(uint8_t k, const std::string& payload) { return std::string(1, char(k)) + payload; }

class HostilePlayTest : public devtest::SdkTest {
 protected:
  // ip and searchPort are declared before dev, so they are set up before dev's constructor reads
  // them; reordering the members would break this.
  HostilePlayTest() : dev(ip, 37777, searchPort) {}
  void SetUp() override {
    // A fake device that failed to start stops the test before the SDK is set up.
    ASSERT_TRUE(dev.ok);
    SdkTest::SetUp();
  }
  // Login, then the given answers to startPlay and realPlay (each a list of frames).
  LONG Play(const Texts& start, const Texts& real) {
    // start and real are captured by copy, so the handler never refers to the caller's lists.
    dev.OnTcp([start, real](const Json::Value& req) {
      std::string op = qxwire::Fields(req).Text("op");
      if (op == "login") return Texts{kGoodLogin};
      if (op == "startPlay") return start;
      if (op == "realPlay") return real;
      // Any other operation gets a bare success.
      return Texts{R"({"id":$ID,"ok":true})"};
    });
    QXNET_DEVICEINFO info{};
    int reason = -1;
    LONG h = QXNet_Login(ip.c_str(), 37777, "admin", "admin123", &info, &reason);
    // EXPECT rather than ASSERT, since gtest's ASSERT can only be used in a function returning
    // void.
    EXPECT_GE(h, 1);
    return QXNet_StartRealPlay(h, 0, nullptr, 0);
  }
  const std::string ip = emutest::BaseAddress(60);
  const uint16_t searchPort = emutest::FreeUdpPort();
  fakedev::FakeDevice dev;
};

TEST_F(HostilePlayTest, WrongAnswersToTheStartFailIt) {
  struct Case {
    const char* name;
    Texts start, real;
    DWORD error;
  };
  const Texts goodStart = {R"({"id":$ID,"ok":true,"token":"00112233aabbccdd"})"};
  const Texts goodReal = {R"({"id":1,"ok":true})"};
  const Case cases[] = {
      {"no token", {R"({"id":$ID,"ok":true})"}, goodReal, QXNET_ERR_RETURN_DATA},
      {"token a number", {R"({"id":$ID,"ok":true,"token":1234567890})"}, goodReal, QXNET_ERR_RETURN_DATA},
      {"token not hex", {R"({"id":$ID,"ok":true,"token":"00112233zz"})"}, goodReal, QXNET_ERR_RETURN_DATA},
      {"token too short", {R"({"id":$ID,"ok":true,"token":"0011"})"}, goodReal, QXNET_ERR_RETURN_DATA},
      {"play refused", goodStart, {R"({"id":1,"ok":false,"error":2147483754})"}, QXNET_ERR_BUSY},
      {"play answer not JSON", goodStart, {"not json"}, QXNET_ERR_RETURN_DATA},
      {"play answer without ok", goodStart, {R"({"id":1})"}, QXNET_ERR_RETURN_DATA},
      {"stream instead of an answer", goodStart, {Kind(qxwire::kStreamText, "{}")}, QXNET_ERR_RETURN_DATA},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Play(c.start, c.real), 0) << c.name;
    EXPECT_EQ(QXNet_GetLastError(), c.error) << c.name;
  }
}

TEST_F(HostilePlayTest, BadStreamMessagesAreDroppedAndGoodOnesStillCount) {
  FocusLog focus;
  ASSERT_TRUE(QXPlay_SetDataCallBack(0, FocusLog::OnData, &focus));
  // Valid JSON followed by a NUL and more bytes: the whole message must be refused, not read up to
  // the NUL, or peak 5 would show.
  std::string nulText = std::string(R"({"FocusStatus":{"AutofocusPeak":5}})") + '\0' + "x";
  // The first 300 bytes of a real pattern picture.
  std::string truncated = devemu::EncodePattern(devemu::PatternInput()).substr(0, 300);
  LONG play = Play({R"({"id":$ID,"ok":true,"token":"00112233aabbccdd"})"},
                   {R"({"id":1,"ok":true})", Kind(qxwire::kStreamPicture, "no picture at all"),
                    Kind(qxwire::kStreamPicture, truncated),
                    Kind(qxwire::kStreamPicture, PictureClaiming(20000, 20000)), Kind(qxwire::kStreamText, nulText),
                    Kind(qxwire::kStreamText, "not json"), Kind(qxwire::kStreamText, std::string(5000, ' ') + "{}"),
                    Kind(9, "unknown kind"), Kind(qxwire::kStreamText, R"({"FocusStatus":{"AutofocusPeak":77}})")});
  ASSERT_GT(play, 0) << std::hex << QXNet_GetLastError();
  ASSERT_TRUE(WaitFor([&] { return focus.Count() >= 1; }, kStreamWaitMs));
  Sleep(200);
  // Only the last text's 77 comes through: every bad message before it was dropped, and none of
  // them stopped the stream.
  EXPECT_EQ(focus.Peaks(), std::vector<int>{77});
  EXPECT_EQ(focus.bad, 0);
  EXPECT_TRUE(QXNet_StopRealPlay(play));
}

TEST_F(HostilePlayTest, AnUnreadableLengthEndsTheStreamButNotTheHandle) {
  FocusLog focus;
  ASSERT_TRUE(QXPlay_SetDataCallBack(0, FocusLog::OnData, &focus));
  // A zero-length message: no stream of ours; what follows is never read.
  LONG play = Play({R"({"id":$ID,"ok":true,"token":"00112233aabbccdd"})"},
                   {R"({"id":1,"ok":true})", Kind(qxwire::kStreamText, R"({"FocusStatus":{"AutofocusPeak":1}})"), "",
                    Kind(qxwire::kStreamText, R"({"FocusStatus":{"AutofocusPeak":2}})")});
  ASSERT_GT(play, 0);
  ASSERT_TRUE(WaitFor([&] { return focus.Count() >= 1; }, kStreamWaitMs));
  Sleep(300);
  // Peak 2 follows the empty message and never arrives, yet the handle still stops below.
  EXPECT_EQ(focus.Peaks(), std::vector<int>{1});
  EXPECT_TRUE(QXNet_StopRealPlay(play));
}

TEST(StreamReaderTest, SplitsMessagesFedInAnyPiecesAndRefusesBadLengths) {
  std::string bytes = qxwire::EncodeStreamMessage(1, "abc") + qxwire::EncodeStreamMessage(2, "") +
                      qxwire::EncodeStreamMessage(2, std::string(70000, 'z'));
  // Piece sizes of 1 and 3 split inside the 4-byte length prefix, 4096 splits the 70000-byte
  // message many times, and the last feeds everything at once.
  for (size_t piece : {size_t(1), size_t(3), size_t(4096), bytes.size()}) {
    qxwire::StreamReader r;
    std::vector<std::pair<int, std::string>> got;
    for (size_t at = 0; at < bytes.size(); at += piece) {
      r.Feed(bytes.data() + at, std::min(piece, bytes.size() - at));
      uint8_t kind;
      std::string payload;
      int k;
      while ((k = r.Next(kind, payload)) == 1) got.emplace_back(kind, payload);
      ASSERT_EQ(k, 0) << piece;
    }
    ASSERT_EQ(got.size(), 3u) << piece;
    EXPECT_EQ(got[0], std::make_pair(1, std::string("abc")));
    EXPECT_EQ(got[1], std::make_pair(2, std::string()));
    EXPECT_EQ(got[2].second.size(), 70000u);
  }
  // The length is big-endian, as htonl shows, and is refused (-1) as soon as its 4 bytes arrive. 0
  // is refused although an empty payload is fine, so the length counts more than the payload
  // alone.
  for (uint32_t bad : {0u, qxwire::kMaxFrame + 1, 0xFFFFFFFFu}) {
    qxwire::StreamReader r;
    uint32_t n = htonl(bad);
    r.Feed(reinterpret_cast<const char*>(&n), 4);
    uint8_t kind;
    std::string payload;
    EXPECT_EQ(r.Next(kind, payload), -1) << bad;
  }
}

}  // namespace
