// The program's two loops for a benchmark: the UI loop driven by Qt (loop 1) and the SDK
// loop on its own thread (loop 3), registered under their ids until Stop.
#pragma once

#include <memory>

#include "SFBase.h"
#include "SFMessageLoop.h"

namespace benchloops {

class ProgramLoops {
public:
    bool Start()
    {
        using namespace LumivoBase;
        m_ui = CSFMessageLoop::Create(0);
        CSFMessageLoopManager::Instance()->AddMessageLoop(m_ui, ML_MAIN);
        m_sdk = CSFThreadEx_Qt::Create(CSFThreadEx_Qt::CreateParam{1});
        if (m_sdk->Start() != 0)
            return false;
        CSFMessageLoopManager::Instance()->AddMessageLoop(m_sdk->GetMessageLoop(), ML_SDK);
        return true;
    }
    void Stop()
    {
        using namespace LumivoBase;
        CSFMessageLoopManager::Instance()->AddMessageLoop(nullptr, ML_SDK);
        CSFMessageLoopManager::Instance()->AddMessageLoop(nullptr, ML_MAIN);
        if (m_sdk) {
            m_sdk->GetMessageLoop()->GetControl()->Stop();
            SF_SOFT_BASE::SFWaitForThread(m_sdk->GetThreadHandle(), 20000);
            m_sdk.reset();
        }
    }

private:
    std::shared_ptr<LumivoBase::CSFMessageLoop> m_ui;
    std::shared_ptr<LumivoBase::CSFThreadEx_Qt> m_sdk;
};

} // namespace benchloops
