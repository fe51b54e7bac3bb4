// The screens the device list logic feeds, as the program has them: the frame's own
// operations (message requests, module reports), the tool bar's counter, the home,
// batch-upgrade, password reset, system configuration and template pages; pages not
// built yet take nothing.
#pragma once

#include <memory>

#include "search/DeviceListScreens.h"

// A forward declaration is enough here because this header only stores a weak_ptr to the frame and
// never calls into it.
class CMainFrameEventImp;

// The frame builds one of these in OnInitDialog from weak_from_this() and hands it to
// CDeviceListUILogic::Create. The resulting logic object is the one CDevInitUILogic is created
// with, so both reach the frame's pages through this single object.
class CFrameDeviceListScreens : public IDeviceListScreens {
public:
    // The frame is taken weakly, so this object, and whatever holds it, never keeps the frame or
    // its pages alive. It must therefore be built only after the frame is owned by a shared_ptr,
    // as CMainFrameEventImp::Create ensures, or the pointer is empty from the start.
    explicit CFrameDeviceListScreens(std::weak_ptr<CMainFrameEventImp> frame) : m_frame(std::move(frame)) {}

    void Home_ResetDeviceList() override;
    void Home_ClearDeviceList() override;
    bool Home_IsMatchFilter(const DEVICE_SEARCH_INFO* record) override;
    void Home_InsertDevice(const DEVICE_SEARCH_INFO* record, bool highlight) override;
    void Home_HighlightDevice(const std::string& mac, const std::string& ip) override;
    void Home_SetDeviceInitialized(DEVICE_SEARCH_INFO* record, bool highlight) override;
    void ToolBar_SetDeviceCount(int count) override;
    void ToolBar_ShowSearching(bool searching) override;
    void Upgrade_ResetDeviceList() override;
    void Upgrade_ClearDeviceList() override;
    void Upgrade_AddDeviceInfo(const DEVICE_INFO* device) override;
    void Upgrade_SetRowColorByIp(const std::string& ip) override;
    bool Upgrade_IsMatchFilter(const DEVICE_SEARCH_INFO* record) override;
    void Upgrade_InsertDevice(const DEVICE_SEARCH_INFO* record, bool highlight, int checkState) override;
    void Upgrade_FilterDeviceList() override;
    void Cloud_ResetDeviceList() override;
    void Cloud_SetStopCheck(int stop) override;
    int Cloud_GetStopCheck() override;
    void Cloud_ShowEmptyTip(bool empty) override;
    void Cloud_AddDeviceInfo(const DEVICE_INFO* device) override;
    void Cloud_SetRowColorByIp(const std::string& ip) override;
    bool Cloud_IsIPv4(const DEVICE_SEARCH_INFO* record) override;
    void Cloud_InsertDevice(const DEVICE_SEARCH_INFO* record, bool highlight, int unused) override;
    void Cloud_InsertCheckingDevice(const DEVICE_SEARCH_INFO* record, bool highlight, int unused) override;
    void Cloud_CheckNewDevice(DEVICE_INFO* device) override;
    void Pwd_ResetDeviceList() override;
    void Pwd_ClearDeviceList() override;
    bool Pwd_IsMatchFilter(const DEVICE_SEARCH_INFO* record) override;
    int Pwd_AddDeviceInfo(const DEVICE_INFO* device) override;
    void Pwd_InsertDevice(const DEVICE_SEARCH_INFO* record, bool highlight, int ticked) override;
    void Pwd_SetRowColorByMacIp(const std::string& mac, const std::string& ip) override;
    void DevCfg_ClearDeviceTree() override;
    void DevCfg_AddDevice(const DEVICE_INFO_PTR& device, bool conflict, int position) override;
    void DevCfg_LogoutDevice() override;
    void Sys_ClearDeviceTree() override;
    void Sys_DeleteAllTreeItems() override;
    bool Sys_IsDeviceInFilter(const std::string& type, int ipVersion, const std::string& ip) override;
    void Sys_AddDevice(const DEVICE_SEARCH_INFO* record, bool highlight, int position) override;
    void Sys_ExpandDeviceTree() override;
    void Tpl_ClearDeviceTree() override;
    bool Tpl_IsTemplateKindDevice(const DEVICE_SEARCH_INFO* record) override;
    void Tpl_AddDevice(const DEVICE_SEARCH_INFO* record, bool listed, int position) override;
    void TplLoad_ClearDeviceTree() override;
    bool TplLoad_IsTemplateDeviceType(const DEVICE_SEARCH_INFO* record) override;
    bool TplLoad_IsDeviceOfTemplateKind(const std::string& type, int ipVersion, const std::string& ip) override;
    void TplLoad_InsertDevice(const DEVICE_INFO_PTR& device) override;
    void TplLoad_ExpandDeviceTree() override;
    void Frame_PostMessage(const std::wstring& text, const std::wstring& caption) override;
    void Frame_OnModuleStopped(int module) override;
    bool LoginDlg_GetUserPwd(std::string& user, std::string& password) override;

private:
    // This pointer may expire at any time once the frame's owner releases it. Each use has to lock
    // it and cope with the frame being gone, the same way the frame's own posted device reports
    // do.
    std::weak_ptr<CMainFrameEventImp> m_frame;
};
