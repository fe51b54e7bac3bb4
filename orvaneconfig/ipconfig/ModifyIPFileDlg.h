// The "IP Address Modify" dialog: static address (start, mask, gateway; optionally the
// same address for every device) or DHCP for the ticked rows or one row of the home
// page. It checks that every consecutive address of a batch stays in the gateway's
// network and hands the values to the page.
#pragma once

#include <memory>

#include "ModifyIPPage.h"
#include "SFEvent.h"

class CSFButton;
class CSFCheckBox;
class CSFDialog;
class CSFIPAddressCtrl;
class CSFRadioBox;
class CSFStatic;

class CModifyIPFileDlg : public ISFDialogEvent,
                         public ISFEditCtrlEvent,
                         public ISFRadioBoxEvent,
                         public ISFButtonEvent,
                         public ISFCheckBoxEvent,
                         public ISFIPAddressCtrlEvent,
                         public std::enable_shared_from_this<CModifyIPFileDlg> {
    SF_DECLARE_MSGMAP()

public:
    enum : unsigned { ID_CLOSE = 502, ID_OK = 505, ID_STATIC = 1129, ID_DHCP = 1130 };

    // Made with the page; the hidden dialog lives under the page's window.
    static std::shared_ptr<CModifyIPFileDlg> Create(std::weak_ptr<IModifyIPPage> page);
    ~CModifyIPFileDlg() override;

    CSFDialog* GetDialog() const { return m_pDialog; }
    void SetSingleMode(bool single);
    void SetSelectedCount(int count);
    void OnBtnOK();
    void OnBtnClose();

    int OnInitDialog(int create) override;
    void Dlg_OnCancel() override;
    void OnDlgKeyDown(unsigned modifiers, unsigned key) override;
    void RADIO_OnClicked(int checked, int id, POINT point) override;

    // Controls, for tests that drive the dialog.
    CSFIPAddressCtrl* GetAddressCtrl() const { return m_pAddress; }
    CSFIPAddressCtrl* GetMaskCtrl() const { return m_pMask; }
    CSFIPAddressCtrl* GetGatewayCtrl() const { return m_pGateway; }
    CSFCheckBox* GetSameIpCheck() const { return m_pSameIp; }
    CSFRadioBox* GetDhcpRadio() const { return m_pDhcp; }
    CSFRadioBox* GetStaticRadio() const { return m_pStatic; }

private:
    void EnableControls(bool enable);

    std::weak_ptr<IModifyIPPage> m_page;
    CSFDialog* m_pDialog = nullptr;
    CSFButton* m_pClose = nullptr;
    CSFButton* m_pOk = nullptr;
    CSFStatic* m_pCountLabel = nullptr;
    CSFStatic* m_pCount = nullptr;
    CSFStatic* m_pModeLabel = nullptr;
    CSFRadioBox* m_pStatic = nullptr;
    CSFRadioBox* m_pDhcp = nullptr;
    CSFStatic* m_pAddressLabel = nullptr;
    CSFIPAddressCtrl* m_pAddress = nullptr;
    CSFCheckBox* m_pSameIp = nullptr;
    CSFStatic* m_pSameIpLabel = nullptr;
    CSFStatic* m_pMaskLabel = nullptr;
    CSFIPAddressCtrl* m_pMask = nullptr;
    CSFStatic* m_pGatewayLabel = nullptr;
    CSFIPAddressCtrl* m_pGateway = nullptr;
    char m_szAddress[64] = {0};
    char m_szMask[64] = {0};
    char m_szGateway[64] = {0};
    int m_bSameIp = 0;
    int m_nSelected = 0;
    bool m_bSingle = false;
};
