// The device worker's image, profile, title and watermark records: read whole, written as
// the page filled them. Every read posts its record with the call's result, also on failure,
// so the page's count of requests in flight always closes; a backlight or day/night record
// whose read failed is posted as none, so the page never writes a blank one back.
#include <cstring>
#include <vector>

#include "LoginLogic.h"
#include "common/PictureProfile.h"
#include "SFMessageLoop.h"

using namespace LumivoBase;

namespace {

// How long each record read and write here waits for the device, passed in the same place as the
// focus wait, which the header gives in milliseconds.
constexpr int kRecordWait = 5000;
// The channel title save alone waits this long, twice the record wait.
constexpr int kTitleWait = 10000;
// The buffer the channel title text is read into and packed into, so the text holds at most 32767
// characters.
constexpr DWORD kTextBuffer = 32768;
constexpr DWORD kClockCommand = 8;
constexpr LONG kWholeDevice = -1;
// One name serves the device read and write and the parse and pack of the title text.
const char kChannelTitle[] = "ChannelTitle";

// A zero-filled record under a shared pointer with its size in the first int.
template <class Record> std::shared_ptr<Record> NewRecord()
{
    auto r = std::make_shared<Record>();
    // The size is written into the first four bytes after the fill, so the fill cannot clear it;
    // each record made here is used as if its size field came first.
    std::memset(r.get(), 0, sizeof *r);
    *reinterpret_cast<DWORD*>(r.get()) = DWORD(sizeof *r);
    return r;
}

template <class Record> BOOL ReadRecord(long login, DWORD type, int channel, Record& record)
{
    // The size passed is the record's own, so it matches the dwSize the callers set; the result is
    // the SDK's and is passed up unchanged.
    return QXNet_GetConfigByType(login, type, channel, &record, sizeof record, kRecordWait, nullptr);
}

template <class Record> BOOL WriteRecord(long login, DWORD type, int channel, Record& record)
{
    return QXNet_SetConfigByType(login, type, channel, &record, sizeof record, kRecordWait, nullptr, nullptr);
}

// A record of the page, as the page filled it; none is no write.
template <class Record> BOOL WriteShared(long login, DWORD type, int channel, const std::shared_ptr<Record>& record)
{
    // A null record costs no device call and reads as failure, which is how a backlight or
    // day/night record that failed to read is kept from being written.
    return record ? WriteRecord(login, type, channel, *record) : FALSE;
}

// One image record of the page written; when asked, its result is the save's answer.
template <class Record>
BOOL SaveImageRecord(long login, const std::weak_ptr<ILoginLogicOwner>& wpOwner, DWORD type, int channel,
                     const std::shared_ptr<Record>& record, bool report, const char* from)
{
    const BOOL ok = WriteShared(login, type, channel, record);
    // Only a lone save reports here; Task_SaveVedioEffect passes false and posts one combined
    // answer itself.
    if (report)
        if (std::shared_ptr<ILoginLogicOwner> owner = wpOwner.lock())
            SF_POST_TASK(ML_MAIN, &ILoginLogicOwner::Task_SaveVedioEffect_Ret, from, owner, ok);
    return ok;
}

// Title overlay records that carry an enable flag at byte 4: read, flag set, written back.
template <class Record> void RefreshTitle(long login, DWORD type, int channel)
{
    Record r;
    std::memset(&r, 0, sizeof r);
    r.dwSize = sizeof r;
    r.nEnable = 1;
    // A failed read writes nothing, so a title the device did not return is never overwritten with
    // zeros.
    if (!ReadRecord(login, type, channel, r))
        return;
    // The read replaces the whole record, the device's flag included, so the flag is set again and
    // the write leaves the title switched on.
    r.nEnable = 1;
    WriteRecord(login, type, channel, r);
}

long long SecondsOf(long long hour, long long minute, long long second)
{
    // Seconds since midnight, for example 13:05:30 gives 13*3600 + 5*60 + 30 = 47130.
    return hour * 3600 + minute * 60 + second;
}

} // namespace

void CLoginLogic::Task_GetFileConfigPara(int channel)
{
    auto record = NewRecord<tagNET_VIDEOIN_SWITCH_MODE_INFO>();
    // On a failed read the zero-filled record, holding only its size, is still posted, with ok
    // FALSE.
    const BOOL ok = ReadRecord(m_loginHandle.load(), QXNET_CFG_VIDEOIN_SWITCH_MODE, channel, *record);
    if (std::shared_ptr<ILoginLogicOwner> owner = m_owner.lock())
        SF_POST_TASK(ML_MAIN, &ILoginLogicOwner::Task_GetFileConfigPara_Ret, "CLoginLogic::Task_GetFileConfigPara",
                     owner, record, ok);
}

void CLoginLogic::Task_SaveFileConfig(tagNET_VIDEOIN_SWITCH_MODE_INFO record, int channel)
{
    // The record goes out exactly as the caller built it, its size field included.
    const BOOL ok = WriteRecord(m_loginHandle.load(), QXNET_CFG_VIDEOIN_SWITCH_MODE, channel, record);
    if (std::shared_ptr<ILoginLogicOwner> owner = m_owner.lock())
        SF_POST_TASK(ML_MAIN, &ILoginLogicOwner::Task_SaveFileConfig_Ret, "CLoginLogic::Task_SaveFileConfig", owner,
                     ok);
}

void CLoginLogic::Task_SetComboFileConfig(tagNET_VIDEOIN_SWITCH_MODE_INFO record, int channel)
{
    // The write's result is dropped; the combo's choice is not confirmed back to the page.
    WriteRecord(m_loginHandle.load(), QXNET_CFG_VIDEOIN_SWITCH_MODE, channel, record);
}

void CLoginLogic::Task_GetVedioChannelParams(int channel, int profile, unsigned read)
{
    const long login = m_loginHandle.load();
    int index = 0;
    BOOL switchOk = TRUE;
    // A profile of 0 or above is used as given, and no switch rule is read.
    if (profile >= 0) {
        index = profile;
    } else {
        tagNET_VIDEOIN_SWITCH_MODE_INFO rule;
        std::memset(&rule, 0, sizeof rule);
        rule.dwSize = sizeof rule;
        // If the rule cannot be read, the index stays 0, the three records are still read for
        // profile 0, and the answer's ok is FALSE.
        switchOk = ReadRecord(login, QXNET_CFG_VIDEOIN_SWITCH_MODE, channel, rule);
        if (switchOk) {
            long long now = 0;
            // Only switch mode 2 asks the device for its time of day; for any other mode the time
            // passed on stays 0.
            if (rule.emSwitchMode == 2) {
                // A failed clock read leaves midnight.
                QXDEV_TIME clock;
                std::memset(&clock, 0, sizeof clock);
                DWORD size = 0;
                QXNet_GetDevConfig(login, kClockCommand, kWholeDevice, &clock, sizeof clock, &size, kRecordWait);
                now = SecondsOf(clock.nHour, clock.nMinute, clock.nSecond);
            }
            index = GetPictureProfileIndex(rule, now);
        }
    }

    auto colour = NewRecord<tagNET_VIDEOIN_COLOR_INFO>();
    // Each of the three records goes to its read with the chosen profile index already in
    // emProfile.
    colour->emProfile = index;
    // A failed colour read keeps its zero-filled record but turns the answer's ok to FALSE.
    const BOOL colourOk = ReadRecord(login, QXNET_CFG_VIDEOIN_COLOR, channel, *colour);
    auto backlight = NewRecord<tagNET_VIDEOIN_BACKLIGHT_INFO>();
    backlight->emProfile = index;
    if (!ReadRecord(login, QXNET_CFG_VIDEOIN_BACKLIGHT, channel, *backlight))
        backlight.reset();
    auto dayNight = NewRecord<tagNET_VIDEOIN_DAYNIGHT_INFO>();
    dayNight->emProfile = index;
    if (!ReadRecord(login, QXNET_CFG_VIDEOIN_DAYNIGHT, channel, *dayNight))
        dayNight.reset();

    auto name = std::make_shared<AV_CFG_ChannelName>();
    std::memset(name.get(), 0, sizeof *name);
    name->nStructSize = sizeof *name;
    std::vector<char> text(kTextBuffer, '\0');
    int error = 0;
    if (QXNet_GetConfigByName(login, kChannelTitle, channel, text.data(), kTextBuffer, &error, kRecordWait)) {
        // The last byte is forced to 0, so the parse sees terminated text even when the device
        // filled the whole buffer.
        text.back() = '\0';
        int parseError = 0;
        // The parse result is ignored; a failed read or parse leaves the name zero-filled with
        // only its size set.
        QXCfg_ParseConfig(kChannelTitle, text.data(), name.get(), sizeof *name, &parseError);
    }

    // Only the colour read and the switch rule decide ok: with colour and rule read, a failed
    // backlight read still gives TRUE, posted with no backlight record.
    const BOOL ok = colourOk && switchOk ? TRUE : FALSE;
    if (std::shared_ptr<ILoginLogicOwner> owner = m_owner.lock())
        SF_POST_TASK(ML_MAIN, &ILoginLogicOwner::Task_GetVedioChnPar_Ret, "CLoginLogic::Task_GetVedioChannelParams",
                     owner, colour, backlight, dayNight, name, ok, read);
}

BOOL CLoginLogic::Task_SaveVideoInColor(int channel, std::shared_ptr<tagNET_VIDEOIN_COLOR_INFO> record, bool report)
{
    return SaveImageRecord(m_loginHandle.load(), m_owner, QXNET_CFG_VIDEOIN_COLOR, channel, record, report,
                           "CLoginLogic::Task_SaveVideoInColor");
}

BOOL CLoginLogic::Task_SaveBlackLightInfo(int channel, std::shared_ptr<tagNET_VIDEOIN_BACKLIGHT_INFO> record,
                                          bool report)
{
    return SaveImageRecord(m_loginHandle.load(), m_owner, QXNET_CFG_VIDEOIN_BACKLIGHT, channel, record, report,
                           "CLoginLogic::Task_SaveBlackLightInfo");
}

BOOL CLoginLogic::Task_SaveDayNightInfo(int channel, std::shared_ptr<tagNET_VIDEOIN_DAYNIGHT_INFO> record, bool report)
{
    return SaveImageRecord(m_loginHandle.load(), m_owner, QXNET_CFG_VIDEOIN_DAYNIGHT, channel, record, report,
                           "CLoginLogic::Task_SaveDayNightInfo");
}

void CLoginLogic::Task_SaveVedioEffect(int channel, std::shared_ptr<tagNET_VIDEOIN_COLOR_INFO> colour,
                                       std::shared_ptr<tagNET_VIDEOIN_BACKLIGHT_INFO> backlight,
                                       std::shared_ptr<tagNET_VIDEOIN_DAYNIGHT_INFO> dayNight)
{
    // A record the page holds none of (its read failed) is not written; the last write
    // made is the answer.
    BOOL ok = FALSE;
    // Example: colour written TRUE, no backlight, day/night written FALSE gives the answer FALSE;
    // with no record at all it is FALSE.
    if (colour)
        ok = Task_SaveVideoInColor(channel, std::move(colour), false);
    if (backlight)
        ok = Task_SaveBlackLightInfo(channel, std::move(backlight), false);
    if (dayNight)
        ok = Task_SaveDayNightInfo(channel, std::move(dayNight), false);
    if (std::shared_ptr<ILoginLogicOwner> owner = m_owner.lock())
        SF_POST_TASK(ML_MAIN, &ILoginLogicOwner::Task_SaveVedioEffect_Ret, "CLoginLogic::Task_SaveVedioEffect", owner,
                     ok);
}

void CLoginLogic::RefreshOsdTitles(int channel)
{
    const long login = m_loginHandle.load();
    // The channel and time titles come back switched on; a failed read leaves that title
    // untouched.
    RefreshTitle<tagNET_OSD_CHANNEL_TITLE>(login, QXNET_CFG_OSD_CHANNEL_TITLE, channel);
    RefreshTitle<tagNET_OSD_TIME_TITLE>(login, QXNET_CFG_OSD_TIME_TITLE, channel);
    tagNET_OSD_GPS_TITLE gps;
    std::memset(&gps, 0, sizeof gps);
    gps.dwSize = sizeof gps;
    // The GPS title is written back as the device gave it, with no flag changed.
    if (ReadRecord(login, QXNET_CFG_OSD_GPS_TITLE, channel, gps))
        WriteRecord(login, QXNET_CFG_OSD_GPS_TITLE, channel, gps);
}

void CLoginLogic::Task_SaveChannelName(int channel, std::shared_ptr<AV_CFG_ChannelName> record)
{
    // The titles are refreshed first, even when no name record came and the save then fails.
    RefreshOsdTitles(channel);
    std::vector<char> text(kTextBuffer, '\0');
    BOOL ok = FALSE;
    if (record)
        ok = QXCfg_PackConfig(kChannelTitle, record.get(), sizeof *record, text.data(), kTextBuffer);
    if (ok) {
        int error = 0, restart = 0;
        // The error and restart values the device returns are not passed on; only the call's
        // result is.
        ok = QXNet_SetConfigByName(m_loginHandle.load(), kChannelTitle, channel, text.data(), kTextBuffer, &error,
                                   &restart, kTitleWait);
    }
    if (std::shared_ptr<ILoginLogicOwner> owner = m_owner.lock())
        SF_POST_TASK(ML_MAIN, &ILoginLogicOwner::Task_SaveChannelName_Ret, "CLoginLogic::Task_SaveChannelName", owner,
                     ok ? TRUE : FALSE);
}

// The handle argument is ignored; the read uses the worker's stored login.
void CLoginLogic::Task_GetWaterMark(long, int channel)
{
    auto record = NewRecord<__QXDEV_WATERMAKE_CFG>();
    DWORD size = 0;
    // The size the device reports is not used, and the record is posted even when the read fails.
    const BOOL ok = QXNet_GetDevConfig(m_loginHandle.load(), QXDEV_CONFIG_WATERMARK, channel, record.get(),
                                       sizeof *record, &size, kRecordWait);
    if (std::shared_ptr<ILoginLogicOwner> owner = m_owner.lock())
        SF_POST_TASK(ML_MAIN, &ILoginLogicOwner::Task_GetWaterMark_Ret, "CLoginLogic::Task_GetWaterMark", owner, record,
                     ok);
}
