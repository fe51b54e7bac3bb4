// The filter band above the home device list: device-type and initialisation-state
// toggles, the IP-version choice and the keyword field. The home page reads the choices
// through IHomeFilter whenever it filters; every user change asks the page to re-filter.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "HomeHost.h"
#include "SFEvent.h"

class CSearchDevEventImp;
class CSFButton;
class CSFComboBox;
class CSFEditCtrl;
class CSFPictureCtrl;
class CSFRadioBox;
class CSFView;

class CFilterMainEventImp : public ISFViewEvent,
                            public ISFRadioBoxEvent,
                            public ISFEditCtrlEvent,
                            public ISFComboBoxEvent,
                            public IHomeFilter {
    SF_DECLARE_MSGMAP()

public:
    enum : unsigned {
        ID_VIEW = 103,
        ID_IPV4 = 1010,
        ID_IPV6 = 1011,
        ID_IPC = 1012,
        ID_DVR = 1013,
        ID_SD = 1015,
        ID_OTHERS = 1017,
        ID_ALL = 1018,
        ID_NVR = 1141,
        ID_UNINIT = 1169,
        ID_INIT = 1170,
        ID_IPVERSION = 1140,
        ID_KEYWORD = 1062,
        ID_FILTER = 1063,
    };

    static std::shared_ptr<CFilterMainEventImp> Create(std::weak_ptr<CSearchDevEventImp> page);
    ~CFilterMainEventImp() override;

    CSFView* GetView() const { return m_pView; }

    // IHomeFilter.
    int GetDevTypeFilter() override;
    int GetInitStateFilter() override;
    int GetIpVersionFilter() override;
    std::string GetKeyword() override;
    void ClearKeyword() override;

    void CheckAllDevTypes();
    int FilterNow();

    int OnCreate() override;
    void OnDestroy() override {}
    void OnSize(unsigned, int, int) override {}
    void RADIO_OnClicked(int checked, int id, POINT point) override;
    void EDIT_OnEnterPressed(unsigned id, wchar_t* text) override;
    using ISFComboBoxEvent::SelectChanged;
    void SelectChanged(int id, int index) override;

    // The controls, for whoever drives the panel as a user would.
    CSFRadioBox* GetToggle(unsigned id) const;
    CSFComboBox* GetIpVersionBox() const { return m_pIpVersion; }
    CSFEditCtrl* GetKeywordEdit() const { return m_pKeyword; }
    CSFButton* GetFilterButton() const { return m_pBtnFilter; }

private:
    CSFRadioBox* MakeToggle(const wchar_t* label, unsigned id, int left, int top, int right, int bottom);
    CSFPictureCtrl* MakeSeparator(int left);
    void Refuse(const wchar_t* key);
    // The five type toggles in flag order: IPC 1, SD 2, DVR 4, NVR 8, Others 16.
    std::array<CSFRadioBox*, 5> Types() const { return {m_pIPC, m_pSD, m_pDVR, m_pNVR, m_pOthers}; }

    CSFView* m_pView = nullptr;
    std::weak_ptr<CSearchDevEventImp> m_page;
    CSFPictureCtrl* m_pSeparator1 = nullptr;
    CSFPictureCtrl* m_pSeparator2 = nullptr;
    CSFRadioBox* m_pIPV4 = nullptr;
    CSFRadioBox* m_pIPV6 = nullptr;
    CSFRadioBox* m_pAll = nullptr;
    CSFRadioBox* m_pIPC = nullptr;
    CSFRadioBox* m_pSD = nullptr;
    CSFRadioBox* m_pDVR = nullptr;
    CSFRadioBox* m_pNVR = nullptr;
    CSFRadioBox* m_pOthers = nullptr;
    CSFRadioBox* m_pUnInit = nullptr;
    CSFRadioBox* m_pInit = nullptr;
    CSFComboBox* m_pIpVersion = nullptr;
    CSFEditCtrl* m_pKeyword = nullptr;
    CSFButton* m_pBtnFilter = nullptr;
    int m_nLastIpVersion = 0;
};
