/*
 * Runs the activation wizard for factory-new devices. PrepareDevInit builds and resets four modal
 * pages, ShowDevInit runs them in turn, and the cloud page's OK calls StartDevInit. Activate turns
 * each selected record into a self-contained job and posts it to the SDK loop. There Task_DevInit
 * sets the account and then the parameters, and posts the outcome back to the main loop. On the
 * main loop, Task_DevInit_Ret marks the device in the owner's list, found again by IP and MAC, and
 * reports to the result page under the job's row.
 */
#include "DevInitUILogic.h"

#include <strings.h>

#include "InitDevCloudEventImp.h"
#include "InitDevEventImp.h"
#include "InitDevResultEventImp.h"
#include "SFMessageLoop.h"
#include "SFWindow.h"
#include "SearchDevUninitEventImp.h"
#include "common/DevTypeHelper.h"
#include "search/DeviceListUILogic.h"

using LumivoBase::ML_MAIN;
using LumivoBase::ML_SDK;

namespace {

// Timeouts in milliseconds for the two SDK calls of a job.
constexpr DWORD kAccountWaitMs = 7000;
constexpr DWORD kParamsWaitMs = 10000;

bool SameResetKind(BYTE a, BYTE b)
{
    // Only the mail and phone parts of the reset way are compared, so values that differ in any
    // other part still count as the same kind.
    return IsResetByMail(a) == IsResetByMail(b) && IsResetByPhone(a) == IsResetByPhone(b);
}

// The device-side part of a job: the account with this device's MAC and reset way, the
// parameter record, and the names the result is matched by.
DEVINIT_JOB_PTR MakeJob(const DEVICE_SEARCH_INFO& rec, int row, const DEVINIT_SETTINGS& settings)
{
    auto job = std::make_shared<DEVINIT_JOB>();
    // The settings' account is the template; the MAC and reset way then come from this device, and
    // the init status is cleared.
    job->stuAccount = settings.stuAccount;
    job->stuAccount.dwSize = sizeof(tagNET_IN_INIT_DEVICE_ACCOUNT);
    CopyFieldText(job->stuAccount.szMac, rec.szMac);
    job->stuAccount.byInitStatus = 0;
    job->stuAccount.byPwdResetWay = rec.byPwdResetWay;
    // The page's texts may fill their fields; the device reads terminated ones.
    CopyFieldText(job->stuAccount.szUserName, settings.stuAccount.szUserName);
    CopyFieldText(job->stuAccount.szPwd, settings.stuAccount.szPwd);
    CopyFieldText(job->stuAccount.szCellPhone, settings.stuAccount.szCellPhone);
    CopyFieldText(job->stuAccount.szMail, settings.stuAccount.szMail);

    DEVICE_INIT_PARAMS& p = job->stuParams;
    p.dwSize = sizeof(DEVICE_INIT_PARAMS);
    CopyFieldText(p.szMac, job->stuAccount.szMac);
    CopyFieldText(p.szUserName, job->stuAccount.szUserName);
    CopyFieldText(p.szPwd, job->stuAccount.szPwd);
    // A checked option (nonzero) is sent as 2 and an unchecked one as 1. The video standard is
    // sent only where the page offered it, and 0 otherwise.
    p.byCloudAccess = settings.nCloudAccess ? 2 : 1;
    p.byAutoCheck = settings.nAutoCheck ? 2 : 1;
    p.emVideoStandard = settings.bPN ? settings.emVideoStandard : 0;

    // Copying through buffers the size of the record's fields gives terminated strings even when a
    // field is full.
    char text[sizeof rec.szLocalIP];
    CopyFieldText(text, rec.szLocalIP);
    job->strLocalIp = text;
    char ip[sizeof rec.szIP];
    CopyFieldText(ip, rec.szIP);
    job->strIp = ip;
    job->strMac = job->stuAccount.szMac;
    job->nRow = row;
    return job;
}

} // namespace

std::shared_ptr<CDevInitUILogic> CDevInitUILogic::Create(std::weak_ptr<CDeviceListUILogic> owner)
{
    auto logic = std::make_shared<CDevInitUILogic>(std::move(owner));
    logic->Init();
    return logic;
}

int CDevInitUILogic::Init()
{
    return 1;
}

// weak_from_this needs the logic to be owned by a shared_ptr, which Create arranges.
void CDevInitUILogic::PrepareDevInit(void* parent)
{
    // Made on first use: the device list exists before any window does.
    if (!m_listPage)
        m_listPage = CSearchDevUninitEventImp::Create(weak_from_this(), parent);
    if (!m_initPage)
        m_initPage = CInitDevEventImp::Create(weak_from_this(), parent);
    if (!m_resultPageImpl)
        m_resultPageImpl = CInitDevResultEventImp::Create(weak_from_this(), parent);
    if (!m_cloudPage)
        m_cloudPage = CInitDevCloudEventImp::Create(weak_from_this(), parent);
    // The cloud page is not reset here; ShowDevInit resets its options just before showing it.
    m_bAccepting = true;
    m_selection.clear();
    m_selected.clear();
    m_listPage->Reset();
    m_initPage->Reset();
    m_resultPageImpl->Reset();
}

void CDevInitUILogic::AddUninitDevice(const DEVICE_SEARCH_INFO* record)
{
    if (m_bAccepting && m_listPage)
        m_listPage->AddDevice(record);
}

void CDevInitUILogic::ShowDevInit()
{
    if (!m_listPage || !m_initPage || !m_cloudPage || !m_resultPageImpl)
        return;
    // A missing dialog yields 2, so the chain stops as if that page had been cancelled.
    auto run = [](CSFDialog* dialog) {
        if (!dialog)
            return 2;
        dialog->CenterWindow(nullptr);
        return dialog->DoModalDlg();
    };
    // Each page must end with 1 for the next one to open; the result page's own outcome is
    // ignored.
    if (run(m_listPage->GetDialog()) != 1 || run(m_initPage->GetDialog()) != 1)
        return;
    m_cloudPage->ResetOptions();
    if (run(m_cloudPage->GetDialog()) != 1)
        return;
    run(m_resultPageImpl->GetDialog());
}

void CDevInitUILogic::ShowResultDetails(const char* ip, std::wstring operation, std::wstring result)
{
    if (std::shared_ptr<IDevInitHost> host = m_host.lock())
        host->ShowOperateResultText(ip, std::move(operation), std::move(result));
}

std::vector<DEVICE_INFO_PTR>* CDevInitUILogic::GetDeviceList()
{
    std::shared_ptr<CDeviceListUILogic> owner = m_owner.lock();
    // The pointer points into the owner's vector and is null once the owner is gone, so it must
    // not be kept across a rebuild of the list.
    return owner ? &owner->GetDeviceList() : nullptr;
}

void CDevInitUILogic::SetSelection(std::vector<int> selection)
{
    m_selection = std::move(selection);
    m_selected.clear();
    std::vector<DEVICE_INFO_PTR>* devices = GetDeviceList();
    // An out-of-range index stays in m_selection but adds no record, so m_selected can be shorter
    // and its positions then no longer match the indexes.
    for (int index : m_selection)
        if (devices && index >= 0 && size_t(index) < devices->size())
            m_selected.push_back((*devices)[size_t(index)]->stuSearchInfo);
}

void CDevInitUILogic::PrepareInitPage(int count, int firstIndex)
{
    std::vector<DEVICE_INFO_PTR>* devices = GetDeviceList();
    if (!m_initPage || !devices || firstIndex < 0 || size_t(firstIndex) >= devices->size())
        return;
    const DEVICE_SEARCH_INFO& rec = (*devices)[size_t(firstIndex)]->stuSearchInfo;
    m_initPage->SetDeviceCount(count);
    m_initPage->SetResetWay(rec.byPwdResetWay, rec.bySpecialAbility & 0x02);
}

std::shared_ptr<IDevInitResultPage> CDevInitUILogic::ResultPage() const
{
    if (std::shared_ptr<IDevInitResultPage> page = m_resultPage.lock())
        return page;
    return m_resultPageImpl;
}

int CDevInitUILogic::StartDevInit()
{
    if (!m_initPage || !m_cloudPage)
        return 0;
    DEVINIT_SETTINGS settings;
    settings.stuAccount = m_initPage->GetAccount();
    m_initPage->GetVideoStandard(settings.bPN, settings.emVideoStandard);
    m_cloudPage->GetOptions(settings.nCloudAccess, settings.nAutoCheck);
    // This activates the records stored by the last SetSelection, not the list as it is now.
    return Activate(m_selected, settings);
}

int CDevInitUILogic::StartDevInit(const std::vector<int>& selection, const DEVINIT_SETTINGS& settings)
{
    SetSelection(selection);
    return Activate(m_selected, settings);
}

int CDevInitUILogic::Activate(const std::vector<DEVICE_SEARCH_INFO>& devices, const DEVINIT_SETTINGS& settings)
{
    std::shared_ptr<IDevInitResultPage> page = ResultPage();
    // An empty selection posts nothing and does not set the result page's total.
    if (devices.empty())
        return 0;
    BYTE reference = devices[0].byPwdResetWay;
    if (page)
        page->SetTotal(int(devices.size()));
    int posted = 0;
    for (size_t i = 0; i < devices.size(); ++i) {
        if (page)
            page->AddRow(&devices[i]);
        // For example, with three devices where the first resets by mail and the second by phone,
        // row 1 gets 103 at once, rows 0 and 2 are posted, and the call returns 2.
        if (!SameResetKind(devices[i].byPwdResetWay, reference)) {
            if (page)
                page->Task_DevInit_Ret(int(i), 0, 0, DEVINIT_ERR_RESET_WAY);
            continue;
        }
        // shared_from_this bound into each task keeps the logic alive until that task has run.
        SF_POST_TASK(ML_SDK, &CDevInitUILogic::Task_DevInit, "CDevInitUILogic::StartDevInit", shared_from_this(),
                     MakeJob(devices[i], int(i), settings));
        ++posted;
    }
    return posted;
}

void CDevInitUILogic::Task_DevInit(DEVINIT_JOB_PTR job)
{
    if (!job)
        return;
    // An empty local IP is passed to the SDK as null.
    const char* localIp = job->strLocalIp.empty() ? nullptr : job->strLocalIp.c_str();
    QXNET_OUT_SIZE_ONLY out{};
    out.dwSize = sizeof out;
    unsigned long error = 0;
    int paramResult = 0;
    int accountResult = QXNet_InitDevAccount(&job->stuAccount, &out, kAccountWaitMs, localIp) ? 1 : 0;
    // The parameters are tried only after the account succeeded. When the account fails,
    // paramResult stays 0 and error holds the account call's error.
    if (!accountResult) {
        error = QXNet_GetLastError();
    } else {
        QXNET_OUT_SIZE_ONLY paramsOut{};
        paramsOut.dwSize = sizeof paramsOut;
        paramResult = QXNet_SetInitParams(&job->stuParams, &paramsOut, kParamsWaitMs, localIp) ? 1 : 0;
        if (!paramResult)
            error = QXNet_GetLastError();
    }
    ::LumivoBase::PostTaskToLoop(ML_MAIN,
                                 ::LumivoBase::CreateTask(&CDevInitUILogic::Task_DevInit_Ret, shared_from_this(), job,
                                                          accountResult, paramResult, error),
                                 __FILE__, __LINE__, "CDevInitUILogic::Task_DevInit_Ret", "CDevInitUILogic::Task_DevInit");
}

void CDevInitUILogic::Task_DevInit_Ret(DEVINIT_JOB_PTR job, int accountResult, int paramResult, unsigned long error)
{
    if (!job)
        return;
    // The account exists once its step succeeded, whatever the parameters did.
    if (accountResult) {
        // A device deleted in the meantime is not found and so not marked, but its result row is
        // still reported below.
        if (std::shared_ptr<CDeviceListUILogic> owner = m_owner.lock()) {
            int position = FindDevice(owner->GetDeviceList(), job->strIp, job->strMac);
            if (position >= 0)
                owner->Task_InitDevice_Success(position);
        }
    }
    if (std::shared_ptr<IDevInitResultPage> page = ResultPage())
        page->Task_DevInit_Ret(job->nRow, accountResult, paramResult, error);
}

int CDevInitUILogic::FindDevice(const std::vector<DEVICE_INFO_PTR>& devices, const std::string& ip,
                                const std::string& mac)
{
    for (size_t i = 0; i < devices.size(); ++i) {
        const DEVICE_SEARCH_INFO& rec = devices[i]->stuSearchInfo;
        // The bounded compares alone would let a search text as long as the field match an
        // unterminated field. The size checks require the text to fit in the field together with
        // its terminator. The first match is returned.
        if (strncmp(rec.szIP, ip.c_str(), sizeof rec.szIP) == 0 && strncasecmp(rec.szMac, mac.c_str(), sizeof rec.szMac) == 0 &&
            ip.size() < sizeof rec.szIP && mac.size() < sizeof rec.szMac)
            return int(i);
    }
    return -1;
}
