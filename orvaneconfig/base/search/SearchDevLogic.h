// Search worker: drives the device SDK's searches on loop 3 and posts every answer,
// as a DEVICE_INFO, to the device list logic on loop 1.
#pragma once

#include <QHostAddress>
#include <QList>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/DeviceInfo.h"

class CDeviceListUILogic;

// One batch of an address-range search: the SDK's address block, followed by the
// worker that started it (the callbacks' user pointer) and the local bind address.
struct SEARCH_IPLIST_BATCH {
    QXNET_IPLIST_BLOCK block;
    class CSearchDevLogic* pOwner;
    char szBindIp[20];
    LONG hStop; // the search's stop handle, 0 when it has none
};

class CSearchDevLogic : public std::enable_shared_from_this<CSearchDevLogic> {
public:
    explicit CSearchDevLogic(std::weak_ptr<CDeviceListUILogic> listLogic);
    virtual ~CSearchDevLogic();

    // Loop 3 tasks; each ends by posting its result to the list logic on loop 1.
    void Task_PreStartSearch(SF_SEARCHTYPE mode, int count, std::string start, std::vector<DEVICE_INFO_PTR> kept);
    void Task_StartSearch(SF_SEARCHTYPE mode, int count, std::string start);
    void Task_StartSearch_ManulAdd(SF_SEARCHTYPE mode, int count, std::string address);
    void Task_StopSearch(int refilter, int page);

    // Any thread (the list logic's Stop, before it posts Task_StopSearch): search searchNo
    // is to end now. Its batches under way are woken at once and no further batch of it
    // starts, so the stop queued behind its task runs within moments, not after 5 s.
    void EndSearch(BYTE searchNo);

    // The local IPv4 addresses the network-card search opens one search on: every one but
    // 127.0.0.1, or 127.0.0.1 alone when there is no other.
    static std::vector<std::string> NicSearchAddresses(const QList<QHostAddress>& addresses);

    BYTE GetSearchNo() const { return m_searchNo.load(std::memory_order_relaxed); }
    // How long each address-range batch waits for answers. The program keeps 5000 ms; a
    // test of what a search covers lengthens it, as a slow machine must not cut it short.
    void SetBatchWaitMs(DWORD ms) { m_batchWaitMs = ms; }
    DWORD BatchWaitMs() const { return m_batchWaitMs; }
    size_t OpenSearchCount() const { return m_searchHandles.size(); }

    // SDK callbacks, on the SDK's threads: build a record and post it to loop 1.
    static void SearchDevicesCB(LONG handle, const DEVICE_SEARCH_INFO* info, void* user);
    static void SearchDevicesCBIPs(const QXNET_IPLIST_ANSWER* answer, void* user);
    static void SearchDevicesCBIPs_ManulAdd(const QXNET_IPLIST_ANSWER* answer, void* user);

    // Thread routines of the batches; arg is a SEARCH_IPLIST_BATCH.
    static unsigned SearchDevicesThread(void* arg);
    static unsigned SearchDevicesThread_ManulAdd(void* arg);

    // A search record built from an IP-list answer (long user and password cut to 15 bytes).
    static void FillFromIpListAnswer(const QXNET_IPLIST_ANSWER& answer, DEVICE_SEARCH_INFO& out);
    // Number of batches of a range of count addresses (255 per batch).
    static int BatchCount(int count) { return count > 0 ? (count + 254) / 255 : 0; }

private:
    void CloseSearches(bool readError);
    // Runs the address-range batches of one search and joins them.
    // searchNo < 0: a manual add's search, which no Stop ends.
    void RunBatches(int count, const std::string& start, unsigned (*routine)(void*), int searchNo);
    bool Ended(int searchNo) const { return searchNo >= 0 && m_endedSearch.load() == searchNo; }
    void PostInsert(const DEVICE_INFO_PTR& device, bool manualAdd);

    std::vector<LONG> m_searchHandles;
    std::weak_ptr<CDeviceListUILogic> m_listLogic;
    std::atomic<BYTE> m_searchNo{0};
    std::atomic<DWORD> m_batchWaitMs{5000};
    // The search a Stop ended (-1: none). A new search clears it unless it is the one.
    std::atomic<int> m_endedSearch{-1};
    std::mutex m_stopMu; // guards the running search's stop handle against its release
    LONG m_hRangeStop = 0;
    int m_nRangeSearch = -1;
};
