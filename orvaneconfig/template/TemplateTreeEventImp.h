// The device tree of the export screen: a title bar with a filter box and a filter button
// over a tree of the found IPv4 devices under the groups IPC, DVR, NVR and PTZ (always in
// that order). A click on a device node selects it; the export screen asks for the
// selected device. Which devices appear is the export screen's and the device list's
// choice; the filter text is handed to the export screen.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "SFEvent.h"
#include "common/DeviceInfo.h"

class CSFButton;
class CSFEditCtrl;
class CSFPictureCtrl;
class CSFTreeCtrl;
class CSFView;
class CTemplateLoadEventImp;

class CTemplateTreeEventImp : public ISFViewEvent, public ISFTreeCtrlEvent, public ISFEditCtrlEvent {
    SF_DECLARE_MSGMAP()
public:
    enum : unsigned { ID_VIEW = 112, ID_TREE = 1061, ID_FILTER_EDIT = 1062, ID_FILTER = 1063 };
    // Item data of a group node (the tree keeps 32 bits of it).
    static constexpr unsigned long kGroupData = 0xFFFFFFFFul;
    // The filter box's text is taken up to this many characters.
    static constexpr int kFilterChars = 63;

    static std::shared_ptr<CTemplateTreeEventImp> Create(std::weak_ptr<CTemplateLoadEventImp> owner);
    ~CTemplateTreeEventImp() override;
    CTemplateTreeEventImp(const CTemplateTreeEventImp&) = delete;
    CTemplateTreeEventImp& operator=(const CTemplateTreeEventImp&) = delete;

    CSFView* GetView() const { return m_pView; }
    CSFTreeCtrl* GetTreeCtrl() const { return m_pTreeCtrl; }
    CSFEditCtrl* GetFilterEdit() const { return m_pFilterEdit; }
    CSFButton* GetFilterButton() const { return m_pFilterBtn; }

    void ClearFilterText();
    // Every node goes, with its device and the selection.
    void ClearTree();
    // A node with the device's address under group (made when missing); no duplicate test.
    void AddDevice(const std::wstring& group, const DEVICE_INFO_PTR& device);
    // The device of the device node last clicked; empty when none is selected.
    DEVICE_INFO_PTR GetSelectedDevice() const;
    // The filter button and Enter in the filter box: refused while an export runs.
    void OnFilter();

    // ISFViewEvent
    int OnCreate() override;
    void OnDestroy() override {}
    void OnSize(unsigned type, int width, int height) override;
    // ISFTreeCtrlEvent: only device nodes select.
    int OnItemClick(void* item, unsigned flags) override;
    // ISFEditCtrlEvent
    void EDIT_OnEnterPressed(unsigned id, wchar_t* text) override;

private:
    CTemplateTreeEventImp() = default;

    CSFView* m_pView = nullptr;
    std::weak_ptr<CTemplateLoadEventImp> m_pOwner;
    CSFPictureCtrl* m_pTitle = nullptr;
    CSFEditCtrl* m_pFilterEdit = nullptr;
    CSFButton* m_pFilterBtn = nullptr;
    CSFTreeCtrl* m_pTreeCtrl = nullptr;
    // Item handles of this tree: valid only until the tree is emptied, and emptied with it.
    std::map<void*, DEVICE_INFO_PTR> m_mapDevice;
    void* m_hSelItem = nullptr;
    bool m_bRefusing = false;
};
