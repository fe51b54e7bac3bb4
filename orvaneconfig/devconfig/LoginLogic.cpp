/*
 * Runs the device session work of the configuration page and posts each answer to the owner on the
 * ML_MAIN loop. Task_LoginDevice ends any held session, logs in directly or through a local proxy,
 * and builds a CSFParmdev helper for the new handle. The other tasks read m_loginHandle and
 * m_parmdev, so they reach a device only after a login. Password, channel, type, video standard,
 * DSP and enable queries go to the network library. Encode parameters go item by item through the
 * helper, and Task_SaveEnCodeInFor commits them. No task posts anything when the owner is gone.
 */
#include "LoginLogic.h"

#include <algorithm>
#include <cstring>

#include "SFMessageLoop.h"
#include "common/TextHelper.h"

using namespace LumivoBase;

namespace {

// Waits passed to the network calls for the user, type, state and ability queries.
constexpr int kUserWait = 1000;
constexpr int kTypeWait = 2000;
constexpr int kStateWait = 1000;
constexpr int kAbilityWait = 3000;
constexpr int kStateType = 20;
constexpr int kStateVersion = 15;
constexpr int kStateDsp = 17;
constexpr int kAbilityEnable = 26;
constexpr DWORD kSystemAttributes = 1;
constexpr BYTE kClassType20 = 20;

// The first bytes of text that fit a field of size bytes with its terminator.
void CopyField(char* field, size_t size, const std::string& text)
{
    std::memset(field, 0, size);
    // With size 20 and a 25-character text, 19 bytes are copied and the twentieth stays zero.
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

} // namespace

CLoginLogic::CLoginLogic(std::weak_ptr<ILoginLogicOwner> owner) : m_owner(std::move(owner)) {}

// Defaults for each new login: attribute wait 1000, channel limit 1, no address suffix and play
// channel 0.
void CLoginLogic::ResetSession()
{
    m_nAttributeWait = 1000;
    m_nChannelLimit = 1;
    m_nAddressSuffix = 0;
    m_nPlayChannel = 0;
}

void CLoginLogic::Task_LoginDevice(std::string address, int port, std::string user, std::string password,
                                   bool recorderFamily, int viaProxy)
{
    // exchange leaves 0 in the handle before the logout, so other tasks reading it see no session
    // while the old one ends.
    if (const long held = m_loginHandle.exchange(0))
        QXNet_Logout(held);
    QXNET_DEVICEINFO_EX block;
    std::memset(&block, 0, sizeof block);
    ResetSession();
    // An address with a slash keeps only the part before it, and the suffix flag tells the owner.
    // For "dev/1", the login goes to "dev" with suffix 1.
    const size_t slash = address.find('/');
    if (slash != std::string::npos) {
        address.resize(slash);
        m_nAddressSuffix = 1;
    }
    // A port of 0 stands for kDefaultPort.
    if (port == 0)
        port = kDefaultPort;
    int error = 0;
    long handle = 0;
    if (viaProxy)
        handle = QXNet_LoginWithMode("127.0.0.1", WORD(port), user.c_str(), password.c_str(), EM_LOGIN_SPEC_CAP_P2P,
                                     nullptr, &block, &error);
    else
        handle = QXNet_LoginWithMode(address.c_str(), WORD(port), user.c_str(), password.c_str(), EM_LOGIN_SPEC_CAP_TCP,
                                     nullptr, &block, &error);
    // The handle is stored even when it is 0, so a failed login leaves no session.
    m_loginHandle = handle;
    m_user = user;
    // The channel count is taken from the login block only when the login worked.
    m_nChannelCount = handle ? block.nChanNum : 0;
    if (handle) {
        // The old helper is released before the new one is built on the new handle. After a failed
        // login, the previous helper remains.
        m_parmdev.reset();
        m_parmdev = std::make_shared<CSFParmdev>(handle);
    }
    if (std::shared_ptr<ILoginLogicOwner> owner = m_owner.lock())
        SF_POST_TASK(ML_MAIN, &ILoginLogicOwner::Task_LoginDevice_Ret, "CLoginLogic::Task_LoginDevice", owner, handle,
                     error, m_nAddressSuffix, password, user, m_nChannelCount, recorderFamily);
}

void CLoginLogic::Task_LogoutDev()
{
    // Same exchange as in Task_LoginDevice; a logout without a session still posts its answer.
    if (const long held = m_loginHandle.exchange(0))
        QXNet_Logout(held);
    if (std::shared_ptr<ILoginLogicOwner> owner = m_owner.lock())
        SF_POST_TASK(ML_MAIN, &ILoginLogicOwner::Task_LogoutDev_Ret, "CLoginLogic::Task_LogoutDev", owner);
}

void CLoginLogic::Task_ModifyPwd(std::string newPassword, std::string oldPassword, bool recorderFamily)
{
    // Read once, so a login finishing meanwhile does not change the handle used in this task.
    const long login = m_loginHandle.load();
    // What a user entry holds is what the device gets, and what the tree must store.
    const std::string sent = newPassword.substr(0, kPasswordField);
    auto users = std::make_unique<QXNET_USER_MANAGE_INFO>();
    std::memset(users.get(), 0, sizeof *users);
    // If the user list cannot be read, ok stays false and the answer reports failure.
    BOOL ok = QXNet_QueryUserInfo(login, users.get(), kUserWait);
    if (ok) {
        // The count comes from the device: never past the entries the block holds.
        const int count = std::max(0, std::min(users->nUserNum, QXNET_MAX_USERS));
        bool matched = false;
        // Every entry named as the logged-in user gets the change, and ok ends as the result of
        // the last one.
        for (int i = 0; i < count; ++i) {
            const QXNET_USER_INFO& entry = users->stuUsers[i];
            if (FieldString(entry.szName, sizeof entry.szName) != m_user)
                continue;
            matched = true;
            // The entry as read stands for both sides, and only the password fields differ. The
            // new side takes sent and the old side takes oldPassword, each cut to kPasswordField
            // and then to its field.
            QXNET_USER_INFO fresh = entry, old = entry;
            CopyField(fresh.szPassword, sizeof fresh.szPassword, sent);
            CopyField(old.szPassword, sizeof old.szPassword, oldPassword.substr(0, kPasswordField));
            ok = QXNet_OperateUserInfo(login, QXNET_USER_OP_MODIFY_PASSWORD, &fresh, &old, kUserWait);
        }
        // A user the device does not list got no new password.
        if (!matched)
            ok = FALSE;
    }
    if (std::shared_ptr<ILoginLogicOwner> owner = m_owner.lock())
        SF_POST_TASK(ML_MAIN, &ILoginLogicOwner::Task_ModifyPwd_Ret, "CLoginLogic::Task_ModifyPwd", owner,
                     m_nChannelCount, m_user, sent, int(ok), recorderFamily);
}

void CLoginLogic::Task_GetCodeChannelParams(int channelCount, bool recorderFamily)
{
    const long login = m_loginHandle.load();
    std::shared_ptr<ILoginLogicOwner> owner = m_owner.lock();
    QXDEV_SYSTEM_ATTR_CFG attributes;
    std::memset(&attributes, 0, sizeof attributes);
    DWORD size = 0;
    const BOOL read
        = QXNet_GetDevConfig(login, kSystemAttributes, 0, &attributes, sizeof attributes, &size, m_nAttributeWait);
    // Class 20 is reported only when the read worked and filled the whole block; a short answer
    // counts as not.
    const int type20 = read && size == sizeof attributes && attributes.byDevClass == kClassType20 ? 1 : 0;
    // Clamped to 0..kMaxChannels. A negative count gives 0, and the standards loop then does not
    // run.
    m_nChannelLimit = std::max(0, std::min(channelCount, kMaxChannels));
    if (owner)
        SF_POST_TASK(ML_MAIN, &ILoginLogicOwner::Task_QueryDevChnNum_Ret, "CLoginLogic::Task_GetCodeChannelParams",
                     owner, m_nChannelLimit, type20);

    char type[QXDEV_TYPE_TEXT_LEN] = {};
    int returned = 0;
    QXNet_QueryDevState(login, kStateType, type, sizeof type, &returned, kTypeWait);
    type[sizeof type - 1] = '\0'; // the device need not terminate it
    if (owner)
        SF_POST_TASK(ML_MAIN, &ILoginLogicOwner::Task_QueryDevType_Ret, "CLoginLogic::Task_GetCodeChannelParams", owner,
                     std::string(type));

    // Every entry is defined: channels past the limit (or not read) stand at 0.
    std::vector<int> standards(kMaxChannels, 0);
    // One attribute read per channel; a failed read leaves that channel at 0.
    for (int i = 0; i < m_nChannelLimit; ++i) {
        std::memset(&attributes, 0, sizeof attributes);
        size = 0;
        if (QXNet_GetDevConfig(login, kSystemAttributes, i, &attributes, sizeof attributes, &size, m_nAttributeWait))
            standards[size_t(i)] = attributes.byVideoStandard;
    }
    // The four answers go out in this order: channel limit and class, device type, video
    // standards, encode info.
    if (owner)
        SF_POST_TASK(ML_MAIN, &ILoginLogicOwner::Task_QueryVedioStandard_Ret, "CLoginLogic::Task_GetCodeChannelParams",
                     owner, std::move(standards));

    auto encode = std::make_shared<tagCFG_ENCODE_INFO>();
    std::memset(encode.get(), 0, sizeof *encode);
    if (owner)
        SF_POST_TASK(ML_MAIN, &ILoginLogicOwner::Task_QueryEncodeInfo_Ret, "CLoginLogic::Task_GetCodeChannelParams",
                     owner, encode, 0, 0, recorderFamily);
}

void CLoginLogic::Task_GetDevDspInfo()
{
    const long login = m_loginHandle.load();
    std::shared_ptr<ILoginLogicOwner> owner = m_owner.lock();

    // Each buffer lives in a shared pointer, so the posted task shares it with this one.
    auto version = std::make_shared<QXDEV_VERSION_INFO>();
    std::memset(version.get(), 0, sizeof *version);
    int size = 0;
    BOOL ok = QXNet_QueryDevState(login, kStateVersion, reinterpret_cast<char*>(version.get()), sizeof *version, &size,
                                  kStateWait);
    // The size is passed on only when the query worked; otherwise the owner gets 0.
    if (owner)
        SF_POST_TASK(ML_MAIN, &ILoginLogicOwner::Task_GetDevSoftware_Ret, "CLoginLogic::Task_GetDevDspInfo", owner,
                     version, int(ok), ok ? size : 0);

    auto dsp = std::make_shared<QXDEV_DSP_ENCODECAP>();
    std::memset(dsp.get(), 0, sizeof *dsp);
    size = 0;
    ok = QXNet_QueryDevState(login, kStateDsp, reinterpret_cast<char*>(dsp.get()), sizeof *dsp, &size, kStateWait);
    if (owner)
        SF_POST_TASK(ML_MAIN, &ILoginLogicOwner::Task_GetDevDSPCap_Ret, "CLoginLogic::Task_GetDevDspInfo", owner, dsp,
                     int(ok), ok ? size : 0);

    auto enable = std::make_shared<QX_DEV_ENABLE_INFO>();
    std::memset(enable.get(), 0, sizeof *enable);
    size = 0;
    ok = QXNet_QueryDevAbility(login, kAbilityEnable, reinterpret_cast<char*>(enable.get()), sizeof *enable, &size,
                               kAbilityWait);
    if (owner)
        SF_POST_TASK(ML_MAIN, &ILoginLogicOwner::Task_QueryDevEnable_Ret, "CLoginLogic::Task_GetDevDspInfo", owner,
                     enable, int(ok), ok ? size : 0);
}

namespace {

// The JSON items a query answers, in the order the name is compared; "AudioSF" follows.
const char* const kQueryItems[]
    = {"EncodeMode",         "Resolution",       "Frame",           "BitRate",        "BitRateControl",  "ImageQuality",
       "Sub1Ability",        "Sub1VideoEnable",  "Sub1EncodeMode",  "Sub1Resolution", "Sub1Frame",       "Sub1BitRate",
       "Sub1BitRateControl", "Sub1ImageQuality", "Sub1AudioEnable", "AudioEnable",    "Sub1AudioEncode", "AudioEncode"};
// There are 18 items, and their positions are the case labels of Task_QueryConfig, so the list and
// the switch must keep one order.
constexpr int kQueryItemCount = int(sizeof kQueryItems / sizeof kQueryItems[0]);
const char kAudioItem[] = "AudioSF";
// Only membership counts here; this order differs from the query list, and AudioSF is included.
const char* const kSetItems[]
    = {"EncodeMode",       "Resolution",     "Frame",           "BitRate",     "BitRateControl",  "ImageQuality",
       "Sub1VideoEnable",  "Sub1EncodeMode", "Sub1Resolution",  "Sub1Frame",   "Sub1BitRate",     "Sub1BitRateControl",
       "Sub1ImageQuality", "AudioEnable",    "Sub1AudioEnable", "AudioEncode", "Sub1AudioEncode", "AudioSF"};
constexpr int kAudioStateWait = 5000;

// Linear search that returns -1 for any name outside the query list, AudioSF included.
int QueryItemIndex(const std::string& item)
{
    for (int i = 0; i < kQueryItemCount; ++i)
        if (item == kQueryItems[i])
            return i;
    return -1;
}

} // namespace

bool CLoginLogic::IsQueryItem(const std::string& item)
{
    // AudioSF counts as a query item even though it has no index.
    return QueryItemIndex(item) >= 0 || item == kAudioItem;
}

bool CLoginLogic::IsSetItem(const std::string& item)
{
    return std::find(std::begin(kSetItems), std::end(kSetItems), item) != std::end(kSetItems);
}

void CLoginLogic::Task_QueryConfig(int channel, ENCODE_QUERY_INFO values, std::string item, bool flag)
{
    std::shared_ptr<ILoginLogicOwner> owner = m_owner.lock();
    // AudioSF bypasses the helper. The library's extended state query fills the out block, with
    // both dwSize fields set to their structure sizes, and the block is posted whatever the call
    // returned.
    if (item == kAudioItem) {
        tagNET_IN_GET_REMOTE_CHANNEL_AUDIO_ENCODEINFO in{};
        in.dwSize = sizeof in;
        in.nChannel = channel;
        auto out = std::make_shared<tagNET_OUT_GET_REMOTE_CHANNEL_AUDIO_ENCODEINFO>();
        std::memset(out.get(), 0, sizeof *out);
        out->dwSize = sizeof *out;
        QXNet_QueryDevStateEx(m_loginHandle.load(), QXDEV_STATE_EX_AUDIO_ENCODE, &in, out.get(), nullptr,
                              kAudioStateWait);
        if (owner)
            SF_POST_TASK(ML_MAIN, &ILoginLogicOwner::Task_QueryAudioEncode_RetEx2, "CLoginLogic::Task_QueryConfig",
                         owner, out);
        return;
    }
    const int index = QueryItemIndex(item);
    // Names outside the query list get no answer.
    if (index < 0)
        return;
    // The texts hold at most 19 characters, terminated or not.
    const std::string text3 = FieldString(values.szText3, sizeof values.szText3 - 1);
    const std::string text7 = FieldString(values.szText7, sizeof values.szText7 - 1);
    // answer stays a null Json value when there is no helper.
    Json::Value answer;
    // Without a login there is no helper, yet the query is answered so the count closes.
    if (std::shared_ptr<CSFParmdev> parmdev = m_parmdev)
        parmdev->QueryConfig(channel, values.nValue2, text3, values.nVideoStandard, values.nValue5, values.nValue6,
                             text7, values.nValue8, item, answer);
    if (!owner)
        return;
    const char* from = "CLoginLogic::Task_QueryConfig";
    using O = ILoginLogicOwner;
    // Index 17, AudioEncode, takes the default branch. Resolution and Frame also carry nValue2,
    // and flag goes only with EncodeMode, Resolution, Frame, ImageQuality and Sub1Frame.
    switch (index) {
    case 0:
        SF_POST_TASK(ML_MAIN, &O::Task_QueryEncodeMode_Ret, from, owner, answer, flag);
        break;
    case 1:
        SF_POST_TASK(ML_MAIN, &O::Task_QueryResolution_Ret, from, owner, answer, values.nValue2, flag);
        break;
    case 2:
        SF_POST_TASK(ML_MAIN, &O::Task_QueryFrame_Ret, from, owner, answer, values.nValue2, flag);
        break;
    case 3:
        SF_POST_TASK(ML_MAIN, &O::Task_QueryBitRate_Ret, from, owner, answer);
        break;
    case 4:
        SF_POST_TASK(ML_MAIN, &O::Task_QueryBitRateControl_Ret, from, owner, answer);
        break;
    case 5:
        SF_POST_TASK(ML_MAIN, &O::Task_QueryImageQuality_Ret, from, owner, answer, flag);
        break;
    case 6:
        SF_POST_TASK(ML_MAIN, &O::Task_QuerySub1Ability_Ret, from, owner, answer);
        break;
    case 7:
        SF_POST_TASK(ML_MAIN, &O::Task_QuerySub1VideoEnable_Ret, from, owner, answer);
        break;
    case 8:
        SF_POST_TASK(ML_MAIN, &O::Task_QuerySub1EncodeMode_Ret, from, owner, answer);
        break;
    case 9:
        SF_POST_TASK(ML_MAIN, &O::Task_QuerySub1Resolution_Ret, from, owner, answer);
        break;
    case 10:
        SF_POST_TASK(ML_MAIN, &O::Task_QuerySub1Frame_Ret, from, owner, answer, flag);
        break;
    case 11:
        SF_POST_TASK(ML_MAIN, &O::Task_QuerySub1BitRate_Ret, from, owner, answer);
        break;
    case 12:
        SF_POST_TASK(ML_MAIN, &O::Task_QuerySub1BitRateControl_Ret, from, owner, answer);
        break;
    case 13:
        SF_POST_TASK(ML_MAIN, &O::Task_QuerySub1ImageQuality_Ret, from, owner, answer);
        break;
    case 14:
        SF_POST_TASK(ML_MAIN, &O::Task_QuerySub1AudioEnable_Ret, from, owner, answer);
        break;
    case 15:
        SF_POST_TASK(ML_MAIN, &O::Task_QueryAudioEnable_Ret, from, owner, answer);
        break;
    case 16:
        SF_POST_TASK(ML_MAIN, &O::Task_QuerySub1AudioEncode_Ret, from, owner, answer);
        break;
    default:
        SF_POST_TASK(ML_MAIN, &O::Task_QueryAudioEncode_Ret, from, owner, answer);
        break;
    }
}

void CLoginLogic::Task_SetConfig(int a1, int a2, int a3, int a4, int a5, std::string item, Json::Value value)
{
    // Unknown items are dropped. No set posts an answer, and without a helper the value is dropped
    // as well.
    if (!IsSetItem(item))
        return;
    if (std::shared_ptr<CSFParmdev> parmdev = m_parmdev)
        parmdev->SetConfig(a1, a2, a3, a4, a5, item, value);
}

void CLoginLogic::Task_SaveEnCodeInFor(int, std::map<int, std::shared_ptr<tagCFG_ENCODE_INFO>>)
{
    // Copied so the helper stays alive for the commit even if a new login replaces m_parmdev.
    std::shared_ptr<CSFParmdev> parmdev = m_parmdev;
    // A missing helper counts as a failed save, and the owner gets 1 or 0.
    const bool ok = parmdev && parmdev->CommitConfig();
    if (std::shared_ptr<ILoginLogicOwner> owner = m_owner.lock())
        SF_POST_TASK(ML_MAIN, &ILoginLogicOwner::Task_SaveEncodeInFo_Ret, "CLoginLogic::Task_SaveEnCodeInFor", owner,
                     ok ? 1 : 0);
}
