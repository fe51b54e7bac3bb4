// The emulated camera's live video: the test pattern as drawn, and the play tokens and
// stream connections on the wire.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "../../emulator/src/picture.h"
#include "emu_fixture.h"
#include "qxnetsdk.h"
#include "raw_session.h"
#include "stream.h"

namespace {

using emutest::Fleet;
using emutest::RawSession;

struct Px {
  int r, g, b;
};
Px At(const std::vector<uint8_t>& px, int x, int y) {
  const uint8_t* p = &px[size_t(y * devemu::kPictureWidth + x) * 3];
  return {p[0], p[1], p[2]};
}

TEST(EmulatorPicture, BarsSquareAndLabelsWhereTheyBelong) {
  devemu::PatternInput in;
  in.address = "127.66.0.1";
  in.clock = "2031-01-02 03:04:05";
  std::vector<uint8_t> px;
  DrawPattern(in, px);
  ASSERT_EQ(px.size(), size_t(640 * 480 * 3));
  const Px bars[8] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                      {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16}};
  for (int i = 0; i < 8; ++i) {
    for (int x : {80 * i, 80 * i + 79}) {
      Px p = At(px, x, 150);
      EXPECT_EQ(p.r, bars[i].r) << i;
      EXPECT_EQ(p.g, bars[i].g) << i;
      EXPECT_EQ(p.b, bars[i].b) << i;
    }
  }
  // The square: crossing 580 pixels in 4 s, back at the start after that.
  const struct {
    int64_t ms;
    int left;
  } squares[] = {{0, 0}, {1000, 145}, {2000, 290}, {3999, 579}, {4000, 0}, {-1000, 435}};
  for (auto s : squares) EXPECT_EQ(devemu::SquareLeft(s.ms), s.left) << s.ms;
  in.elapsedMs = 1000;
  DrawPattern(in, px);
  EXPECT_EQ(At(px, 145, 430).r, 235);
  EXPECT_EQ(At(px, 204, 430).r, 235);
  EXPECT_EQ(At(px, 144, 430).r, 40);
  EXPECT_EQ(At(px, 205, 430).r, 40);

  // "CH 1" and "CH 2" differ in the digit's cell only.
  std::vector<uint8_t> other;
  in.channel = 1;
  DrawPattern(in, other);
  auto differs = [&](int x0, int x1) {
    for (int y = 306; y < 327; ++y)
      for (int x = x0; x < x1; ++x)
        if (At(px, x, y).r != At(other, x, y).r) return true;
    return false;
  };
  EXPECT_FALSE(differs(16, 70));
  EXPECT_TRUE(differs(70, 88));
}

TEST(EmulatorPicture, BrightnessAndGreyChangeEveryPixel) {
  devemu::PatternInput in;
  std::vector<uint8_t> dark, bright, grey;
  in.brightness = 0;
  DrawPattern(in, dark);
  EXPECT_TRUE(std::all_of(dark.begin(), dark.end(), [](uint8_t v) { return v == 0; }));
  in.brightness = 100;
  DrawPattern(in, bright);
  EXPECT_EQ(At(bright, 40, 150).r, 255);  // 235 doubled, clipped
  EXPECT_EQ(At(bright, 600, 150).r, 32);
  in.brightness = 50;
  in.grey = true;
  DrawPattern(in, grey);
  for (int i = 0; i < 8; ++i) {
    Px p = At(grey, 40 + 80 * i, 150);
    EXPECT_EQ(p.r, p.g) << i;
    EXPECT_EQ(p.g, p.b) << i;
  }
  EXPECT_EQ(At(grey, 440, 150).r, (299 * 235 + 587 * 16 + 114 * 16) / 1000);  // red
  std::string jpeg = EncodePattern(in);
  ASSERT_GT(jpeg.size(), 1000u);
  EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
  EXPECT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");
}

TEST(EmulatorPicture, FocusWaveRisesAndFallsSlowly) {
  int lo = 1 << 30, hi = 0;
  for (uint64_t t = 0; t < 200; ++t) {
    int v = devemu::FocusWave(t);
    lo = std::min(lo, v), hi = std::max(hi, v);
    EXPECT_EQ(std::abs(devemu::FocusWave(t + 1) - v), 20) << t;
  }
  EXPECT_EQ(lo, 100);
  EXPECT_EQ(hi, 900);
}

Json::Value Req(const char* op, uint64_t id) {
  Json::Value r;
  r["id"] = Json::UInt64(id);
  r["op"] = op;
  return r;
}

bool LogIn(RawSession& s) {
  Json::Value r = Req("login", 1), a;
  r["user"] = "admin";
  r["password"] = "admin123";
  r["mode"] = 0;
  return s.Ask(r, a) && a["ok"].asBool();
}

std::string Token(RawSession& s, int channel) {
  Json::Value r = Req("startPlay", 2), a;
  r["channel"] = channel;
  r["streamType"] = 0;
  if (!s.Ask(r, a) || !a["ok"].asBool()) return "";
  return a["token"].asString();
}

// Asks for the play with token; true when granted.
bool RealPlay(RawSession& s, const std::string& token, uint32_t* error = nullptr) {
  Json::Value r = Req("realPlay", 1), a;
  r["token"] = token;
  if (!s.Ask(r, a)) return false;
  if (error) *error = a["error"].asUInt();
  return a["ok"].asBool();
}

// Reads stream messages for up to ms; counts pictures and texts.
// Reads for ms, or until enough pictures came (0: the whole time); false when the device
// closed the connection.
bool ReadStream(RawSession& s, int ms, int& pictures, int& texts, int enough = 0) {
  qxwire::StreamReader r;
  int64_t end = qxwire::NowMs() + ms;
  char buf[65536];
  while (qxwire::NowMs() < end && (enough == 0 || pictures < enough)) {
    pollfd p{s.fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    ssize_t n = recv(s.fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    r.Feed(buf, size_t(n));
    uint8_t kind;
    std::string payload;
    while (r.Next(kind, payload) == 1) (kind == qxwire::kStreamPicture ? pictures : texts)++;
  }
  return true;
}

TEST(EmulatorPlay, TokensAreOneUseOfOneDeviceAndOnlyForAFreshConnection) {
  Fleet f(2, {"IPC-ch2"});
  ASSERT_TRUE(f.started);
  RawSession owner(f.Ip(0));
  ASSERT_TRUE(LogIn(owner));

  {  // not logged in: no token, and the connection is closed
    RawSession anon(f.Ip(0));
    Json::Value r = Req("startPlay", 1), a;
    r["channel"] = 0;
    ASSERT_TRUE(anon.Ask(r, a));
    EXPECT_EQ(a["error"].asUInt(), QXNET_ERR_NOT_AUTHORIZED);
    EXPECT_TRUE(anon.Closed());
  }
  {  // a channel the device lacks
    Json::Value r = Req("startPlay", 3), a;
    r["channel"] = 2;
    ASSERT_TRUE(owner.Ask(r, a));
    EXPECT_EQ(a["error"].asUInt(), QXNET_ERR_ILLEGAL_PARAM);
  }
  std::string token = Token(owner, 1);
  ASSERT_EQ(token.size(), 32u);
  EXPECT_NE(Token(owner, 1), token);
  {  // unknown token, another device's token, the session itself
    RawSession a(f.Ip(0)), b(f.Ip(1));
    uint32_t err = 0;
    EXPECT_FALSE(RealPlay(a, "00112233445566778899aabbccddeeff", &err));
    EXPECT_EQ(err, QXNET_ERR_NOT_AUTHORIZED);
    EXPECT_TRUE(a.Closed());
    EXPECT_FALSE(RealPlay(b, token));
    EXPECT_FALSE(RealPlay(owner, token, &err));
    EXPECT_EQ(err, QXNET_ERR_ILLEGAL_PARAM);
  }
  RawSession stream(f.Ip(0));
  ASSERT_TRUE(RealPlay(stream, token));
  RawSession again(f.Ip(0));
  EXPECT_FALSE(RealPlay(again, token));  // used up

  // Requests on a streaming connection go unanswered; the stream goes on.
  std::string frame = qxwire::EncodeFrame(Req("keepalive", 9));
  ASSERT_TRUE(qxwire::SendAll(stream.fd, frame, qxwire::NowMs() + 1000));
  int pictures = 0, texts = 0;
  EXPECT_TRUE(ReadStream(stream, 5000, pictures, texts, 3));
  EXPECT_GE(pictures, 3);
  EXPECT_EQ(texts, 0);  // the focus switch is off

  // The log: one granted play, with its channel; no token in any entry.
  int granted = 0;
  for (const Json::Value& e : f.emu.Calls("realPlay")) {
    EXPECT_FALSE(e["args"].isMember("token"));
    if (e["result"].asString() != "ok") continue;
    ++granted;
    EXPECT_EQ(e["args"]["channel"].asInt(), 1);
  }
  EXPECT_EQ(granted, 1);
}

TEST(EmulatorPlay, TheStreamEndsWithItsSession) {
  Fleet f(1, {"IPC"});
  ASSERT_TRUE(f.started);
  RawSession stream(f.Ip(0));
  {
    RawSession owner(f.Ip(0));
    ASSERT_TRUE(LogIn(owner));
    std::string token = Token(owner, 0);
    ASSERT_TRUE(RealPlay(stream, token));
    int pictures = 0, texts = 0;
    ASSERT_TRUE(ReadStream(stream, 5000, pictures, texts, 1));
    EXPECT_GE(pictures, 1);
  }  // the session closes here
  int pictures = 0, texts = 0;
  // closed by the device; it ends the read at once, the long bound is for a loaded machine
  EXPECT_FALSE(ReadStream(stream, 10000, pictures, texts));
  // A token outlives neither its session.
  RawSession owner(f.Ip(0)), late(f.Ip(0));
  ASSERT_TRUE(LogIn(owner));
  std::string token = Token(owner, 0);
  Json::Value bye;
  ASSERT_TRUE(owner.Ask(Req("logout", 5), bye));
  EXPECT_TRUE(owner.Closed());
  EXPECT_FALSE(RealPlay(late, token));
}

}  // namespace
