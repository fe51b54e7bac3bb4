// The main frame's template page: two tab buttons across the top ("Template Manager",
// "Template Application") over the two tabs, and the template feature's entry point for
// the frame and the device list, which it forwards to its tabs. It has no logic of its own
// beyond creating, laying out and switching its tabs; the devices the device list hands it
// go to the application tab's tree.
#pragma once

#include <memory>

#include "SFEvent.h"

class CSFRadioBox;
class CSFView;
class CTemplateEditEventImp;
class CTemplateUsingEventImp;
class ITemplateHost;
struct DEVICE_SEARCH_INFO;

class CTemplateEventImp :
    public ISFViewEvent,
    public ISFRadioBoxEvent,
    public std::enable_shared_from_this<CTemplateEventImp> {
    SF_DECLARE_MSGMAP()
public:
    enum : unsigned { ID_VIEW = 108, ID_TAB_MANAGER = 1083, ID_TAB_APPLY = 1084 };

    static std::shared_ptr<CTemplateEventImp> Create(std::weak_ptr<ITemplateHost> host);
    ~CTemplateEventImp() override;
    CTemplateEventImp(const CTemplateEventImp&) = delete;
    CTemplateEventImp& operator=(const CTemplateEventImp&) = delete;

    CSFView* GetView() const { return m_pView; }
    std::weak_ptr<ITemplateHost> GetOwner() const { return m_host; }
    std::shared_ptr<CTemplateEditEventImp> GetTemplateEdit() const { return m_pEdit; }
    std::shared_ptr<CTemplateUsingEventImp> GetTemplateUsing() const { return m_pUsing; }
    // 1 shows the application tab, 0 the manager tab, with their buttons checked to match.
    void ShowUsingTab(int usingTab);
    // 1 while the application tab's button is checked.
    int GetShownTab() const;
    CSFRadioBox* GetManagerTabButton() const { return m_pTabManager; }
    CSFRadioBox* GetApplyTabButton() const { return m_pTabApply; }

    // From the device list: before a search or a refill, and per device.
    void ClearDeviceTree();
    int IsTemplateKindDevice(const DEVICE_SEARCH_INFO* record);
    void AddDevice(const DEVICE_SEARCH_INFO* record, bool listed, int itemData);
    // The device tree group of a record: "IPC", "SD", "DVR", "NVR" or "Others" by its
    // type; null for a record that is not IPv4 (such devices are never listed).
    static const wchar_t* DeviceGroup(const DEVICE_SEARCH_INFO& record);

    // ISFViewEvent
    int OnCreate() override;
    void OnDestroy() override {}
    void OnSize(unsigned type, int width, int height) override;
    // ISFRadioBoxEvent: the two tab buttons.
    void RADIO_OnClicked(int checked, int id, POINT point) override;

private:
    CTemplateEventImp() = default;
    CSFRadioBox* MakeTabButton(const wchar_t* image, const wchar_t* key, unsigned id);

    CSFView* m_pView = nullptr;
    std::weak_ptr<ITemplateHost> m_host;
    CSFRadioBox* m_pTabManager = nullptr;
    CSFRadioBox* m_pTabApply = nullptr;
    std::shared_ptr<CTemplateEditEventImp> m_pEdit;
    std::shared_ptr<CTemplateUsingEventImp> m_pUsing;
};
