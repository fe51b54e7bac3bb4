// The left pane of the device configuration page: a filter box and a tree of the found
// IPv4 devices under one group per family (IPC, SD, DVR, NVR, Others, always in this
// order). It keeps every device added since the last full clear and the devices now
// shown, so that a filter rebuilds the tree without a new search. A click selects a
// device, a double-click asks the page to open it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "SFEvent.h"
#include "common/DeviceInfo.h"

class CSFButton;
class CSFEditCtrl;
class CSFPictureCtrl;
class CSFTreeCtrl;
class CSFView;

// What the tree asks of its page.
class IDevTreeOwner {
public:
    virtual ~IDevTreeOwner() = default;
    virtual void* GetPageWnd() const = 0;
    // The encode page is saving: the tree may not be rebuilt.
    virtual bool IsSetting() = 0;
    virtual void LoadSelectedDevice() = 0;
};

class CDevTreeEventImp : public ISFViewEvent, public ISFTreeCtrlEvent, public ISFEditCtrlEvent {
    SF_DECLARE_MSGMAP()

public:
    enum : unsigned { ID_VIEW = 110, ID_FILTER_EDIT = 1059, ID_FILTER = 1060, ID_TREE = 1061 };
    // Item data of a group node (the tree keeps 32 bits of it).
    static constexpr unsigned long kGroupData = 0xFFFFFFFFul;

    static std::shared_ptr<CDevTreeEventImp> Create(std::weak_ptr<IDevTreeOwner> owner);
    ~CDevTreeEventImp() override;

    CSFView* GetView() const { return m_pView; }
    CSFTreeCtrl* GetTreeCtrl() const { return m_pTree; }
    CSFEditCtrl* GetFilterEdit() const { return m_pFilterEdit; }
    CSFButton* GetFilterButton() const { return m_pBtnFilter; }

    // group: the family name; IP: UTF-8. addToAll: a newly found device (empties the filter).
    void InsertDevice(const DEVICE_INFO_PTR& device, const std::wstring& group, const std::string& IP, int,
                      bool addToAll);
    // allDevices: also forget every device added so far.
    void Clear(bool allDevices);
    // Null when none is selected.
    DEVICE_INFO* GetSelectedDevice() const;
    // The selected device's account, cut to its fields (31 and 63 bytes).
    void SetSelectedDeviceAccount(const std::string& user, const std::string& password);
    // filter: UTF-8. A family name shows that family, other text the IPs holding it.
    void RebuildByFilter(std::string filter);
    void OnFilter();

    const std::vector<DEVICE_INFO_PTR>& ShownDevices() const { return m_shown; }
    const std::vector<DEVICE_INFO_PTR>& AllDevices() const { return m_all; }
    int GetSelected() const { return m_nSelected; }

    // The family group of a device type, as the tree names it.
    static std::wstring GroupOf(const std::string& deviceType);

    int OnCreate() override;
    void OnDestroy() override {}
    void OnSize(unsigned type, int cx, int cy) override;
    void OnItemDbClick(void* item, POINT& point) override;
    int OnItemClick(void* item, unsigned flags) override;
    void OnItemCheckStateChanged(void*, int) override {}
    void EDIT_OnEnterPressed(unsigned id, wchar_t* text) override;

private:
    void CreateView();

    std::weak_ptr<IDevTreeOwner> m_owner;
    CSFView* m_pView = nullptr;
    CSFPictureCtrl* m_pTitle = nullptr;
    CSFEditCtrl* m_pFilterEdit = nullptr;
    CSFButton* m_pBtnFilter = nullptr;
    CSFTreeCtrl* m_pTree = nullptr;
    std::vector<DEVICE_INFO_PTR> m_shown;
    std::vector<DEVICE_INFO_PTR> m_all;
    int m_nSelected = -1;
    // The item data of the next device node: its index in the shown devices.
    int m_nNextItem = 0;
    bool m_bRefusing = false;
};
