/*
 * Applies a device-configuration template one device job at a time on the SDK loop and reports
 * each step to the UI-side driver through PostBack. Task_StartConfig takes the batch's template
 * from BatchTemplate and logs in, either directly or through the local proxy. ApplyTemplate then
 * turns the template into a Plan and walks the groups in enum order: color, backlight, day/night,
 * file management, encode. Each group writes channel by channel and skips channels whose camera
 * state is not connected. MayCall is checked before device calls, so a stop request or a network
 * failure ends the job, and each applied group left undone is reported failed. The channel count,
 * camera states and cached reader are members without a lock, and consecutive jobs share them.
 */
#include "TemplateConfigLogic.h"

#include <json/json.h>

#include <cstring>
#include <memory>
#include <new>

#include "SFMessageLoop.h"
#include "TemplateConfigUILogic.h"
#include "TemplateXmlReader.h"
#include "common/PictureProfile.h"

using LumivoBase::ML_MAIN;

// Loopback address: p2p jobs log in here at the job's port instead of at the device IP.
const char* const CTemplateConfigLogic::kProxyAddress = "127.0.0.1";

// A function-local static, created on the first call and shared by every instance; callers may
// change the values through the returned reference.
CTemplateConfigLogic::Waits& CTemplateConfigLogic::JobWaits()
{
    static Waits waits;
    return waits;
}

CTemplateConfigLogic::CTemplateConfigLogic(const std::shared_ptr<CTemplateConfigUILogic>& owner) : m_pOwner(owner) {}

// Bumping the batch number makes the next BatchTemplate call read the file again, even when the
// path text is unchanged.
void CTemplateConfigLogic::SetTemplatePath(std::string path)
{
    std::lock_guard<std::mutex> lock(m_pathMutex);
    m_strTemplatePath = std::move(path);
    ++m_nBatch;
}

// The stop flag is atomic, so it is cleared outside the lock; only the path and the batch number
// need the mutex.
void CTemplateConfigLogic::BeginBatch()
{
    {
        std::lock_guard<std::mutex> lock(m_pathMutex);
        ++m_nBatch;
    }
    m_bStop = false;
}

// MayCall reads this flag on the SDK loop, so a running job sees it before its next device call.
void CTemplateConfigLogic::RequestStop()
{
    m_bStop = true;
}

template <class Method, class... Args>
void CTemplateConfigLogic::PostBack(const char* caller, const char* target, Method method, Args... args)
{
    // The owner is held weakly: once the UI logic is destroyed, reports are dropped without being
    // posted.
    if (std::shared_ptr<CTemplateConfigUILogic> owner = m_pOwner.lock())
        ::LumivoBase::PostTaskToLoop(ML_MAIN, ::LumivoBase::CreateTask(method, owner, args...), __FILE__, __LINE__,
                                     target, caller);
}

namespace {

const char* const kStartCaller = "CTemplateConfigLogic::Task_StartConfig";

// Tab-indented JSON text, sent as the request body of the transmit calls.
std::string StyledJson(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "\t";
    return Json::writeString(builder, value);
}

// Parse errors are discarded and only the result is kept; text must be NUL-terminated because its
// end comes from strlen.
bool ParseJson(const char* text, Json::Value& out)
{
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    return reader->parse(text, text + strlen(text), &out, &errors);
}

} // namespace

// The path and batch are copied under the lock, then the reader is built outside it. Example:
// SetTemplatePath then BeginBatch take the batch number from 0 to 2. The first job sees 2 ≠
// m_nReaderBatch and reads the file. Later jobs of that batch reuse the reader.
std::shared_ptr<CTemplateXmlReader> CTemplateConfigLogic::BatchTemplate()
{
    std::string path;
    unsigned batch = 0;
    {
        std::lock_guard<std::mutex> lock(m_pathMutex);
        path = m_strTemplatePath;
        batch = m_nBatch;
    }
    // Once per batch: every job of it applies the same template.
    if (!m_pReader || m_nReaderBatch != batch) {
        m_pReader = std::make_shared<CTemplateXmlReader>(path);
        m_nReaderBatch = batch;
    }
    return m_pReader;
}

bool CTemplateConfigLogic::MayCall(const Job& job) const
{
    return !m_bStop && !job.gone;
}

// Only a network error marks the device gone; any other failed call lets the job go on with its
// next call.
void CTemplateConfigLogic::NoteFailure(Job& job)
{
    if (QXNet_GetLastError() == QXNET_ERR_NETWORK)
        job.gone = true;
}

// A by-type group applies only when it is enabled and its record reads. Encode has no record here,
// so only its switch counts. allowed stays true for groups that do not apply, so only applied
// groups with unusable values are flagged. The names array must follow the Group enum order.
CTemplateConfigLogic::Plan CTemplateConfigLogic::PlanOf(CTemplateXmlReader& reader)
{
    Plan plan;
    plan.applies[GROUP_COLOR]
        = reader.GetGroupEnable(L"VideoColor") && reader.ReadVideoColor(L"VideoColor", L"Channel", &plan.color);
    plan.applies[GROUP_BLC]
        = reader.GetGroupEnable(L"BLCMode") && reader.ReadBLCMode(L"BLCMode", L"Channel", &plan.blc);
    plan.applies[GROUP_DAYNIGHT]
        = reader.GetGroupEnable(L"DayNightMode") && reader.ReadDayNight(L"DayNightMode", L"Channel", &plan.dayNight);
    plan.applies[GROUP_FILEMANAGE] = reader.GetGroupEnable(L"FileManageMode")
        && reader.ReadFileManage(L"FileManageMode", L"Channel", &plan.fileManage);
    plan.applies[GROUP_ENCODE] = reader.GetGroupEnable(L"Encode") != 0;
    const wchar_t* const names[GROUP_COUNT]
        = {L"VideoColor", L"BLCMode", L"DayNightMode", L"FileManageMode", L"Encode"};
    for (int g = 0; g < GROUP_COUNT; ++g)
        plan.allowed[g] = !plan.applies[g] || reader.GroupValuesAllowed(names[g]);
    return plan;
}

void CTemplateConfigLogic::Task_StartConfig(std::string ip, std::string user, std::string password, int port,
                                            std::string mac, int p2p, int jobId)
{
    // Port 0 means no port was given, and the default is used.
    if (port == 0)
        port = kDefaultPort;
    Job job{0, ip, mac, jobId};
    std::shared_ptr<CTemplateXmlReader> reader = BatchTemplate();
    // A stop while queued skips the login. A readable template reports every applied group failed
    // (from GROUP_COLOR on), and an unreadable one reports all five. The end report is still sent
    // so the driver counts the job.
    if (m_bStop) {
        // Stopped while queued: the device is not even logged in to.
        if (reader->IsValidTemplate())
            ReportRestFailed(job, PlanOf(*reader), GROUP_COLOR);
        else
            ReportTemplateUnreadable(job);
        PostBack(kStartCaller, "&CTemplateConfigUILogic::Task_StartConfig_Ret",
                 &CTemplateConfigUILogic::Task_StartConfig_Ret, ip, mac, jobId);
        return;
    }
    long handle = 0;
    int error = 0;
    // handle stays 0 here, so the login report below marks the job login-failed.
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
    // Negative handles become 0 so that the single handle != 0 test below, and the UI's handle <=
    // 0 test, treat every failed login the same.
    if (handle < 0)
        handle = 0;
    // The login report goes out before any group report, so the UI stores the handle first.
    PostBack(kStartCaller, "&CTemplateConfigUILogic::Task_Login_Ret", &CTemplateConfigUILogic::Task_Login_Ret, ip, mac,
             handle, jobId);

    if (handle != 0) {
        job.handle = handle;
        if (!reader->IsValidTemplate())
            ReportTemplateUnreadable(job);
        else
            ApplyTemplate(job, *reader);
        // The camera states belong to this device only; shrink_to_fit also releases their memory
        // before the next job.
        m_cameraStates.clear();
        m_cameraStates.shrink_to_fit();
        m_haveCameraStates = false;
    }
    // Also after a failed login: the library takes handle 0 harmlessly.
    QXNet_Logout(handle);
    // The end report is always the job's last post; the driver completes a job only on it.
    PostBack(kStartCaller, "&CTemplateConfigUILogic::Task_StartConfig_Ret",
             &CTemplateConfigUILogic::Task_StartConfig_Ret, ip, mac, jobId);
}

void CTemplateConfigLogic::ApplyTemplate(Job& job, CTemplateXmlReader& reader)
{
    const Plan plan = PlanOf(reader);
    // Channel count 1 stands if ReadChannelCount is skipped by a stop, so the loops still cover
    // channel 0.
    m_nChannelNum = 1;
    m_haveCameraStates = false;
    // The count must come first: ReadCameraStates sizes its buffer by m_nChannelNum.
    if (MayCall(job))
        ReadChannelCount(job);
    if (MayCall(job))
        ReadCameraStates(job);
    // A switch rule that is not applied puts nothing in force: profile 0.
    int profile = 0;
    // The profile index is copied into the color, backlight and day/night records; the
    // file-management record itself is written without one.
    if (plan.applies[GROUP_FILEMANAGE] && plan.allowed[GROUP_FILEMANAGE])
        profile = ProfileIndex(job, plan.fileManage);

    for (int g = 0; g < GROUP_COUNT; ++g) {
        if (!plan.applies[g])
            continue;
        // Unusable values fail only their own group, and the loop goes on to the next one.
        if (!plan.allowed[g]) {
            // Values no form can hold are sent nowhere.
            ReportFailed(job, Group(g), 0);
            continue;
        }
        bool finished = false;
        // When MayCall refuses, finished stays false, and this group and the later ones are
        // reported failed.
        if (MayCall(job)) {
            switch (g) {
            case GROUP_COLOR: {
                tagTEMPLATECOLOR color = plan.color;
                color.nProfileIndex = profile;
                finished = SetVideoColor(job, color);
                break;
            }
            case GROUP_BLC: {
                tagTEMPLATEBLC blc = plan.blc;
                blc.nProfileIndex = profile;
                finished = SetBLCMode(job, blc);
                break;
            }
            case GROUP_DAYNIGHT: {
                tagTEMPLATEDAYNIGHT dayNight = plan.dayNight;
                dayNight.nProfileIndex = profile;
                finished = SetDayNightMode(job, dayNight);
                break;
            }
            case GROUP_FILEMANAGE:
                finished = SetFileManage(job, plan.fileManage);
                break;
            // The loop stops before GROUP_COUNT, so the default case is GROUP_ENCODE.
            default:
                finished = Code_Config(job, reader);
                break;
            }
        }
        if (!finished) {
            // The range starts at g, so the unfinished group is reported along with every later
            // applied group.
            ReportRestFailed(job, plan, g);
            return;
        }
    }
}

void CTemplateConfigLogic::Task_Stop()
{
    PostBack("CTemplateConfigLogic::Task_Stop", "&CTemplateConfigUILogic::Task_Stop_Ret",
             &CTemplateConfigUILogic::Task_Stop_Ret);
}

namespace {

// kGroupReports is indexed by Group, so its entries must stay in enum order.
struct GroupReport {
    void (CTemplateConfigUILogic::*handler)(std::string, std::string, int, int, int);
    const char* target;
};
const GroupReport kGroupReports[] = {
    {&CTemplateConfigUILogic::Task_SetVideoColor_Ret, "&CTemplateConfigUILogic::Task_SetVideoColor_Ret"},
    {&CTemplateConfigUILogic::Task_SetBLCMode_Ret, "&CTemplateConfigUILogic::Task_SetBLCMode_Ret"},
    {&CTemplateConfigUILogic::Task_SetDayNightMode_Ret, "&CTemplateConfigUILogic::Task_SetDayNightMode_Ret"},
    {&CTemplateConfigUILogic::Task_SetFileManage_Ret, "&CTemplateConfigUILogic::Task_SetFileManage_Ret"},
    {&CTemplateConfigUILogic::Task_CodeConfig_Ret, "&CTemplateConfigUILogic::Task_CodeConfig_Ret"},
};

} // namespace

void CTemplateConfigLogic::ReportFailed(const Job& job, Group group, int channel)
{
    const GroupReport& r = kGroupReports[group];
    // A result of 0 is what makes MarkFailed on the UI side set the group's failure flag.
    PostBack(kStartCaller, r.target, r.handler, job.ip, job.mac, channel, 0, job.jobId);
}

void CTemplateConfigLogic::ReportRestFailed(const Job& job, const Plan& plan, int from)
{
    for (int g = from; g < GROUP_COUNT; ++g)
        if (plan.applies[g])
            ReportFailed(job, Group(g), 0);
}

// This reports all five groups, including any the template might not enable.
void CTemplateConfigLogic::ReportTemplateUnreadable(const Job& job)
{
    // Counting the groups as disabled would report the device a success with nothing applied.
    for (int g = 0; g < GROUP_COUNT; ++g)
        ReportFailed(job, Group(g), 0);
}

// A failed read, or a reply of another size, leaves the count at 0, which then becomes 1 so
// channel 0 is still tried.
void CTemplateConfigLogic::ReadChannelCount(Job& job)
{
    m_nChannelNum = 0;
    QXDEV_SYSTEM_ATTR_CFG attributes;
    memset(&attributes, 0, sizeof attributes);
    DWORD returned = 0;
    if (!QXNet_GetDevConfig(job.handle, QXDEV_CONFIG_SYSTEM_ATTR, 0, &attributes, sizeof attributes, &returned,
                            JobWaits().attributesMs))
        NoteFailure(job);
    else if (returned == sizeof attributes)
        m_nChannelNum = attributes.byVideoCaptureNum;
    if (m_nChannelNum == 0)
        m_nChannelNum = 1;
}

void CTemplateConfigLogic::ReadCameraStates(Job& job)
{
    // The buffer holds one entry per channel, and nMaxNum tells the SDK that capacity.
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
    m_haveCameraStates
        = QXNet_QueryDevStateEx(job.handle, QXDEV_STATE_EX_CAMERA, &in, &out, nullptr, JobWaits().cameraStatesMs) != 0;
    // After a failed query the flag is false, so SkipChannel skips no channel.
    if (!m_haveCameraStates) {
        NoteFailure(job);
        m_cameraStates.clear();
    }
}

bool CTemplateConfigLogic::SkipChannel(int channel) const
{
    // Indexing is in range because states are kept only when the vector has m_nChannelNum entries.
    return m_haveCameraStates && m_cameraStates[size_t(channel)].emConnectionState != QXNET_CAMERA_STATE_CONNECTED;
}

// Builds the template's switch rule and passes it, with the time of day in seconds, to
// GetPictureProfileIndex. Example: 13:05:30 gives 13*3600 + 5*60 + 30 = 47130.
int CTemplateConfigLogic::ProfileIndex(Job& job, const tagTEMPLATEFILEMANAGE& fileManage)
{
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
    // The clock is read only for mode 2, the mode whose start and end times SetFileManage writes.
    // A stop, or a device already gone, leaves now at 0.
    if (fileManage.nFileManage == 2 && MayCall(job)) {
        // A clock that cannot be read counts as 00:00:00.
        QXDEV_TIME clock;
        memset(&clock, 0, sizeof clock);
        DWORD returned = 0;
        if (QXNet_GetDevConfig(job.handle, QXDEV_CONFIG_TIME, -1, &clock, sizeof clock, &returned, JobWaits().clockMs))
            now = clock.nHour * 3600LL + clock.nMinute * 60LL + clock.nSecond;
        else
            NoteFailure(job);
    }
    return GetPictureProfileIndex(rule, now);
}

template <class Record, class Fill, class Handler>
bool CTemplateConfigLogic::ApplyRecord(Job& job, int type, int profile, Fill fill, Handler handler, const char* caller,
                                       const char* target)
{
    // Returns false only when MayCall refuses before a read or a write. Failed calls still post a
    // report with result 0 and let the loop continue, so each connected channel gets exactly one
    // report.
    for (int channel = 0; channel < m_nChannelNum; ++channel) {
        if (SkipChannel(channel))
            continue;
        if (!MayCall(job))
            return false;
        // Read again for every channel, so the fields not written carry its own values back.
        Record record;
        memset(&record, 0, sizeof record);
        record.dwSize = sizeof record;
        record.emProfile = profile;
        int result = 0;
        if (!QXNet_GetConfigByType(job.handle, DWORD(type), channel, &record, sizeof record, JobWaits().recordMs,
                                   nullptr)) {
            NoteFailure(job);
        } else {
            // Size and profile are set again after the read, so the write carries them whatever
            // the read left in the record.
            record.dwSize = sizeof record;
            record.emProfile = profile;
            fill(record);
            // A stop between the read and the write leaves this channel unreported; ApplyTemplate
            // then reports the group failed.
            if (!MayCall(job))
                return false;
            result = QXNet_SetConfigByType(job.handle, DWORD(type), channel, &record, sizeof record,
                                           JobWaits().recordMs, nullptr, nullptr)
                ? 1
                : 0;
            if (!result)
                NoteFailure(job);
        }
        PostBack(caller, target, handler, job.ip, job.mac, channel, result, job.jobId);
    }
    return true;
}

bool CTemplateConfigLogic::SetVideoColor(Job& job, const tagTEMPLATECOLOR& color)
{
    return ApplyRecord<tagNET_VIDEOIN_COLOR_INFO>(
        job, QXNET_CFG_VIDEOIN_COLOR, color.nProfileIndex,
        [&](tagNET_VIDEOIN_COLOR_INFO& r) {
            // Only these four fields come from the template; the rest keep the values read from
            // the channel.
            r.nBrightness = color.nBrightness;
            r.nContrast = color.nContrast;
            r.nSaturation = color.nSaturation;
            r.nGammaHue = color.nHue;
        },
        &CTemplateConfigUILogic::Task_SetVideoColor_Ret, "CTemplateConfigLogic::SetVideoColor",
        "&CTemplateConfigUILogic::Task_SetVideoColor_Ret");
}

bool CTemplateConfigLogic::SetBLCMode(Job& job, const tagTEMPLATEBLC& blc)
{
    return ApplyRecord<tagNET_VIDEOIN_BACKLIGHT_INFO>(
        job, QXNET_CFG_VIDEOIN_BACKLIGHT, blc.nProfileIndex,
        [&](tagNET_VIDEOIN_BACKLIGHT_INFO& r) {
            // The template's numbering is one below the record's: byBacklight 2 gives emMode 3
            // plus wide dynamic range, and 3 gives 4 plus glare inhibition. Other values set only
            // emMode.
            r.emMode = int(unsigned(blc.byBacklight)) + 1;
            if (blc.byBacklight == 2)
                r.nWideDynamicRange = int(unsigned(blc.byWideDynamicRange));
            else if (blc.byBacklight == 3)
                r.nGlareInhibition = int(unsigned(blc.byGlareInhibition));
        },
        &CTemplateConfigUILogic::Task_SetBLCMode_Ret, "CTemplateConfigLogic::SetBLCMode",
        "&CTemplateConfigUILogic::Task_SetBLCMode_Ret");
}

bool CTemplateConfigLogic::SetDayNightMode(Job& job, const tagTEMPLATEDAYNIGHT& dayNight)
{
    return ApplyRecord<tagNET_VIDEOIN_DAYNIGHT_INFO>(
        job, QXNET_CFG_VIDEOIN_DAYNIGHT, dayNight.nProfileIndex,
        [&](tagNET_VIDEOIN_DAYNIGHT_INFO& r) { r.emMode = int(unsigned(dayNight.byDayNight)); },
        &CTemplateConfigUILogic::Task_SetDayNightMode_Ret, "CTemplateConfigLogic::SetDayNightMode",
        "&CTemplateConfigUILogic::Task_SetDayNightMode_Ret");
}

bool CTemplateConfigLogic::SetFileManage(Job& job, const tagTEMPLATEFILEMANAGE& fileManage)
{
    // Written without a read: the record is the template's alone.
    tagNET_VIDEOIN_SWITCH_MODE_INFO record;
    memset(&record, 0, sizeof record);
    record.dwSize = sizeof record;
    record.emSwitchMode = fileManage.nFileManage;
    // Start and end times are sent only in mode 2; any other mode sends them as zeros.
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
        if (!MayCall(job))
            return false;
        // Each channel gets a fresh copy, so anything the call writes into its buffer does not
        // reach the next channel.
        tagNET_VIDEOIN_SWITCH_MODE_INFO sent = record;
        const int result = QXNet_SetConfigByType(job.handle, QXNET_CFG_VIDEOIN_SWITCH_MODE, channel, &sent, sizeof sent,
                                                 JobWaits().recordMs, nullptr, nullptr)
            ? 1
            : 0;
        if (!result)
            NoteFailure(job);
        PostBack("CTemplateConfigLogic::SetFileManage", "&CTemplateConfigUILogic::Task_SetFileManage_Ret",
                 &CTemplateConfigUILogic::Task_SetFileManage_Ret, job.ip, job.mac, channel, result, job.jobId);
    }
    return true;
}

bool CTemplateConfigLogic::Code_Config(Job& job, CTemplateXmlReader& reader)
{
    // One answer buffer is reused for every channel; ConfigEncodeChannel clears it each time.
    const char* caller = "CTemplateConfigLogic::Code_Config";
    const char* target = "&CTemplateConfigUILogic::Task_CodeConfig_Ret";
    std::unique_ptr<char[]> answer(new (std::nothrow) char[kJsonBufferSize]);
    if (!answer)
        return true;
    for (int channel = 0; channel < m_nChannelNum; ++channel) {
        if (SkipChannel(channel))
            continue;
        if (!MayCall(job))
            return false;
        const int result = ConfigEncodeChannel(job, reader, channel, answer.get());
        // -1 means a stop came before the write. Returning false lets ApplyTemplate report the
        // encode group failed.
        if (result < 0)
            return false;
        PostBack(caller, target, &CTemplateConfigUILogic::Task_CodeConfig_Ret, job.ip, job.mac, channel, result,
                 job.jobId);
    }
    return true;
}

// Reads the channel's "Encode" config and lets the reader put the template's values into that
// answer in place. Only the merged params.table is sent back with setConfig. The device's own
// result flag decides success.
int CTemplateConfigLogic::ConfigEncodeChannel(Job& job, CTemplateXmlReader& reader, int channel, char* answer)
{
    // Zeroing the buffer keeps a short reply NUL-terminated.
    memset(answer, 0, size_t(kJsonBufferSize));
    Json::Value get;
    get["method"] = "configManager.getConfig";
    get["params"]["channel"] = channel;
    get["params"]["name"] = "Encode";
    get["params"]["onlyLocal"] = true;
    const std::string getText = StyledJson(get);
    if (!QXNet_TransmitJson(job.handle, getText.c_str(), DWORD(getText.size()), answer, kJsonBufferSize, nullptr,
                            JobWaits().encodeReadMs)) {
        NoteFailure(job);
        return 0;
    }
    // The terminator is forced in case the reply fills the whole buffer.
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
    // The trailing () zero-fills the reply buffer.
    std::unique_ptr<char[]> reply(new (std::nothrow) char[kJsonBufferSize]());
    if (!reply)
        return 0;
    // This is the only place that returns -1; every earlier failure returns 0 and lets the loop go
    // on to the next channel.
    if (!MayCall(job))
        return -1;
    if (!QXNet_TransmitJson(job.handle, setText.c_str(), DWORD(setText.size()), reply.get(), kJsonBufferSize, nullptr,
                            JobWaits().encodeWriteMs)) {
        NoteFailure(job);
        return 0;
    }
    reply[kJsonBufferSize - 1] = 0;
    // The device says whether it took the table.
    Json::Value answered;
    // Success needs a boolean result that is true; a missing or non-boolean result counts as a
    // failure.
    if (!ParseJson(reply.get(), answered) || !answered.isObject() || !answered["result"].isBool() ||
        !answered["result"].asBool())
        return 0;
    return 1;
}
