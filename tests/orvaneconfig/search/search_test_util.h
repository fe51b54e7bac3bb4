// Shared pieces of the search tests: loops registered under the program's ids, and
// device records built by hand.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "SFMessageLoop.h"
#include "common/DeviceInfo.h"

namespace searchtest {

using namespace LumivoBase;

// A loop registered under id: kind 1 runs its tasks on a worker thread, any other kind
// queues them without ever running them. Unregistered at the end.
class TestLoop {
public:
    TestLoop(int id, int kind) : m_id(id)
    {
        if (kind == 1) {
            m_thread = CSFThreadEx_Qt::Create(CSFThreadEx_Qt::CreateParam{1});
            EXPECT_EQ(m_thread->Start(), 0);
            m_loop = m_thread->GetMessageLoop();
        } else {
            m_loop = CSFMessageLoop::Create(kind);
        }
        CSFMessageLoopManager::Instance()->AddMessageLoop(m_loop, id);
    }
    ~TestLoop()
    {
        CSFMessageLoopManager::Instance()->AddMessageLoop(nullptr, m_id);
        if (m_thread) {
            HANDLE h = m_thread->GetThreadHandle();
            m_loop->GetControl()->Stop();
            SF_SOFT_BASE::SFWaitForThread(h, 20000);
        }
    }
    std::shared_ptr<CSFMessageLoop> Loop() const { return m_loop; }
    // For a loop without a driver: runs what is queued, on the calling thread.
    int RunQueued() const;

private:
    int m_id;
    std::shared_ptr<CSFThreadEx_Qt> m_thread;
    std::shared_ptr<CSFMessageLoop> m_loop;
};

// Runs every task queued on a loop that has no driver; the count of tasks run.
inline int RunQueued(const std::shared_ptr<CSFMessageLoop>& loop)
{
    int n = 0;
    while (loop->ProcessTask())
        ++n;
    return n;
}

inline int TestLoop::RunQueued() const { return searchtest::RunQueued(m_loop); }

inline bool WaitUntil(const std::function<bool()>& done, int ms = 20000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

struct DevSpec {
    const char* ip = "192.168.1.10";
    const char* mac = "aa:bb:cc:00:00:01";
    const char* type = "IPC-DEMO";
    const char* model = "Demo IPC Pebble";
    int ipVersion = 4;
    BYTE initStatus = 2;
};

inline DEVICE_INFO_PTR MakeDevice(const DevSpec& s, BYTE searchNo = 1)
{
    DEVICE_INFO_PTR d = NewDeviceInfo();
    DEVICE_SEARCH_INFO& r = d->stuSearchInfo;
    r.iIPVersion = s.ipVersion;
    strncpy(r.szIP, s.ip, sizeof r.szIP - 1);
    strncpy(r.szMac, s.mac, sizeof r.szMac - 1);
    strncpy(r.szDeviceType, s.type, sizeof r.szDeviceType - 1);
    strncpy(r.szDetailType, s.model, sizeof r.szDetailType - 1);
    strcpy(r.szSubmask, "255.255.255.0");
    strcpy(r.szGateway, "192.168.1.1");
    strcpy(r.szSerialNo, "SN0001");
    strcpy(r.szDevSoftVersion, "2.800.0000000.5.R");
    r.nPort = 37777;
    r.byInitStatus = s.initStatus;
    d->bySearchNo = searchNo;
    return d;
}

} // namespace searchtest
