// The home page's IP modification logic, standing in until the IP modification screen
// lands: nothing is ever modifying, and a stop reports through the loops a real stop takes.
#pragma once

#include <memory>

#include "host/PageHost.h"

class CModifyIPUILogic : public std::enable_shared_from_this<CModifyIPUILogic> {
public:
    explicit CModifyIPUILogic(std::weak_ptr<IPageHost> host) : m_host(std::move(host)) {}
    // Nothing runs here: the stop reports module 3 stopped through the device loop.
    void Stop();
    int IsModifying() const { return 0; }

private:
    std::weak_ptr<IPageHost> m_host;
    bool m_bStop = false;
};
