// Page 2 of the main frame, the device configuration window: the device tree on the left,
// the encode page on the right. It decides whether a device may be opened (one load at a
// time, no configuration request in flight), hands it to the configuration UI logic,
// offers the password change for a device still on its factory password, and forwards
// the encode page's panel calls.
#pragma once

#include <memory>
#include <string>

#include "CodeVideoCfgOwner.h"
#include "DevTreeEventImp.h"
#include "ModifyPasswordDlg.h"
#include "SFEvent.h"
#include "SFGeometry.h"
#include "common/DeviceInfo.h"

class CCodeVideoCfgEventImp;
class CLoginUILogic;
class CMsgDlgEventImp;
class CSFDialog;
class CSFTimer;
class CSFView;
class IDevConfigHost;

class CDevConfigEventImp :
    public ISFViewEvent,
    public IDevTreeOwner,
    public ICodeVideoCfgOwner,
    public IModifyPasswordDlgOwner,
    public std::enable_shared_from_this<CDevConfigEventImp> {
    SF_DECLARE_MSGMAP()

public:
    enum : unsigned { ID_VIEW = 105 };
    static constexpr int kWarningMs = 5000;

    static std::shared_ptr<CDevConfigEventImp> Create(std::weak_ptr<IDevConfigHost> host);
    CDevConfigEventImp();
    ~CDevConfigEventImp() override;

    CSFView* GetView() const { return m_pView; }
    std::shared_ptr<CCodeVideoCfgEventImp> GetCodeVideoCfg() const { return m_pCodeVideoCfg; }
    std::shared_ptr<CDevTreeEventImp> GetDevTree() const { return m_pDevTree; }
    std::shared_ptr<CModifyPasswordDlg> GetModifyPasswordDlg() const { return m_pPasswordDlg; }

    // The device list's feed: IPv4 devices only, under their family.
    void AddDevice(const DEVICE_INFO_PTR& device, int, int);
    void ClearDeviceTree();
    int IsLoading() const { return m_nLoading; }
    void SetLoading(int loading) { m_nLoading = loading; }
    void LogoutDevice();
    // Configuration requests in flight, counted by the UI logic.
    int GetPendingRequests() const { return m_nPending; }
    void AddPendingRequest() { ++m_nPending; }
    void RemovePendingRequest() { --m_nPending; }

    // Asks whether to change the factory password; true when a change was posted.
    bool PromptInitialPassword(bool recorderFamily);
    static void CloseWarningBox(int id, void* page);
    CSFDialog* GetWarningDialog() const { return m_pWarningDialog; }
    // How long the button-less warning stays; the product keeps 5 s.
    void SetWarningInterval(int ms) { m_nWarningMs = ms; }

    // Panel forwarders to the encode page.
    void ShowStartPanel(bool show);
    void ShowLoading(bool show);
    void ShowLoadFailure(bool show, int errorCode);
    void ShowTabButtons(bool show);
    void ShowEncodeTab(bool show);
    void ShowImageTab(bool show);
    void ShowFileManageTab(bool show);

    // IDevTreeOwner, ICodeVideoCfgOwner, IModifyPasswordDlgOwner
    void* GetPageWnd() const override { return ISFViewEvent::GetUIWnd(); }
    bool IsSetting() override;
    void LoadSelectedDevice() override;
    void* GetOwnerWnd() override { return ISFViewEvent::GetUIWnd(); }
    void SetSelectedDeviceAccount(const std::string& user, const std::string& password) override;
    void CancelVideoInFocus() override;
    // Live video, focus data and full screen of the encode page (DevConfigPlay.cpp).
    void StartRealPlay(int channel, HWND window) override;
    void StopRealPlay(int playHandle) override;
    void VideoInFocus() override;
    void MoveMainWindow(const RECT* rect, bool keepPlace) override;
    CSFView* GetOwnerView() override { return m_pView; }
    void GetPageRect(CSFRect& rect) override;
    CSFRect GetEncodeRect() override { return m_rcEncode; }
    void ShowToolBars(bool show) override;
    void OnFullScreen(int) override {}
    void* GetParentWnd() override { return ISFViewEvent::GetUIWnd(); }

    // ISFViewEvent
    int OnCreate() override;
    void OnDestroy() override {}
    void OnSize(unsigned type, int cx, int cy) override;

private:
    void CreateView();

    std::weak_ptr<IDevConfigHost> m_host;
    CSFView* m_pView = nullptr;
    std::shared_ptr<CLoginUILogic> m_pLoginUILogic;
    std::shared_ptr<CDevTreeEventImp> m_pDevTree;
    std::shared_ptr<CCodeVideoCfgEventImp> m_pCodeVideoCfg;
    std::shared_ptr<CModifyPasswordDlg> m_pPasswordDlg;
    int m_nCreated = 0;
    int m_nLoading = 0;
    CSFRect m_rcPage;
    CSFRect m_rcEncode;
    int m_nPending = 0;
    std::unique_ptr<CMsgDlgEventImp> m_pWarningBox;
    CSFDialog* m_pWarningDialog = nullptr;
    std::unique_ptr<CSFTimer> m_pTimer;
    int m_nWarningMs = kWarningMs;
};
