#include "LoginLogic.h"

#include <algorithm>
#include <cstring>

#include "SFMessageLoop.h"

using namespace LumivoBase;

namespace {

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

std::string Field(const char* text, size_t size)
{
    return std::string(text, strnlen(text, size));
}

// The first bytes of text that fit a field of size bytes with its terminator.
void CopyField(char* field, size_t size, const std::string& text)
{
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

} // namespace

CLoginLogic::CLoginLogic(std::weak_ptr<ILoginLogicOwner> owner) : m_owner(std::move(owner)) {}

CLoginLogic::~CLoginLogic() = default;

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
    if (const long held = m_loginHandle.exchange(0))
        QXNet_Logout(held);
    QXNET_DEVICEINFO_EX block;
    std::memset(&block, 0, sizeof block);
    ResetSession();
    const size_t slash = address.find('/');
    if (slash != std::string::npos) {
        address.resize(slash);
        m_nAddressSuffix = 1;
    }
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
    m_loginHandle = handle;
    m_user = user;
    m_nChannelCount = handle ? block.nChanNum : 0;
    if (handle) {
        m_parmdev.reset();
        m_parmdev = std::make_shared<CSFParmdev>(handle);
    }
    if (std::shared_ptr<ILoginLogicOwner> owner = m_owner.lock())
        SF_POST_TASK(ML_MAIN, &ILoginLogicOwner::Task_LoginDevice_Ret, "CLoginLogic::Task_LoginDevice", owner, handle,
                     error, m_nAddressSuffix, password, user, m_nChannelCount, recorderFamily);
}

void CLoginLogic::Task_LogoutDev()
{
    if (const long held = m_loginHandle.exchange(0))
        QXNet_Logout(held);
    if (std::shared_ptr<ILoginLogicOwner> owner = m_owner.lock())
        SF_POST_TASK(ML_MAIN, &ILoginLogicOwner::Task_LogoutDev_Ret, "CLoginLogic::Task_LogoutDev", owner);
}

void CLoginLogic::Task_ModifyPwd(std::string newPassword, std::string oldPassword, bool recorderFamily)
{
    const long login = m_loginHandle.load();
    // What a user entry holds is what the device gets, and what the tree must store.
    const std::string sent = newPassword.substr(0, kPasswordField);
    auto users = std::make_unique<QXNET_USER_MANAGE_INFO>();
    std::memset(users.get(), 0, sizeof *users);
    BOOL ok = QXNet_QueryUserInfo(login, users.get(), kUserWait);
    if (ok) {
        // The count comes from the device: never past the entries the block holds.
        const int count = std::max(0, std::min(users->nUserNum, QXNET_MAX_USERS));
        bool matched = false;
        for (int i = 0; i < count; ++i) {
            const QXNET_USER_INFO& entry = users->stuUsers[i];
            if (Field(entry.szName, sizeof entry.szName) != m_user)
                continue;
            matched = true;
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
    const int type20 = read && size == sizeof attributes && attributes.byDevClass == kClassType20 ? 1 : 0;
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
    for (int i = 0; i < m_nChannelLimit; ++i) {
        std::memset(&attributes, 0, sizeof attributes);
        size = 0;
        if (QXNet_GetDevConfig(login, kSystemAttributes, i, &attributes, sizeof attributes, &size, m_nAttributeWait))
            standards[size_t(i)] = attributes.byVideoStandard;
    }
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

    auto version = std::make_shared<QXDEV_VERSION_INFO>();
    std::memset(version.get(), 0, sizeof *version);
    int size = 0;
    BOOL ok = QXNet_QueryDevState(login, kStateVersion, reinterpret_cast<char*>(version.get()), sizeof *version, &size,
                                  kStateWait);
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
