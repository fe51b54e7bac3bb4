// The device list of the batch system configuration page: a filter box and a tree with a
// check box per device, the devices hanging under one group per family in the fixed order
// IPC, SD, DVR, NVR, Others. The page fills it and reads the ticked items; the scheduler
// marks each device's result on its item.
#pragma once

#include <memory>
#include <string>

#include "SFEvent.h"

class CSFButton;
class CSFEditCtrl;
class CSFPictureCtrl;
class CSFTreeCtrl;
class CSFView;

// What the tree asks of its page.
class ISysTreeOwner {
public:
    virtual ~ISysTreeOwner() = default;
    virtual void* GetUIWnd() const = 0;
    virtual bool IsConfiguring() = 0;
    // The filter text, UTF-8; the page refilters the tree.
    virtual void SetFilterText(std::string text) = 0;
    virtual void ShowCheckedCount(int count) = 0;
    virtual void ShowDeviceResult(void* item, std::string label) = 0;
};

class CSysTreeEventImp : public ISFViewEvent, public ISFTreeCtrlEvent, public ISFEditCtrlEvent {
    SF_DECLARE_MSGMAP()

public:
    enum : unsigned { ID_VIEW = 112, ID_FILTER_EDIT = 1062, ID_FILTER = 1063, ID_TREE = 1064 };
    // Item data of a group (the tree keeps 32 bits of it).
    static constexpr unsigned long kGroupData = 0xFFFFFFFFul;

    static std::shared_ptr<CSysTreeEventImp> Create(std::weak_ptr<ISysTreeOwner> owner);
    ~CSysTreeEventImp() override;

    CSFView* GetView() const { return m_pView; }
    CSFTreeCtrl* GetTreeCtrl() const { return m_pTree; }
    CSFEditCtrl* GetFilterEdit() const { return m_pFilterEdit; }
    CSFButton* GetFilterButton() const { return m_pBtnFilter; }

    // group: the family name; label: UTF-8. Returns the device's item.
    void* AddDeviceItem(const std::wstring& group, const std::string& label, unsigned long data);
    int GetCheckedCount();
    bool IsRecorderChecked();
    void EnableRecorderItems(bool enable);
    void SetItemResult(void* item, int result);
    void ClearFilterText();
    void DeleteAllItems();
    int ApplyFilter();

    int OnCreate() override;
    void OnDestroy() override {}
    void OnSize(unsigned type, int cx, int cy) override;
    void OnItemDbClick(void* item, POINT& point) override;
    int OnItemClick(void* item, unsigned flags) override;
    void EDIT_OnEnterPressed(unsigned id, wchar_t* text) override;

private:
    void CreateView();
    std::wstring GroupText(void* item) const;
    static bool IsRecorderGroup(const std::wstring& group);

    std::weak_ptr<ISysTreeOwner> m_owner;
    CSFView* m_pView = nullptr;
    CSFPictureCtrl* m_pTitle = nullptr;
    CSFEditCtrl* m_pFilterEdit = nullptr;
    CSFButton* m_pBtnFilter = nullptr;
    CSFTreeCtrl* m_pTree = nullptr;
    bool m_bRefusing = false;
};
