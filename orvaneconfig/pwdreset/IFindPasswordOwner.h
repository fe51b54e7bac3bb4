// What the configuration screens' "Find Password" dialogs ask of the screen that owns
// them. The screen does the device work behind each step and answers through the
// dialogs' own operations (InitPwdDescription, CheckSecurityCodeRet, GotoImportStep, ...).
#pragma once

#include <map>
#include <string>
#include <vector>

class IFindPasswordOwner {
public:
    // The screen's window, the dialogs' parent.
    virtual void* GetParentWnd() = 0;
    // The accepted security code, for the device to check; the answer comes through
    // CFindPasswordDlg::CheckSecurityCodeRet.
    virtual void CheckSecurityCode(std::string securityCode) = 0;
    // Leaving the export step: ask the chosen devices for their descriptions and write the
    // request file to CFindPasswordXmlDlg::GetFilePath; then GotoImportStep or
    // BackToExportStep, and ShowWaiting(false).
    virtual void StartGet2CodeInfo() = 0;
    // Leaving the import step: read the result file at GetFilePath into codes and
    // creationTime; false (after telling why) when it cannot be used.
    virtual bool ImportResetFile(std::map<std::string, std::vector<std::string>>& codes, std::string& creationTime) = 0;
    // Choose the devices the codes name and call SetDeviceCount; false when none matched.
    virtual bool CheckDevicesBySerial(const std::map<std::string, std::vector<std::string>>& codes) = 0;

protected:
    ~IFindPasswordOwner() = default;
};
