// The Qt tree control: one column of items with optional two-state check boxes
// that spread to children and parents, per-item values, highlighting and icons.
// Item handles are the QTreeWidgetItem pointers; TVI_ROOT and TVI_LAST are honoured.
#pragma once

#include <functional>

#include <QColor>
#include <QMap>
#include <QPixmap>
#include <QTreeWidget>

#include "SFListTree.h"

// Sentinel handles made from fixed integers, so they never equal an item's address. Item() casts
// any handle straight to QTreeWidgetItem*, so a handle has to be compared against these three
// before it reaches Item().
#define SF_TVI_ROOT (reinterpret_cast<void*>(static_cast<uintptr_t>(0xFFFF0000u)))
#define SF_TVI_FIRST (reinterpret_cast<void*>(static_cast<uintptr_t>(0xFFFF0001u)))
#define SF_TVI_LAST (reinterpret_cast<void*>(static_cast<uintptr_t>(0xFFFF0002u)))

// Item handles crossing the CSFTreeCtrl interface are plain void* values; inside the class they
// become QTreeWidgetItem* through Item().
class CSFQTTreeCtrl : public QTreeWidget, public CSFTreeCtrl {
    Q_OBJECT

public:
    explicit CSFQTTreeCtrl(ISFTreeCtrlEvent* sink);
    ~CSFQTTreeCtrl() override;

    int Create(unsigned long style, const RECT& rect, void* parent, unsigned id, int, int checkBoxes) override;
    void SetCursor() override {}
    int SetSkin(UITreeCtrlStyle* style) override;
    void ShowWindow(int show) override;
    void MoveWindow(RECT* rect) override;
    void MoveWindow(int x, int y, int w, int h) override;
    void* GetChildItem(void* item) const override;
    unsigned GetCount() const override;
    unsigned GetChildrenCount(void* item) const override;
    // Image lists and per-item images are not kept. These overrides return null, do nothing, or
    // report 1 without touching their arguments.
    void* GetImageList(unsigned) const override { return nullptr; }
    unsigned long GetItemData(void* item) const override;
    int GetTreeItemText(void* item, wchar_t* buf, int max) override;
    // Returns null whatever the code argument. To walk the tree, use GetChildItem,
    // GetNextSiblingItem and GetParentItem instead.
    void* GetNextItem(void*, unsigned) const override { return nullptr; }
    void* GetNextSiblingItem(void* item) const override;
    void* GetParentItem(void* item) const override;
    void* GetPrevSiblingItem(void* item) const override;
    void* GetRootItem() const override;
    void ExpandTreeItem(void* item, unsigned code) override;
    void* FindChildItem(const wchar_t* text, void* parent) const override;
    void* SetImageList(void*, int) override { return nullptr; }
    int SetItemData(void* item, unsigned long data) override;
    int DeleteAllItems() override;
    void SetItemImage(void*, int, int) override {}
    // Reports 1 but leaves both out parameters untouched, so the caller reads back whatever it
    // stored in them before the call.
    int GetItemImage(void*, int&, int&) const override { return 1; }
    int DeleteItem(void* item) override;
    void* InsertItem(const wchar_t* text, void* parent, void* after) override;
    unsigned GetItemState(void* item, unsigned mask) const override;
    int SetCheck(void* item, int check) override;
    int GetCheck(void* item) const override;
    void SetItemHilight(void* item, int on) override;
    int IsItemHilight(void* item) override;
    int IsAnyChildItemHilight(void* item) override;
    void SetAllItemCheck(int check) override;
    int IsAllItemCheck() override;
    int ItemHasChildren(void* item) const override;
    int SetItemIcon(void* item, const wchar_t* file) override;
    int SetItemIcon(unsigned long data, int on) override;
    void GetClientRect(RECT* rect) override;
    void SetEnable(int enable) override;
    void SetUserCheckable(int on) override;
    void SetItemUserCheckable(void* item, int on) override;
    void SetToolTipText(void* item, const wchar_t* text) override;
    void SetObjectName(const wchar_t* name) override;
    void SetItemIconBack(void* item, const wchar_t* file) override;
    void ExpangAll() override;
    bool IsExpang(void* item) override;
    void SetExpang(void* item, bool expand) override;
    int SetItemEnable(void* item, int disable) override;
    int IsItemInTree(void* item) const override;

    // Reads m_bCheckBox, the flag that records whether items carry check boxes.
    bool HasCheckBoxes() const { return m_bCheckBox; }

public slots:
    void OnItemChanged(QTreeWidgetItem* item, int column);
    void OnItemClick(QTreeWidgetItem* item, int column);
    // Deliberately empty: a change of current item triggers no action.
    void OnCurItemChanged(QTreeWidgetItem*, QTreeWidgetItem*) {}

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    // An unchecked cast: the handle must be null or a real item pointer, never one of the SF_TVI_
    // sentinels.
    static QTreeWidgetItem* Item(void* handle) { return static_cast<QTreeWidgetItem*>(handle); }
    void Connect();
    void Disconnect();
    // Runs fn with the item signals taken down.
    template <class Fn> auto Quiet(Fn fn) -> decltype(fn());
    void SetState(QTreeWidgetItem* item, bool checked);
    void CheckDown(QTreeWidgetItem* item, bool checked);
    void CheckChildren(QTreeWidgetItem* item, bool checked);
    void CheckUp(QTreeWidgetItem* item, bool checked);
    void DeleteSubtree(QTreeWidgetItem* item);
    // Runs fn through a std::function taken by const reference, so a lambda passed here is wrapped
    // rather than inlined.
    void ForEachItem(QTreeWidgetItem* item, const std::function<void(QTreeWidgetItem*)>& fn);

    bool m_bCheckBox = false;
    bool m_bSuppressNext = false;
    // Starts at the all-ones unsigned value, which is -1 converted to unsigned.
    unsigned m_nCtrlId = static_cast<unsigned>(-1);
    QTreeWidgetItem* m_pPendingCheck = nullptr;
    // Default colours: white for item text and green for highlighted items.
    QColor m_clrText{255, 255, 255};
    QColor m_clrHilight{0, 255, 0};
    QPixmap m_picOn;
    QPixmap m_picOff;
    // Keyed by raw item pointers. An entry stays in the map after its item is deleted unless it is
    // erased at the same time.
    QMap<QTreeWidgetItem*, QColor> m_mapHilight;
};

// Factory that returns the Qt tree behind the abstract CSFTreeCtrl interface.
CSFTreeCtrl* CreateSFTreeCtrl(ISFTreeCtrlEvent* sink);
