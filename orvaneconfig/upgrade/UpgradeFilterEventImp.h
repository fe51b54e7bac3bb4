// The strip of filter controls above the local upgrade list: device families with "All",
// a keyword and its button, and the two IP-version boxes (hidden: the page lists IPv4
// only). It never filters itself: each change asks the page to refill, and a change the
// page refuses (an upgrade or a search runs) is set back.
#pragma once

#include <memory>
#include <string>

#include "SFEvent.h"

class CSFButton;
class CSFEditCtrl;
class CSFRadioBox;
class CSFView;
class CUpgradeEventImp;

class CUpgradeFilterEventImp : public ISFViewEvent, public ISFRadioBoxEvent, public ISFEditCtrlEvent {
    SF_DECLARE_MSGMAP()

public:
    enum : unsigned {
        ID_VIEW = 116,
        ID_IPV4 = 1010,
        ID_IPV6 = 1011,
        ID_IPC = 1012,
        ID_DVR = 1013,
        ID_SD = 1015,
        ID_OTHERS = 1017,
        ID_ALL = 1018,
        ID_KEYWORD = 1062,
        ID_FILTER = 1063,
        ID_NVR = 1141,
    };
    static constexpr int kKeywordChars = 63;

    static std::shared_ptr<CUpgradeFilterEventImp> Create(std::weak_ptr<CUpgradeEventImp> page);
    ~CUpgradeFilterEventImp() override;

    CSFView* GetView() const { return m_pView; }
    // 4 IPv4 only, 6 IPv6 only, 0 both or neither.
    int GetIpVersionFilter() const;
    // Family bits of the checked toggles: IPC 1, SD 2, DVR 4, NVR 8, Others 16.
    int GetDevTypeFilter() const;
    // UTF-8, at most 63 characters.
    std::string GetKeyword() const;
    void ClearKeyword();
    // IPV4 only and every family, then a refill.
    void ResetFilter();
    CSFRadioBox* GetBox(unsigned id) const;
    CSFEditCtrl* GetKeywordEdit() const { return m_pKeyword; }

    int OnCreate() override;
    void OnDestroy() override {}
    void OnSize(unsigned, int, int) override {}
    void RADIO_OnClicked(int checked, int id, POINT point) override;
    void EDIT_OnEnterPressed(unsigned id, wchar_t* text) override;
    void OnSearch();

private:
    CUpgradeFilterEventImp() = default;
    void CreateView(void* parent);
    CSFRadioBox* MakeBox(const wchar_t* text, unsigned id, const RECT& rect, unsigned long style, int offset);
    void RefuseUpgrading();

    std::weak_ptr<CUpgradeEventImp> m_page;
    CSFView* m_pView = nullptr;
    CSFRadioBox* m_pIPV4 = nullptr;
    CSFRadioBox* m_pIPV6 = nullptr;
    CSFRadioBox* m_pAll = nullptr;
    CSFRadioBox* m_pIPC = nullptr;
    CSFRadioBox* m_pSD = nullptr;
    CSFRadioBox* m_pDVR = nullptr;
    CSFRadioBox* m_pNVR = nullptr;
    CSFRadioBox* m_pOthers = nullptr;
    CSFEditCtrl* m_pKeyword = nullptr;
    CSFButton* m_pBtnFilter = nullptr;
};
