// The filter bar above the password reset list: which reset ways to list ("QR mode",
// "XML mode", "Other", "All" for the three), the IP version (IPv4 only: its boxes stay
// hidden) and a keyword. It never filters itself: each change asks the page to refill,
// and a change the page refuses (busy with a batch, or searching) is undone.
#pragma once

#include <memory>

#include "common/FilterBarEventImp.h"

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

class CPwdResetFilterEventImp : public CFilterBarEventImp {
    SF_DECLARE_MSGMAP()

public:
    enum : unsigned {
        ID_VIEW = kViewId,
        ID_OTHER = 996,
        ID_XML = 997,
        ID_QR = 998,
        ID_IPV4 = kIpv4Id,
        ID_IPV6 = kIpv6Id,
        ID_ALL = kAllId,
        ID_KEYWORD = kKeywordId,
        ID_FILTER = kFilterId,
    };
    static constexpr int kHeight = kBarHeight;

    static std::shared_ptr<CPwdResetFilterEventImp> Create(std::weak_ptr<IPwdResetFilterOwner> owner);
    ~CPwdResetFilterEventImp() override;

    // Bit 0 "QR mode", bit 1 "XML mode", bit 2 "Other".
    int GetResetWayFilter() const;
    // 4 IPv4 only, 6 IPv6 only, 0 both or neither.
    int GetIPVersionFilter() const { return IpVersionFilter(); }
    CSFRadioBox* GetBox(unsigned id) const override;

    int OnCreate() override;
    void OnApplyFilter() { SubmitKeyword(); }

private:
    CPwdResetFilterEventImp() = default;
    CSFRadioBox* MakeBox(const wchar_t* text, unsigned id, int left, int top);
    std::shared_ptr<void> HoldPage() const override;
    bool IsPageBusy() const override;
    bool AskRefill() const override;
    void CoupleAll(CSFRadioBox* clicked, int checked) override;

    std::weak_ptr<IPwdResetFilterOwner> m_owner;
    CSFRadioBox* m_pQR = nullptr;
    CSFRadioBox* m_pXml = nullptr;
    CSFRadioBox* m_pOther = nullptr;
};
