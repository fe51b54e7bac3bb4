#include "UpgradeFilterEventImp.h"

#include "SFControl.h"
#include "SFFactory.h"
#include "SFStyle.h"
#include "SFWindow.h"
#include "UpgradeEventImp.h"
#include "common/LangText.h"
#include "common/ListHelper.h"
#include "common/MsgBox.h"

namespace {

constexpr unsigned long kVisible = 0x10000000UL;
constexpr unsigned long kChild = 0x40000000UL;
constexpr unsigned long kTabStop = 0x00010000UL;
constexpr unsigned long kBorder = 0x00800000UL;
constexpr int kPanelColour = 0xF5EFED; // red 237, green 239, blue 245

RECT Shifted(const RECT& r, int dx, int dy)
{
    return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

} // namespace

SF_BEGIN_MSGMAP(CUpgradeFilterEventImp)
SF_ON_COMMAND(CUpgradeFilterEventImp::ID_FILTER, OnSearch)
SF_END_MSGMAP()

std::shared_ptr<CUpgradeFilterEventImp> CUpgradeFilterEventImp::Create(std::weak_ptr<CUpgradeEventImp> page)
{
    std::shared_ptr<CUpgradeFilterEventImp> panel(new CUpgradeFilterEventImp);
    panel->m_page = std::move(page);
    std::shared_ptr<CUpgradeEventImp> owner = panel->m_page.lock();
    panel->CreateView(owner ? owner->GetUIWnd() : nullptr);
    return panel;
}

CUpgradeFilterEventImp::~CUpgradeFilterEventImp()
{
    // Normally the page's view ends first and takes this view along (clearing the window
    // here); a panel ended on its own takes its view along so it never calls a dead sink.
    if (GetUIWnd())
        delete m_pView;
    m_pView = nullptr;
}

void CUpgradeFilterEventImp::CreateView(void* parent)
{
    m_pView = CreateSFView(this);
    if (!m_pView)
        return;
    m_pView->SetBGClr(kPanelColour);
    m_pView->SetFrameClr(kPanelColour, 1);
    m_pView->Create(nullptr, L"UpgradeFilter", kChild | kVisible, RECT{68, 0, 1000, 76}, parent, ID_VIEW);
}

CSFRadioBox* CUpgradeFilterEventImp::MakeBox(const wchar_t* text, unsigned id, const RECT& rect, unsigned long style,
                                             int offset)
{
    CSFRadioBox* r = CreateSFRadioBox(this);
    ImageRadioBox skin = FilterBoxImages();
    r->SetSkin(&skin);
    r->Create(GetLangText(text), style, rect, GetUIWnd(), id);
    r->SetTextOffset(offset);
    return r;
}

int CUpgradeFilterEventImp::OnCreate()
{
    void* wnd = GetUIWnd();
    CSFPictureCtrl* separator = CreateSFPictureCtrl(nullptr);
    separator->Create(L"", kChild | kVisible, RECT{550, 18, 551, 60}, wnd, unsigned(-1));
    separator->SetImage(L"filterSeperater.png", false);

    const unsigned long shown = kVisible | kTabStop;
    RECT r = {20, 8, 120, 32};
    m_pIPV4 = MakeBox(L"IPV4", ID_IPV4, r, kTabStop, -20);
    m_pIPV4->SetCheck(1);
    m_pIPV6 = MakeBox(L"IPV6", ID_IPV6, Shifted(r, 0, 24), kTabStop, -20);
    m_pIPV6->SetCheck(0);
    m_pAll = MakeBox(L"All", ID_ALL, r, shown, -20);
    m_pIPC = MakeBox(L"IPC", ID_IPC, Shifted(r, 100, 0), shown, -20);
    m_pSD = MakeBox(L"SD", ID_SD, Shifted(r, 200, 0), shown, -20);
    m_pDVR = MakeBox(L"DVR", ID_DVR, Shifted(r, 300, 0), shown, -20);
    const RECT nvr = Shifted(r, 400, 0);
    m_pNVR = MakeBox(L"NVR", ID_NVR, nvr, shown, -20);
    m_pOthers = MakeBox(L"Others", ID_OTHERS, Shifted(nvr, -300, 29), shown, -10);
    for (CSFRadioBox* box : {m_pAll, m_pIPC, m_pSD, m_pDVR, m_pNVR, m_pOthers})
        box->SetCheck(1);

    m_pKeyword = CreateSFEditCtrl(this);
    m_pKeyword->Create(kVisible | kBorder | kTabStop, RECT{571, 28, 721, 52}, wnd, ID_KEYWORD, false);
    m_pKeyword->SetSkin(L"bg_edit.png");
    m_pKeyword->SetMaxLength(kKeywordChars);
    m_pKeyword->SetWindowTextW(L"");

    // No sink: the click reaches OnSearch through the message map.
    m_pBtnFilter = CreateSFButton(nullptr);
    ImageButtonStyle button = FilterButtonImages();
    m_pBtnFilter->Create(L"", kVisible | kTabStop, RECT{731, 28, 755, 52}, wnd, ID_FILTER);
    m_pBtnFilter->SetSkin(&button);
    return 1;
}

CSFRadioBox* CUpgradeFilterEventImp::GetBox(unsigned id) const
{
    switch (id) {
    case ID_IPV4:
        return m_pIPV4;
    case ID_IPV6:
        return m_pIPV6;
    case ID_ALL:
        return m_pAll;
    case ID_IPC:
        return m_pIPC;
    case ID_SD:
        return m_pSD;
    case ID_DVR:
        return m_pDVR;
    case ID_NVR:
        return m_pNVR;
    case ID_OTHERS:
        return m_pOthers;
    default:
        return nullptr;
    }
}

int CUpgradeFilterEventImp::GetIpVersionFilter() const
{
    const bool v4 = m_pIPV4 && m_pIPV4->GetCheck(), v6 = m_pIPV6 && m_pIPV6->GetCheck();
    if (v4 && !v6)
        return 4;
    if (v6 && !v4)
        return 6;
    return 0;
}

int CUpgradeFilterEventImp::GetDevTypeFilter() const
{
    const struct {
        CSFRadioBox* box;
        int bit;
    } toggles[] = {{m_pIPC, 1}, {m_pSD, 2}, {m_pDVR, 4}, {m_pNVR, 8}, {m_pOthers, 16}};
    int bits = 0;
    for (const auto& t : toggles)
        if (t.box && t.box->GetCheck())
            bits |= t.bit;
    return bits;
}

std::string CUpgradeFilterEventImp::GetKeyword() const
{
    return EditTextUtf8(m_pKeyword, kKeywordChars);
}

void CUpgradeFilterEventImp::ClearKeyword()
{
    if (m_pKeyword)
        m_pKeyword->SetWindowTextW(L"");
}

void CUpgradeFilterEventImp::ResetFilter()
{
    if (m_pIPV4)
        m_pIPV4->SetCheck(1);
    if (m_pIPV6)
        m_pIPV6->SetCheck(0);
    for (CSFRadioBox* box : {m_pIPC, m_pSD, m_pDVR, m_pNVR, m_pOthers})
        if (box)
            box->SetCheck(1);
    if (std::shared_ptr<CUpgradeEventImp> page = m_page.lock())
        page->ApplyFilter();
}

void CUpgradeFilterEventImp::RefuseUpgrading()
{
    std::wstring text = GetLangText(L"Now upgrading,please wait...");
    std::wstring caption = GetLangText(L"Attention");
    ShowMessageBox(text.c_str(), caption.c_str(), GetUIWnd(), MSGBOX_OK);
}

void CUpgradeFilterEventImp::OnSearch()
{
    std::shared_ptr<CUpgradeEventImp> page = m_page.lock();
    if (!page)
        return;
    if (page->IsUpgrading()) {
        ClearKeyword();
        RefuseUpgrading();
        return;
    }
    if (!page->ApplyFilter())
        ClearKeyword();
}

void CUpgradeFilterEventImp::EDIT_OnEnterPressed(unsigned id, wchar_t*)
{
    if (id == ID_KEYWORD)
        OnSearch();
}

void CUpgradeFilterEventImp::RADIO_OnClicked(int checked, int id, POINT)
{
    CSFRadioBox* clicked = GetBox(unsigned(id));
    if (!clicked || clicked == m_pIPV4 || clicked == m_pIPV6)
        return;
    std::shared_ptr<CUpgradeEventImp> page = m_page.lock();
    if (!page)
        return;
    if (page->IsUpgrading()) {
        clicked->SetCheck(checked ? 0 : 1);
        RefuseUpgrading();
        return;
    }
    if (!page->ApplyFilter()) {
        clicked->SetCheck(checked ? 0 : 1);
        return;
    }
    // The refill is posted and reads the toggles as they are left here.
    CoupleAllToggle(m_pAll, {m_pIPC, m_pSD, m_pDVR, m_pNVR, m_pOthers}, clicked, checked);
}
