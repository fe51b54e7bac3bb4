/*
 * Builds the filter strip above the home device list: toggles for device type and init state, an
 * IP-version box, a keyword box and a filter button. Getters turn these choices into numbers for
 * the page. Toggle clicks, IP-version changes and filter requests first ask the page to re-filter
 * through ApplyFilter. When the page refuses or is gone, the change is undone or the keyword
 * cleared, and a wait notice may be shown. The page is held weakly, so the panel never keeps it
 * alive.
 */
#include "FilterMainEventImp.h"

#include <QString>

#include "SFControl.h"
#include "SFFactory.h"
#include "SFMedia.h"
#include "SFStyle.h"
#include "SFWindow.h"
#include "SearchDevEventImp.h"
#include "common/LangText.h"
#include "common/ListHelper.h"
#include "common/MsgBox.h"
#include "common/OwnWindows.h"

namespace {

constexpr unsigned long kVisible = 0x10000000UL;
constexpr unsigned long kChild = 0x40000000UL;
constexpr unsigned long kTabStop = 0x00010000UL;
constexpr unsigned long kBorder = 0x00800000UL;
constexpr int kPanelColour = 16117741; // colour reference: red 237, green 239, blue 245
constexpr int kKeywordBuffer = 64;

} // namespace

SF_BEGIN_MSGMAP(CFilterMainEventImp)
SF_ON_COMMAND(ID_FILTER, FilterNow)
SF_END_MSGMAP()

std::shared_ptr<CFilterMainEventImp> CFilterMainEventImp::Create(std::weak_ptr<CSearchDevEventImp> page)
{
    // The panel is returned even when its view could not be made. If the page is already gone, the
    // view is created with no parent window.
    auto panel = std::make_shared<CFilterMainEventImp>();
    panel->m_page = page;
    std::shared_ptr<CSearchDevEventImp> p = page.lock();
    panel->m_pView = CreateSFView(panel.get());
    if (!panel->m_pView)
        return panel;
    panel->m_pView->SetBGClr(kPanelColour);
    panel->m_pView->SetFrameClr(kPanelColour, 1);
    RECT rect = {68, 0, 1000, 76};
    panel->m_pView->Create(nullptr, L"Filter", kChild | kVisible, rect, p ? p->GetUIWnd() : nullptr, ID_VIEW);
    return panel;
}

CFilterMainEventImp::~CFilterMainEventImp()
{
    ReleaseOwnView(this, m_pView);
}

// Each toggle gets the filter box images; Others is drawn with a text offset of -10 and every
// other toggle with -20.
CSFRadioBox* CFilterMainEventImp::MakeToggle(const wchar_t* label, unsigned id, int left, int top, int right,
                                             int bottom)
{
    CSFRadioBox* r = CreateSFRadioBox(this);
    ImageRadioBox skin = FilterBoxImages();
    r->SetSkin(&skin);
    RECT rect = {left, top, right, bottom};
    r->Create(GetLangText(label), kVisible | kTabStop, rect, GetUIWnd(), id);
    r->SetTextOffset(id == ID_OTHERS ? -10 : -20);
    return r;
}

// A one-pixel-wide image column from y 10 to 68, with no usable control id.
CSFPictureCtrl* CFilterMainEventImp::MakeSeparator(int left)
{
    CSFPictureCtrl* s = CreateSFPictureCtrl(nullptr);
    RECT rect = {left, 10, left + 1, 68};
    s->Create(L"", kChild | kVisible, rect, GetUIWnd(), unsigned(-1));
    s->SetImage(L"filterSeperater.png", false);
    return s;
}

int CFilterMainEventImp::OnCreate()
{
    void* wnd = GetUIWnd();
    m_pSeparator1 = MakeSeparator(550);
    m_pAll = MakeToggle(L"All", ID_ALL, 20, 8, 120, 32);
    // The IPV4 and IPV6 toggles sit in the All toggle's place and are hidden. The IP version is
    // chosen in the combo box instead, and clicks on these two toggles are ignored.
    m_pIPV4 = MakeToggle(L"IPV4", ID_IPV4, 20, 8, 120, 32);
    m_pIPV4->ShowWindow(0);
    m_pIPV6 = MakeToggle(L"IPV6", ID_IPV6, 20, 8, 120, 32);
    m_pIPV6->ShowWindow(0);
    m_pIPC = MakeToggle(L"IPC", ID_IPC, 130, 8, 230, 32);
    m_pSD = MakeToggle(L"SD", ID_SD, 230, 8, 330, 32);
    m_pDVR = MakeToggle(L"DVR", ID_DVR, 330, 8, 430, 32);
    m_pNVR = MakeToggle(L"NVR", ID_NVR, 130, 37, 230, 61);
    m_pOthers = MakeToggle(L"Others", ID_OTHERS, 230, 37, 330, 61);
    m_pSeparator2 = MakeSeparator(430);
    m_pUnInit = MakeToggle(L"UnInit", ID_UNINIT, 431, 8, 563, 32);
    m_pInit = MakeToggle(L"Init", ID_INIT, 431, 37, 563, 61);
    // All eight visible toggles start checked, so the first filter lets every type and init state
    // through.
    for (CSFRadioBox* r : {m_pAll, m_pIPC, m_pSD, m_pDVR, m_pNVR, m_pOthers, m_pUnInit, m_pInit})
        r->SetCheck(1);

    m_pIpVersion = CreateSFComboBox(this);
    ImageComboBoxStyle combo;
    const wchar_t* const parts[6] = {L"ComboBox_small.png", L"0,0,88,21",  L"0,0,88,21",
                                     L"0,66,88,22",         L"0,44,88,22", L"0,22,88,22"};
    for (int i = 0; i < 6; ++i)
        combo[i] = parts[i];
    RECT cr = {571, 28, 659, 50};
    m_pIpVersion->Create(kChild | kVisible | kTabStop, cr, wnd, ID_IPVERSION);
    m_pIpVersion->SetSkin(&combo);
    // Index 0 maps to 4 and index 1 maps to 6 in GetIpVersionFilter.
    m_pIpVersion->AddString(GetLangText(L"IPV4"));
    m_pIpVersion->AddString(GetLangText(L"IPV6"));
    m_pIpVersion->SetCurSel(0);

    m_pKeyword = CreateSFEditCtrl(this);
    RECT er = {679, 27, 829, 51};
    m_pKeyword->Create(kVisible | kBorder | kTabStop, er, wnd, ID_KEYWORD, false);
    m_pKeyword->SetSkin(L"bg_edit.png");
    m_pKeyword->SetWindowTextW(L"");

    // No sink: the click reaches FilterNow through the message map.
    m_pBtnFilter = CreateSFButton(nullptr);
    RECT br = {839, 27, 863, 51};
    m_pBtnFilter->Create(L"", kVisible | kTabStop, br, wnd, ID_FILTER);
    ImageButtonStyle button = FilterButtonImages();
    m_pBtnFilter->SetSkin(&button);
    return 1;
}

CSFRadioBox* CFilterMainEventImp::GetToggle(unsigned id) const
{
    // Maps a control id to its toggle; any other id, including those of the combo box and the
    // keyword box, gives null.
    switch (id) {
    case ID_ALL: return m_pAll;
    case ID_IPV4: return m_pIPV4;
    case ID_IPV6: return m_pIPV6;
    case ID_IPC: return m_pIPC;
    case ID_SD: return m_pSD;
    case ID_DVR: return m_pDVR;
    case ID_NVR: return m_pNVR;
    case ID_OTHERS: return m_pOthers;
    case ID_UNINIT: return m_pUnInit;
    case ID_INIT: return m_pInit;
    default: return nullptr;
    }
}

// ---- the choices ----------------------------------------------------------------------

int CFilterMainEventImp::GetDevTypeFilter()
{
    // Sets one bit per toggle, in the order Types() gives them and starting from bit 1, when that
    // toggle is checked. With only the first and third checked, the result is 1|4 = 5.
    int flags = 0, bit = 1;
    for (CSFRadioBox* r : Types()) {
        if (r && r->GetCheck())
            flags |= bit;
        bit <<= 1;
    }
    return flags;
}

int CFilterMainEventImp::GetInitStateFilter()
{
    // Gives 1 for not initialised, 2 for initialised, 3 for both and 0 for neither.
    return (m_pUnInit && m_pUnInit->GetCheck() ? 1 : 0) | (m_pInit && m_pInit->GetCheck() ? 2 : 0);
}

int CFilterMainEventImp::GetIpVersionFilter()
{
    // A missing box, or any selection other than 0 or 1, gives 10.
    switch (m_pIpVersion ? m_pIpVersion->GetCurSel() : -1) {
    case 0: return 4;
    case 1: return 6;
    default: return 10;
    }
}

std::string CFilterMainEventImp::GetKeyword()
{
    // Reads at most 63 characters, one less than the 64-slot keyword buffer.
    return EditTextUtf8(m_pKeyword, kKeywordBuffer - 1);
}

void CFilterMainEventImp::ClearKeyword()
{
    if (m_pKeyword)
        m_pKeyword->SetWindowTextW(L"");
}

// ---- re-filtering ---------------------------------------------------------------------

void CFilterMainEventImp::CheckAllDevTypes()
{
    std::shared_ptr<CSearchDevEventImp> page = m_page.lock();
    // The types are rechecked only after the page accepts a re-filter; if the page is gone or
    // refuses, the toggles stay as they are.
    if (!page || !page->ApplyFilter())
        return;
    for (CSFRadioBox* r : Types())
        r->SetCheck(1);
}

int CFilterMainEventImp::FilterNow()
{
    std::shared_ptr<CSearchDevEventImp> page = m_page.lock();
    // A missing page counts as a refusal, and on any refusal the keyword box is emptied.
    int accepted = page ? page->ApplyFilter() : 0;
    if (!accepted)
        ClearKeyword();
    return accepted;
}

void CFilterMainEventImp::Refuse(const wchar_t* key)
{
    ShowAttention(key, GetUIWnd());
}

void CFilterMainEventImp::RADIO_OnClicked(int checked, int id, POINT)
{
    CSFRadioBox* clicked = GetToggle(unsigned(id));
    // Unknown ids and the hidden IP toggles are ignored.
    if (!clicked || clicked == m_pIPV4 || clicked == m_pIPV6)
        return;
    std::shared_ptr<CSearchDevEventImp> page = m_page.lock();
    const wchar_t* refusal = nullptr;
    // The IP-change check comes before ApplyFilter, so no re-filter is asked for while an IP
    // change runs. A missing page and a refusal both show the searching notice.
    if (!page)
        refusal = L"Searching,please wait...";
    else if (page->IsModifyingIP())
        refusal = L"Modifying,please wait...";
    else if (!page->ApplyFilter())
        refusal = L"Searching,please wait...";
    if (refusal) {
        // Undoes the click by setting the toggle back to the opposite of its new state.
        clicked->SetCheck(!checked);
        Refuse(refusal);
        return;
    }
    // The posted re-filter runs after this handler and reads the toggles as left here.
    CoupleAllToggle(m_pAll, {m_pIPC, m_pSD, m_pDVR, m_pNVR, m_pOthers}, clicked, checked);
}

void CFilterMainEventImp::SelectChanged(int id, int index)
{
    // Only the IP-version box is handled here.
    if (unsigned(id) != ID_IPVERSION)
        return;
    std::shared_ptr<CSearchDevEventImp> page = m_page.lock();
    // On refusal the box goes back to the last accepted index. That index is updated only after an
    // accepted change.
    if (!page || !page->ApplyFilter()) {
        m_pIpVersion->SetCurSel(m_nLastIpVersion);
        Refuse(L"Searching,please wait...");
        return;
    }
    m_nLastIpVersion = index;
    // The batch buttons are enabled only for IPv4, that is, filter value 4.
    page->EnableBatchButtons(GetIpVersionFilter() == 4);
}

void CFilterMainEventImp::EDIT_OnEnterPressed(unsigned id, wchar_t*)
{
    // Pressing Enter in the keyword box acts like the filter button, including the keyword
    // clearing on refusal.
    if (id == ID_KEYWORD)
        FilterNow();
}
