// Worker of the password reset: its tasks run on the device loop (3), one after another,
// and each posts its result to the UI logic on loop 1 on every path.
#pragma once

#include "PwdResetTypes.h"

#include <memory>
#include <string>

class CPwdResetUILogic;

class CPwdResetLogic {
public:
    explicit CPwdResetLogic(std::weak_ptr<CPwdResetUILogic> owner);

    // Waits of the device calls, in ms.
    static constexpr int kConfigWaitMs = 5000;
    static constexpr unsigned kDeviceWaitMs = 3000;
    static constexpr int kConfigBufferSize = 32768;
    static constexpr unsigned kQrBufferSize = 1000;

    void Task_CheckSecurityCode(std::string IP, std::string MAC, std::string localIP, std::string securityCode,
                                std::string phone);
    void Task_GetPwdDescription(std::string MAC, std::string localIP, std::string IP, std::string user,
                                std::string password, int port);
    void Task_GetPwdDescriptionXML(std::string IP, std::string MAC, std::string localIP, std::string user,
                                   std::string password, int port);
    void Task_StartPwdReset(std::shared_ptr<RESET_DEV_INFO> device, std::string code1, std::string code2,
                            std::string code3, PWDRESET_PARAM param);

private:
    std::weak_ptr<CPwdResetUILogic> m_owner;
};
