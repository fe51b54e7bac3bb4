/*
 * Holds one reset operation's device list, new-password data and imported codes, and sends the
 * work as SDK tasks to ML_SDK through a CPwdResetLogic; the _Ret methods take the answers and pass
 * them to the page. The description and reset batches each post up to kBatchWindow tasks at once.
 * Each answer marks its device done and posts the next device, until the list is used up and every
 * device is done. While a batch runs (m_running), the list and parameters cannot be changed.
 */
#include "PwdResetUILogic.h"

#include "PwdResetLogic.h"

#include "SFMessageLoop.h"
#include "common/DevTypeHelper.h"
#include "common/TextHelper.h"

#include <algorithm>

using namespace LumivoBase;

namespace {

const size_t kMaxPasswordChars = 63; // the reset record's password field
const size_t kMaxPhoneChars = 15;    // its phone field

// Cuts by bytes of the std::string: a 70-byte password keeps its first 63.
std::string Bounded(const std::string& text, size_t maxChars)
{
    return text.substr(0, std::min(text.size(), maxChars));
}

} // namespace

std::shared_ptr<CPwdResetUILogic> CPwdResetUILogic::Create(std::weak_ptr<IPwdResetPage> page)
{
    // Init runs only after make_shared because weak_from_this needs an owning shared_ptr; in the
    // constructor it would give an empty pointer.
    auto logic = std::make_shared<CPwdResetUILogic>(std::move(page));
    logic->Init();
    return logic;
}

CPwdResetUILogic::CPwdResetUILogic(std::weak_ptr<IPwdResetPage> page) : m_page(std::move(page))
{
}

void CPwdResetUILogic::Init()
{
    m_logic = std::make_shared<CPwdResetLogic>(weak_from_this());
}

bool CPwdResetUILogic::ClearDevices()
{
    // Refused during a batch, because running tasks and their answers look up these shared
    // records.
    if (m_running)
        return false;
    m_devices.clear();
    return true;
}

bool CPwdResetUILogic::AddDevice(int row, int port, const char* IP, std::string user, std::string password,
                                 const char* MAC, std::string localIP, uint8_t resetWays, uint8_t resetAbility,
                                 std::string serialNumber)
{
    if (m_running)
        return false;
    auto d = std::make_shared<RESET_DEV_INFO>();
    d->row = row;
    d->port = port;
    d->IP = IP ? IP : "";
    d->MAC = MAC ? MAC : "";
    d->user = std::move(user);
    d->password = std::move(password);
    d->serialNumber = std::move(serialNumber);
    d->localIP = std::move(localIP);
    // Each way is stored as 0 or 1; the XML way also depends on resetAbility.
    d->byPhone = IsResetByPhone(resetWays) ? 1 : 0;
    d->byMail = IsResetByMail(resetWays) ? 1 : 0;
    d->byNewQR = IsResetByNewQR(resetWays) ? 1 : 0;
    d->byXml = IsResetByXml(resetWays, resetAbility) ? 1 : 0;
    m_devices.push_back(d);
    return true;
}

bool CPwdResetUILogic::SetResetParam(std::string newPassword, std::string phone, int setReservedPhone,
                                     std::map<std::string, std::vector<std::string>> codes, int importMode,
                                     std::string createTime)
{
    if (m_running)
        return false;
    m_param.newPassword = Bounded(newPassword, kMaxPasswordChars);
    m_param.phone = Bounded(phone, kMaxPhoneChars);
    m_param.setReservedPhone = setReservedPhone;
    m_codes = std::move(codes);
    m_importMode = importMode;
    m_createTime = std::move(createTime);
    return true;
}

bool CPwdResetUILogic::CheckSecurityCode(std::string securityCode, std::string phone)
{
    // Works on the first device only and, unlike the batches, does not check m_running.
    if (m_devices.empty())
        return false;
    const RESET_DEV_INFO& d = *m_devices.front();
    SF_POST_TASK(ML_SDK, &CPwdResetLogic::Task_CheckSecurityCode, "CPwdResetUILogic::CheckSecurityCode", m_logic, d.IP,
                 d.MAC, d.localIP, securityCode, phone);
    return true;
}

bool CPwdResetUILogic::GetPwdDescription()
{
    if (m_devices.empty())
        return false;
    const RESET_DEV_INFO& d = *m_devices.front();
    SF_POST_TASK(ML_SDK, &CPwdResetLogic::Task_GetPwdDescription, "CPwdResetUILogic::GetPwdDescription", m_logic, d.MAC,
                 d.localIP, d.IP, d.user, d.password, d.port);
    return true;
}

bool CPwdResetUILogic::StartGetPwdDescriptionXML()
{
    if (m_running)
        return false;
    // m_lastIndex starts at -1 so that the first post takes index 0, and TakeNext continues from
    // the last index posted.
    m_running = 1;
    m_lastIndex = -1;
    m_qrTexts.clear();
    for (auto& d : m_devices)
        d->done = 0;
    if (m_devices.empty()) {
        // Nothing to ask: the batch ends at once and the page still hears of it.
        m_running = 0;
        if (auto page = m_page.lock())
            page->OnGetDescriptionFinished(std::vector<std::string>(), 0);
        return true;
    }
    // With a window of W and ten devices, the first W are posted here; each answer then posts one
    // more, so at most W are outstanding.
    const int first = std::min<int>(kBatchWindow, static_cast<int>(m_devices.size()));
    for (int i = 0; i < first; ++i) {
        m_lastIndex += 1;
        PostDescription(m_devices[static_cast<size_t>(m_lastIndex)]);
    }
    return true;
}

void CPwdResetUILogic::PostDescription(const std::shared_ptr<RESET_DEV_INFO>& device)
{
    const RESET_DEV_INFO& d = *device;
    SF_POST_TASK(ML_SDK, &CPwdResetLogic::Task_GetPwdDescriptionXML, "CPwdResetUILogic::StartGetPwdDescriptionXML",
                 m_logic, d.IP, d.MAC, d.localIP, d.user, d.password, d.port);
}

void CPwdResetUILogic::Task_GetPwdDescriptionXML_Ret(std::string IP, std::string MAC,
                                                     tagNET_OUT_DESCRIPTION_FOR_RESET_PWD, std::string qrText,
                                                     int result, unsigned long)
{
    // A nonzero result means success, so only successful descriptions add a QR text; the page may
    // get fewer texts than the device count passed with them.
    if (result != 0)
        m_qrTexts.push_back(qrText);
    // Matches on IP and MAC as they were posted, including a MAC that TakeNext replaced with
    // "NULL".
    if (auto d = FindDevice(IP, MAC))
        d->done = 1;
    GetInfoNext();
}

std::shared_ptr<RESET_DEV_INFO> CPwdResetUILogic::TakeNext()
{
    const int next = m_lastIndex + 1;
    if (next >= static_cast<int>(m_devices.size()))
        return nullptr;
    m_lastIndex = next;
    auto& d = m_devices[static_cast<size_t>(next)];
    // Only devices dispatched here, after the first window, get "NULL"; devices posted by the
    // start methods keep an empty MAC.
    if (d->MAC.empty())
        d->MAC = "NULL";
    return d;
}

void CPwdResetUILogic::GetInfoNext()
{
    // Clearing m_running ends the chain, so a late answer posts nothing and sends no second
    // notice.
    if (!m_running)
        return; // a late answer of a batch that has ended
    if (auto d = TakeNext()) {
        PostDescription(d);
        return;
    }
    // With nothing left to post, the page is told only when the last outstanding answer arrives.
    if (AllDone()) {
        m_running = 0;
        if (auto page = m_page.lock())
            page->OnGetDescriptionFinished(m_qrTexts, static_cast<int>(m_devices.size()));
    }
}

int CPwdResetUILogic::CodeDays() const
{
    // With import mode 1 the value is the days elapsed since createTime; any other mode gives 1,
    // so the codes are always passed on.
    return m_importMode == 1 ? GetElapsedDays(m_createTime) : 1;
}

bool CPwdResetUILogic::StartPwdReset()
{
    if (m_running)
        return false;
    m_running = 1;
    m_lastIndex = -1;
    // Done flags left by an earlier batch over the same list would end this one early.
    for (auto& d : m_devices)
        d->done = 0;
    // An empty list ends at once and, unlike the description batch, the page is not told.
    if (m_devices.empty()) {
        m_running = 0;
        return true;
    }
    const int days = CodeDays();
    const int first = std::min<int>(kBatchWindow, static_cast<int>(m_devices.size()));
    for (int i = 0; i < first; ++i) {
        m_lastIndex += 1;
        PostReset(m_devices[static_cast<size_t>(m_lastIndex)], days);
    }
    return true;
}

void CPwdResetUILogic::PostReset(const std::shared_ptr<RESET_DEV_INFO>& device, int days)
{
    std::string codes[3];
    // A serial number that was not imported leaves all three codes empty. Outdated codes (days of
    // 0 or less) send only "invalid". Otherwise, up to the first three codes are sent: five
    // imported codes with days of 2 send codes one to three.
    auto it = m_codes.find(device->serialNumber);
    if (it != m_codes.end()) {
        if (days > 0) {
            for (size_t i = 0; i < 3 && i < it->second.size(); ++i)
                codes[i] = it->second[i];
        } else {
            codes[0] = "invalid";
        }
    }
    SF_POST_TASK(ML_SDK, &CPwdResetLogic::Task_StartPwdReset, "CPwdResetUILogic::StartPwdReset", m_logic, device,
                 codes[0], codes[1], codes[2], m_param);
}

void CPwdResetUILogic::Task_StartPwdReset_Ret(std::string IP, std::string MAC, bool result, PWDRESET_ERROR code)
{
    if (auto d = FindDevice(IP, MAC)) {
        d->done = 1;
        // The stored code is shown in the device's row at once, before the next device is posted.
        d->result = result ? PWDRESET_SUCCESS : code;
        if (auto page = m_page.lock())
            page->SetRowResult(d->row, d->IP, d->MAC, d->result);
    }
    PwdResetNext();
}

void CPwdResetUILogic::PwdResetNext()
{
    if (!m_running)
        return;
    if (auto d = TakeNext()) {
        PostReset(d, CodeDays());
        return;
    }
    // Unlike the description batch, the end of a reset batch sends the page no notice.
    if (AllDone())
        m_running = 0;
}

void CPwdResetUILogic::Task_CheckSecurityCode_Ret(std::string, std::string, int result, unsigned long error)
{
    if (auto page = m_page.lock())
        page->CheckSecurityCodeRet(result, error);
}

void CPwdResetUILogic::Task_GetPwdDescription_Ret(tagNET_OUT_DESCRIPTION_FOR_RESET_PWD description,
                                                  std::string qrText, int result, unsigned long error)
{
    if (auto page = m_page.lock())
        page->InitPwdDescription(description, qrText, result, error);
}

std::shared_ptr<RESET_DEV_INFO> CPwdResetUILogic::FindDevice(const std::string& IP, const std::string& MAC) const
{
    for (auto& d : m_devices) {
        // Returns the first record matching both IP and MAC; nullptr when none matches.
        if (d->IP == IP && d->MAC == MAC)
            return d;
    }
    return nullptr;
}

bool CPwdResetUILogic::AllDone() const
{
    // True for an empty list, since std::all_of finds no device that is not done.
    return std::all_of(m_devices.begin(), m_devices.end(), [](const auto& d) { return d->done != 0; });
}
