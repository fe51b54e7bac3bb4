// The left navigation bar: the logo and a column of image toggles, each showing one
// page of the main frame.
#pragma once

#include <memory>

#include "SFEvent.h"
#include "ToolBarHost.h"

class CSFPictureCtrl;
class CSFRadioBox;
class CSFView;

class CToolBarLeftEventImp : public ISFViewEvent, public ISFButtonEvent, public ISFRadioBoxEvent {
public:
    enum : unsigned {
        ID_VIEW = 104,
        ID_HOME = 999,
        ID_MODIFY_IPS = 1000,
        ID_DEV_CONFIG = 1001,
        ID_SYS_CONFIG = 1002,
        ID_UPGRADE = 1003,
        ID_TEMPLATE = 1004,
        ID_OTHER_TOOLS = 1005,
        ID_PWD_RESET = 1006,
        ID_CLOUD_UPGRADE = 1171,
    };
    static constexpr int kToggleCount = 9;

    // One toggle: its id and the frame page it shows.
    struct Toggle {
        unsigned id;
        int page;
    };
    // The toggles in creation order.
    static const Toggle kToggles[kToggleCount];
    // The page a toggle shows; -1 for an id that is no toggle.
    static int PageOf(unsigned id);

    static std::shared_ptr<CToolBarLeftEventImp> Create(std::weak_ptr<IToolBarHost> host);

    CToolBarLeftEventImp() = default;
    ~CToolBarLeftEventImp() override;
    CToolBarLeftEventImp(const CToolBarLeftEventImp&) = delete;
    CToolBarLeftEventImp& operator=(const CToolBarLeftEventImp&) = delete;

    CSFView* GetView() const { return m_pView; }
    // The toggle of that id; null for any other id.
    CSFRadioBox* GetButton(unsigned id) const;

    // ISFViewEvent
    int OnCreate() override;
    void OnDestroy() override {}
    void OnSize(unsigned, int, int) override {}
    // ISFRadioBoxEvent
    void RADIO_OnClicked(int checked, int id, POINT point) override;

private:
    CSFRadioBox*& Slot(unsigned id);

    CSFView* m_pView = nullptr;
    std::weak_ptr<IToolBarHost> m_host;
    CSFPictureCtrl* m_pLogo = nullptr;
    CSFRadioBox* m_pHome = nullptr;
    CSFRadioBox* m_pModifyIPs = nullptr;
    CSFRadioBox* m_pDevConfig = nullptr;
    CSFRadioBox* m_pUpgrade = nullptr;
    CSFRadioBox* m_pTemplate = nullptr;
    CSFRadioBox* m_pSysConfig = nullptr;
    CSFRadioBox* m_pPwdReset = nullptr;
    CSFRadioBox* m_pOtherTools = nullptr;
    CSFRadioBox* m_pCloudUpgrade = nullptr;
    // The toggles below a hidden one take its place (their rectangles already do).
    const bool m_bCloseGap = true;
};
