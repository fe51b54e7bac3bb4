// The filter bar above the password reset list: which reset ways to list ("QR mode",
// "XML mode", "Other", "All" for the three), the IP version (IPv4 only: its boxes stay
// hidden) and a keyword. It never filters itself: each change asks the page to refill,
// and a change the page refuses (busy with a batch, or searching) is undone.
#pragma once

#include <memory>
#include <string>

#include "SFEvent.h"

class CSFButton;
class CSFEditCtrl;
class CSFRadioBox;
class CSFView;

// What the bar asks of its page.
class IPwdResetFilterOwner {
public:
    // A reset or request-file batch runs.
    virtual bool IsBusy() = 0;
    // Asks for a refill of the list; false (after the page's own message) while a search runs.
    virtual bool ApplyFilter() = 0;
    // Parent of the bar.
    virtual void* GetPageWnd() = 0;

protected:
    ~IPwdResetFilterOwner() = default;
};

class CPwdResetFilterEventImp : public ISFViewEvent, public ISFRadioBoxEvent, public ISFEditCtrlEvent {
    SF_DECLARE_MSGMAP()

public:
    enum : unsigned {
        ID_VIEW = 116,
        ID_OTHER = 996,
        ID_XML = 997,
        ID_QR = 998,
        ID_IPV4 = 1010,
        ID_IPV6 = 1011,
        ID_ALL = 1018,
        ID_KEYWORD = 1062,
        ID_FILTER = 1063,
    };
    static constexpr int kHeight = 76;

    static std::shared_ptr<CPwdResetFilterEventImp> Create(std::weak_ptr<IPwdResetFilterOwner> owner);
    ~CPwdResetFilterEventImp() override;

    CSFView* GetView() const { return m_pView; }
    // Bit 0 "QR mode", bit 1 "XML mode", bit 2 "Other".
    int GetResetWayFilter() const;
    // 4 IPv4 only, 6 IPv6 only, 0 both or neither.
    int GetIPVersionFilter() const;
    // UTF-8, at most 63 characters.
    std::string GetKeyword() const;
    void ClearKeyword();
    CSFRadioBox* GetBox(unsigned id) const;
    CSFEditCtrl* GetKeywordEdit() const { return m_pKeyword; }

    int OnCreate() override;
    void OnDestroy() override {}
    void OnSize(unsigned, int, int) override {}
    void RADIO_OnClicked(int checked, int id, POINT point) override;
    void EDIT_OnEnterPressed(unsigned id, wchar_t* text) override;
    void OnApplyFilter();

private:
    CPwdResetFilterEventImp() = default;
    void CreateView();
    CSFRadioBox* MakeBox(const wchar_t* text, unsigned id, int left, int top);
    void RefuseBusy();

    std::weak_ptr<IPwdResetFilterOwner> m_owner;
    CSFView* m_pView = nullptr;
    CSFRadioBox* m_pIPV4 = nullptr;
    CSFRadioBox* m_pIPV6 = nullptr;
    CSFRadioBox* m_pAll = nullptr;
    CSFRadioBox* m_pQR = nullptr;
    CSFRadioBox* m_pXml = nullptr;
    CSFRadioBox* m_pOther = nullptr;
    CSFEditCtrl* m_pKeyword = nullptr;
    CSFButton* m_pBtnFilter = nullptr;
};
