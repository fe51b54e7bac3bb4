#include "PwdResetFilterEventImp.h"

#include <QString>

#include "SFControl.h"
#include "SFFactory.h"
#include "SFMedia.h"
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
constexpr int kKeywordBuffer = 64;

} // namespace

SF_BEGIN_MSGMAP(CPwdResetFilterEventImp)
SF_ON_COMMAND(CPwdResetFilterEventImp::ID_FILTER, OnApplyFilter)
SF_END_MSGMAP()

std::shared_ptr<CPwdResetFilterEventImp> CPwdResetFilterEventImp::Create(std::weak_ptr<IPwdResetFilterOwner> owner)
{
    std::shared_ptr<CPwdResetFilterEventImp> bar(new CPwdResetFilterEventImp);
    bar->m_owner = std::move(owner);
    bar->CreateView();
    return bar;
}

CPwdResetFilterEventImp::~CPwdResetFilterEventImp()
{
    // Normally the page's view ends first and takes this view along (clearing the window
    // here); a bar ended on its own takes its view along so it never calls a dead sink.
    if (GetUIWnd())
        delete m_pView;
    m_pView = nullptr;
}

void CPwdResetFilterEventImp::CreateView()
{
    std::shared_ptr<IPwdResetFilterOwner> owner = m_owner.lock();
    m_pView = CreateSFView(this);
    if (!m_pView)
        return;
    m_pView->SetBGClr(kBarColour);
    m_pView->SetFrameClr(kBarColour, 1);
    RECT rect = {68, 0, 1000, kHeight};
    m_pView->Create(nullptr, L"UpgradeFilter", kChild | kVisible, rect, owner ? owner->GetPageWnd() : nullptr,
                    ID_VIEW);
}

CSFRadioBox* CPwdResetFilterEventImp::MakeBox(const wchar_t* text, unsigned id, int left, int top)
{
    CSFRadioBox* r = CreateSFRadioBox(this);
    ImageRadioBox skin = FilterBoxImages();
    r->SetSkin(&skin);
    RECT rect = {left, top, left + 100, top + 24};
    r->Create(GetLangText(text), kVisible | kTabStop, rect, GetUIWnd(), id);
    // Every box takes its text 20 pixels in, so that the longer labels stay whole.
    r->SetTextOffset(-20);
    return r;
}

int CPwdResetFilterEventImp::OnCreate()
{
    void* wnd = GetUIWnd();
    CSFPictureCtrl* separator = CreateSFPictureCtrl(nullptr);
    separator->Create(L"", kChild | kVisible, RECT{550, 18, 551, 60}, wnd, unsigned(-1));
    separator->SetImage(L"filterSeperater.png", false);

    m_pIPV4 = MakeBox(L"IPV4", ID_IPV4, 20, 8);
    m_pIPV4->SetCheck(1);
    m_pIPV4->ShowWindow(0);
    m_pIPV6 = MakeBox(L"IPV6", ID_IPV6, 20, 32);
    m_pIPV6->ShowWindow(0);
    m_pAll = MakeBox(L"All", ID_ALL, 20, 25);
    m_pQR = MakeBox(L"QR mode", ID_QR, 120, 25);
    m_pXml = MakeBox(L"XML mode", ID_XML, 220, 25);
    m_pOther = MakeBox(L"Other", ID_OTHER, 320, 25);
    for (CSFRadioBox* r : {m_pAll, m_pQR, m_pXml, m_pOther})
        r->SetCheck(1);

    m_pKeyword = CreateSFEditCtrl(this);
    m_pKeyword->Create(kVisible | kBorder | kTabStop, RECT{571, 25, 721, 49}, wnd, ID_KEYWORD, false);
    m_pKeyword->SetSkin(L"bg_edit.png");
    m_pKeyword->SetMaxLength(kKeywordBuffer - 1);

    // No sink: the click reaches OnApplyFilter through the message map.
    m_pBtnFilter = CreateSFButton(nullptr);
    m_pBtnFilter->Create(L"", kVisible | kTabStop, RECT{731, 25, 755, 49}, wnd, ID_FILTER);
    ImageButtonStyle button = FilterButtonImages();
    m_pBtnFilter->SetSkin(&button);
    return 1;
}

CSFRadioBox* CPwdResetFilterEventImp::GetBox(unsigned id) const
{
    switch (id) {
    case ID_IPV4: return m_pIPV4;
    case ID_IPV6: return m_pIPV6;
    case ID_ALL: return m_pAll;
    case ID_QR: return m_pQR;
    case ID_XML: return m_pXml;
    case ID_OTHER: return m_pOther;
    default: return nullptr;
    }
}

int CPwdResetFilterEventImp::GetResetWayFilter() const
{
    return (m_pQR && m_pQR->GetCheck() ? 1 : 0) | (m_pXml && m_pXml->GetCheck() ? 2 : 0) |
           (m_pOther && m_pOther->GetCheck() ? 4 : 0);
}

int CPwdResetFilterEventImp::GetIPVersionFilter() const
{
    const bool v4 = m_pIPV4 && m_pIPV4->GetCheck(), v6 = m_pIPV6 && m_pIPV6->GetCheck();
    if (v4 && !v6)
        return 4;
    if (v6 && !v4)
        return 6;
    return 0;
}

std::string CPwdResetFilterEventImp::GetKeyword() const
{
    return EditTextUtf8(m_pKeyword, kKeywordBuffer - 1);
}

void CPwdResetFilterEventImp::ClearKeyword()
{
    if (m_pKeyword)
        m_pKeyword->SetWindowTextW(L"");
}

void CPwdResetFilterEventImp::RefuseBusy()
{
    std::wstring text = GetLangText(L"Now upgrading,please wait...");
    std::wstring caption = GetLangText(L"Attention");
    ShowMessageBox(text.c_str(), caption.c_str(), GetUIWnd(), MSGBOX_OK);
}

void CPwdResetFilterEventImp::OnApplyFilter()
{
    std::shared_ptr<IPwdResetFilterOwner> owner = m_owner.lock();
    if (!owner)
        return;
    if (owner->IsBusy()) {
        ClearKeyword();
        RefuseBusy();
        return;
    }
    if (!owner->ApplyFilter())
        ClearKeyword();
}

void CPwdResetFilterEventImp::EDIT_OnEnterPressed(unsigned id, wchar_t*)
{
    if (id == ID_KEYWORD)
        OnApplyFilter();
}

void CPwdResetFilterEventImp::RADIO_OnClicked(int checked, int id, POINT)
{
    CSFRadioBox* clicked = GetBox(unsigned(id));
    if (!clicked || clicked == m_pIPV4 || clicked == m_pIPV6)
        return;
    std::shared_ptr<IPwdResetFilterOwner> owner = m_owner.lock();
    if (!owner)
        return;
    if (owner->IsBusy()) {
        clicked->SetCheck(!checked);
        RefuseBusy();
        return;
    }
    if (!owner->ApplyFilter()) {
        clicked->SetCheck(!checked);
        return;
    }
    // The posted refill runs after this handler and reads the boxes as left here.
    CoupleAllToggle(m_pAll, {m_pQR, m_pXml, m_pOther}, clicked, checked);
}
