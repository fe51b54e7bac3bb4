// Abstract list (table) and tree controls. Rows, columns and cells are zero-based;
// tree items are opaque pointers handed out by the tree. Every operation does
// nothing here and returns 0, false or null unless noted.
#pragma once

#include <set>
#include <string>

#include <QHeaderView>
#include <QString>

#include "SFControl.h"

// A button of the screen's own for a cell, described instead of made: what AddOperateCtrl
// would show for a button created with these values (child, visible, the style's pictures,
// the tip when there is one, the text colour, w x h).
struct OperateCtrlDesc {
    // The numeric fields start at 0 and hasTip starts false, so a description needs to set only
    // what it uses.
    unsigned id = 0;
    std::wstring text;
    bool hasTip = false;
    std::wstring tip;
    ImageButtonStyle style;
    int w = 0;
    int h = 0;
    unsigned long textColour = 0;
};

// A derived control overrides the methods it backs. Any it leaves alone keep these inert defaults,
// so a screen calling them sees no error, only empty answers.
class CSFListCtrl {
    SF_CONTROL_SINK(CSFListCtrl, ISFListCtrlEvent)
    virtual int Create(unsigned long /*style*/, const RECT& /*rect*/, void* /*parent*/, unsigned /*id*/,
                       bool /*reserved*/)
    {
        // Callers cannot tell from this 0 alone whether a real control was made.
        return 0;
    }
    SF_CONTROL_PLACE_SLOTS(ListCtrlStyle*)
    virtual int GetCheck(int) const { return 0; }
    virtual int GetColumn(int, void*) const { return 0; }
    // Stays 0 after InsertItem or SetRowCount, so loops bounded by it never run.
    virtual int GetItemCount() const { return 0; }
    // 0 for every row and column; values given to SetItemData are not kept.
    virtual unsigned long GetItemData(int, int) const { return 0; }
    // Writes nothing into the buffer, so callers should initialise it before reading it back.
    virtual int GetItemText(int, int, wchar_t*, int, int) const { return 0; }
    virtual int GetItemText(int, int, wchar_t*, int) const { return 0; }
    // Answers null, so a selection walk that stops on a null position visits no rows.
    virtual void* GetFirstSelectedItemPosition() const { return nullptr; }
    // Leaves the position as it was and returns row 0.
    virtual int GetNextSelectedItem(void*&) const { return 0; }
    virtual unsigned long GetExtendedStyle() { return 0; }
    // Has no effect; IsCheck and GetCheck keep answering 0.
    virtual int SetCheck(int, int) { return 0; }
    virtual int SetItemData(int, unsigned long, int) { return 0; }
    virtual int SetItemText(int, int, const wchar_t*, int) { return 0; }
    virtual int SetItemText(int, int, const wchar_t*) { return 0; }
    // Returns 0, which is also a valid row index.
    virtual int SubItemHitTest(void*) { return 0; }
    virtual int InsertColumn(int, const wchar_t*, int, int, int) { return 0; }
    virtual int InsertColumnNew(int, const wchar_t*, int) { return 0; }
    virtual int InsertColumnCheck(int, ImageRadioBox&) { return 0; }
    // Returns 0, the index of the first row, although no row exists; GetItemCount stays 0
    // afterwards.
    virtual int InsertItem(int, const wchar_t*) { return 0; }
    virtual unsigned long SetExtendedStyle(unsigned long) { return 0; }
    virtual void SetColumnSortEnable(int, int) {}
    virtual int DeleteAllItems() { return 0; }
    // The set is neither read nor changed.
    virtual void DeleteSelectedItems(std::set<int>&) {}
    virtual void SetItemSelected(int*, int, bool) {}
    virtual int SetColumnWidth(int, int) { return 0; }
    virtual void SetColumnTextAlign(int, unsigned) {}
    virtual void SetItemWidget(int, int, const wchar_t*, const wchar_t*, const wchar_t*, ImageButtonStyle&,
                               ImageButtonStyle&, ImageButtonStyle&)
    {
    }
    virtual void SetSingleItem(int, int, const wchar_t*, ImageButtonStyle&, int) {}
    // The style travels by value; the default only lets its copy go.
    virtual void SetItemProgress(int, int, unsigned, ImageProgressCtrlStyle) {}
    virtual void SetItemCheckWidget(int, int, ImageRadioBox&) {}
    virtual void SetItemIcon(int, int, const wchar_t*) {}
    virtual void SetObjectName(const wchar_t*) {}
    virtual void SetHorizontalHeaderVisible(int) {}
    virtual void ScrollToBottom() {}
    virtual void SetToolTipText(int, int, const wchar_t*) {}
    virtual void SetShowGrid(int) {}
    virtual void SetColumnHeaderText(int, const wchar_t*) {}
    virtual void EnableWindow(int) {}
    virtual void SetSelectionStyle(unsigned) {}
    virtual void EditorMode(int) {}
    // Every row counts as selected without a back end; screens must not infer rows from it.
    virtual int IsSelected(int) { return 1; }
    virtual int IsCheck(int) { return 0; }
    // Leaves the set as it was passed, so a caller should clear it first.
    virtual void GetSelectRow(std::set<int>&) {}
    virtual void SetHeaderSortEnable(int) {}
    virtual void SetColumnHidden(int, bool) {}
    virtual void SetVerticalHeaderHide() {}
    virtual void SetSortIndicatorShown(int) {}
    virtual void SetItemEditable(int, int) {}
    virtual void SetItemEdit(int, int) {}
    virtual void SetItemEditCtrl(int, int, int) {}
    virtual void SetRowColor(int) {}
    virtual void EmitHeadClickFun(int) {}
    // Nothing is made or stored, so SetBtnEnable and SetOpeBtnText on the same cell also have
    // nothing to act on.
    virtual void AddOperateBtn(int, int, const wchar_t*, int, ImageButtonStyle&, int, int) {}
    virtual void SetBtnEnable(int, int, bool) {}
    virtual void SetBtnEnable(int, bool) {}
    virtual void SetRowEnable(int, bool) {}
    virtual void SetCheckEnable(int, bool) {}
    virtual void SetAllCheck(int) {}
    virtual void SetItemShow(int, int, unsigned, bool) {}
    virtual void SetProgress(int, int, unsigned) {}
    virtual void SetItemPicture(int, int, const wchar_t*) {}
    virtual void DeleteCheckedRows(std::set<int>&) {}
    virtual void AddOneOperateBtn(int, int, int, const wchar_t*, ImageButtonStyle&, int, int, int) {}
    virtual void DeleteOneOperateBtn(int, int, unsigned) {}
    virtual void DeleteRow(int) {}
    virtual void SetCopyParas(const wchar_t*, const wchar_t*, int) {}
    virtual void ShowHorizontalScrollBar(int) {}
    virtual void SetRowCount(int) {}
    // 0 even after InsertColumn, so loops over the columns never run.
    virtual int GetColCount() { return 0; }
    virtual void ResizeRowsToContents() {}
    virtual void SetTableColor() {}
    virtual void SetTableItemColor(int) {}
    // QString("") is empty but not null, so on the result isNull() is false while isEmpty() is
    // true.
    virtual QString GetHoriazontalHeaderText(int) { return QString(""); }
    virtual void DeleteColumn(int) {}
    virtual void SetHorHeaderResizeMode(QHeaderView::ResizeMode) {}
    virtual int DeleteAppointRows(int, int) { return 0; }
    virtual void SetItemExpand(int, int, unsigned, ImageButtonStyle&, const wchar_t*) {}
    virtual void AddOperateBtnEx(int, int, const wchar_t*, int, ImageButtonStyle&, int, int, ImageButtonStyle&,
                                 const wchar_t*, int)
    {
    }
    virtual void SetOpeBtnText(int, int, const wchar_t*) {}
    virtual void AddOneOperateBtnEx(int, int, int, const wchar_t*, ImageButtonStyle&, int, int, int, int,
                                    const wchar_t*, ImageButtonStyle&)
    {
    }
    virtual void SetItemComboBox(int, int, int, int, ImageComboBoxStyle&, const wchar_t*, const wchar_t*,
                                 std::wstring*)
    {
    }
    virtual void GetAlarmInfo() {}
    virtual void SetAlarmInfomation(int*, int*, int*, int*, int*) {}
    // 0: the list never reports a sort in progress.
    virtual int IsSorting() { return 0; }
    // The default neither stores nor deletes the button; it stays with the caller.
    virtual void AddOperateCtrl(int, int, int, int, CSFButton*) {}
    // As AddOperateCtrl with the button the description gives; the list may make it later,
    // when its row is first shown or first asked for.
    virtual void AddOperateCtrlDesc(int, int, int, int, const OperateCtrlDesc&) {}
    virtual void SetBtnCtrlSkin(int, int, int, ImageButtonStyle&) {}
    virtual void ShowOperateCtrl(int, int, int, int) {}
    virtual void EnableOperateCtrl(int, int, int, int) {}
};

// Items are opaque handles. With these defaults every navigation call returns null, so a walk that
// starts from GetRootItem stops at once.
class CSFTreeCtrl {
    SF_CONTROL_SINK(CSFTreeCtrl, ISFTreeCtrlEvent)
    virtual int Create(unsigned long /*style*/, const RECT& /*rect*/, void* /*parent*/, unsigned /*id*/,
                       int /*reserved*/, int /*checkBoxes*/)
    {
        return 0;
    }
    SF_CONTROL_PLACE_SLOTS(UITreeCtrlStyle*)
    virtual void* GetChildItem(void*) const { return nullptr; }
    // 0 while the root is null, so the tree reads as empty.
    virtual unsigned GetCount() const { return 0; }
    virtual unsigned GetChildrenCount(void*) const { return 0; }
    virtual void* GetImageList(unsigned) const { return nullptr; }
    virtual unsigned long GetItemData(void*) const { return 0; }
    // Writes nothing into the buffer and returns 0.
    virtual int GetTreeItemText(void*, wchar_t*, int) { return 0; }
    virtual void* GetNextItem(void*, unsigned) const { return nullptr; }
    virtual void* GetNextSiblingItem(void*) const { return nullptr; }
    virtual void* GetParentItem(void*) const { return nullptr; }
    virtual void* GetPrevSiblingItem(void*) const { return nullptr; }
    virtual void* GetRootItem() const { return nullptr; }
    virtual void ExpandTreeItem(void*, unsigned) {}
    // Null for any text, including text passed to InsertItem, because nothing is kept.
    virtual void* FindChildItem(const wchar_t*, void*) const { return nullptr; }
    virtual void* SetImageList(void*, int) { return nullptr; }
    virtual int SetItemData(void*, unsigned long) { return 0; }
    virtual int DeleteAllItems() { return 0; }
    virtual void SetItemImage(void*, int, int) {}
    // The two int references are not written, so callers must initialise them before the call.
    virtual int GetItemImage(void*, int&, int&) const { return 0; }
    virtual int DeleteItem(void*) { return 0; }
    // Returns null, so a caller that builds a subtree under the returned handle gets no items.
    virtual void* InsertItem(const wchar_t*, void*, void*) { return nullptr; }
    virtual unsigned GetItemState(void*, unsigned) const { return 0; }
    virtual int SetCheck(void*, int) { return 0; }
    // 0 for every item whatever SetCheck was given.
    virtual int GetCheck(void*) const { return 0; }
    virtual void SetItemHilight(void*, int) {}
    virtual int IsItemHilight(void*) { return 0; }
    virtual int IsAnyChildItemHilight(void*) { return 0; }
    virtual void SetAllItemCheck(int) {}
    // 0 even straight after SetAllItemCheck(1), because no state is kept.
    virtual int IsAllItemCheck() { return 0; }
    virtual int ItemHasChildren(void*) const { return 0; }
    virtual int SetItemIcon(void*, const wchar_t*) { return 0; }
    virtual int SetItemIcon(unsigned long, int) { return 0; }
    // Leaves the RECT as it was passed; a CSFRect argument stays uninitialised unless the caller
    // set it.
    virtual void GetClientRect(RECT*) {}
    virtual void SetEnable(int) {}
    virtual void SetUserCheckable(int) {}
    virtual void SetItemUserCheckable(void*, int) {}
    virtual void SetToolTipText(void*, const wchar_t*) {}
    virtual void SetObjectName(const wchar_t*) {}
    virtual void SetItemIconBack(void*, const wchar_t*) {}
    virtual void ExpangAll() {}
    // false for every item, even after SetExpang or ExpangAll.
    virtual bool IsExpang(void* /*item*/) { return false; }
    virtual void SetExpang(void*, bool) {}
    virtual int SetItemEnable(void*, int) { return 0; }
    // 1 while item is one of the tree's items. Handles kept across a refill may name
    // deleted items: the handle is only compared, never followed.
    virtual int IsItemInTree(void* /*item*/) const { return 0; }
};
