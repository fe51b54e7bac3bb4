/*
 * Builds the parts every filter bar shares and runs the keyword and toggle handlers against the
 * page behind the bar. Each handler first holds the page through HoldPage, refuses while
 * IsPageBusy, and otherwise asks the page to refill through AskRefill; a refused change is undone
 * on the control.
 */
#include "FilterBarEventImp.h"

#include "OwnWindows.h"
#include "SFControl.h"
#include "SFFactory.h"
#include "SFStyle.h"
#include "SFWindow.h"
#include "common/LangText.h"
#include "common/ListHelper.h"
#include "common/MsgBox.h"

namespace {

constexpr unsigned long kVisible = 0x10000000UL;
constexpr unsigned long kChild = 0x40000000UL;
constexpr unsigned long kTabStop = 0x00010000UL;
constexpr unsigned long kBorder = 0x00800000UL;
constexpr int kBarColour = 0xF5EFED; // red 237, green 239, blue 245

} // namespace

void CFilterBarEventImp::CreateView(void* parent)
{
    m_pView = CreateSFView(this);
    if (!m_pView)
        return;
    m_pView->SetBGClr(kBarColour);
    m_pView->SetFrameClr(kBarColour, 1);
    m_pView->Create(nullptr, L"UpgradeFilter", kChild | kVisible, RECT{68, 0, 1000, kBarHeight}, parent, kViewId);
}

void CFilterBarEventImp::ReleaseView()
{
    ReleaseOwnView(this, m_pView);
}

CSFRadioBox* CFilterBarEventImp::MakeFilterBox(const wchar_t* text, unsigned id, const RECT& rect, unsigned long style,
                                               int offset)
{
    CSFRadioBox* r = CreateSFRadioBox(this);
    ImageRadioBox skin = FilterBoxImages();
    r->SetSkin(&skin);
    r->Create(GetLangText(text), style, rect, GetUIWnd(), id);
    r->SetTextOffset(offset);
    return r;
}

void CFilterBarEventImp::CreateSeparator()
{
    CSFPictureCtrl* separator = CreateSFPictureCtrl(nullptr);
    // A one-pixel-wide vertical divider from 18 to 60 at x 550, made without a sink.
    separator->Create(L"", kChild | kVisible, RECT{550, 18, 551, 60}, GetUIWnd(), unsigned(-1));
    separator->SetImage(L"filterSeperater.png", false);
}

void CFilterBarEventImp::CreateKeywordEdit(int top)
{
    m_pKeyword = CreateSFEditCtrl(this);
    // 150 x 24 at x 571, between the separator and the filter button at 731; input stops at
    // kKeywordChars, the same count GetKeyword reads.
    m_pKeyword->Create(kVisible | kBorder | kTabStop, RECT{571, top, 721, top + 24}, GetUIWnd(), kKeywordId, false);
    m_pKeyword->SetSkin(L"bg_edit.png");
    m_pKeyword->SetMaxLength(kKeywordChars);
}

void CFilterBarEventImp::CreateFilterButton(int top)
{
    // No sink: the click reaches the bar through its message map.
    m_pBtnFilter = CreateSFButton(nullptr);
    m_pBtnFilter->Create(L"", kVisible | kTabStop, RECT{731, top, 755, top + 24}, GetUIWnd(), kFilterId);
    ImageButtonStyle button = FilterButtonImages();
    m_pBtnFilter->SetSkin(&button);
}

int CFilterBarEventImp::IpVersionFilter() const
{
    // A missing or unchecked box counts as off, so both checked or both unchecked give 0.
    const bool v4 = m_pIPV4 && m_pIPV4->GetCheck(), v6 = m_pIPV6 && m_pIPV6->GetCheck();
    if (v4 && !v6)
        return 4;
    if (v6 && !v4)
        return 6;
    return 0;
}

std::string CFilterBarEventImp::GetKeyword() const
{
    return EditTextUtf8(m_pKeyword, kKeywordChars);
}

void CFilterBarEventImp::ClearKeyword()
{
    if (m_pKeyword)
        m_pKeyword->SetWindowTextW(L"");
}

void CFilterBarEventImp::RefuseBusy()
{
    ShowAttention(L"Now upgrading,please wait...", GetUIWnd());
}

void CFilterBarEventImp::SubmitKeyword()
{
    // The held pointer keeps the page alive until the handler returns.
    const std::shared_ptr<void> page = HoldPage();
    if (!page)
        return;
    if (IsPageBusy()) {
        // Clearing the edit keeps it from holding a keyword the list was not filtered by.
        ClearKeyword();
        RefuseBusy();
        return;
    }
    // A refusal here comes after the page's own message, so only the edit is cleared.
    if (!AskRefill())
        ClearKeyword();
}

void CFilterBarEventImp::EDIT_OnEnterPressed(unsigned id, wchar_t*)
{
    if (id == kKeywordId)
        SubmitKeyword();
}

void CFilterBarEventImp::RADIO_OnClicked(int checked, int id, POINT)
{
    CSFRadioBox* clicked = GetBox(unsigned(id));
    // Unknown ids and the IP-version boxes end here, leaving the page untouched.
    if (!clicked || clicked == m_pIPV4 || clicked == m_pIPV6)
        return;
    const std::shared_ptr<void> page = HoldPage();
    if (!page)
        return;
    if (IsPageBusy()) {
        // Sets the box back to its state before the click: checked 1 becomes 0.
        clicked->SetCheck(checked ? 0 : 1);
        RefuseBusy();
        return;
    }
    if (!AskRefill()) {
        clicked->SetCheck(checked ? 0 : 1);
        return;
    }
    // The refill is posted and reads the boxes as they are left here.
    CoupleAll(clicked, checked);
}
