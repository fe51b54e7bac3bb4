/*
 * Exports one device's channel-0 settings into a tagTEMPLATEINFO record. Task_StartConfig logs in,
 * either directly or through the local proxy, and reads the system attributes. It then reads
 * VideoColor, the Encode JSON answer and VideoInOptions through the Get* methods, checking m_nStop
 * between reads and sending progress steps to the owner through Post. TemplateEncodeFromAnswer
 * turns the Encode answer into the encode group, and the picture-profile rule picks which colour
 * entry is exported. The filled record goes to the owner before the last progress step, and every
 * successful login ends in a logout and one Task_StartConfig_Ret.
 */
#include "TemplateLoadLogic.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <json/json.h>

#include "SFMessageLoop.h"
#include "common/PictureProfile.h"
#include "qxconfigsdk.h"
#include "qxnetsdk.h"

using namespace LumivoBase;

namespace {

// Used in place of a port of 0; a proxy login always goes to kProxyAddress with the caller's port.
constexpr int kDefaultPort = 37777;
constexpr char kProxyAddress[] = "127.0.0.1";
constexpr DWORD kSystemAttributes = 1;
constexpr DWORD kDeviceClock = 8;
// ReadByName allocates a buffer of this size for one configuration's text and gives the device
// call the same size.
constexpr int kTextBufferSize = 0x8000;
// Beyond this nesting depth jsoncpp throws, and the catch below turns that into a failed parse
// instead of deep recursion.
constexpr unsigned kJsonDepthLimit = 200;
// These four sizes are written into the parse records, or passed as their sizes, before ReadByName
// parses into them.
constexpr int kVideoColorSize = 1544;
constexpr int kVideoColorEntrySize = 64;
constexpr int kTimeSectionSize = 32;
constexpr int kVideoInOptionsSize = 652;
// Backlight modes of "VideoInOptions" whose level means something.
constexpr unsigned char kBacklightWdr = 2;
constexpr unsigned char kBacklightHlc = 3;
// Only this switch mode makes Task_StartConfig read the device clock and copy the day window.
constexpr int kSwitchByTime = 2;

// A device's answer is read member by member; a member of another type reads as missing.
const Json::Value& Member(const Json::Value& v, const char* key)
{
    // One shared null value stands for every missing member, so Member and First chain without
    // checks, and a non-object parent gives it too.
    static const Json::Value none;
    if (!v.isObject())
        return none;
    const Json::Value* m = v.find(key, key + std::strlen(key));
    return m ? *m : none;
}

const Json::Value& First(const Json::Value& v)
{
    static const Json::Value none;
    // Only element 0 of a non-empty array counts; an empty array or any other type gives the null
    // value.
    return v.isArray() && v.size() > 0 ? v[0] : none;
}

int IntOf(const Json::Value& v)
{
    // Only JSON integers that fit in int count: 3.5, "3" or a uint above INT_MAX all read as 0.
    const bool integer = v.type() == Json::intValue || v.type() == Json::uintValue;
    return integer && v.isInt() ? v.asInt() : 0;
}

int FlagOf(const Json::Value& v)
{
    // Only JSON true gives 1; the string "true", the number 1 or a missing member give 0.
    return v.isBool() && v.asBool() ? 1 : 0;
}

std::string TextOf(const Json::Value& v)
{
    return v.isString() ? v.asString() : std::string();
}

// At most size - 1 bytes, terminated.
void CopyText(char* field, size_t size, const std::string& text)
{
    // Zeroing the whole field keeps it terminated. With size 8, "H.264H" copies 6 bytes, and a
    // 10-character text copies 7 with byte 7 left as the terminator. size must be at least 1.
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

// "H.264" with profile "High" or "Baseline" gets its one-letter suffix; nothing else does.
std::string CodeMode(const Json::Value& video)
{
    // A missing Compression gives an empty code. H.264 with Profile "Main" stays "H.264", and with
    // "High" becomes "H.264H".
    std::string code = TextOf(Member(video, "Compression"));
    if (code == "H.264") {
        const std::string profile = TextOf(Member(video, "Profile"));
        if (profile == "High")
            code += "H";
        else if (profile == "Baseline")
            code += "B";
    }
    return code;
}

// Pointers into one stream's half of tagTEMPLATEENCODE, so one FillStream serves both MainFormat
// and ExtraFormat; both text fields must hold TEMPLATE_TEXT_SIZE bytes.
struct StreamFields {
    int32_t* bitRate;
    int32_t* bitRateControl;
    int32_t* frameRate;
    int32_t* height;
    int32_t* width;
    int32_t* quality;
    int32_t* audioEnable;
    char* codeMode;
    char* audioEncode;
};

void FillStream(const Json::Value& entry, const StreamFields& f)
{
    // A missing entry reads as null, so every field gets 0 or an empty text. Only BitRateControl
    // "CBR" gives 0; anything else, or none, gives 1.
    const Json::Value& video = Member(entry, "Video");
    *f.bitRate = IntOf(Member(video, "BitRate"));
    *f.bitRateControl = TextOf(Member(video, "BitRateControl")) == "CBR" ? 0 : 1;
    *f.frameRate = IntOf(Member(video, "FPS"));
    *f.height = IntOf(Member(video, "Height"));
    *f.width = IntOf(Member(video, "Width"));
    *f.quality = IntOf(Member(video, "Quality"));
    *f.audioEnable = FlagOf(Member(entry, "AudioEnable"));
    CopyText(f.codeMode, TEMPLATE_TEXT_SIZE, CodeMode(video));
    // The audio codec comes from the entry's Audio object, not from Video.
    CopyText(f.audioEncode, TEMPLATE_TEXT_SIZE, TextOf(Member(Member(entry, "Audio"), "Compression")));
}

} // namespace

int TemplateEncodeFromAnswer(const char* text, size_t maxLength, int standard, tagTEMPLATEENCODE* encode)
{
    // A null record is the only case in which nothing is written.
    if (!encode)
        return 0;
    Json::Value answer;
    bool parsed = false;
    // A null text skips parsing and leaves answer null, so every field below gets its default.
    if (text) {
        try {
            Json::CharReaderBuilder builder;
            builder["stackLimit"] = kJsonDepthLimit;
            std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
            std::string errors;
            // strnlen keeps the scan within maxLength bytes even when the buffer has no
            // terminator.
            const size_t length = strnlen(text, maxLength);
            parsed = reader->parse(text, text + length, &answer, &errors);
        } catch (const std::exception&) {
            parsed = false;
        }
        // A failed parse may leave partial data in answer; resetting it keeps every field at its
        // default.
        if (!parsed)
            answer = Json::Value();
    }
    // The record is built only from params.table, using element 0 of each format array.
    const Json::Value& table = Member(Member(answer, "params"), "table");
    const Json::Value& mainEntry = First(Member(table, "MainFormat"));
    const Json::Value& extraEntry = First(Member(table, "ExtraFormat"));
    tagTEMPLATEENCODE& e = *encode;
    e.nMainStreamType = 0;
    e.nExtraStreamType = 0;
    FillStream(mainEntry,
               {&e.nMainBitRate, &e.nMainBitRateControl, &e.nMainFrameRate, &e.nMainHeight, &e.nMainWidth,
                &e.nMainImageQuality, &e.bMainAudioEnable, e.szMainCodeMode, e.szMainAudioEncode});
    FillStream(extraEntry,
               {&e.nExtraBitRate, &e.nExtraBitRateControl, &e.nExtraFrameRate, &e.nExtraHeight, &e.nExtraWidth,
                &e.nExtraImageQuality, &e.bExtraAudioEnable, e.szExtraCodeMode, e.szExtraAudioEncode});
    // Only the extra stream has an enable flag in the record.
    e.bExtraStreamEnable = FlagOf(Member(extraEntry, "VideoEnable"));
    e.nMainVideoStandard = standard;
    e.nExtraVideoStandard = standard;
    // This reports whether the parse succeeded and nothing more: a parsed answer without
    // MainFormat still returns 1, with zeroed main fields.
    return parsed ? 1 : 0;
}

int TemplateColorModeOfDevice(int deviceMode)
{
    // Device mode 3 gives 2 and mode 1 gives 1; mode 0, mode 2 or any unknown value gives 0.
    switch (deviceMode) {
    case 1: // Soft
        return 1;
    case 3: // Bright
        return 2;
    default: // Standard, and whatever else a device sends
        return 0;
    }
}

CTemplateLoadLogic::CTemplateLoadLogic(std::weak_ptr<ITemplateLoadOwner> owner, TemplateLoadWaits waits)
    : m_pOwner(std::move(owner)), m_waits(waits)
{
}

void CTemplateLoadLogic::SetStop(int value)
{
    m_nStop = value;
}

// The owner is locked once per post. When it is alive, the method and the by-value arguments are
// queued as a task on ML_MAIN; when it is gone, the post does nothing.
template <class Method, class... Args> void CTemplateLoadLogic::Post(const char* target, Method method, Args... args)
{
    // A screen already gone gets nothing.
    if (std::shared_ptr<ITemplateLoadOwner> owner = m_pOwner.lock())
        PostTaskToLoop(ML_MAIN, CreateTask(method, owner, args...), __FILE__, __LINE__, target,
                       "CTemplateLoadLogic::Task_StartConfig");
}

void CTemplateLoadLogic::Task_StartConfig(std::string address, std::string user, std::string password, std::string mac,
                                          int port, int viaProxy)
{
    if (port == 0)
        port = kDefaultPort;
    int error = 0;
    long login = 0;
    // The proxy login fills the extended device-info block and the direct login fills the plain
    // one; neither block is read afterwards.
    if (viaProxy) {
        QXNET_DEVICEINFO_EX block;
        std::memset(&block, 0, sizeof block);
        login = QXNet_LoginWithMode(kProxyAddress, WORD(port), user.c_str(), password.c_str(), EM_LOGIN_SPEC_CAP_P2P,
                                    nullptr, &block, &error);
    } else {
        QXNET_DEVICEINFO block;
        std::memset(&block, 0, sizeof block);
        login = QXNet_Login(address.c_str(), WORD(port), user.c_str(), password.c_str(), &block, &error);
    }
    // A failed login still sends both notices, handle 0 then result 0, and skips the logout
    // because there is no handle.
    if (login == 0) {
        Post("&ITemplateLoadOwner::Task_Login_Ret", &ITemplateLoadOwner::Task_Login_Ret, address, mac, 0L);
        Post("&ITemplateLoadOwner::Task_StartConfig_Ret", &ITemplateLoadOwner::Task_StartConfig_Ret, address, mac, 0);
        return;
    }
    Post("&ITemplateLoadOwner::Task_Login_Ret", &ITemplateLoadOwner::Task_Login_Ret, address, mac, login);

    QXDEV_SYSTEM_ATTR_CFG attributes;
    std::memset(&attributes, 0, sizeof attributes);
    DWORD returned = 0;
    // This read gates every later read. A failed read leaves the struct zeroed, so standard
    // becomes 0.
    int result
        = QXNet_GetDevConfig(login, kSystemAttributes, 0, &attributes, sizeof attributes, &returned, m_waits.attributes)
        ? 1
        : 0;
    const int standard = attributes.byVideoStandard;

    // Sized ENCODE_ANSWER_SIZE: GetEncodeConfig fills the whole buffer and
    // TemplateEncodeFromAnswer limits its scan to it.
    std::vector<char> answer(ENCODE_ANSWER_SIZE, 0);
    auto color = std::make_shared<AV_CFG_ChannelVideoColor>();
    std::memset(color.get(), 0, sizeof *color);
    auto videoIn = std::make_shared<tagCFG_VIDEO_IN_OPTIONS>();
    std::memset(videoIn.get(), 0, sizeof *videoIn);
    int progress = 0;

    // Every path below ends in the logout and the result; a stop skips to them.
    [&] {
        // On success, progress 1 follows the colour read, 2 follows VideoInOptions and 3 comes at
        // the end. After a failed read, 1 is still posted, and the skipped record block leaves 2
        // as the last step.
        if (result)
            result = GetVideoColor(login, 0, color);
        // A stop returns from the lambda with result as it stands; the logout and the result still
        // follow.
        if (m_nStop)
            return;
        Post("&ITemplateLoadOwner::UpgradeProgress", &ITemplateLoadOwner::UpgradeProgress, ++progress);

        if (result)
            result = GetEncodeConfig(login, 0, answer.data());
        if (m_nStop)
            return;
        if (result) {
            auto record = std::make_shared<tagTEMPLATEINFO>();
            std::memset(record.get(), 0, sizeof *record);
            result = TemplateEncodeFromAnswer(answer.data(), answer.size(), standard, &record->stuEncode);
            if (result)
                result = GetVideoInOptions(login, 0, videoIn);
            // A failed read leaves no half-parsed values behind.
            if (!result)
                std::memset(videoIn.get(), 0, sizeof *videoIn);
            if (m_nStop)
                return;
            Post("&ITemplateLoadOwner::UpgradeProgress", &ITemplateLoadOwner::UpgradeProgress, ++progress);

            // The profile in force picks the colour entry; an unread rule counts as mode 0.
            tagNET_VIDEOIN_SWITCH_MODE_INFO rule;
            std::memset(&rule, 0, sizeof rule);
            rule.dwSize = sizeof rule;
            // dwSize is set before the call. On failure the whole rule is zeroed, so emSwitchMode
            // becomes 0 and no clock is read.
            if (!QXNet_GetConfigByType(login, QXNET_CFG_VIDEOIN_SWITCH_MODE, 0, &rule, sizeof rule, m_waits.switchMode,
                                       nullptr)) {
                std::memset(&rule, 0, sizeof rule);
            }
            long long now = 0;
            if (rule.emSwitchMode == kSwitchByTime) {
                // An unread clock counts as 00:00:00.
                QXDEV_TIME clock;
                std::memset(&clock, 0, sizeof clock);
                DWORD clockSize = 0;
                if (!QXNet_GetDevConfig(login, kDeviceClock, -1, &clock, sizeof clock, &clockSize, m_waits.switchMode))
                    std::memset(&clock, 0, sizeof clock);
                // Seconds since midnight: 13:05:09 gives 13*3600 + 5*60 + 9 = 47109.
                now = (long long)clock.nHour * 3600 + (long long)clock.nMinute * 60 + clock.nSecond;
            }
            const int profile = GetPictureProfileIndex(rule, now);

            const AV_CFG_VideoColorEntry& entry = color->stuColor[profile];
            tagTEMPLATECOLOR& c = record->stuColor;
            c.nId = 1;
            c.nBrightness = entry.nBrightness;
            c.nContrast = entry.nContrast;
            c.nSaturation = entry.nSaturation;
            c.nHue = entry.nHue;
            c.nColorMode = TemplateColorModeOfDevice(entry.nColorMode);

            // A level counts only under its own backlight mode: the forms read a nonzero
            // level as that mode.
            tagTEMPLATEBLC& b = record->stuBLC;
            b.nId = 1;
            b.byBacklight = videoIn->byBacklight;
            // With byBacklight 2, a stored glare level is written as 0 and only the
            // wide-dynamic-range level is kept.
            b.byWideDynamicRange = b.byBacklight == kBacklightWdr ? videoIn->byWideDynamicRange : 0;
            b.byGlareInhibition = b.byBacklight == kBacklightHlc ? videoIn->byGlareInhibition : 0;
            record->stuDayNight.nId = 1;
            record->stuDayNight.byDayNight = videoIn->byDayNightColor;

            // The day window travels with a by-time rule, or applying it would write an
            // empty one.
            tagTEMPLATEFILEMANAGE& f = record->stuFileManage;
            // The switch mode is always copied; under any other mode the times stay 0 from the
            // zeroed record.
            f.nFileManage = rule.emSwitchMode;
            if (rule.emSwitchMode == kSwitchByTime) {
                f.nStartHour = rule.nDayStartHour;
                f.nStartMinute = rule.nDayStartMinute;
                f.nStartSecond = rule.nDayStartSecond;
                f.nEndHour = rule.nDayEndHour;
                f.nEndMinute = rule.nDayEndMinute;
                f.nEndSecond = rule.nDayEndSecond;
            }

            // The record is handed over directly on this thread, not as a posted task; if the
            // screen is already gone it is dropped.
            if (std::shared_ptr<ITemplateLoadOwner> owner = m_pOwner.lock())
                owner->SetExportedTemplate(record);
        }
        Post("&ITemplateLoadOwner::UpgradeProgress", &ITemplateLoadOwner::UpgradeProgress, ++progress);
    }();

    QXNet_Logout(login);
    // Posted after every progress step, so the owner can read the record handed over above once
    // this arrives.
    Post("&ITemplateLoadOwner::Task_StartConfig_Ret", &ITemplateLoadOwner::Task_StartConfig_Ret, address, mac, result);
}

namespace {

// One configuration read by name and parsed into record (size bytes, size fields preset).
int ReadByName(long login, const char* name, int channel, void* record, DWORD size, int waitMs)
{
    // Allocated with nothrow, so an allocation failure returns 0 instead of throwing out of the
    // job.
    std::unique_ptr<char[]> text(new (std::nothrow) char[kTextBufferSize]);
    if (!text)
        return 0;
    // Zeroing keeps the text terminated when the device writes less than the whole buffer.
    std::memset(text.get(), 0, kTextBufferSize);
    int error = 0;
    if (!QXNet_GetConfigByName(login, name, channel, text.get(), kTextBufferSize, &error, waitMs)) {
        QXNet_GetLastError();
        return 0;
    }
    int parseError = 0;
    // Any parse error becomes 0; the caller must already have set the record's size fields.
    return QXCfg_ParseConfig(name, text.get(), record, size, &parseError) ? 1 : 0;
}

} // namespace

int CTemplateLoadLogic::GetVideoColor(long login, int channel, std::shared_ptr<AV_CFG_ChannelVideoColor> record)
{
    if (!record)
        return 0;
    // Cleared first, so the size fields set below are the only nonzero values the parser sees.
    std::memset(record.get(), 0, sizeof *record);
    record->nStructSize = kVideoColorSize;
    // Every colour entry and its nested time section get size fields, not only the outer struct.
    for (AV_CFG_VideoColorEntry& e : record->stuColor) {
        e.nStructSize = kVideoColorEntrySize;
        e.stuTimeSection.nStructSize = kTimeSectionSize;
    }
    return ReadByName(login, "VideoColor", channel, record.get(), kVideoColorSize, m_waits.videoColor);
}

int CTemplateLoadLogic::GetVideoInOptions(long login, int channel, std::shared_ptr<tagCFG_VIDEO_IN_OPTIONS> record)
{
    if (!record)
        return 0;
    // Cleared before the read, so a failed parse leaves zeros; only the total size is passed and
    // no size fields are preset.
    std::memset(record.get(), 0, sizeof *record);
    return ReadByName(login, "VideoInOptions", channel, record.get(), kVideoInOptionsSize, m_waits.videoInOptions);
}

int CTemplateLoadLogic::GetEncodeConfig(long login, int channel, char* answer)
{
    if (!answer)
        return 0;
    // The whole ENCODE_ANSWER_SIZE is zeroed, so the caller must pass at least that many bytes.
    std::memset(answer, 0, ENCODE_ANSWER_SIZE);
    Json::Value request;
    request["method"] = "configManager.getConfig";
    request["params"]["channel"] = channel;
    request["params"]["name"] = "Encode";
    request["params"]["onlyLocal"] = true;
    const std::string text = request.toStyledString();
    // Only the transmit outcome is reported; TemplateEncodeFromAnswer later decides whether the
    // reply is usable JSON.
    return QXNet_TransmitJson(login, text.c_str(), DWORD(text.size()), answer, ENCODE_ANSWER_SIZE, nullptr,
                              m_waits.encode)
        ? 1
        : 0;
}
