// The FileManage tab: the device's profile switch rule (always Normal, always Day or
// Night, or Day between two times of day) read when the tab is chosen and written by its
// Save button. Nothing of it is kept on the PC; the record is built on every save.
#include <cstring>

#include "CodeVideoCfgEventImp.h"
#include "LoginUILogic.h"
#include "qxnetsdk.h"

namespace {

enum : int { kRadNormal = 1159, kRadAllDay = 1160, kRadByTime = 1161, kRadWatermark = 1174 };
enum : int { kModeDay = 0, kModeByTime = 2, kModeNight = 3, kModeNormal = 4 };

int SecondsOf(const _SF_SYSTEMTIME& t)
{
    return t.wHour * 3600 + t.wMinute * 60 + t.wSecond;
}

_SF_SYSTEMTIME TimeOfDay(int hour, int minute, int second)
{
    _SF_SYSTEMTIME t = {};
    t.wHour = WORD(hour);
    t.wMinute = WORD(minute);
    t.wSecond = WORD(second);
    return t;
}

} // namespace

void CCodeVideoCfgEventImp::ReadTabRecords(int index)
{
    if (index == 0) {
        GetWaterMark(m_nWaterMarkArg, m_nCurrentChannel);
    } else if (index == 2) {
        GetFileConfigPara(m_nImageChannel);
        // The rule's answer (or a save's result) gives them back.
        EnableDataTabs(false);
    }
}

void CCodeVideoCfgEventImp::EnableDataTabs(bool enable)
{
    m_pTabEncode->SetEnabled(enable ? 1 : 0);
    m_pTabImage->SetEnabled(enable ? 1 : 0);
}

int CCodeVideoCfgEventImp::GetFileConfigPara(int channel)
{
    if (std::shared_ptr<CLoginUILogic> logic = Logic())
        logic->GetFileConfigPara(channel);
    return 1;
}

void CCodeVideoCfgEventImp::EnableProfilePanel(bool enable)
{
    const int on = enable ? 1 : 0;
    m_pRadProfileNormal->EnableWindow(on);
    m_pRadProfileAllDay->EnableWindow(on);
    m_pRadProfileByTime->EnableWindow(on);
    m_pCmbAlwaysUse->EnableWindow(on);
    m_pTimeDayStart->EnableWindow(on);
    m_pTimeDayEnd->EnableWindow(on);
    m_pBtnProfileSave->EnableWindow(on);
}

void CCodeVideoCfgEventImp::ShowFileConfigPara(const tagNET_VIDEOIN_SWITCH_MODE_INFO* record, bool ok)
{
    EnableDataTabs(true);
    if (!ok || !record) {
        EnableProfilePanel(false);
        ShowBox(L"Failed to get config file information.", L"Error");
        return;
    }
    EnableProfilePanel(true);
    const POINT none = {0, 0};
    switch (record->emSwitchMode) {
    case kModeDay:
    case kModeNight:
        m_pRadProfileAllDay->SetCheck(1);
        RADIO_OnClicked(1, kRadAllDay, none);
        m_pCmbAlwaysUse->SetCurSel(record->emSwitchMode == kModeNight ? 1 : 0);
        break;
    case kModeByTime: {
        m_pRadProfileByTime->SetCheck(1);
        RADIO_OnClicked(1, kRadByTime, none);
        _SF_SYSTEMTIME start = TimeOfDay(record->nDayStartHour, record->nDayStartMinute, record->nDayStartSecond);
        _SF_SYSTEMTIME end = TimeOfDay(record->nDayEndHour, record->nDayEndMinute, record->nDayEndSecond);
        m_pTimeDayStart->SetTime(&start);
        m_pTimeDayEnd->SetTime(&end);
        break;
    }
    case kModeNormal:
        m_pRadProfileNormal->SetCheck(1);
        RADIO_OnClicked(1, kRadNormal, none);
        break;
    default:
        // A rule this page does not offer: the radios stay as they are.
        break;
    }
}

void CCodeVideoCfgEventImp::ShowProfileRows(bool allDay, bool byTime)
{
    m_pStcAlwaysUse->ShowWindow(allDay ? 1 : 0);
    m_pCmbAlwaysUse->ShowWindow(allDay ? 1 : 0);
    m_pStcDayStart->ShowWindow(byTime ? 1 : 0);
    m_pTimeDayStart->ShowWindow(byTime ? 1 : 0);
    m_pStcDayEnd->ShowWindow(byTime ? 1 : 0);
    m_pTimeDayEnd->ShowWindow(byTime ? 1 : 0);
}

bool CCodeVideoCfgEventImp::OnRecordRadio(int check, int id)
{
    if (id == kRadWatermark) {
        m_pEdtWatermarkText->EnableWindow(check ? 1 : 0);
        return true;
    }
    if (id != kRadNormal && id != kRadAllDay && id != kRadByTime)
        return false;
    // The mode radios act only on their own tab.
    if (CurrentTab != 2)
        return true;
    CSFRadioBox* const radios[3] = {m_pRadProfileNormal, m_pRadProfileAllDay, m_pRadProfileByTime};
    const int index = id - kRadNormal;
    if (!check) {
        radios[index]->SetCheck(1);
        return true;
    }
    for (int i = 0; i < 3; ++i)
        if (i != index)
            radios[i]->SetCheck(0);
    if (id == kRadAllDay)
        m_pCmbAlwaysUse->SetCurSel(0);
    ShowProfileRows(id == kRadAllDay, id == kRadByTime);
    return true;
}

void CCodeVideoCfgEventImp::OnBtnSaveFileConfig()
{
    tagNET_VIDEOIN_SWITCH_MODE_INFO record;
    std::memset(&record, 0, sizeof record);
    record.dwSize = sizeof record;
    if (m_pRadProfileNormal->GetCheck()) {
        record.emSwitchMode = kModeNormal;
    } else if (m_pRadProfileAllDay->GetCheck()) {
        record.emSwitchMode = m_pCmbAlwaysUse->GetCurSel() != 0 ? kModeNight : kModeDay;
    } else if (m_pRadProfileByTime->GetCheck()) {
        record.emSwitchMode = kModeByTime;
        _SF_SYSTEMTIME start = {}, end = {};
        m_pTimeDayStart->GetTime(&start);
        m_pTimeDayEnd->GetTime(&end);
        // Both times lie in one day: a rule cannot run over midnight.
        if (SecondsOf(end) < SecondsOf(start)) {
            ShowBox(L"The time is invalid.", L"Error");
            return;
        }
        record.nDayStartHour = start.wHour;
        record.nDayStartMinute = start.wMinute;
        record.nDayStartSecond = start.wSecond;
        record.nDayEndHour = end.wHour;
        record.nDayEndMinute = end.wMinute;
        record.nDayEndSecond = end.wSecond;
    }
    std::shared_ptr<CLoginUILogic> logic = Logic();
    if (!logic)
        return;
    // Until the result: the other tabs would read settings the save may change.
    EnableDataTabs(false);
    logic->SaveFileConfig(&record, m_nImageChannel);
}

void CCodeVideoCfgEventImp::ShowSaveFileConfigResult(bool ok)
{
    EnableDataTabs(true);
    if (ok)
        ShowBox(L"Save config file succeed.", L"Attention");
    else
        ShowBox(L"Save config file faild.", L"Error");
}
