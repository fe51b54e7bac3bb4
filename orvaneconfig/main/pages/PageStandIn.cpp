#include "PageStandIn.h"

#include "SFFactory.h"
#include "SFMessageLoop.h"
#include "common/LangText.h"
#include "common/MsgBox.h"
#include "frame/MainFrameEventImp.h"

namespace {

constexpr unsigned long kChild = 0x40000000UL;
constexpr unsigned long kVisible = 0x10000000UL;

void ReportStopped(std::weak_ptr<CMainFrameEventImp> frame, int module)
{
    if (std::shared_ptr<CMainFrameEventImp> f = frame.lock())
        SF_POST_TASK(LumivoBase::ML_MAIN, &CMainFrameEventImp::OnModuleStopped, "StandInModule::Stop_Ret", f, module);
}

} // namespace

CStandInPage::~CStandInPage()
{
    // The view is a child of the main window; it goes with this page unless the window
    // took it already (the view then cleared this page's window).
    if (GetUIWnd())
        delete m_pView;
}

void CStandInPage::CreatePageView(const std::weak_ptr<CMainFrameEventImp>& frame, const wchar_t* name, unsigned id,
                                  bool visible)
{
    m_frame = frame;
    std::shared_ptr<CMainFrameEventImp> f = frame.lock();
    CSFDialog* mainWnd = f ? f->GetMainWnd() : nullptr;
    m_pView = CreateSFView(this);
    if (!m_pView)
        return;
    m_pView->SetBGClr(0xFFFFFF);
    const RECT rect = {0, 0, 100, 100};
    m_pView->Create(nullptr, name, kChild | (visible ? kVisible : 0), rect, mainWnd ? mainWnd->GetUIWnd() : nullptr,
                    id);
}

CStandInDialog::~CStandInDialog()
{
    if (GetUIWnd())
        DestroySFDialog(m_pDialog);
}

void CStandInDialog::CreateStandInDialog(const std::weak_ptr<CMainFrameEventImp>& frame, const wchar_t* titleKey)
{
    m_frame = frame;
    std::shared_ptr<CMainFrameEventImp> f = frame.lock();
    CSFDialog* mainWnd = f ? f->GetMainWnd() : nullptr;
    m_pDialog = CreateSFDialog(this, mainWnd ? mainWnd->GetUIWnd() : nullptr, 0);
    if (!m_pDialog)
        return;
    DialogStyle skin;
    CMsgDlgEventImp::InitDialogStyle(&skin);
    m_pDialog->SetSkin(&skin);
    m_pDialog->SetDrawBackGround(1);
    m_pDialog->Create(GetLangText(titleKey), mainWnd ? mainWnd->GetUIWnd() : nullptr);
    m_pDialog->MoveWindow(0, 0, CMsgDlgEventImp::kWidth, 132);
    m_pDialog->ShowWindow(0);
}

void CStandInDialog::OnDlgKeyDown(unsigned, unsigned key)
{
    CloseDialogByKey(m_pDialog, key);
}

void PostStandInModuleStopped(const std::weak_ptr<CMainFrameEventImp>& frame, int module, const char* caller)
{
    ::LumivoBase::PostTaskToLoop(LumivoBase::ML_SDK, LumivoBase::CreateTask(&ReportStopped, frame, module), __FILE__,
                                 __LINE__, "&ReportStopped", caller);
}
