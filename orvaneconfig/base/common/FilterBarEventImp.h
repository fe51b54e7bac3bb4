// What the filter bars of the device list pages share: the bar's view, the two hidden
// IP-version boxes, the keyword edit with its search button, and the flow that hands every
// change to the page and sets it back when the page refuses (busy: "Now upgrading,please
// wait..."; a search runs: the page's own message). Each bar adds its own toggles, their
// coupling with "All" and the way it reaches its page. UI thread only.
#pragma once

#include <memory>
#include <string>

#include "SFEvent.h"

class CSFButton;
class CSFEditCtrl;
class CSFRadioBox;
class CSFView;

class CFilterBarEventImp : public ISFViewEvent, public ISFRadioBoxEvent, public ISFEditCtrlEvent {
public:
    static constexpr unsigned kViewId = 116;
    static constexpr unsigned kIpv4Id = 1010;
    static constexpr unsigned kIpv6Id = 1011;
    static constexpr unsigned kAllId = 1018;
    static constexpr unsigned kKeywordId = 1062;
    static constexpr unsigned kFilterId = 1063;
    static constexpr int kBarHeight = 76;
    static constexpr int kKeywordChars = 63;

    CSFView* GetView() const { return m_pView; }
    // UTF-8, at most 63 characters.
    std::string GetKeyword() const;
    void ClearKeyword();
    CSFEditCtrl* GetKeywordEdit() const { return m_pKeyword; }
    virtual CSFRadioBox* GetBox(unsigned id) const = 0;

    void OnDestroy() override {}
    void OnSize(unsigned, int, int) override {}
    // The bar's own toggles and "All"; the IP-version boxes change nothing.
    void RADIO_OnClicked(int checked, int id, POINT point) override;
    void EDIT_OnEnterPressed(unsigned id, wchar_t* text) override;

protected:
    CFilterBarEventImp() = default;
    // The page, held for the whole of a handler; null once it is gone.
    virtual std::shared_ptr<void> HoldPage() const = 0;
    // A batch of the page runs: every change is refused.
    virtual bool IsPageBusy() const = 0;
    // Asks the page to refill its list; false when it refused (after its own message).
    virtual bool AskRefill() const = 0;
    // After an accepted click: "All" and the bar's toggles follow each other.
    virtual void CoupleAll(CSFRadioBox* clicked, int checked) = 0;

    // The bar's view under parent: 932 x 76 at (68,0), named "UpgradeFilter" on every page.
    void CreateView(void* parent);
    // Ends the view when the bar ends before its page's window (called by the destructors).
    void ReleaseView();
    CSFRadioBox* MakeFilterBox(const wchar_t* text, unsigned id, const RECT& rect, unsigned long style, int offset);
    void CreateSeparator();
    void CreateKeywordEdit(int top);
    void CreateFilterButton(int top);
    // 4 IPv4 only, 6 IPv6 only, 0 both or neither.
    int IpVersionFilter() const;
    // The filter button and Enter in the keyword edit.
    void SubmitKeyword();

    CSFView* m_pView = nullptr;
    CSFRadioBox* m_pIPV4 = nullptr;
    CSFRadioBox* m_pIPV6 = nullptr;
    CSFRadioBox* m_pAll = nullptr;
    CSFEditCtrl* m_pKeyword = nullptr;
    CSFButton* m_pBtnFilter = nullptr;

private:
    void RefuseBusy();
};
