// The strip of filter controls above the local upgrade list: device families with "All",
// a keyword and its button, and the two IP-version boxes (hidden: the page lists IPv4
// only). It never filters itself: each change asks the page to refill, and a change the
// page refuses (an upgrade or a search runs) is set back.
#pragma once

#include <memory>

#include "common/FilterBarEventImp.h"

class CUpgradeEventImp;

class CUpgradeFilterEventImp : public CFilterBarEventImp {
    SF_DECLARE_MSGMAP()

public:
    enum : unsigned {
        ID_VIEW = kViewId,
        ID_IPV4 = kIpv4Id,
        ID_IPV6 = kIpv6Id,
        ID_IPC = 1012,
        ID_DVR = 1013,
        ID_SD = 1015,
        ID_OTHERS = 1017,
        ID_ALL = kAllId,
        ID_KEYWORD = kKeywordId,
        ID_FILTER = kFilterId,
        ID_NVR = 1141,
    };

    static std::shared_ptr<CUpgradeFilterEventImp> Create(std::weak_ptr<CUpgradeEventImp> page);
    ~CUpgradeFilterEventImp() override;

    // 4 IPv4 only, 6 IPv6 only, 0 both or neither.
    int GetIpVersionFilter() const { return IpVersionFilter(); }
    // Family bits of the checked toggles: IPC 1, SD 2, DVR 4, NVR 8, Others 16.
    int GetDevTypeFilter() const;
    // IPV4 only and every family, then a refill.
    void ResetFilter();
    CSFRadioBox* GetBox(unsigned id) const override;

    int OnCreate() override;
    void OnSearch() { SubmitKeyword(); }

private:
    CUpgradeFilterEventImp() = default;
    std::shared_ptr<void> HoldPage() const override;
    bool IsPageBusy() const override;
    bool AskRefill() const override;
    void CoupleAll(CSFRadioBox* clicked, int checked) override;

    std::weak_ptr<CUpgradeEventImp> m_page;
    CSFRadioBox* m_pIPC = nullptr;
    CSFRadioBox* m_pSD = nullptr;
    CSFRadioBox* m_pDVR = nullptr;
    CSFRadioBox* m_pNVR = nullptr;
    CSFRadioBox* m_pOthers = nullptr;
};
