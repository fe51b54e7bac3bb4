/*
 * Runs device searches on the worker loop and turns every answer into a DEVICE_INFO posted to the
 * list logic on ML_MAIN. Task_PreStartSearch first refreshes the versions of kept devices that
 * need it. Task_StartSearch then opens one network-card search per local IPv4 address and runs
 * address-range batches on their own threads, joining them before it posts its result. A byte-wide
 * search number, stepped at each start, tags every answer; m_endedSearch and the stop handle
 * guarded by m_stopMu let EndSearch cut the running search short from any thread. Results travel
 * through a weak pointer, so nothing is posted once the list logic is gone.
 */
#include "SearchDevLogic.h"

#include <QHostAddress>
#include <QNetworkInterface>

#include "DeviceListUILogic.h"
#include "SFBase.h"
#include "SFConfigRegistry.h"
#include "SFMessageLoop.h"
#include "SFStreamConvert.h"
#include "common/AddrHelper.h"
#include "common/DevTypeHelper.h"
#include "common/TextHelper.h"

using namespace LumivoBase;

namespace {

// Addresses per range batch. BatchCount in the header hard-codes the same 255, so the two must
// change together.
constexpr int kBatchSize = 255;
// Timeout in ms for QXNet_QueryDevState when reading a kept device's version.
constexpr int kStateWaitMs = 1000;

// Every text field of the search record with its width.
struct TextField {
    size_t offset;
    size_t width;
};
// Offset and width of each char array of DEVICE_SEARCH_INFO, used by TerminateSearchTexts. A text
// field added to the record needs a row here, or it may be read without a terminator.
constexpr TextField kSearchTexts[] = {
    {offsetof(DEVICE_SEARCH_INFO, szIP), sizeof(DEVICE_SEARCH_INFO::szIP)},
    {offsetof(DEVICE_SEARCH_INFO, szSubmask), sizeof(DEVICE_SEARCH_INFO::szSubmask)},
    {offsetof(DEVICE_SEARCH_INFO, szGateway), sizeof(DEVICE_SEARCH_INFO::szGateway)},
    {offsetof(DEVICE_SEARCH_INFO, szMac), sizeof(DEVICE_SEARCH_INFO::szMac)},
    {offsetof(DEVICE_SEARCH_INFO, szDeviceType), sizeof(DEVICE_SEARCH_INFO::szDeviceType)},
    {offsetof(DEVICE_SEARCH_INFO, szAnswerKind), sizeof(DEVICE_SEARCH_INFO::szAnswerKind)},
    {offsetof(DEVICE_SEARCH_INFO, szSerialNo), sizeof(DEVICE_SEARCH_INFO::szSerialNo)},
    {offsetof(DEVICE_SEARCH_INFO, szDevSoftVersion), sizeof(DEVICE_SEARCH_INFO::szDevSoftVersion)},
    {offsetof(DEVICE_SEARCH_INFO, szDetailType), sizeof(DEVICE_SEARCH_INFO::szDetailType)},
    {offsetof(DEVICE_SEARCH_INFO, szVendor), sizeof(DEVICE_SEARCH_INFO::szVendor)},
    {offsetof(DEVICE_SEARCH_INFO, szNetInterface), sizeof(DEVICE_SEARCH_INFO::szNetInterface)},
    {offsetof(DEVICE_SEARCH_INFO, szUserName), sizeof(DEVICE_SEARCH_INFO::szUserName)},
    {offsetof(DEVICE_SEARCH_INFO, szPassWord), sizeof(DEVICE_SEARCH_INFO::szPassWord)},
    {offsetof(DEVICE_SEARCH_INFO, szLocalIP), sizeof(DEVICE_SEARCH_INFO::szLocalIP)},
};

} // namespace

// Puts '\0' in the last byte of every listed field, so raw SDK texts read as C strings even when a
// device filled a field to full width. A text that fills its field exactly loses its last
// character.
void TerminateSearchTexts(DEVICE_SEARCH_INFO& info)
{
    char* base = reinterpret_cast<char*>(&info);
    for (const TextField& f : kSearchTexts)
        base[f.offset + f.width - 1] = '\0';
}

CSearchDevLogic::CSearchDevLogic(std::weak_ptr<CDeviceListUILogic> listLogic) : m_listLogic(std::move(listLogic)) {}

CSearchDevLogic::~CSearchDevLogic()
{
    // Open network-card searches hold this object as their user pointer.
    CloseSearches(false);
}

// Tries to stop every open network-card search, then forgets all the handles whether or not each
// stop succeeded. With readError set, a failed stop is followed by a read of the SDK's last error.
void CSearchDevLogic::CloseSearches(bool readError)
{
    for (LONG h : m_searchHandles) {
        if (!QXNet_StopSearch(h) && readError)
            QXNet_GetLastError();
    }
    m_searchHandles.clear();
}

void CSearchDevLogic::Task_PreStartSearch(SF_SEARCHTYPE mode, int count, std::string start,
                                          std::vector<DEVICE_INFO_PTR> kept)
{
    // This search's number: the worker steps its counter only when the search starts.
    const int searchNo = BYTE(m_searchNo.load(std::memory_order_relaxed) + 1);
    // searchNo is the number the coming Task_StartSearch will use, so a Stop for that search ends
    // this loop early. For example, with the counter at 255 both compute BYTE(256) = 0.
    for (const DEVICE_INFO_PTR& dev : kept) {
        // Stopped: the devices not yet read keep their flag for the next search.
        if (Ended(searchNo))
            break;
        if (!dev || !dev->bRefreshVersion)
            continue;
        DEVICE_SEARCH_INFO& rec = dev->stuSearchInfo;
        // The SDK login takes a WORD port, so only the low 16 bits of nPort are used.
        WORD port = WORD(rec.nPort & 0xFFFF);
        int error = 0;
        LONG login;
        if (!dev->bProxyLogin) {
            QXNET_DEVICEINFO info;
            memset(&info, 0, sizeof info);
            login = QXNet_Login(rec.szIP, port, dev->szUserName, dev->szPassword, &info, &error);
        } else {
            QXNET_DEVICEINFO_EX info;
            memset(&info, 0, sizeof info);
            login = QXNet_LoginWithMode("127.0.0.1", port, dev->szUserName, dev->szPassword, EM_LOGIN_SPEC_CAP_P2P,
                                        nullptr, &info, &error);
        }
        if (login < 1) {
            // Tried again at the next search: the flag stays set.
            memset(rec.szDevSoftVersion, 0, sizeof rec.szDevSoftVersion);
            dev->nBuildDate = 0;
            continue;
        }
        QXDEV_VERSION_INFO state;
        memset(&state, 0, sizeof state);
        int returned = 0;
        // If the query fails, the old version text and the flag both stay. The session is logged
        // out either way.
        if (QXNet_QueryDevState(login, QXDEV_STATE_VERSION, reinterpret_cast<char*>(&state), int(sizeof state),
                                &returned, kStateWaitMs)) {
            CopyFieldText(rec.szDevSoftVersion, state.szSoftWareVersion);
            dev->nBuildDate = state.dwSoftwareBuildDate;
            dev->bRefreshVersion = false;
        }
        QXNet_Logout(login);
    }
    // The kept list is passed on with its updated records. If the list logic is already destroyed,
    // nothing is posted.
    if (auto list = m_listLogic.lock())
        SF_POST_TASK(ML_MAIN, &CDeviceListUILogic::Task_PreStartSearch_Ret, "CSearchDevLogic::Task_PreStartSearch",
                     list, mode, count, start, kept);
}

std::vector<std::string> CSearchDevLogic::NicSearchAddresses(const QList<QHostAddress>& addresses)
{
    std::vector<std::string> out;
    bool loopback = false;
    for (const QHostAddress& a : addresses) {
        if (a.protocol() != QAbstractSocket::IPv4Protocol || a.isNull())
            continue;
        if (a == QHostAddress(QHostAddress::LocalHost)) {
            loopback = true;
            continue;
        }
        out.push_back(a.toString().toStdString());
    }
    // A machine with the loopback interface alone (a container, a network namespace)
    // searches there: that is where devices can answer it.
    if (out.empty() && loopback)
        out.push_back("127.0.0.1");
    return out;
}

void CSearchDevLogic::Task_StartSearch(SF_SEARCHTYPE mode, int count, std::string start)
{
    // Closes the previous search's network-card handles before the number steps, so they stop
    // delivering answers.
    CloseSearches(true);
    // fetch_add returns the old value, so adding 1 gives the value now stored, which is what
    // GetSearchNo returns. From 255 the counter becomes 0 and searchNo is 0.
    const int searchNo = BYTE(m_searchNo.fetch_add(1, std::memory_order_relaxed) + 1); // wraps after 255
    // A Stop of an earlier search is spent; one of this search, clicked before it got here, holds.
    int ended = m_endedSearch.load();
    // Sets m_endedSearch to -1 unless it already holds -1 or this search's number. On failure,
    // compare_exchange_weak reloads ended, so an EndSearch(searchNo) that lands meanwhile ends the
    // loop and keeps its mark.
    while (ended != searchNo && ended != -1 && !m_endedSearch.compare_exchange_weak(ended, -1)) {
    }

    // A search already ended by an early Stop opens no network-card searches.
    if (!Ended(searchNo) && (mode == SF_SEARCH_NIC || mode == SF_SEARCH_BOTH)) {
        for (const std::string& text : NicSearchAddresses(QNetworkInterface::allAddresses())) {
            QXNET_IN_STARTSERACH_DEVICE in;
            memset(&in, 0, sizeof in);
            in.dwSize = sizeof in;
            CopyFieldText(in.szLocalIp, sizeof in.szLocalIp, text.c_str(), text.size());
            in.cbSearchDevices = &CSearchDevLogic::SearchDevicesCB;
            // SearchDevicesCB casts this back. The handle is tracked so that CloseSearches,
            // including the one in the destructor, stops it.
            in.pUserData = this;
            QXNET_OUT_STARTSERACH_DEVICE out;
            memset(&out, 0, sizeof out);
            out.dwSize = sizeof out;
            LONG h = QXNet_StartSearchByNic(&in, &out);
            QXNet_GetLastError();
            // A zero handle means no search opened on that address, and it is not tracked.
            if (h)
                m_searchHandles.push_back(h);
        }
    }
    // RunBatches blocks until every batch thread is joined. Task_StartSearch_Ret is therefore
    // posted only after the range part ends or is stopped, while network-card searches stay open.
    if (mode == SF_SEARCH_IPRANGE || mode == SF_SEARCH_BOTH)
        RunBatches(count, start, &CSearchDevLogic::SearchDevicesThread, searchNo);

    if (auto list = m_listLogic.lock())
        SF_POST_TASK(ML_MAIN, &CDeviceListUILogic::Task_StartSearch_Ret, "CSearchDevLogic::Task_StartSearch", list,
                     false);
}

void CSearchDevLogic::Task_StartSearch_ManulAdd(SF_SEARCHTYPE mode, int count, std::string address)
{
    // Manual adds pass -1 as the search number, so Ended never fires and no stop handle is made.
    // Modes other than the address range post their result straight away.
    CloseSearches(false);
    if (mode == SF_SEARCH_IPRANGE)
        RunBatches(count, address, &CSearchDevLogic::SearchDevicesThread_ManulAdd, -1);
    if (auto list = m_listLogic.lock())
        SF_POST_TASK(ML_MAIN, &CDeviceListUILogic::Task_StartSearch_ManulAdd_Ret,
                     "CSearchDevLogic::Task_StartSearch_ManulAdd", list, address);
}

void CSearchDevLogic::Task_StopSearch(int refilter, int page)
{
    // This runs only after earlier tasks on this loop have returned, including a Task_StartSearch
    // blocked in RunBatches.
    CloseSearches(false);
    if (auto list = m_listLogic.lock())
        SF_POST_TASK(ML_MAIN, &CDeviceListUILogic::Task_StopSearch_Ret, "CSearchDevLogic::Task_StopSearch", list,
                     refilter, page);
}

// The lock ensures the handle cannot be released between the check and the signal. If another
// search's batches are running, only the mark is stored, and later Ended checks see it.
void CSearchDevLogic::EndSearch(BYTE searchNo)
{
    std::lock_guard<std::mutex> l(m_stopMu);
    m_endedSearch.store(searchNo);
    if (m_hRangeStop && m_nRangeSearch == searchNo)
        QXNet_SignalSearchStop(m_hRangeStop);
}

void CSearchDevLogic::RunBatches(int count, const std::string& start, unsigned (*routine)(void*), int searchNo)
{
    // A count of zero or less gives no batches and returns before a stop handle is created.
    int batches = BatchCount(count);
    if (batches == 0)
        return;
    LONG hStop = 0;
    // The Ended check and the handle registration share the lock with EndSearch. A Stop that lands
    // earlier makes this return; one that lands later finds the handle and signals it.
    if (searchNo >= 0) {
        std::lock_guard<std::mutex> l(m_stopMu);
        if (Ended(searchNo))
            return;
        // Without a handle the batches still run, only a Stop then waits for them.
        hStop = QXNet_CreateSearchStop();
        m_hRangeStop = hStop;
        m_nRangeSearch = searchNo;
    }
    // The bind address is read once here; the batch threads only read their copy.
    std::string bindIp;
    {
        const std::wstring& setting = CConfigRegistry::Instance().SearchLocalIp;
        if (!setting.empty()) {
            SF_SOFT_BASE::CSFStreamConvert conv(setting.c_str(), SF_SOFT_BASE::SF_CP_DEFAULT);
            // Cut to 19 bytes so the text plus its terminator fits szBindIp[20].
            bindIp = conv.GetMultiByteString().substr(0, 19);
        }
    }
    // Holds the first address of the next batch. The copy is limited to 63 bytes and terminated
    // explicitly.
    char next[64];
    SafeStrCpy(next, 63, start.c_str());
    next[63] = '\0';

    std::vector<std::unique_ptr<SEARCH_IPLIST_BATCH>> blocks;
    std::vector<std::unique_ptr<SF_SOFT_BASE::CSFThread>> threads;
    for (int i = 0; i < batches; ++i) {
        if (Ended(searchNo))
            break;
        // Only the last batch is short. For count 600 there are 3 batches: 255, 255 and 600 - 510
        // = 90.
        int n = (i == batches - 1) ? count - kBatchSize * i : kBatchSize;
        auto batch = std::make_unique<SEARCH_IPLIST_BATCH>();
        memset(batch.get(), 0, sizeof *batch);
        batch->block.dwSize = sizeof(QXNET_IPLIST_BLOCK);
        batch->block.nIpNum = n;
        batch->pOwner = this;
        batch->hStop = hStop;
        CopyFieldText(batch->szBindIp, sizeof batch->szBindIp, bindIp.c_str(), bindIp.size());
        // BuildIPList produces n+1 addresses from next. The batch searches the first n, and the
        // extra one, szIPs[n], is copied into next below as the following batch's start.
        BuildIPList(next, n + 1, batch->block.szIPs);
        auto thread = std::make_unique<SF_SOFT_BASE::CSFThread>();
        // A thread that cannot start counts as ended.
        thread->Start(0, routine, batch.get(), 0, nullptr);
        CopyFieldText(next, sizeof next, batch->block.szIPs[n], sizeof batch->block.szIPs[n]);
        // The batch blocks must outlive the threads, which hold raw pointers to them, so they are
        // kept until every join is done.
        blocks.push_back(std::move(batch));
        threads.push_back(std::move(thread));
    }
    // Waits without a timeout on each started thread; only a signalled stop handle makes the SDK
    // searches return early.
    for (auto& t : threads) {
        SF_SOFT_BASE::SFThreadInfo* info = t->GetThreadInfo();
        if (info && info->bStarted && info->hThread)
            SF_SOFT_BASE::SFWaitForThread(info->hThread, -1);
    }
    // The handle is cleared under the lock before it is released, so EndSearch can never signal a
    // released handle.
    if (searchNo >= 0) {
        std::lock_guard<std::mutex> l(m_stopMu);
        m_hRangeStop = 0;
        m_nRangeSearch = -1;
    }
    if (hStop)
        QXNet_ReleaseSearchStop(hStop);
}

// Uses the stoppable search only when the batch has a stop handle. An empty bind address becomes
// nullptr. The wait time is read from the owner when each batch starts.
static unsigned RunBatch(void* arg, QXNetSearchIpListCallback cb)
{
    auto* batch = static_cast<SEARCH_IPLIST_BATCH*>(arg);
    const char* bind = batch->szBindIp[0] ? batch->szBindIp : nullptr;
    if (batch->hStop)
        QXNet_SearchByIpListStoppable(&batch->block, cb, batch->pOwner, bind, batch->pOwner->BatchWaitMs(),
                                      batch->hStop);
    else
        QXNet_SearchByIpList(&batch->block, cb, batch->pOwner, bind, batch->pOwner->BatchWaitMs());
    return 1;
}

unsigned CSearchDevLogic::SearchDevicesThread(void* arg)
{
    return RunBatch(arg, &CSearchDevLogic::SearchDevicesCBIPs);
}

unsigned CSearchDevLogic::SearchDevicesThread_ManulAdd(void* arg)
{
    return RunBatch(arg, &CSearchDevLogic::SearchDevicesCBIPs_ManulAdd);
}

// Manual-add answers go to SortAddDevice, all others to Task_InsertDevice.
void CSearchDevLogic::PostInsert(const DEVICE_INFO_PTR& device, bool manualAdd)
{
    auto list = m_listLogic.lock();
    if (!list)
        return;
    if (manualAdd)
        SF_POST_TASK(ML_MAIN, &CDeviceListUILogic::SortAddDevice, "CSearchDevLogic::SearchDevicesCBIPs_ManulAdd", list,
                     device);
    else
        SF_POST_TASK(ML_MAIN, &CDeviceListUILogic::Task_InsertDevice, "CSearchDevLogic::SearchDevicesCB", list, device);
}

// The search number is read when the answer arrives. A late answer from an older network-card
// search therefore carries the current number.
void CSearchDevLogic::SearchDevicesCB(LONG, const DEVICE_SEARCH_INFO* info, void* user)
{
    if (!info || !user)
        return;
    auto* self = static_cast<CSearchDevLogic*>(user);
    DEVICE_INFO_PTR dev = NewDeviceInfo();
    memcpy(&dev->stuSearchInfo, info, sizeof(DEVICE_SEARCH_INFO));
    TerminateSearchTexts(dev->stuSearchInfo);
    dev->nSearchSource = 1;
    dev->bySearchNo = self->GetSearchNo();
    self->PostInsert(dev, false);
}

// Builds the record on a zeroed base. Fields that sit at different offsets in the answer are
// reassigned by name after the raw copy. The detail type is cleared before TerminateSearchTexts
// and copied afterwards from the answer's own field.
void CSearchDevLogic::FillFromIpListAnswer(const QXNET_IPLIST_ANSWER& a, DEVICE_SEARCH_INFO& out)
{
    memset(&out, 0, sizeof out);
    memcpy(&out, &a, sizeof a); // the answer is the record's first 1056 bytes
    memset(out.szDetailType, 0, sizeof out.szDetailType);
    TerminateSearchTexts(out);
    // The long texts are cut to 15 bytes, the width of the record's own fields.
    if (a.bLongUserName)
        CopyFieldText(out.szUserName, sizeof out.szUserName, a.szLongUserName, 15);
    else
        CopyFieldText(out.szUserName, a.szUserName);
    if (a.bLongPassword)
        CopyFieldText(out.szPassWord, sizeof out.szPassWord, a.szLongPassword, 15);
    else
        CopyFieldText(out.szPassWord, a.szPassWord);
    CopyFieldText(out.szDetailType, a.szDetailType);
    out.wHttpPort = a.wHttpPort;
    out.wVideoInputCh = a.wVideoInputCh;
    out.wVideoOutputCh = a.wVideoOutputCh;
    out.wAudioInputCh = a.wAudioInputCh;
    out.wAlarmInputCh = a.wAlarmInputCh;
    out.wAlarmOutputCh = a.wAlarmOutputCh;
    out.byInitStatus = a.byInitStatus;
    out.byPwdResetWay = a.byPwdResetWay;
    out.bySpecialAbility = a.bySpecialAbility;
    // Bytes 808-875 of the answer hold its long password, not the record's reserved bytes.
    memset(out.reserved4, 0, sizeof out.reserved4);
    memset(out.reserved5, 0, sizeof out.reserved5);
}

// Range-search answers get source 0; network-card answers get 1.
void CSearchDevLogic::SearchDevicesCBIPs(const QXNET_IPLIST_ANSWER* answer, void* user)
{
    if (!answer || !user)
        return;
    auto* self = static_cast<CSearchDevLogic*>(user);
    DEVICE_INFO_PTR dev = NewDeviceInfo();
    FillFromIpListAnswer(*answer, dev->stuSearchInfo);
    dev->nSearchSource = 0;
    dev->bySearchNo = self->GetSearchNo();
    self->PostInsert(dev, false);
}

// Manual-add answers get no search number. bManualAdd marks them for SortAddDevice.
void CSearchDevLogic::SearchDevicesCBIPs_ManulAdd(const QXNET_IPLIST_ANSWER* answer, void* user)
{
    if (!answer || !user)
        return;
    auto* self = static_cast<CSearchDevLogic*>(user);
    DEVICE_INFO_PTR dev = NewDeviceInfo();
    FillFromIpListAnswer(*answer, dev->stuSearchInfo);
    dev->bManualAdd = 1;
    self->PostInsert(dev, true);
}
