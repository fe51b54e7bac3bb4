// The screens the device list logic feeds, as one set of operations. The program's set
// reaches each page through the main frame; a page that does not exist takes nothing
// (every operation below does nothing, and every test answers "no").
#pragma once

#include <string>

#include "common/DeviceInfo.h"

class IDeviceListScreens {
public:
    virtual ~IDeviceListScreens() = default;

    // Home device list.
    virtual void Home_ResetDeviceList() {}
    virtual void Home_ClearDeviceList() {}
    virtual bool Home_IsMatchFilter(const DEVICE_SEARCH_INFO*) { return false; }
    virtual void Home_InsertDevice(const DEVICE_SEARCH_INFO*, bool /*highlight*/) {}
    virtual void Home_HighlightDevice(const std::string& /*mac*/, const std::string& /*ip*/) {}
    virtual void Home_SetDeviceInitialized(DEVICE_SEARCH_INFO*, bool /*highlight*/) {}

    // Tool bar.
    virtual void ToolBar_SetDeviceCount(int) {}
    virtual void ToolBar_ShowSearching(bool) {}

    // Firmware upgrade.
    virtual void Upgrade_ResetDeviceList() {}
    virtual void Upgrade_ClearDeviceList() {}
    virtual void Upgrade_AddDeviceInfo(const DEVICE_INFO*) {}
    virtual void Upgrade_SetRowColorByIp(const std::string&) {}
    virtual bool Upgrade_IsMatchFilter(const DEVICE_SEARCH_INFO*) { return false; }
    virtual void Upgrade_InsertDevice(const DEVICE_SEARCH_INFO*, bool /*highlight*/, int /*checkState*/) {}
    virtual void Upgrade_FilterDeviceList() {}

    // Cloud upgrade.
    virtual void Cloud_ResetDeviceList() {}
    virtual void Cloud_SetStopCheck(int) {}
    virtual int Cloud_GetStopCheck() { return 0; }
    virtual void Cloud_ShowEmptyTip(bool) {}
    virtual void Cloud_AddDeviceInfo(const DEVICE_INFO*) {}
    virtual void Cloud_SetRowColorByIp(const std::string&) {}
    virtual bool Cloud_IsIPv4(const DEVICE_SEARCH_INFO*) { return false; }
    virtual void Cloud_InsertDevice(const DEVICE_SEARCH_INFO*, bool, int) {}
    virtual void Cloud_InsertCheckingDevice(const DEVICE_SEARCH_INFO*, bool, int) {}
    virtual void Cloud_CheckNewDevice(DEVICE_INFO*) {}

    // Batch system configuration.
    virtual void Sys_ClearDeviceTree() {}
    virtual void Sys_DeleteAllTreeItems() {}
    virtual bool Sys_IsDeviceInFilter(const std::string& /*type*/, int /*ipVersion*/, const std::string& /*ip*/)
    {
        return false;
    }
    virtual void Sys_AddDevice(const DEVICE_SEARCH_INFO*, bool /*highlight*/, int /*position*/) {}
    virtual void Sys_ExpandDeviceTree() {}

    // Template application.
    virtual void Tpl_ClearDeviceTree() {}
    virtual bool Tpl_IsTemplateKindDevice(const DEVICE_SEARCH_INFO*) { return false; }
    virtual void Tpl_AddDevice(const DEVICE_SEARCH_INFO*, bool, int) {}

    // Template export.
    virtual void TplLoad_ClearDeviceTree() {}
    virtual bool TplLoad_IsTemplateDeviceType(const DEVICE_SEARCH_INFO*) { return false; }
    virtual bool TplLoad_IsDeviceOfTemplateKind(const std::string&, int, const std::string&) { return false; }
    virtual void TplLoad_InsertDevice(const DEVICE_INFO_PTR&) {}
    virtual void TplLoad_ExpandDeviceTree() {}

    // Device configuration window.
    virtual void DevCfg_ClearDeviceTree() {}
    virtual void DevCfg_AddDevice(const DEVICE_INFO_PTR&, bool, int) {}
    virtual void DevCfg_LogoutDevice() {}

    // Password reset.
    virtual void Pwd_ResetDeviceList() {}
    virtual void Pwd_ClearDeviceList() {}
    virtual bool Pwd_IsMatchFilter(const DEVICE_SEARCH_INFO*) { return false; }
    virtual int Pwd_AddDeviceInfo(const DEVICE_INFO*) { return 0; }
    virtual void Pwd_InsertDevice(const DEVICE_SEARCH_INFO*, bool, int) {}
    virtual void Pwd_SetRowColorByMacIp(const std::string& /*mac*/, const std::string& /*ip*/) {}

    // Main frame and Manual Add dialog.
    // Posts a message box request (text and caption are lookup keys, text already joined).
    virtual void Frame_PostMessage(const std::wstring& /*text*/, const std::wstring& /*caption*/) {}
    virtual void Frame_OnModuleStopped(int /*module*/) {}
    // User and password typed into the Manual Add dialog, UTF-8; false when there is none.
    virtual bool LoginDlg_GetUserPwd(std::string& /*user*/, std::string& /*password*/) { return false; }
};
