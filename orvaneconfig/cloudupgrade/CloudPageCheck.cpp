// The check run's results on the rows and the header sort.
#include "CloudUpgradeEventImp.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstring>

#include "CloudPackagePath.h"
#include "CloudUpgradeUILogic.h"
#include "SFListTree.h"
#include "common/LangText.h"
#include "common/ListHelper.h"
#include "common/TextHelper.h"

namespace {

// IP and MAC cells are read as the 64-character buffers they were written from.
constexpr int kMacCellChars = 63;

// Direction of the page's IP sort for the whole program; every header sort turns it.
bool g_bIpSortAscending = false;

// The request block a device is checked with: what it was last checked with (or what an
// offline list gave for it), else all zero.
tagNET_IN_CLOUD_UPGRADER_CHECK StoredRequest(const CloudCheckMap& checks, const DEVICE_SEARCH_INFO& r)
{
    tagNET_IN_CLOUD_UPGRADER_CHECK request;
    std::memset(&request, 0, sizeof request);
    const auto it = checks.find(CloudMacKey(r.szMac, sizeof r.szMac));
    if (it != checks.end())
        std::memcpy(&request, &it->second.stuRequest, sizeof request);
    return request;
}

// At most size - 1 bytes of a UTF-8 text, cut before a character rather than inside it,
// into a zero-filled field.
void CopyUtf8Field(char* field, size_t size, const std::string& text)
{
    size_t n = std::min(text.size(), size - 1);
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    CopyFieldText(field, size, text.data(), n);
}

} // namespace

void CCloudUpgradeEventImp::OnHeaderSorted(int* column, unsigned)
{
    // The list has put its rows in the header's order already.
    RowsLeftOrMoved();
    // Events run between the re-inserted rows; a sort arriving then would rebuild from
    // the half-filled list and drop the rest of the devices.
    if (!column || !m_pList || m_bSortRebuilding)
        return;
    if (m_pCloudUILogic)
        m_pCloudUILogic->ResetTasks();
    // Remote rows have no device of their own here and are not rebuilt. A refill running
    // between the re-inserted rows finds every device, and this rebuild gives way to it.
    const size_t count = ReorderForHeaderSort(m_pList, COL_IP, COL_MAC, kMacCellChars, m_devices, *column == COL_IP,
                                              g_bIpSortAscending);
    m_ipMarks.Reset();
    for (DEVICE_INFO& d : m_devices)
        d.byCloudRowFlag = 0;
    const unsigned generation = ++m_nListGeneration;
    std::vector<int> rows;
    rows.reserve(count);
    m_bSortRebuilding = true;
    for (size_t i = 0; i < count && generation == m_nListGeneration; ++i) {
        InsertDevice(&m_devices[i].stuSearchInfo, m_devices[i].bIPConflict);
        rows.push_back(m_pList->GetItemCount() - 1);
        QCoreApplication::processEvents();
    }
    m_bSortRebuilding = false;
    if (generation != m_nListGeneration)
        return;
    for (size_t i = 0; i < count; ++i) {
        RestoreRowState(&m_devices[i]);
        m_pList->SetTableItemColor(rows[i]);
        if (m_devices[i].bIPConflict)
            m_pList->SetRowColor(rows[i]);
    }
    m_pList->SetAllCheck(0);
}

void CCloudUpgradeEventImp::CheckNewDevice(DEVICE_INFO* device)
{
    if (!device)
        return;
    // An import lists all its devices first and checks them after.
    if (QueueImportCheck(device))
        return;
    m_nChecksInFlight = 0;
    m_nChecking = 1;
    SetOperateEnable(false);
    SetResultButtonsEnabled(0);
    if (m_pList)
        m_pList->SetHeaderSortEnable(0);
    RequestCheck(*device);
}

void CCloudUpgradeEventImp::RequestCheck(const DEVICE_INFO& d)
{
    if (!m_pCloudUILogic)
        return;
    const DEVICE_SEARCH_INFO& r = d.stuSearchInfo;
    const tagNET_IN_CLOUD_UPGRADER_CHECK request = StoredRequest(m_checkMap, r);
    m_pCloudUILogic->CloudUpgradeCheck(FieldString(r.szIP), r.nPort, FieldString(d.szUserName),
                                       FieldString(d.szPassword), FieldString(r.szMac), &request,
                                       FieldString(r.szSerialNo), r.byPwdResetWay);
}

void CCloudUpgradeEventImp::OnCheckResult(std::shared_ptr<tagNET_IN_CLOUD_UPGRADER_CHECK> request,
                                          std::shared_ptr<tagNET_OUT_CLOUD_UPGRADER_CHECK> answer, int result,
                                          std::string, std::string mac, LONG, int checkCode)
{
    --m_nChecksInFlight;
    ++m_nChecksDone;
    CLOUDCHECK record;
    std::memset(&record, 0, sizeof record);
    if (request)
        std::memcpy(&record.stuRequest, request.get(), sizeof record.stuRequest);
    if (answer)
        std::memcpy(&record.stuAnswer, answer.get(), sizeof record.stuAnswer);
    m_checkMap[CloudMacKey(mac.c_str(), mac.size())] = record;
    ShowCheckResult(record, result != 0, mac, checkCode);
    // Every result is tested, also one whose row shows no device: were it the last, the
    // run (and a stop's wait box) would otherwise never end.
    if (!m_pList || (m_pList->GetItemCount() != m_nChecksDone && m_nChecksInFlight != 0))
        return;
    EndCheckRun();
}

void CCloudUpgradeEventImp::ShowCheckResult(const CLOUDCHECK& record, bool ok, const std::string& mac,
                                            int checkCode)
{
    if (!m_pList)
        return;
    const int row = FirstRowOfMac(LowerCopy(mac));
    if (row < 0)
        return;
    const int index = FindDeviceIndex(row);
    if (index < 0 || size_t(index) >= m_devices.size())
        return;
    DEVICE_INFO& d = m_devices[size_t(index)];
    d.nCloudCheckResult = checkCode;
    d.byCloudCheckOk = ok ? 1 : 0;
    TakeOffer(d, record.stuAnswer);
    if (!ok) {
        ShowCheckFailed(row, checkCode);
        const bool enable = m_nResultEnable != 0;
        m_pList->SetBtnEnable(row, ID_ROW_CHECK_RESULT, enable);
        m_pList->SetBtnEnable(row, ID_ROW_REFRESH, enable);
    } else if (d.byCloudHasNewVersion) {
        const tagNET_OUT_CLOUD_UPGRADER_CHECK& a = record.stuAnswer;
        SetListItemTextA(m_pList, row, COL_CHECKSTATE, FieldString(a.NewVersion, sizeof a.NewVersion).c_str());
        m_pList->SetOpeBtnText(row, ID_ROW_DOWNLOAD, GetLangText(L"DownLoad"));
        m_pList->SetItemShow(row, COL_DOWNLOAD, ID_ROW_DOWNLOAD, true);
    } else {
        SetListItemText(m_pList, row, COL_CHECKSTATE, GetLangText(L"no new version"));
    }
    m_pList->SetTableItemColor(row);
}

void CCloudUpgradeEventImp::RowsLeftOrMoved()
{
    ++m_nRowsMoved;
    m_rowByMac.clear();
    m_nRowsByMac = 0;
}

int CCloudUpgradeEventImp::FirstRowOfMac(const std::string& mac)
{
    if (!m_pList)
        return -1;
    const int count = m_pList->GetItemCount();
    for (int pass = 0; pass < 2; ++pass) {
        if (m_nRowsByMac > count)
            RowsLeftOrMoved();
        // Rows are only appended between the emptyings that forget the look-up.
        for (; m_nRowsByMac < count; ++m_nRowsByMac)
            m_rowByMac.emplace(LowerCopy(CellUtf8(m_nRowsByMac, COL_MAC, kMacCellChars)), m_nRowsByMac);
        const auto found = m_rowByMac.find(mac);
        if (found == m_rowByMac.end())
            return -1;
        if (LowerCopy(CellUtf8(found->second, COL_MAC, kMacCellChars)) == mac)
            return found->second;
        // The row shows another MAC now: rows moved without a word, the look-up starts again.
        RowsLeftOrMoved();
    }
    return -1;
}

void CCloudUpgradeEventImp::TakeOffer(DEVICE_INFO& d, const tagNET_OUT_CLOUD_UPGRADER_CHECK& answer)
{
    d.byCloudHasNewVersion = answer.HasNewVersion != 0 ? 1 : 0;
    d.nCloudUpgradeState = 0;
    if (!d.byCloudHasNewVersion)
        return;
    TakePackageFileName(d.szCloudPackageFile, FieldString(answer.PackageUrl, sizeof answer.PackageUrl));
    CopyFieldText(d.szCloudNewestVersion, answer.NewVersion);
}

void CCloudUpgradeEventImp::EndCheckRun()
{
    m_nChecking = 0;
    SetOperateEnable(true);
    EnableHeaderSort(true);
    if (m_pCloudUILogic)
        m_pCloudUILogic->SetStopCheck(0);
    HideWaitBox();
}

void CCloudUpgradeEventImp::CheckWithAccount(std::string user, std::string password)
{
    SetResultButtonsEnabled(1);
    m_nChecksInFlight = 0;
    const bool rowShown = m_pList && m_nCurRow >= 0 && m_nCurRow < m_pList->GetItemCount();
    // A row without a device of the page (a remote row) has no record to take the account:
    // it keeps its Result and Refresh buttons, usable again.
    if (m_nCurDevice < 0 || size_t(m_nCurDevice) >= m_devices.size()) {
        if (rowShown) {
            m_pList->SetBtnEnable(m_nCurRow, ID_ROW_CHECK_RESULT, true);
            m_pList->SetBtnEnable(m_nCurRow, ID_ROW_REFRESH, true);
        }
        return;
    }
    DEVICE_INFO& d = m_devices[size_t(m_nCurDevice)];
    CopyUtf8Field(d.szUserName, sizeof d.szUserName, user);
    CopyUtf8Field(d.szPassword, sizeof d.szPassword, password);
    if (rowShown) {
        m_pList->SetItemShow(m_nCurRow, COL_CHECKSTATE, ID_ROW_CHECK_RESULT, false);
        m_pList->SetItemShow(m_nCurRow, COL_CHECKSTATE, ID_ROW_REFRESH, false);
        SetListItemText(m_pList, m_nCurRow, COL_CHECKSTATE, GetLangText(L"checking..."));
        m_pList->SetTableItemColor(m_nCurRow);
    }
    RequestCheck(d);
}
