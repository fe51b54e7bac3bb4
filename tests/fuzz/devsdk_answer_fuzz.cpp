// Feeds arbitrary bytes to the device libraries' readers of device answers: as a TCP
// stream of frames (every call's answer reader), as a search or MAC-request datagram, and
// as configuration text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "answers.h"
#include "items.h"
#include "qxconfigsdk.h"
#include "typed_records.h"
#include "wire.h"

using namespace qxnet;

namespace {

// Expected sequence value passed to both the search-answer reader and the MAC-answer reader below.
constexpr uint32_t kSeq = 7;
// The MAC address handed to the MAC-answer reader together with kSeq and the method name.
const char kMac[] = "02:5a:00:00:00:01";

// Every result is stored here so the reads that produce it cannot be dropped as unused.
volatile unsigned g_sink;

// Reads all n bytes at p and keeps only their sum, so every byte of a filled record is loaded
// once.
void Touch(const void* p, size_t n) {
  unsigned sum = 0;
  for (size_t i = 0; i < n; ++i) sum += static_cast<const unsigned char*>(p)[i];
  g_sink = sum;
}

// Offers one decoded message to every typed reader in turn, each on its own output; a message that
// matches none passes through untouched, and whatever a reader accepts is read back. It runs for
// each frame of the stream and for an accepted MAC answer.
void ReadAnswer(const Json::Value& a) {
  Reply r = ReadReply(a);
  g_sink = r.ok + r.error;
  LoginInfo info;
  // The two device-info records are filled only from accepted login info.
  if (ReadLoginInfo(a, info)) {
    QXNET_DEVICEINFO d;
    QXNET_DEVICEINFO_EX e;
    FillDeviceInfo(info, d);
    FillDeviceInfoEx(info, e);
    Touch(&d, sizeof d);
    Touch(&e, sizeof e);
  }
  std::string text;
  bool restart = false;
  // text is reused by ReadJsonAnswer below, which writes over whatever this reader put there.
  if (ReadConfigText(a, text)) Touch(text.data(), text.size());
  if (ReadRestart(a, restart)) g_sink = restart;
  QXDEV_VERSION_INFO v;
  if (ReadVersionInfo(a, v)) Touch(&v, sizeof v);
  int64_t upgrade = 0;
  if (ReadUpgradeStart(a, upgrade)) g_sink = unsigned(upgrade);
  UpgradeEvent ev;
  if (ReadUpgradeEvent(a, ev)) g_sink = unsigned(ev.received + ev.install + ev.ok + ev.kind);
  QXDEV_SYSTEM_ATTR_CFG s;
  if (ReadSystemAttr(a, s)) Touch(&s, sizeof s);
  QXDEV_DSP_ENCODECAP cap;
  if (ReadDspCap(a, cap)) Touch(&cap, sizeof cap);
  char typeText[QXDEV_TYPE_TEXT_LEN];
  if (ReadTypeText(a, typeText, sizeof typeText)) Touch(typeText, sizeof typeText);
  QX_DEV_ENABLE_INFO ability;
  if (ReadEnableInfo(a, ability)) Touch(&ability, sizeof ability);
  QXDEV_TIME time;
  if (ReadDevTime(a, time)) Touch(&time, sizeof time);
  // Held on the heap at its exact size, so a write past the record lands outside its allocation.
  std::unique_ptr<__QXDEV_WATERMAKE_CFG> mark(new __QXDEV_WATERMAKE_CFG());
  if (ReadWatermark(a, *mark)) Touch(mark.get(), sizeof *mark);
  // Each typed record gets a buffer of exactly t.ints values and is told that count; an accepted
  // record is read back at four bytes per value.
  for (const qxwire::TypedRecord& t : qxwire::kTypedRecords) {
    std::vector<int32_t> ints(size_t(t.ints));
    if (ReadTypedRecord(a, t.type, 1, ints.data(), ints.size())) Touch(ints.data(), ints.size() * 4);
  }
  std::vector<UserEntry> users;
  // The user list is capped by the limit passed in.
  if (ReadUserList(a, QXNET_MAX_USERS_EX, users))
    for (auto& u : users) g_sink = unsigned(u.name.size() + u.password.size()) + unsigned(u.id);
  std::string phone, mail, qr;
  if (ReadResetDescription(a, phone, mail, qr)) g_sink = unsigned(phone.size() + mail.size() + qr.size());
  std::unique_ptr<tagNET_OUT_GET_REMOTE_CHANNEL_AUDIO_ENCODEINFO> formats(
      new tagNET_OUT_GET_REMOTE_CHANNEL_AUDIO_ENCODEINFO());
  if (ReadAudioEncodeInfo(a, *formats)) Touch(formats.get(), sizeof *formats);
  if (ReadJsonAnswer(a, text)) Touch(text.data(), text.size());
  // Camera states into fewer entries than a device may have.
  NET_CAMERA_STATE_INFO cameras[3];
  // Starts at -1 so a reader that reports success without setting the count fails the range check.
  int filled = -1;
  // Room for only three entries: a longer camera list must be cut to three. A count outside 0..3
  // traps, and only the filled entries are read, e.g. a count of 2 reads two entries.
  if (ReadCameraStates(a, cameras, 3, filled)) {
    if (filled < 0 || filled > 3) __builtin_trap();
    Touch(cameras, sizeof cameras[0] * size_t(filled));
  }
  // Type 9001 with one element per array, and type 9002.
  auto gb = std::make_unique<QXNET_GB28181_EX>();
  QXNET_GB28181_CHANNEL entries[2][2] = {};
  QXNET_GB28181_AUDIO_OUT outs[2] = {};
  // Two servers, each pointed at caller-owned storage of one channel, one alarm and one audio-out
  // entry; the counts tell the reader how much room each array has.
  gb->nServers = 2;
  for (int i = 0; i < 2; ++i) {
      gb->stuServers[i].pChannels = &entries[i][0];
      gb->stuServers[i].nChannels = 1;
      gb->stuServers[i].pAlarms = &entries[i][1];
      gb->stuServers[i].nAlarms = 1;
      gb->stuServers[i].pAudioOuts = &outs[i];
      gb->stuServers[i].nAudioOuts = 1;
  }
  // Only the channel and alarm entries are read back, not the audio outs.
  if (ReadGbServersEx(a, *gb))
      Touch(entries, sizeof entries);
  auto entry = std::make_unique<QXNET_UPGRADE_INFO_ENTRY>();
  if (ReadUpgradeInfoEntry(a, *entry)) Touch(entry.get(), sizeof *entry);
  // The devices behind a recorder into fewer entries than it may list.
  std::vector<QXNET_REMOTE_UPGRADE_ENTRY> remotes(2);
  // The list's total may exceed the two entries filled but must never be smaller than the filled
  // count, which must stay within 0..2.
  int total = -1;
  filled = -1;
  if (ReadRemoteUpgradeInfo(a, remotes.data(), remotes.size(), filled, total)) {
    if (filled < 0 || filled > 2 || total < filled) __builtin_trap();
    Touch(remotes.data(), sizeof remotes[0] * size_t(filled));
  }
  QXNET_SERVER_ADDRESS server{};
  if (ReadServerAddress(a, server))
      Touch(&server, sizeof server);
  // Configuration items (parmdev): the checked copy is what the page reads.
  for (const char* item : {"EncodeMode", "Sub1Resolution", "Frame", "BitRate", "Sub1BitRateControl", "ImageQuality",
                           "Sub1Ability", "AudioEnable", "Sub1VideoEnable", "Sub1AudioEnable", "AudioEncode"}) {
    Json::Value out;
    // ToText's string lives until the end of this statement; only its first byte is read.
    if (parmdev::ReadItemAnswer(item, a, out)) Touch(qxwire::ToText(out).data(), 1);
  }
}

}  // namespace

// The same bytes go to five independent readers: a frame stream, a search datagram, a cloud check
// answer, a MAC answer, and configuration text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exact-size heap copies: any read past the input is caught.
  std::vector<char> bytes(data, data + size);

  // The whole input is fed once; each Next call that returns 1 yields one message, and any other
  // result ends the loop.
  qxwire::FrameReader stream;
  stream.Feed(bytes.data(), bytes.size());
  Json::Value message;
  while (stream.Next(message) == 1) ReadAnswer(message);

  SearchDevice dev;
  // An accepted search answer is turned into both the search record, with a fixed loopback
  // address, and the IP-list answer.
  if (ReadSearchAnswer(bytes.data(), bytes.size(), kSeq, dev)) {
    DEVICE_SEARCH_INFO info;
    QXNET_IPLIST_ANSWER answer;
    FillSearchInfo(dev, "127.0.0.1", info);
    FillIpListAnswer(dev, answer);
    Touch(&info, sizeof info);
    Touch(&answer, sizeof answer);
  }
  // The cloud service's answer body to a version check.
  auto cloud = std::make_unique<tagNET_OUT_CLOUD_UPGRADER_CHECK>();
  if (ReadCloudCheckAnswer(bytes.data(), bytes.size(), *cloud)) Touch(cloud.get(), sizeof *cloud);

  Json::Value mac;
  DWORD error = 0;
  // Only a kOk answer reaches ReadAnswer, so its body meets the same readers as stream frames.
  if (ReadMacAnswer(bytes.data(), bytes.size(), "resetDescription", kSeq, kMac, mac, error) == MacAnswer::kOk)
    ReadAnswer(mac);

  // The parsers get a C string, so they see the input only up to its first NUL byte.
  std::string text(bytes.begin(), bytes.end());
  CFG_NETWORK_INFO network;
  CFG_DVRIP_INFO dvrip;
  CFG_HTTPS_INFO https;
  CFG_PWDRESET_INFO reset;
  // err is shared by every parse below and overwritten each time; it is never inspected.
  int err = 0;
  if (QXCfg_ParseConfig("Network", text.c_str(), &network, sizeof network, &err)) Touch(&network, sizeof network);
  if (QXCfg_ParseConfig("DVRIP", text.c_str(), &dvrip, sizeof dvrip, &err)) Touch(&dvrip, sizeof dvrip);
  if (QXCfg_ParseConfig("Https", text.c_str(), &https, sizeof https, &err)) Touch(&https, sizeof https);
  if (QXCfg_ParseConfig("PwdReset", text.c_str(), &reset, sizeof reset, &err)) Touch(&reset, sizeof reset);
  AV_CFG_ChannelName title;
  CFG_VIDEO_IN_OPTIONS options;
  if (QXCfg_ParseConfig("ChannelTitle", text.c_str(), &title, sizeof title, &err)) {
    Touch(&title, sizeof title);
    // A parsed title packs again.
    char packed[4096];  // 255 bytes, each at worst a six-byte escape
    if (!QXCfg_PackConfig("ChannelTitle", &title, sizeof title, packed, sizeof packed)) __builtin_trap();
  }
  if (QXCfg_ParseConfig("VideoInOptions", text.c_str(), &options, sizeof options, &err))
    Touch(&options, sizeof options);
  // "VideoColor" with its presets; a parsed record keeps them.
  std::unique_ptr<AV_CFG_ChannelVideoColor> colour(new AV_CFG_ChannelVideoColor());
  // The record and each of its entries carry their own size field, set before the parse.
  colour->nStructSize = sizeof *colour;
  for (AV_CFG_VideoColorEntry& e : colour->stuColor) {
    e.nStructSize = sizeof e;
    e.stuTimeSection.nStructSize = sizeof e.stuTimeSection;
  }
  if (QXCfg_ParseConfig("VideoColor", text.c_str(), colour.get(), sizeof *colour, &err)) {
    // After a parse the entry count must lie in 0..QXCFG_VIDEO_COLOR_ENTRIES, and entry 23's size
    // field, set from sizeof above, must still read 64.
    if (colour->nColorNum < 0 || colour->nColorNum > QXCFG_VIDEO_COLOR_ENTRIES || colour->stuColor[23].nStructSize != 64)
      __builtin_trap();
    Touch(colour.get(), sizeof *colour);
  }
  // The clock's upkeep: a parsed record packs again (the program writes back what it read).
  CFG_AUTOMAINTAIN_INFO maintain;
  CFG_LOCALES_INFO locales;
  CFG_NTP_INFO ntp;
  // One 4096-byte buffer is shared by the three repacks; each parsed record must pack into it or
  // the run traps.
  char repacked[4096];
  if (QXCfg_ParseConfig("AutoMaintain", text.c_str(), &maintain, sizeof maintain, &err)
      && !QXCfg_PackConfig("AutoMaintain", &maintain, sizeof maintain, repacked, sizeof repacked))
      __builtin_trap();
  if (QXCfg_ParseConfig("Locales", text.c_str(), &locales, sizeof locales, &err)
      && !QXCfg_PackConfig("Locales", &locales, sizeof locales, repacked, sizeof repacked))
      __builtin_trap();
  if (QXCfg_ParseConfig("NTP", text.c_str(), &ntp, sizeof ntp, &err)
      && !QXCfg_PackConfig("NTP", &ntp, sizeof ntp, repacked, sizeof repacked))
      __builtin_trap();
  // GB28181 access: a parsed record packs again and reads back the same.
  auto gb = std::make_unique<CFG_VSP_GAYS_INFO>();
  if (QXCfg_ParseConfig("VSP_GAYS", text.c_str(), gb.get(), sizeof *gb, &err)) {
    // A 1 MiB buffer for the pack. Both records start zeroed by make_unique, so bytes a parse
    // leaves alone compare equal and the whole-record memcmp sees only what the round trip
    // changed.
    std::vector<char> packed(1 << 20);
    auto back = std::make_unique<CFG_VSP_GAYS_INFO>();
    if (!QXCfg_PackConfig("VSP_GAYS", gb.get(), sizeof *gb, packed.data(), DWORD(packed.size())) ||
        !QXCfg_ParseConfig("VSP_GAYS", packed.data(), back.get(), sizeof *back, &err) ||
        memcmp(gb.get(), back.get(), sizeof *gb) != 0)
      __builtin_trap();
  }
  return 0;
}
