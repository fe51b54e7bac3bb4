#include "TemplateConfigLogic.h"

#include <json/json.h>

#include <cstring>
#include <new>

#include "SFMessageLoop.h"
#include "TemplateConfigUILogic.h"
#include "TemplateXmlReader.h"
#include "common/PictureProfile.h"

using LumivoBase::ML_MAIN;

const char* const CTemplateConfigLogic::kProxyAddress = "127.0.0.1";

CTemplateConfigLogic::Waits& CTemplateConfigLogic::JobWaits()
{
    static Waits waits;
    return waits;
}

CTemplateConfigLogic::CTemplateConfigLogic(const std::shared_ptr<CTemplateConfigUILogic>& owner) : m_pOwner(owner) {}

void CTemplateConfigLogic::SetTemplatePath(std::string path)
{
    std::lock_guard<std::mutex> lock(m_pathMutex);
    m_strTemplatePath = std::move(path);
}

template <class Method, class... Args>
void CTemplateConfigLogic::PostBack(const char* caller, const char* target, Method method, Args... args)
{
    if (std::shared_ptr<CTemplateConfigUILogic> owner = m_pOwner.lock())
        ::LumivoBase::PostTaskToLoop(ML_MAIN, ::LumivoBase::CreateTask(method, owner, args...), __FILE__, __LINE__,
                                     target, caller);
}

namespace {

const char* const kStartCaller = "CTemplateConfigLogic::Task_StartConfig";

std::string StyledJson(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "\t";
    return Json::writeString(builder, value);
}

bool ParseJson(const char* text, Json::Value& out)
{
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    return reader->parse(text, text + strlen(text), &out, &errors);
}

} // namespace

void CTemplateConfigLogic::Task_StartConfig(std::string ip, std::string user, std::string password, int port,
                                            std::string mac, int p2p, int jobId)
{
    if (port == 0)
        port = kDefaultPort;
    long handle = 0;
    int error = 0;
    if (port < 0 || port > 0xFFFF) {
        // No device listens on a port that does not fit: a failed login.
    } else if (p2p) {
        QXNET_DEVICEINFO_EX block;
        memset(&block, 0, sizeof block);
        handle = QXNet_LoginWithMode(kProxyAddress, WORD(port), user.c_str(), password.c_str(), kProxyLoginMode,
                                     nullptr, &block, &error);
    } else {
        QXNET_DEVICEINFO block;
        memset(&block, 0, sizeof block);
        handle = QXNet_Login(ip.c_str(), WORD(port), user.c_str(), password.c_str(), &block, &error);
    }
    if (handle < 0)
        handle = 0;
    PostBack(kStartCaller, "&CTemplateConfigUILogic::Task_Login_Ret", &CTemplateConfigUILogic::Task_Login_Ret, ip, mac,
             handle, jobId);

    if (handle != 0) {
        Job job{handle, ip, mac, jobId, {}};
        {
            std::lock_guard<std::mutex> lock(m_pathMutex);
            job.path = m_strTemplatePath;
        }
        CTemplateXmlReader reader(job.path);
        if (!reader.IsValidTemplate()) {
            ReportTemplateUnreadable(job);
        } else {
            ReadChannelCount(handle);
            ReadCameraStates(handle);
            tagTEMPLATEFILEMANAGE fileManage;
            memset(&fileManage, 0, sizeof fileManage);
            bool haveFileManage = false;
            const int profile = ProfileIndex(handle, reader, fileManage, haveFileManage);

            tagTEMPLATECOLOR color;
            memset(&color, 0, sizeof color);
            if (reader.GetGroupEnable(L"VideoColor") && reader.ReadVideoColor(L"VideoColor", L"Channel", &color)) {
                color.nProfileIndex = profile;
                SetVideoColor(job, color);
            }
            tagTEMPLATEBLC blc;
            memset(&blc, 0, sizeof blc);
            if (reader.GetGroupEnable(L"BLCMode") && reader.ReadBLCMode(L"BLCMode", L"Channel", &blc)) {
                blc.nProfileIndex = profile;
                SetBLCMode(job, blc);
            }
            tagTEMPLATEDAYNIGHT dayNight;
            memset(&dayNight, 0, sizeof dayNight);
            if (reader.GetGroupEnable(L"DayNightMode") && reader.ReadDayNight(L"DayNightMode", L"Channel", &dayNight)) {
                dayNight.nProfileIndex = profile;
                SetDayNightMode(job, dayNight);
            }
            if (haveFileManage)
                SetFileManage(job, fileManage);
            Code_Config(job);
        }
        m_cameraStates.clear();
        m_cameraStates.shrink_to_fit();
        m_haveCameraStates = false;
    }
    // Also after a failed login: the library takes handle 0 harmlessly.
    QXNet_Logout(handle);
    PostBack(kStartCaller, "&CTemplateConfigUILogic::Task_StartConfig_Ret",
             &CTemplateConfigUILogic::Task_StartConfig_Ret, ip, mac, jobId);
}

void CTemplateConfigLogic::Task_Stop()
{
    PostBack("CTemplateConfigLogic::Task_Stop", "&CTemplateConfigUILogic::Task_Stop_Ret",
             &CTemplateConfigUILogic::Task_Stop_Ret);
}

void CTemplateConfigLogic::ReportTemplateUnreadable(const Job& job)
{
    // Counting the groups as disabled would report the device a success with nothing applied.
    struct Report {
        void (CTemplateConfigUILogic::*handler)(std::string, std::string, int, int, int);
        const char* target;
    };
    static const Report reports[] = {
        {&CTemplateConfigUILogic::Task_SetVideoColor_Ret, "&CTemplateConfigUILogic::Task_SetVideoColor_Ret"},
        {&CTemplateConfigUILogic::Task_SetBLCMode_Ret, "&CTemplateConfigUILogic::Task_SetBLCMode_Ret"},
        {&CTemplateConfigUILogic::Task_SetDayNightMode_Ret, "&CTemplateConfigUILogic::Task_SetDayNightMode_Ret"},
        {&CTemplateConfigUILogic::Task_SetFileManage_Ret, "&CTemplateConfigUILogic::Task_SetFileManage_Ret"},
        {&CTemplateConfigUILogic::Task_CodeConfig_Ret, "&CTemplateConfigUILogic::Task_CodeConfig_Ret"},
    };
    for (const Report& r : reports)
        PostBack(kStartCaller, r.target, r.handler, job.ip, job.mac, 0, 0, job.jobId);
}

void CTemplateConfigLogic::ReadChannelCount(long handle)
{
    m_nChannelNum = 0;
    QXDEV_SYSTEM_ATTR_CFG attributes;
    memset(&attributes, 0, sizeof attributes);
    DWORD returned = 0;
    if (QXNet_GetDevConfig(handle, QXDEV_CONFIG_SYSTEM_ATTR, 0, &attributes, sizeof attributes, &returned,
                           JobWaits().attributesMs) &&
        returned == sizeof attributes)
        m_nChannelNum = attributes.byVideoCaptureNum;
    if (m_nChannelNum == 0)
        m_nChannelNum = 1;
}

void CTemplateConfigLogic::ReadCameraStates(long handle)
{
    m_cameraStates.assign(size_t(m_nChannelNum), NET_CAMERA_STATE_INFO{});
    tagNET_IN_GET_CAMERA_STATEINFO in;
    memset(&in, 0, sizeof in);
    in.dwSize = sizeof in;
    in.bGetAllFlag = 1;
    tagNET_OUT_GET_CAMERA_STATEINFO out;
    memset(&out, 0, sizeof out);
    out.dwSize = sizeof out;
    out.nMaxNum = m_nChannelNum;
    out.pStates = m_cameraStates.data();
    m_haveCameraStates =
        QXNet_QueryDevStateEx(handle, QXDEV_STATE_EX_CAMERA, &in, &out, nullptr, JobWaits().cameraStatesMs) != 0;
    if (!m_haveCameraStates)
        m_cameraStates.clear();
}

bool CTemplateConfigLogic::SkipChannel(int channel) const
{
    return m_haveCameraStates && m_cameraStates[size_t(channel)].emConnectionState != QXNET_CAMERA_STATE_CONNECTED;
}

int CTemplateConfigLogic::ProfileIndex(long handle, CTemplateXmlReader& reader, tagTEMPLATEFILEMANAGE& fileManage,
                                       bool& haveFileManage)
{
    haveFileManage = reader.GetGroupEnable(L"FileManageMode") &&
                     reader.ReadFileManage(L"FileManageMode", L"Channel", &fileManage);
    if (!haveFileManage)
        return 0;
    tagNET_VIDEOIN_SWITCH_MODE_INFO rule;
    memset(&rule, 0, sizeof rule);
    rule.emSwitchMode = fileManage.nFileManage;
    rule.nDayStartHour = fileManage.nStartHour;
    rule.nDayStartMinute = fileManage.nStartMinute;
    rule.nDayStartSecond = fileManage.nStartSecond;
    rule.nDayEndHour = fileManage.nEndHour;
    rule.nDayEndMinute = fileManage.nEndMinute;
    rule.nDayEndSecond = fileManage.nEndSecond;
    long long now = 0;
    if (fileManage.nFileManage == 2) {
        // A clock that cannot be read counts as 00:00:00.
        QXDEV_TIME clock;
        memset(&clock, 0, sizeof clock);
        DWORD returned = 0;
        if (QXNet_GetDevConfig(handle, QXDEV_CONFIG_TIME, -1, &clock, sizeof clock, &returned, JobWaits().clockMs))
            now = clock.nHour * 3600LL + clock.nMinute * 60LL + clock.nSecond;
    }
    return GetPictureProfileIndex(rule, now);
}

template <class Record, class Fill, class Handler>
void CTemplateConfigLogic::ApplyRecord(const Job& job, int type, int profile, Fill fill, Handler handler,
                                       const char* caller, const char* target)
{
    for (int channel = 0; channel < m_nChannelNum; ++channel) {
        if (SkipChannel(channel))
            continue;
        // Read again for every channel, so the fields not written carry its own values back.
        Record record;
        memset(&record, 0, sizeof record);
        record.dwSize = sizeof record;
        record.emProfile = profile;
        int result = 0;
        if (QXNet_GetConfigByType(job.handle, DWORD(type), channel, &record, sizeof record, JobWaits().recordMs,
                                  nullptr)) {
            record.dwSize = sizeof record;
            record.emProfile = profile;
            fill(record);
            result = QXNet_SetConfigByType(job.handle, DWORD(type), channel, &record, sizeof record,
                                           JobWaits().recordMs, nullptr, nullptr)
                         ? 1
                         : 0;
        }
        PostBack(caller, target, handler, job.ip, job.mac, channel, result, job.jobId);
    }
}

void CTemplateConfigLogic::SetVideoColor(const Job& job, const tagTEMPLATECOLOR& color)
{
    ApplyRecord<tagNET_VIDEOIN_COLOR_INFO>(
        job, QXNET_CFG_VIDEOIN_COLOR, color.nProfileIndex,
        [&](tagNET_VIDEOIN_COLOR_INFO& r) {
            r.nBrightness = color.nBrightness;
            r.nContrast = color.nContrast;
            r.nSaturation = color.nSaturation;
            r.nGammaHue = color.nHue;
        },
        &CTemplateConfigUILogic::Task_SetVideoColor_Ret, "CTemplateConfigLogic::SetVideoColor",
        "&CTemplateConfigUILogic::Task_SetVideoColor_Ret");
}

void CTemplateConfigLogic::SetBLCMode(const Job& job, const tagTEMPLATEBLC& blc)
{
    ApplyRecord<tagNET_VIDEOIN_BACKLIGHT_INFO>(
        job, QXNET_CFG_VIDEOIN_BACKLIGHT, blc.nProfileIndex,
        [&](tagNET_VIDEOIN_BACKLIGHT_INFO& r) {
            r.emMode = int(unsigned(blc.byBacklight)) + 1;
            if (blc.byBacklight == 2)
                r.nWideDynamicRange = int(unsigned(blc.byWideDynamicRange));
            else if (blc.byBacklight == 3)
                r.nGlareInhibition = int(unsigned(blc.byGlareInhibition));
        },
        &CTemplateConfigUILogic::Task_SetBLCMode_Ret, "CTemplateConfigLogic::SetBLCMode",
        "&CTemplateConfigUILogic::Task_SetBLCMode_Ret");
}

void CTemplateConfigLogic::SetDayNightMode(const Job& job, const tagTEMPLATEDAYNIGHT& dayNight)
{
    ApplyRecord<tagNET_VIDEOIN_DAYNIGHT_INFO>(
        job, QXNET_CFG_VIDEOIN_DAYNIGHT, dayNight.nProfileIndex,
        [&](tagNET_VIDEOIN_DAYNIGHT_INFO& r) { r.emMode = int(unsigned(dayNight.byDayNight)); },
        &CTemplateConfigUILogic::Task_SetDayNightMode_Ret, "CTemplateConfigLogic::SetDayNightMode",
        "&CTemplateConfigUILogic::Task_SetDayNightMode_Ret");
}

void CTemplateConfigLogic::SetFileManage(const Job& job, const tagTEMPLATEFILEMANAGE& fileManage)
{
    // Written without a read: the record is the template's alone.
    tagNET_VIDEOIN_SWITCH_MODE_INFO record;
    memset(&record, 0, sizeof record);
    record.dwSize = sizeof record;
    record.emSwitchMode = fileManage.nFileManage;
    if (fileManage.nFileManage == 2) {
        record.nDayStartHour = fileManage.nStartHour;
        record.nDayStartMinute = fileManage.nStartMinute;
        record.nDayStartSecond = fileManage.nStartSecond;
        record.nDayEndHour = fileManage.nEndHour;
        record.nDayEndMinute = fileManage.nEndMinute;
        record.nDayEndSecond = fileManage.nEndSecond;
    }
    for (int channel = 0; channel < m_nChannelNum; ++channel) {
        if (SkipChannel(channel))
            continue;
        tagNET_VIDEOIN_SWITCH_MODE_INFO sent = record;
        const int result = QXNet_SetConfigByType(job.handle, QXNET_CFG_VIDEOIN_SWITCH_MODE, channel, &sent,
                                                 sizeof sent, JobWaits().recordMs, nullptr, nullptr)
                               ? 1
                               : 0;
        PostBack("CTemplateConfigLogic::SetFileManage", "&CTemplateConfigUILogic::Task_SetFileManage_Ret",
                 &CTemplateConfigUILogic::Task_SetFileManage_Ret, job.ip, job.mac, channel, result, job.jobId);
    }
}

void CTemplateConfigLogic::Code_Config(const Job& job)
{
    const char* caller = "CTemplateConfigLogic::Code_Config";
    const char* target = "&CTemplateConfigUILogic::Task_CodeConfig_Ret";
    // Opened again, so the job writes what the file holds now.
    CTemplateXmlReader reader(job.path);
    if (!reader.IsValidTemplate()) {
        // Gone since the job began: the group failed, not skipped.
        PostBack(caller, target, &CTemplateConfigUILogic::Task_CodeConfig_Ret, job.ip, job.mac, 0, 0, job.jobId);
        return;
    }
    if (!reader.GetGroupEnable(L"Encode"))
        return;
    std::unique_ptr<char[]> answer(new (std::nothrow) char[kJsonBufferSize]);
    if (!answer)
        return;
    for (int channel = 0; channel < m_nChannelNum; ++channel) {
        if (SkipChannel(channel))
            continue;
        const int result = ConfigEncodeChannel(job, reader, channel, answer.get());
        PostBack(caller, target, &CTemplateConfigUILogic::Task_CodeConfig_Ret, job.ip, job.mac, channel, result,
                 job.jobId);
    }
}

int CTemplateConfigLogic::ConfigEncodeChannel(const Job& job, CTemplateXmlReader& reader, int channel, char* answer)
{
    memset(answer, 0, size_t(kJsonBufferSize));
    Json::Value get;
    get["method"] = "configManager.getConfig";
    get["params"]["channel"] = channel;
    get["params"]["name"] = "Encode";
    get["params"]["onlyLocal"] = true;
    const std::string getText = StyledJson(get);
    if (!QXNet_TransmitJson(job.handle, getText.c_str(), DWORD(getText.size()), answer, kJsonBufferSize, nullptr,
                            JobWaits().encodeReadMs))
        return 0;
    answer[kJsonBufferSize - 1] = 0;
    // A failed merge would write the device's own table back as a success.
    if (!reader.EncodeToJson(L"Encode", L"Channel", answer, 1))
        return 0;
    Json::Value merged;
    if (!ParseJson(answer, merged) || !merged.isObject() || !merged["params"].isObject() ||
        !merged["params"]["table"].isObject())
        return 0;
    Json::Value set;
    set["method"] = "configManager.setConfig";
    set["params"]["channel"] = channel;
    set["params"]["name"] = "Encode";
    set["params"]["table"] = merged["params"]["table"];
    const std::string setText = StyledJson(set);
    std::unique_ptr<char[]> reply(new (std::nothrow) char[kJsonBufferSize]());
    if (!reply)
        return 0;
    if (!QXNet_TransmitJson(job.handle, setText.c_str(), DWORD(setText.size()), reply.get(), kJsonBufferSize, nullptr,
                            JobWaits().encodeWriteMs))
        return 0;
    reply[kJsonBufferSize - 1] = 0;
    // The device says whether it took the table.
    Json::Value answered;
    if (!ParseJson(reply.get(), answered) || !answered.isObject() || !answered["result"].isBool() ||
        !answered["result"].asBool())
        return 0;
    return 1;
}
