/*
 * Shows the activation wizard's cloud page: two checkboxes for cloud access and auto check, each
 * with explanatory notes, and an OK button. OK asks the logic to start the activation with these
 * options and then ends the page with OK. Dlg_OnOK stops the list page from taking further
 * devices. ShowDevInit calls ResetOptions before each showing, so both boxes start checked.
 */
#include "InitDevCloudEventImp.h"

#include "DevInitUILogic.h"
#include "SFControl.h"
#include "SFFactory.h"
#include "SFWindow.h"
#include "common/DialogKit.h"
#include "common/LangText.h"
#include "common/OwnWindows.h"

using dlgkit::kChild;
using dlgkit::kVisible;

namespace {

constexpr unsigned kRed = 0x0000FF;

ImageRadioBox ToggleImages()
{
    // The four image names go into the radio box skin's slots in this order.
    ImageRadioBox images;
    const wchar_t* const names[4] = {L"Select_Check.png", L"Select_Unable.png", L"Select_UnableCheck.png",
                                     L"Select_UnableUnCheck.png"};
    for (int i = 0; i < 4; ++i)
        images[i] = names[i];
    return images;
}

} // namespace

SF_BEGIN_MSGMAP(CInitDevCloudEventImp)
SF_ON_COMMAND(CInitDevCloudEventImp::ID_OK, OnBtnOK)
SF_ON_COMMAND(CInitDevCloudEventImp::ID_CLOSE, OnBtnClose)
SF_END_MSGMAP()

std::shared_ptr<CInitDevCloudEventImp> CInitDevCloudEventImp::Create(std::weak_ptr<CDevInitUILogic> logic,
                                                                     void* parent)
{
    auto page = std::make_shared<CInitDevCloudEventImp>();
    page->m_logic = std::move(logic);
    page->m_pDialog = dlgkit::MakeDialog(page.get(), parent, L"Device Initialize", kWidth, kHeight,
                                         L"bgColorWhite.png");
    return page;
}

CInitDevCloudEventImp::~CInitDevCloudEventImp()
{
    ReleaseOwnDialog(this, m_pDialog);
}

int CInitDevCloudEventImp::OnInitDialog(int create)
{
    // m_pOk is the last control created, so its presence shows that the layout already exists.
    if (!create || m_pOk)
        return 1;
    void* wnd = GetUIWnd();
    m_pClose = dlgkit::MakeCloseButton(this, wnd, kWidth, ID_CLOSE);
    ImageRadioBox images = ToggleImages();
    auto toggle = [&](const wchar_t* key, unsigned id, int top) {
        CSFRadioBox* box = CreateSFRadioBox(this);
        box->Create(GetLangText(key), kChild | kVisible, RECT{40, top, 400, top + 25}, wnd, id);
        box->SetSkin(&images);
        box->SetTextAlign(0);
        // Both options start checked, matching the defaults in DEVINIT_SETTINGS.
        box->SetCheck(1);
        return box;
    };
    auto note = [&](const wchar_t* key, const RECT& rect) {
        CSFStatic* label = dlgkit::MakeWrappedLabel(wnd, key, rect);
        label->SetTextSize(13);
        return label;
    };
    m_pCloud = toggle(L"Cloud Access", ID_CLOUD, 60);
    note(L"Cloud access note", RECT{60, 90, 540, 170});
    m_pAutoCheck = toggle(L"Auto Check", ID_AUTO_CHECK, 185);
    note(L"Auto check note1", RECT{60, 215, 540, 275})->SetTextColor(kRed);
    note(L"Auto check note2", RECT{60, 280, 540, 340})->SetTextColor(kRed);
    m_pOk = dlgkit::MakeTextButton(this, wnd, L"OK", RECT{kWidth - 92, kHeight - 40, kWidth - 20, kHeight - 15}, ID_OK);
    return 1;
}

void CInitDevCloudEventImp::ResetOptions()
{
    for (CSFRadioBox* box : {m_pCloud, m_pAutoCheck})
        if (box)
            box->SetCheck(1);
}

void CInitDevCloudEventImp::GetOptions(int& cloudAccess, int& autoCheck) const
{
    // A missing control reads as unchecked, which MakeJob then sends as 1.
    cloudAccess = m_pCloud ? m_pCloud->GetCheck() : 0;
    autoCheck = m_pAutoCheck ? m_pAutoCheck->GetCheck() : 0;
}

void CInitDevCloudEventImp::OnBtnOK()
{
    // The activation starts before the dialog closes, so StartDevInit still reads the options from
    // the live controls.
    if (std::shared_ptr<CDevInitUILogic> logic = m_logic.lock())
        logic->StartDevInit();
    if (m_pDialog)
        m_pDialog->MFCOK();
}

void CInitDevCloudEventImp::OnBtnClose()
{
    // Closing cancels the page without starting an activation, so ShowDevInit stops before the
    // result page.
    if (m_pDialog)
        m_pDialog->MFCCancel();
}

void CInitDevCloudEventImp::Dlg_OnOK()
{
    if (std::shared_ptr<CDevInitUILogic> logic = m_logic.lock())
        logic->SetAccepting(false);
}

void CInitDevCloudEventImp::OnDlgKeyDown(unsigned, unsigned key)
{
    // Enter acts as OK and starts the activation.
    if (key == 13)
        OnBtnOK();
}
