/*
 * Adapts the shared QR-code reset dialog for the find-password screen. The base is built from a
 * Variant without the phone part, and an OwnerLink adapter stands in as the base's owner, passing
 * the typed security code on to the IFindPasswordOwner, which is held weakly. SetResetWay picks
 * the hint and QR rectangles for one of three layouts: no phone, own vendor by phone, or partner
 * by phone. It shows the after-sales and SMS texts only in the own-vendor phone case.
 * InitPwdDescription then shows the QR code, or ends the dialog in XML mode when the device has no
 * contact. Pointer moves over the two after-sales texts choose the hover picture, and ShowHover
 * keeps m_hover matched to what is visible.
 */
#include "FindPasswordDlg.h"

#include <QString>

#include <cstring>

#include "QRCodeBmp.h"
#include "SFControl.h"
#include "SFFactory.h"
#include "SFMedia.h"
#include "SFWindow.h"
#include "backend/SFQtProcess.h"
#include "common/LangText.h"
#include "common/MsgBox.h"

namespace {

using namespace pwddlg::look;
constexpr unsigned kWrapped = 0x10;
// The lower half is split further right than in the page's dialog: the after-sales
// texts need the room.
constexpr int kDivider = 424;

// The hint reaches down to the picture: the mail and SMS help texts run to five lines.
const RECT kHintPlain = {60, 123, 360, 205};
// Each hint ends just above its layout's QR picture: this one ends at 190 against kQRPhone's top
// of 193, and kHintPlain ends at 205 against kQRPlain's top of 208.
const RECT kHintPhone = {60, 123, 360, 190};
// In the own-vendor phone layout the hint moves below the after-sales texts (kAfterSales2 ends at
// 233) and ends at 293, one pixel above kQROwnPhone's top of 294.
const RECT kHintOwnPhone = {60, 243, 360, 293};
const RECT kAfterSales1 = {60, 123, 360, 163};
const RECT kAfterSales2 = {60, 183, 360, 233};
// Starts at 510, below the own-vendor QR picture's bottom of 503. It equals the header's initial
// m_smsRect, and that field is what SetResetWay places the SMS text at.
const RECT kSms = {60, 510, 360, 560};
const RECT kQRPlain = {120, 208, 320, 408};
const RECT kQROwnPhone = {115, 294, 325, 503};
const RECT kQRPhone = {115, 193, 325, 403};
// Where the pointer brings up a picture, both bounds inclusive, and where it is shown.
const RECT kMessengerZone = {180, 120, 270, 140};
const RECT kAppZone = {140, 190, 240, 210};
// Both shown rectangles are 120 by 120, the kHoverSize square the pictures are created with, so
// MoveTo only moves them and never resizes them.
const RECT kMessengerShown = {270, 5, 390, 125};
const RECT kAppShown = {240, 70, 360, 190};

bool Inside(const RECT& r, POINT p)
{
    // All four edges count as inside, so the point (270, 140) is inside kMessengerZone.
    return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}

void MoveTo(CSFPictureCtrl* picture, const RECT& r)
{
    // Turns edges into position and size. For example, kAppShown becomes x 240, y 70, width 120,
    // height 120.
    picture->MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

std::wstring Lang(const wchar_t* key)
{
    // Returns a std::wstring, so the hint texts can be joined with + around the contact.
    return GetLangText(key);
}

} // namespace

// Hands the shared dialog's security-code call on to the screen.
class CFindPasswordDlg::OwnerLink : public IPwdResetQRDlgOwner {
public:
    explicit OwnerLink(std::weak_ptr<IFindPasswordOwner> owner) : m_owner(std::move(owner)) {}
    // The second argument is dropped. When the owner no longer exists, the code is silently not
    // passed on.
    void CheckSecurityCode(std::string securityCode, std::string) override
    {
        if (std::shared_ptr<IFindPasswordOwner> owner = m_owner.lock())
            owner->CheckSecurityCode(std::move(securityCode));
    }

private:
    std::weak_ptr<IFindPasswordOwner> m_owner;
};

// The base constructor receives this Variant: no phone part, the wider kDivider split, and no XML
// way needed by find mode.
CFindPasswordDlg::Variant CFindPasswordDlg::FindVariant()
{
    Variant v;
    v.phonePart = false;
    v.divider = kDivider;
    v.findModeNeedsXmlWay = false;
    return v;
}

CFindPasswordDlg::CFindPasswordDlg(std::weak_ptr<IFindPasswordOwner> owner)
    : CPwdResetQRDlg(FindVariant()), m_findOwner(owner), m_link(std::make_shared<OwnerLink>(owner))
{
    // The dialog keeps the adapter alive through m_link for its whole lifetime; the base only sees
    // it as m_owner.
    m_owner = m_link;
}

std::shared_ptr<CFindPasswordDlg> CFindPasswordDlg::Create(std::weak_ptr<IFindPasswordOwner> owner)
{
    // Built with new rather than make_shared because the constructor is private. The parent stays
    // null when the owner is already gone.
    std::shared_ptr<CFindPasswordDlg> dlg(new CFindPasswordDlg(owner));
    void* parent = nullptr;
    if (std::shared_ptr<IFindPasswordOwner> o = owner.lock())
        parent = o->GetParentWnd();
    dlg->InitDialog(parent);
    return dlg;
}

CFindPasswordDlg::~CFindPasswordDlg() = default;

void CFindPasswordDlg::CreateExtraControls()
{
    void* wnd = GetUIWnd();
    // Creates one wrapped static. Each static is moved to r again after Create.
    auto text = [&](unsigned id, const wchar_t* key, const RECT& r) {
        CSFStatic* s = CreateSFStatic(this);
        s->Create(GetLangText(key), kChild, r, wnd, id);
        s->SetTextAlignFlag(kWrapped);
        s->SetWordWrap(1);
        s->MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top);
        return s;
    };
    m_pAfterSales1 = text(ID_AFTER_SALES_1, L"FindPwdAfterSalesAccount", kAfterSales1);
    m_pAfterSales2 = text(ID_AFTER_SALES_2, L"FindPwdAfterSalesApp", kAfterSales2);
    // Id 0 keeps the SMS text out of STATIC_OnMouseMove, which only reacts to the two after-sales
    // ids.
    m_pSms = text(0, L"FindPwdSmsService", kSms);
    // Made last, so that a shown picture lies over the texts it explains.
    auto picture = [&](const wchar_t* file) {
        CSFPictureCtrl* p = CreateSFPictureCtrl(nullptr);
        // The pictures start at the origin as a kHoverSize square. They are positioned only when
        // ShowHover shows them.
        p->Create(L"", kChild, RECT{0, 0, kHoverSize, kHoverSize}, wnd, unsigned(-1));
        p->SetImageWithPath((SFGetAppPath() + file).c_str());
        return p;
    };
    m_pAppPicture = picture(L"/APP.bmp");
    m_pMessengerPicture = picture(L"/WeiXin.bmp");
}

void CFindPasswordDlg::Place(CSFStatic* text, const RECT& rect, bool show)
{
    // Null controls are skipped, so a layout can be applied before the texts exist.
    if (!text)
        return;
    text->MoveWindow(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    text->ShowWindow(show ? 1 : 0);
}

void CFindPasswordDlg::SetResetWay(bool ownVendor, bool byPhone, bool byMail)
{
    // The base is set up first. Then any hover picture left over from the previous device is
    // hidden, and then the layout is chosen.
    StartResetWay(ownVendor, byPhone, byMail, false, false);
    ShowHover(Hover::None);

    std::wstring hint;
    // True only for own-vendor devices reset by phone. For example, ownVendor true with byPhone
    // false takes kHintPlain and kQRPlain, and the after-sales texts stay hidden. byMail only
    // reaches the base.
    m_bAfterSalesShown = byPhone && ownVendor;
    if (!byPhone) {
        m_hintRect = kHintPlain;
        m_qrRect = kQRPlain;
        hint = Lang(ownVendor ? L"PwdResetHintOwnApp" : L"PwdResetHintPartnerMail");
    } else if (ownVendor) {
        m_hintRect = kHintOwnPhone;
        m_qrRect = kQROwnPhone;
        const std::wstring contact = QString::fromLatin1(m_contact.c_str()).toStdWString();
        hint = Lang(L"After scan success,security code will be send to ") + contact + Lang(L".");
    } else {
        m_hintRect = kHintPhone;
        m_qrRect = kQRPhone;
        hint = Lang(L"PwdResetHintSms");
    }
    Place(m_pAfterSales1, kAfterSales1, m_bAfterSalesShown);
    Place(m_pAfterSales2, kAfterSales2, m_bAfterSalesShown);
    // The SMS text follows the after-sales texts' visibility but is placed at m_smsRect.
    Place(m_pSms, m_smsRect, m_bAfterSalesShown);
    Place(m_pHint, m_hintRect, true);
    if (m_pQRPicture)
        m_pQRPicture->MoveWindow(&m_qrRect);
    SetHint(hint);
    // The typed input is cleared after the layout and hint change.
    ClearInput();
}

void CFindPasswordDlg::InitPwdDescription(const tagNET_OUT_DESCRIPTION_FOR_RESET_PWD& description,
                                          const std::string& qrText, int result, unsigned long error)
{
    // The three outcome codes get the general text here.
    if (!AcceptDescription(description, result, error, false))
        return;
    // On a false result from AcceptDescription the method stops early; otherwise it continues
    // here.
    if (!m_bHasContact) {
        // Nothing to send a code to: the screen goes on with the request file.
        m_bXmlMode = true;
        // IsXmlMode then reports true.
        EndCancelled();
        return;
    }
    const std::wstring contact = QString::fromUtf8(m_contact.c_str(), int(m_contact.size())).toStdWString();
    std::wstring hint;
    // The hints match SetResetWay's, except that a partner device without a phone gets the scan
    // hint instead of the mail hint.
    if (m_bByPhone)
        hint = m_bOwnVendor ? Lang(L"After scan success,security code will be send to ") + contact + Lang(L".")
                            : Lang(L"PwdResetHintSms");
    else
        hint = Lang(m_bOwnVendor ? L"PwdResetHintOwnApp" : L"PwdResetHintPartnerScan");
    SetHint(hint);
    // The QR code is drawn with error-correction level H.
    ShowQRCode(qrText, QR_ECLEVEL_H);
}

void CFindPasswordDlg::CheckSecurityCodeRet(bool ok, unsigned long error)
{
    if (EndOnCheckOk(ok))
        return;
    // On a failed check, error 0x80000401 picks the reset-disabled text; any other error picks the
    // invalid-code text.
    Refuse(error == 0x80000401 ? L"Password reset has been disabled." : L"SecurityCode error or invalid.", L"Error");
}

void CFindPasswordDlg::GetResetParam(char newPassword[33], char securityCode[9]) const
{
    char phone[16];
    // The phone number is read into a local buffer and thrown away. The fourth argument is null.
    CPwdResetQRDlg::GetResetParam(newPassword, securityCode, phone, nullptr);
}

void CFindPasswordDlg::STATIC_OnMouseMove(unsigned id, unsigned, POINT point)
{
    // Any id other than the two after-sales texts is ignored, including the SMS text's id 0.
    if (id != ID_AFTER_SALES_1 && id != ID_AFTER_SALES_2)
        return;
    // The zones do not overlap (y 120–140 against y 190–210), so a point outside both hides the
    // pictures.
    if (Inside(kMessengerZone, point))
        ShowHover(Hover::Messenger);
    else if (Inside(kAppZone, point))
        ShowHover(Hover::App);
    else
        ShowHover(Hover::None);
}

void CFindPasswordDlg::ShowHover(Hover hover)
{
    m_hover = hover;
    if (m_pMessengerPicture) {
        // A picture is moved only when it is shown; hiding leaves it at its last position. Null
        // checks cover calls made before the pictures exist.
        if (hover == Hover::Messenger)
            MoveTo(m_pMessengerPicture, kMessengerShown);
        m_pMessengerPicture->ShowWindow(hover == Hover::Messenger ? 1 : 0);
    }
    if (m_pAppPicture) {
        if (hover == Hover::App)
            MoveTo(m_pAppPicture, kAppShown);
        m_pAppPicture->ShowWindow(hover == Hover::App ? 1 : 0);
    }
}

RECT CFindPasswordDlg::GetHoverRect() const
{
    switch (m_hover) {
    case Hover::Messenger:
        return kMessengerShown;
    case Hover::App:
        return kAppShown;
    default:
        // An all-zero rectangle means no picture is shown.
        return RECT{0, 0, 0, 0};
    }
}

RECT CFindPasswordDlg::GetAfterSalesRect(unsigned id) const
{
    // Any id other than ID_AFTER_SALES_1 gets kAfterSales2, while GetAfterSalesText returns null
    // for unknown ids.
    return id == ID_AFTER_SALES_1 ? kAfterSales1 : kAfterSales2;
}

CSFStatic* CFindPasswordDlg::GetAfterSalesText(unsigned id) const
{
    return id == ID_AFTER_SALES_1 ? m_pAfterSales1 : id == ID_AFTER_SALES_2 ? m_pAfterSales2 : nullptr;
}
