// UI-thread side of the password reset: the devices of the current operation, the reset
// parameters and the batch window (at most three device tasks queued on loop 3).
#pragma once

#include "IPwdResetPage.h"
#include "PwdResetTypes.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CPwdResetLogic;

class CPwdResetUILogic : public std::enable_shared_from_this<CPwdResetUILogic> {
public:
    static constexpr int kBatchWindow = 3;

    static std::shared_ptr<CPwdResetUILogic> Create(std::weak_ptr<IPwdResetPage> page);
    explicit CPwdResetUILogic(std::weak_ptr<IPwdResetPage> page);

    // The calls that change the operation fail, changing nothing, while a batch runs.
    bool ClearDevices();
    bool AddDevice(int row, int port, const char* IP, std::string user, std::string password, const char* MAC,
                   std::string localIP, uint8_t resetWays, uint8_t resetAbility, std::string serialNumber);
    bool SetResetParam(std::string newPassword, std::string phone, int setReservedPhone,
                       std::map<std::string, std::vector<std::string>> codes, int importMode, std::string createTime);

    // Security-code flow, for the first device of the list; false when the list is empty.
    bool CheckSecurityCode(std::string securityCode, std::string phone);
    bool GetPwdDescription();

    // Batches over the whole list; false (nothing started) while one runs.
    bool StartGetPwdDescriptionXML();
    bool StartPwdReset();
    int IsRunning() const { return m_running; }

    // Result handlers, run on loop 1.
    void Task_CheckSecurityCode_Ret(std::string IP, std::string MAC, int result, unsigned long error);
    void Task_GetPwdDescription_Ret(tagNET_OUT_DESCRIPTION_FOR_RESET_PWD description, std::string qrText, int result,
                                    unsigned long error);
    void Task_GetPwdDescriptionXML_Ret(std::string IP, std::string MAC, tagNET_OUT_DESCRIPTION_FOR_RESET_PWD description,
                                       std::string qrText, int result, unsigned long error);
    void Task_StartPwdReset_Ret(std::string IP, std::string MAC, bool result, PWDRESET_ERROR code);

    const std::vector<std::shared_ptr<RESET_DEV_INFO>>& GetDevices() const { return m_devices; }
    // Index of the last device dispatched in the current batch (-1 before the first).
    int GetLastIndex() const { return m_lastIndex; }

private:
    void Init();
    // The next waiting device, dispatched (an empty MAC goes out as "NULL"); null when none waits.
    std::shared_ptr<RESET_DEV_INFO> TakeNext();
    void GetInfoNext();
    void PwdResetNext();
    void PostDescription(const std::shared_ptr<RESET_DEV_INFO>& device);
    void PostReset(const std::shared_ptr<RESET_DEV_INFO>& device, int days);
    int CodeDays() const;
    std::shared_ptr<RESET_DEV_INFO> FindDevice(const std::string& IP, const std::string& MAC) const;
    bool AllDone() const;

    std::weak_ptr<IPwdResetPage> m_page;
    std::shared_ptr<CPwdResetLogic> m_logic;
    std::vector<std::shared_ptr<RESET_DEV_INFO>> m_devices;
    std::vector<std::string> m_qrTexts;
    std::map<std::string, std::vector<std::string>> m_codes;
    std::string m_createTime;
    int m_importMode = 0;
    int m_lastIndex = -1;
    int m_running = 0;
    PWDRESET_PARAM m_param;
};
