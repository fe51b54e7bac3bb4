/*
 * Shows nine read-only rows of labels and values for one searched device in a skinned dialog.
 * Create keeps the owning page weakly and builds the dialog, and OnInitDialog then lays out the
 * rows once. ShowDevice fills the rows from a DEVICE_SEARCH_INFO record and needs that layout to
 * exist first. GetValueText reads a row back.
 */
#include "DetialsDlgEventImp.h"

#include <QString>

#include <cstdio>

#include "SFFactory.h"
#include "common/DevTypeHelper.h"
#include "common/DialogKit.h"
#include "common/LangText.h"
#include "common/MsgBox.h"
#include "common/OwnWindows.h"

namespace {

constexpr unsigned long kVisible = 0x10000000UL;
constexpr unsigned long kChild = 0x40000000UL;

// Row captions in display order; ShowDevice writes its values by these same indexes.
const wchar_t* const kLabels[CDetialsDlgEventImp::kRows] = {L"Type",    L"Model",      L"Port",
                                                          L"MAC",     L"Subnet",     L"Gateway",
                                                          L"Serial No.", L"Version", L"Build Date"};

// Converts at most width bytes and stops at the first zero byte, so a fixed-size field that fills
// its whole array without a terminator still converts.
std::wstring Wide(const char* utf8, size_t width)
{
    return QString::fromUtf8(utf8, int(strnlen(utf8, width))).toStdWString();
}

} // namespace

std::shared_ptr<CDetialsDlgEventImp> CDetialsDlgEventImp::Create(std::weak_ptr<CSearchDevEventImp> page,
                                                                 void* parentWnd)
{
    auto dlg = std::make_shared<CDetialsDlgEventImp>();
    dlg->m_page = std::move(page);
    dlg->InitDialog(parentWnd);
    return dlg;
}

CDetialsDlgEventImp::~CDetialsDlgEventImp()
{
    ReleaseOwnDialog(this, m_pDialog);
}

void CDetialsDlgEventImp::InitDialogStyle(DialogStyle& s)
{
    dlgkit::InitMessageSkin(s, 30);
}

void CDetialsDlgEventImp::InitDialog(void* parentWnd)
{
    DialogStyle style;
    InitDialogStyle(style);
    m_pDialog = dlgkit::MakeSkinnedDialog(this, parentWnd, style, L"Details", L"Details", kWidth, kHeight);
}

int CDetialsDlgEventImp::OnInitDialog(int created)
{
    // The m_pLabels[0] check keeps a second init call from creating the rows again.
    if (!created || m_pLabels[0])
        return 1;
    void* wnd = GetUIWnd();
    int top = 80;
    // Rows start at y 80 and step by 40, so row 8 spans 400 to 420 inside the 450-high dialog.
    // Only the model box, row 1, gets its own control id.
    for (int i = 0; i < kRows; ++i) {
        m_pLabels[i] = CreateSFStatic(nullptr);
        RECT lr = {100, top, 200, top + 20};
        m_pLabels[i]->Create(GetLangText(kLabels[i]), kChild | kVisible, lr, wnd, 0);
        m_pValues[i] = CreateSFEditCtrl(nullptr);
        RECT vr = {250, top, 550, top + 20};
        m_pValues[i]->Create(kChild | kVisible, vr, wnd, i == 1 ? ID_MODEL_VALUE : 0, false);
        m_pValues[i]->SetReadOnly(1);
        m_pValues[i]->SetObjectName(L"Detail");
        top += 40;
    }
    m_pBtnClose = dlgkit::MakeCloseButton(this, wnd, kWidth, ID_CLOSE);
    return 1;
}

void CDetialsDlgEventImp::OnDlgKeyDown(unsigned, unsigned key)
{
    if ((key == 27 || key == 13) && m_pDialog)
        m_pDialog->MFCCancel();
}

void CDetialsDlgEventImp::ShowDevice(const DEVICE_SEARCH_INFO* r, int buildDate)
{
    // Does nothing until OnInitDialog has built the value boxes.
    if (!r || !m_pValues[0])
        return;
    std::string type(r->szDeviceType, strnlen(r->szDeviceType, sizeof r->szDeviceType));
    std::string model(r->szDetailType, strnlen(r->szDetailType, sizeof r->szDetailType));
    // All nine rows are rewritten on each call, so an empty version or a zero build date clears
    // whatever an earlier device left there.
    std::wstring values[kRows];
    std::string cls = GetDevClass(type, model);
    values[0] = Wide(cls.c_str(), cls.size());
    values[1] = Wide(r->szDetailType, sizeof r->szDetailType);
    values[2] = std::to_wstring(r->nPort);
    values[3] = Wide(r->szMac, sizeof r->szMac);
    values[4] = Wide(r->szSubmask, sizeof r->szSubmask);
    values[5] = Wide(r->szGateway, sizeof r->szGateway);
    values[6] = Wide(r->szSerialNo, sizeof r->szSerialNo);
    // The version is given a V prefix and cut to 128 characters.
    if (r->szDevSoftVersion[0])
        values[7] = (L"V" + Wide(r->szDevSoftVersion, sizeof r->szDevSoftVersion)).substr(0, 128);
    if (buildDate != 0) {
        wchar_t text[32];
        // buildDate packs the year in bits 16 to 31, the month in bits 8 to 15 and the day in bits
        // 0 to 7. For example, (1<<16)|(2<<8)|3 prints 0001-02-03.
        swprintf(text, 32, L"%04d-%02d-%02d", (buildDate >> 16) & 0xFFFF, (buildDate >> 8) & 0xFF, buildDate & 0xFF);
        values[8] = text;
    }
    for (int i = 0; i < kRows; ++i)
        m_pValues[i]->SetWindowTextW(values[i].c_str());
}

std::wstring CDetialsDlgEventImp::GetValueText(int row) const
{
    // A row out of range, or one not yet built, gives an empty string; otherwise at most 255
    // characters are read into the zeroed buffer.
    if (row < 0 || row >= kRows || !m_pValues[row])
        return std::wstring();
    wchar_t buf[256] = {0};
    m_pValues[row]->GetWindowTextW(buf, 255);
    return buf;
}
