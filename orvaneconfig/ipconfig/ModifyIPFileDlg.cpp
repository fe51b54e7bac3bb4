/*
 * Collects IP settings for the selected devices and passes them to the owning page: either DHCP,
 * or a static start or target address with mask and gateway. Create builds the window with only a
 * weak link to the page, and OnInitDialog builds the controls. SetSelectedCount keeps its value in
 * a member, so the count label shows it even when it is set before the controls exist. OK checks
 * the fields and the subnet, closes the dialog and only then calls StartModifyIP.
 */
#include "ModifyIPFileDlg.h"

#include <cstdio>

#include "SFControl.h"
#include "SFFactory.h"
#include "SFWindow.h"
#include "common/AddrHelper.h"
#include "common/DialogKit.h"
#include "common/LangText.h"
#include "common/MsgBox.h"
#include "common/OwnWindows.h"

using dlgkit::kChild;
using dlgkit::kVisible;

namespace {

constexpr int kWidth = 600;
constexpr int kHeight = 320;

// Blank fields of the control; the address as "%d.%d.%d.%d" in out (64 bytes).
int ReadAddress(CSFIPAddressCtrl* control, char* out)
{
    unsigned char a = 0, b = 0, c = 0, d = 0;
    // A missing control counts as four blank fields, so OK refuses it like an empty one.
    int blanks = control ? control->GetAddress(a, b, c, d) : 4;
    snprintf(out, 64, "%d.%d.%d.%d", a, b, c, d);
    return blanks;
}

} // namespace

// Routes the close and OK button commands to their handlers; the radio boxes report through
// RADIO_OnClicked.
SF_BEGIN_MSGMAP(CModifyIPFileDlg)
SF_ON_COMMAND(CModifyIPFileDlg::ID_CLOSE, OnBtnClose)
SF_ON_COMMAND(CModifyIPFileDlg::ID_OK, OnBtnOK)
SF_END_MSGMAP()

std::shared_ptr<CModifyIPFileDlg> CModifyIPFileDlg::Create(std::weak_ptr<IModifyIPPage> page)
{
    auto dlg = std::make_shared<CModifyIPFileDlg>();
    dlg->m_page = page;
    // If the page is already gone, the dialog is made without a parent window.
    std::shared_ptr<IModifyIPPage> owner = page.lock();
    dlg->m_pDialog = dlgkit::MakeDialog(dlg.get(), owner ? owner->GetModifyIPParentWnd() : nullptr,
                                        L"IP Address Modify", kWidth, kHeight, L"background.png");
    return dlg;
}

CModifyIPFileDlg::~CModifyIPFileDlg()
{
    ReleaseOwnDialog(this, m_pDialog);
}

int CModifyIPFileDlg::OnInitDialog(int create)
{
    // m_pOk is created last, so once it is set the controls are not built a second time.
    if (!create || m_pOk)
        return 1;
    void* wnd = GetUIWnd();
    m_pClose = dlgkit::MakeCloseButton(this, wnd, kWidth, ID_CLOSE);

    m_pModeLabel = dlgkit::MakeLabel(wnd, L"Mode", RECT{60, 55, 190, 80});
    ImageRadioBox radio = dlgkit::RadioImages();
    m_pStatic = CreateSFRadioBox(this);
    m_pStatic->Create(GetLangText(L"Static"), kChild | kVisible, RECT{200, 55, 320, 80}, wnd, ID_STATIC);
    m_pStatic->SetSkin(&radio);
    // Static starts checked, so the address controls start enabled.
    m_pStatic->SetCheck(1);
    m_pDhcp = CreateSFRadioBox(this);
    m_pDhcp->Create(GetLangText(L"DHCP"), kChild | kVisible, RECT{330, 55, 450, 80}, wnd, ID_DHCP);
    m_pDhcp->SetSkin(&radio);

    auto addressRow = [&](int top, const wchar_t* key, CSFStatic*& label, CSFIPAddressCtrl*& control) {
        label = dlgkit::MakeLabel(wnd, key, RECT{60, top, 190, top + 25});
        control = CreateSFIPAddressCtrl(this);
        control->Create(kChild | kVisible, RECT{200, top, 380, top + 25}, wnd, 0, false);
    };
    addressRow(100, L"Start IP", m_pAddressLabel, m_pAddress);
    addressRow(145, L"Subnet Mask", m_pMaskLabel, m_pMask);
    addressRow(190, L"Gateway", m_pGatewayLabel, m_pGateway);
    m_pSameIp = dlgkit::MakeCheckBox(this, wnd, RECT{400, 104, 416, 120}, 0);
    m_pSameIpLabel = dlgkit::MakeLabel(wnd, L"Same IP", RECT{424, 100, 580, 125});

    m_pCountLabel = dlgkit::MakeLabel(wnd, L"Selected number of devices:", RECT{20, 275, 260, 305});
    m_pCount = dlgkit::MakeLabel(wnd, L"", RECT{265, 270, 340, 308});
    // Shows a count that SetSelectedCount may have stored before the controls existed.
    m_pCount->SetStaticText(std::to_wstring(m_nSelected).c_str());
    m_pCount->SetTextBold(1);
    m_pCount->SetTextSize(25);
    m_pCount->SetTextColor(6201680);
    m_pOk = dlgkit::MakeTextButton(this, wnd, L"OK", RECT{508, 280, 580, 305}, ID_OK);
    return 1;
}

void CModifyIPFileDlg::SetSingleMode(bool single)
{
    m_bSingle = single;
    if (m_pAddressLabel)
        m_pAddressLabel->SetStaticText(GetLangText(single ? L"Target IP" : L"Start IP"));
    if (m_pSameIp)
        m_pSameIp->ShowWindow(single ? 0 : 1);
    if (m_pSameIpLabel)
        m_pSameIpLabel->ShowWindow(single ? 0 : 1);
}

void CModifyIPFileDlg::SetSelectedCount(int count)
{
    m_nSelected = count;
    if (m_pCount)
        m_pCount->SetStaticText(std::to_wstring(count).c_str());
}

void CModifyIPFileDlg::EnableControls(bool enable)
{
    for (CSFIPAddressCtrl* c : {m_pAddress, m_pMask, m_pGateway})
        if (c)
            c->EnableWindow(enable ? 1 : 0);
    if (m_pSameIp)
        m_pSameIp->EnableWindow(enable ? 1 : 0);
    for (CSFStatic* l : {m_pAddressLabel, m_pMaskLabel, m_pGatewayLabel, m_pSameIpLabel})
        if (l)
            l->EnableWindow(enable ? 1 : 0);
}

// The two radio boxes are kept exclusive by hand: each click sets the other box to the opposite
// state and enables the address rows only while Static is checked.
void CModifyIPFileDlg::RADIO_OnClicked(int checked, int id, POINT)
{
    if (id == ID_DHCP) {
        EnableControls(!checked);
        m_pStatic->SetCheck(checked ? 0 : 1);
    } else if (id == ID_STATIC) {
        EnableControls(checked != 0);
        m_pDhcp->SetCheck(checked ? 0 : 1);
    }
}

void CModifyIPFileDlg::OnBtnOK()
{
    std::shared_ptr<IModifyIPPage> page = m_page.lock();
    if (!m_pStatic || !page)
        return;
    // DHCP passes empty addresses and a last argument of 1; m_bSameIp still holds the value from
    // the last static OK.
    if (!m_pStatic->GetCheck()) {
        m_pDialog->MFCOK();
        page->StartModifyIP("", "", "", m_bSameIp, 1);
        return;
    }
    // Blank counts of all three controls are summed, so a single empty field refuses the whole
    // entry.
    int blanks = ReadAddress(m_pAddress, m_szAddress) + ReadAddress(m_pMask, m_szMask) +
                 ReadAddress(m_pGateway, m_szGateway);
    if (blanks > 0) {
        ShowMessageBox(GetLangText(L"The IP address, the gateway or the mask is not valid!"), GetLangText(L"Error"),
                       GetUIWnd(), 0);
        return;
    }
    int same = 0;
    m_pSameIp->GetCheck(&same);
    m_bSameIp = same;
    if (!IsSameSubnet(m_szAddress, m_szMask, m_szGateway)) {
        ShowMessageBox(GetLangText(L"The IP address, the gateway or the mask is not match!"), GetLangText(L"Error"),
                       GetUIWnd(), 0);
        return;
    }
    // Each device gets start plus its index. For example, with 5 selected, the addresses start+0
    // to start+4 are checked; if start+3 is the first outside the subnet, the message says 3
    // devices.
    if (!m_bSameIp) {
        for (int i = 0; i < m_nSelected; ++i) {
            char next[kIPFieldSize] = {0};
            OffsetIP(m_szAddress, i, next, 0);
            if (IsSameSubnet(next, m_szMask, m_szGateway))
                continue;
            std::wstring text = std::wstring(GetLangText(L"This network segment can only set up ")) + std::to_wstring(i)
                + GetLangText(i == 1 ? L" device" : L" devices");
            ShowMessageBox(text.c_str(), GetLangText(L"Error"), GetUIWnd(), 0);
            return;
        }
    }
    // The dialog closes before the page starts the change.
    m_pDialog->MFCOK();
    page->StartModifyIP(m_szAddress, m_szMask, m_szGateway, m_bSameIp, 0);
}

void CModifyIPFileDlg::OnBtnClose()
{
    if (m_pDialog)
        m_pDialog->MFCCancel();
}

void CModifyIPFileDlg::Dlg_OnCancel()
{
    // Cancelling clears the address fields, so the next opening starts blank.
    for (CSFIPAddressCtrl* c : {m_pAddress, m_pMask, m_pGateway})
        if (c)
            c->ClearAddress();
}

void CModifyIPFileDlg::OnDlgKeyDown(unsigned, unsigned key)
{
    // Escape closes the dialog, and Enter works as OK.
    if (key == 27)
        OnBtnClose();
    else if (key == 13)
        OnBtnOK();
}
