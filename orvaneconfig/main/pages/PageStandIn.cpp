/*
 * Builds the empty windows that stand in for pages and dialogs: a white view or a skinned, hidden
 * dialog, each under the host's main window and released again in its destructor.
 */
#include "PageStandIn.h"

#include "SFFactory.h"
#include "common/LangText.h"
#include "common/MsgBox.h"
#include "common/OwnWindows.h"

namespace {

constexpr unsigned long kChild = 0x40000000UL;
constexpr unsigned long kVisible = 0x10000000UL;

} // namespace

CStandInPage::~CStandInPage()
{
    ReleaseOwnView(this, m_pView);
}

void CStandInPage::CreatePageView(const std::weak_ptr<IPageHost>& host, const wchar_t* name, unsigned id,
                                  bool visible)
{
    m_host = host;
    void* parent = PageParentWnd(host);
    m_pView = CreateSFView(this);
    // If the view cannot be made, the page keeps a null view and nothing else is done.
    if (!m_pView)
        return;
    m_pView->SetBGClr(0xFFFFFF);
    const RECT rect = {0, 0, 100, 100};
    // A 100 by 100 placeholder, shown at once only when visible is set.
    m_pView->Create(nullptr, name, kChild | (visible ? kVisible : 0), rect, parent, id);
}

CStandInDialog::~CStandInDialog()
{
    ReleaseOwnDialog(this, m_pDialog);
}

void CStandInDialog::CreateStandInDialog(const std::weak_ptr<IPageHost>& host, const wchar_t* titleKey)
{
    m_host = host;
    void* parent = PageParentWnd(host);
    m_pDialog = CreateSFDialog(this, parent, 0);
    if (!m_pDialog)
        return;
    DialogStyle skin;
    CMsgDlgEventImp::InitDialogStyle(&skin);
    m_pDialog->SetSkin(&skin);
    m_pDialog->SetDrawBackGround(1);
    m_pDialog->Create(GetLangText(titleKey), parent);
    m_pDialog->MoveWindow(0, 0, CMsgDlgEventImp::kWidth, 132);
    // Sized to the message dialog's width and 132 pixels high, then hidden until the frame shows
    // it.
    m_pDialog->ShowWindow(0);
}

void CStandInDialog::OnDlgKeyDown(unsigned, unsigned key)
{
    CloseDialogByKey(m_pDialog, key);
}
