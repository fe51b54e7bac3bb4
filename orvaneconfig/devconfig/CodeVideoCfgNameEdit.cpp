// The channel name of the IMAGE tab, the Encode tab's watermark row (shown from the device,
// never written back) and the checks of the page's edits: the name, the custom bit rates
// and the I-frame intervals. The channel name and the watermark texts are code page 936 in
// their records; the device's bytes are read only within their fields.
#include <QString>

#include <algorithm>
#include <cstring>
#include <string>

#include "CodeVideoCfgEventImp.h"
#include "LoginUILogic.h"
#include "SFStreamConvert.h"
#include "common/TextHelper.h"
#include "qxconfigsdk.h"
#include "qxnetsdk.h"

using SF_SOFT_BASE::CSFStreamConvert;
using SF_SOFT_BASE::SF_CP_DEFAULT;

namespace {

enum : unsigned {
    kEdtChannelName = 1116,
    kEdtMainBitRate = 1121,
    kEdtSubBitRate = 1122,
    kEdtMainIFrame = 1172,
    kEdtSubIFrame = 1175,
};
// The name is read from its edit up to this many characters.
constexpr int kNameReadChars = 63;
constexpr int kIFrameMax = 150;

bool AllDigits(const std::wstring& text)
{
    return std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

int DecimalOf(const std::wstring& text)
{
    return ReadDecimal(QString::fromStdWString(text).toStdString());
}

// Text of a code page 936 field that the device may have left unterminated.
std::wstring FieldText(const char* field, size_t size)
{
    const std::string bytes(field, strnlen(field, size));
    CSFStreamConvert convert(bytes.c_str(), SF_CP_DEFAULT);
    return convert.GetWideChar() ? std::wstring(convert.GetWideChar()) : std::wstring();
}

} // namespace

std::wstring CCodeVideoCfgEventImp::EditText(CSFEditCtrl* edit, int chars)
{
    std::wstring buf(size_t(chars) + 1, L'\0');
    edit->GetWindowTextW(&buf[0], chars + 1);
    return std::wstring(buf.c_str());
}

void CCodeVideoCfgEventImp::EDIT_OnTextChange(unsigned id, wchar_t* text)
{
    const std::wstring t = text ? text : L"";
    if (id == kEdtChannelName) {
        if (t.size() > size_t(kChannelNameChars))
            m_pEdtChannelName->SetWindowTextW(t.substr(0, size_t(kChannelNameChars)).c_str());
    } else if ((id == kEdtMainIFrame || id == kEdtSubIFrame) && t.empty()) {
        const bool sub = id == kEdtSubIFrame;
        const int twice = 2 * (sub ? m_nSubFrameRate : m_nMainFrameRate);
        (sub ? m_pEdtSubIFrameInterval : m_pEdtMainIFrameInterval)->SetWindowTextW(std::to_wstring(twice).c_str());
    }
}

void CCodeVideoCfgEventImp::EDIT_OnEnterPressed(unsigned id, wchar_t* text)
{
    const std::wstring t = text ? text : L"";
    switch (id) {
    case kEdtChannelName:
        // Before the first image display there is no record to restore or to write into.
        if (!m_pChannelName)
            return;
        if (t.empty()) {
            ShowBox(L"Channel name can't be empty.", L"Attention");
            RestoreChannelName();
        } else {
            OnChannelNameEntered();
        }
        break;
    case kEdtMainBitRate:
    case kEdtSubBitRate:
        if (!t.empty())
            OnCustomRateEntered(id == kEdtSubBitRate, t);
        break;
    case kEdtMainIFrame:
    case kEdtSubIFrame:
        if (!t.empty())
            OnIFrameEntered(id == kEdtSubIFrame, t);
        break;
    default:
        break;
    }
}

void CCodeVideoCfgEventImp::OnCustomRateEntered(bool sub, const std::wstring& text)
{
    const StreamView v = Stream(sub);
    int value = DecimalOf(text);
    if (value > *v.maxRate)
        value = *v.maxRate;
    else if (value < *v.minRate)
        value = *v.minRate;
    if (AllDigits(text)) {
        v.customRate->SetWindowTextW(std::to_wstring(value).c_str());
    } else {
        ShowBox(L"Your input shall only contain numbers.", L"Error");
        v.customRate->SetWindowTextW(L"");
    }
}

void CCodeVideoCfgEventImp::OnIFrameEntered(bool sub, const std::wstring& text)
{
    const int frameRate = sub ? m_nSubFrameRate : m_nMainFrameRate;
    int value = frameRate;
    if (text.size() >= 4) {
        value = kIFrameMax;
    } else if (AllDigits(text)) {
        value = DecimalOf(text);
        if (value > kIFrameMax)
            value = kIFrameMax;
        else if (value < frameRate)
            value = frameRate;
    }
    (sub ? m_pEdtSubIFrameInterval : m_pEdtMainIFrameInterval)->SetWindowTextW(std::to_wstring(value).c_str());
}

void CCodeVideoCfgEventImp::OnChannelNameEntered()
{
    std::shared_ptr<CLoginUILogic> logic = Logic();
    // One busy flag for the image saves and the name: a pending save refuses this one.
    if (!logic || !BeginSetting())
        return;
    m_pEdtChannelName->EnableWindow(0);
    const std::wstring name = EditText(m_pEdtChannelName, kNameReadChars);
    CSFStreamConvert convert(name.c_str(), SF_CP_DEFAULT);
    const std::string bytes = convert.GetMultiByteString();
    // The whole field is cleared first: no tail of a longer earlier name stays behind.
    std::memset(m_pChannelName->szName, 0, sizeof m_pChannelName->szName);
    std::memcpy(m_pChannelName->szName, bytes.data(), std::min(bytes.size(), sizeof m_pChannelName->szName - 1));
    // The worker gets its own copy; the page keeps the typed name in its record.
    logic->SaveChannelName(GetImageChannelIndex(), std::make_shared<AV_CFG_ChannelName>(*m_pChannelName));
}

void CCodeVideoCfgEventImp::RestoreChannelName()
{
    if (m_pChannelName)
        m_pEdtChannelName->SetWindowTextW(FieldText(m_pChannelName->szName, sizeof m_pChannelName->szName).c_str());
}

void CCodeVideoCfgEventImp::ShowSaveChannelNameResult(bool ok)
{
    if (!ok)
        ShowBox(L"Failed to save.", L"Error");
    m_pEdtChannelName->EnableWindow(1);
}

void CCodeVideoCfgEventImp::GetWaterMark(int arg, int channel)
{
    m_nWaterMarkArg = arg;
    if (std::shared_ptr<CLoginUILogic> logic = Logic())
        logic->GetWaterMark(arg, channel);
}

void CCodeVideoCfgEventImp::ShowWaterMark(const __QXDEV_WATERMAKE_CFG* record, bool)
{
    if (!record)
        return;
    const int enable = record->bEnable != 0 ? 1 : 0;
    m_pRadWatermark->SetCheck(enable);
    m_pEdtWatermarkText->EnableWindow(enable);
    const std::wstring text = record->nDataType == 1 ? FieldText(record->szUserText, sizeof record->szUserText)
                                                     : FieldText(record->szDevText, sizeof record->szDevText);
    m_pEdtWatermarkText->SetWindowTextW(text.c_str());
}
