/*
 * Builds and runs the operation tabs of the batch configuration page. A strip of six radio tabs
 * sits over pages of controls: timing, reboot, restore, device password, video password and
 * certificate/GB28181. All the controls are children of the owner's window and share one area, so
 * only the selected page is shown. Each button checks its input and hands an operation type to the
 * owner through Run. The owner's SysConfig then takes the values through the Get... methods, so
 * those getters read the controls and the members the button left behind. EDIT_OnTextChange keeps
 * ports, periods, server names and passwords in range while the user types.
 */
#include "SysTabEventImp.h"

#include <QString>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <string>

#include "PwdDlgKit.h"
#include "PwdEditRules.h"
#include "SFConfigRegistry.h"
#include "SFControl.h"
#include "SFFactory.h"
#include "SFMedia.h"
#include "SFStreamConvert.h"
#include "SFStyle.h"
#include "SFWindow.h"
#include "SysConfigTypes.h"
#include "SysTabKit.h"
#include "common/CertPicHelper.h"
#include "common/LangText.h"
#include "common/MsgBox.h"
#include "common/OwnWindows.h"
#include "common/TextHelper.h"
#include "controls/SFFileDialog.h"

using namespace systabkit;

namespace {

// Translation keys shown through GetLangText. Index 0 is January, which is why GetDSTInfo adds 1
// to the selection.
const wchar_t* const kMonths[12]
    = {L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun", L"Jul", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec"};
// The fifth entry, the last week, becomes week -1 in GetDSTInfo, and the others become weeks 1 to
// 4.
const wchar_t* const kWeeks[5] = {L"1st", L"2nd", L"3rd", L"4th", L"LastWeek"};
// Index 0 is Sunday. The DST week mode stores this index unchanged as its day. The reboot list
// appends "Everyday" after Saturday as index 7.
const wchar_t* const kWeekdays[7]
    = {L"Sunday", L"Monday", L"Tuesday", L"Wednesday", L"Thursday", L"Friday", L"Saturday"};
// The device takes the index: the order is part of the format.
const wchar_t* const kZones[CSysTabEventImp::kZoneCount]
    = {L"GMT+00:00", L"GMT+01:00", L"GMT+02:00", L"GMT+03:00", L"GMT+03:30", L"GMT+04:00", L"GMT+04:30",
       L"GMT+05:00", L"GMT+05:30", L"GMT+05:45", L"GMT+06:00", L"GMT+06:30", L"GMT+07:00", L"GMT+08:00",
       L"GMT+09:00", L"GMT+09:30", L"GMT+10:00", L"GMT+11:00", L"GMT+12:00", L"GMT+13:00", L"GMT-01:00",
       L"GMT-02:00", L"GMT-03:00", L"GMT-03:30", L"GMT-04:00", L"GMT-05:00", L"GMT-06:00", L"GMT-07:00",
       L"GMT-08:00", L"GMT-09:00", L"GMT-10:00", L"GMT-11:00", L"GMT-12:00"};
// Days of the DST day list by month; February always offers the 29th.
const int kMonthDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// A public pool name as the default text; nothing is sent to it unless the user saves.
const wchar_t kDefaultNtpServer[] = L"pool.ntp.org";
// Used only by the remote encryption row, whose chosen path text RunCert splits at ';' into
// several files.
constexpr unsigned long kSeveralFilesFlags = 0x800206;

// How each certificate path row chooses its path and what it starts.
struct CertRowSpec {
    const wchar_t* label;
    unsigned editId;
    unsigned browseId;
    const wchar_t* action;
    unsigned actionId;
    // Top edge of the row. OnSize places the label, edit and both buttons of the row at this y.
    int y;
    // When true, BrowseCert opens the folder dialog, and the row's filter and flags go unused.
    bool folder;
    const wchar_t* filter;
    unsigned long flags;
    // BrowseCert refuses a path whose CodePageBytes reach this limit. So the export row accepts up
    // to 200 bytes and the import rows up to 259.
    size_t limit; // bytes in code page 936, exclusive
    // The SYSCONFIG_TYPE that RunCert passes to Run when the row's action button is pressed.
    int type;
};
// CertPath, BrowseCert, RunCert and OnSize all index this table by CertRow, in step with m_cert.
// So each entry's position must equal its row's CertRow value.
const CertRowSpec kCertRows[CSysTabEventImp::CERT_ROW_COUNT] = {
    {L"OutPath", CSysTabEventImp::ID_CERT_OUT_PATH, CSysTabEventImp::ID_CERT_OUT_BROWSE, L"Export",
     CSysTabEventImp::ID_CERT_EXPORT, 249, true, nullptr, 0, 201, SYSCONFIG_CERTREQUEST},
    {L"CAPath", CSysTabEventImp::ID_CA_PATH, CSysTabEventImp::ID_CA_BROWSE, L"Import", CSysTabEventImp::ID_CA_IMPORT,
     338, false, L"X.509 证书(*.cer *.crt *.pem);;PKCS #7 证书(*.p7b)", kSingleFileFlags, 260, SYSCONFIG_CACERT},
    {L"CRLPath", CSysTabEventImp::ID_CRL_PATH, CSysTabEventImp::ID_CRL_BROWSE, L"Import",
     CSysTabEventImp::ID_CRL_IMPORT, 372, false, L"证书吊销列表(*.crl *.pem)", kSingleFileFlags, 260,
     SYSCONFIG_CRLCERT},
    {L"EncryPath", CSysTabEventImp::ID_ENCRYPT_PATH, CSysTabEventImp::ID_ENCRYPT_BROWSE, L"Import",
     CSysTabEventImp::ID_ENCRYPT_IMPORT, 406, true, nullptr, 0, 260, SYSCONFIG_ENCRYPTCERT},
    {L"ReEncryPath", CSysTabEventImp::ID_REMOTE_PATH, CSysTabEventImp::ID_REMOTE_BROWSE, L"Import",
     CSysTabEventImp::ID_REMOTE_IMPORT, 440, false, L"X.509 证书(*.cer *.crt *.pem)", kSeveralFilesFlags, 260,
     SYSCONFIG_REMOTEENCRYPTCERT},
    {L"UserPath", CSysTabEventImp::ID_USER_PATH, CSysTabEventImp::ID_USER_BROWSE, L"Import",
     CSysTabEventImp::ID_USER_IMPORT, 474, false, L"证书(*.cer *.crt *.pem)", kSingleFileFlags, 260,
     SYSCONFIG_USERCERT},
};

} // namespace

// Index p is Page p. RADIO_OnClicked finds the clicked tab by looking its control id up in this
// table.
const unsigned CSysTabEventImp::kTabIds[PAGE_COUNT]
    = {ID_TAB_TIMING, ID_TAB_REBOOT, ID_TAB_RESTORE, ID_TAB_DEVPASSWORD, ID_TAB_VIDEOPWD, ID_TAB_CERTIFICATE};

// Routes each button's command id to its handler. The tab and DST radios are handled in
// RADIO_OnClicked, and the edit filters in EDIT_OnTextChange.
SF_BEGIN_MSGMAP(CSysTabEventImp)
SF_ON_COMMAND(ID_SYNC_PC, OnBtnSyncPC)
SF_ON_COMMAND(ID_MANUAL_SYNC, OnBtnManualSync)
SF_ON_COMMAND(ID_NTP_SAVE, OnBtnSaveNTP)
SF_ON_COMMAND(ID_DST_SAVE, OnBtnSaveDST)
SF_ON_COMMAND(ID_AUTO_REBOOT_OK, OnBtnAutoReboot)
SF_ON_COMMAND(ID_REBOOT, OnBtnReboot)
SF_ON_COMMAND(ID_FACTORY_DEFAULT, OnBtnFactoryDefault)
SF_ON_COMMAND(ID_PASSWORD_OK, OnBtnModifyPassword)
SF_ON_COMMAND(ID_CONTINUE_RESET, OnBtnContinueReset)
SF_ON_COMMAND(ID_VIDEO_BROWSE, OnBtnBrowseVideoFile)
SF_ON_COMMAND(ID_GET_VIDEO_PASSWORD, OnBtnGetVideoPassword)
SF_ON_COMMAND(ID_CERT_OUT_BROWSE, OnBtnBrowseCertOutPath)
SF_ON_COMMAND(ID_CERT_EXPORT, OnBtnExportCertRequest)
SF_ON_COMMAND(ID_CA_BROWSE, OnBtnBrowseCACert)
SF_ON_COMMAND(ID_CA_IMPORT, OnBtnImportCACert)
SF_ON_COMMAND(ID_CRL_BROWSE, OnBtnBrowseCRL)
SF_ON_COMMAND(ID_CRL_IMPORT, OnBtnImportCRL)
SF_ON_COMMAND(ID_ENCRYPT_BROWSE, OnBtnBrowseEncryptCertFolder)
SF_ON_COMMAND(ID_ENCRYPT_IMPORT, OnBtnImportEncryptCert)
SF_ON_COMMAND(ID_REMOTE_BROWSE, OnBtnBrowseRemoteCert)
SF_ON_COMMAND(ID_REMOTE_IMPORT, OnBtnImportRemoteCert)
SF_ON_COMMAND(ID_USER_BROWSE, OnBtnBrowseUserCert)
SF_ON_COMMAND(ID_USER_IMPORT, OnBtnImportUserCert)
SF_ON_COMMAND(ID_GB_BROWSE, OnBtnBrowseGB28181)
SF_ON_COMMAND(ID_GB_IMPORT, OnBtnImportGB28181)
SF_ON_COMMAND(ID_GB_DOWNLOAD, OnBtnDownloadTemplate)
SF_ON_COMMAND(ID_SERVER_SAVE, OnBtnSaveServerInfo)
SF_END_MSGMAP()

const wchar_t CSysTabEventImp::kCertNote[] = L"(不同证书类型请放于不同文件夹下)";

std::shared_ptr<CSysTabEventImp> CSysTabEventImp::Create(std::weak_ptr<ISysTabOwner> owner)
{
    // The owner is stored before CreateView, because CreateView locks it to find the parent
    // window.
    auto tab = std::make_shared<CSysTabEventImp>();
    tab->m_owner = std::move(owner);
    tab->CreateView();
    return tab;
}

CSysTabEventImp::~CSysTabEventImp()
{
    ReleaseOwnView(this, m_pView);
}

void CSysTabEventImp::CreateView()
{
    m_pView = CreateSFView(this);
    if (!m_pView)
        return;
    m_pView->SetBGClr(kWhite);
    m_pView->SetFrameClr(kWhite, 1);
    std::shared_ptr<ISysTabOwner> owner = m_owner.lock();
    // Placeholder bounds only. OnSize later lays out every control from the width it is given.
    RECT rect = {100, 0, 1000, 62};
    // When the owner is already gone, the view is created with no parent window.
    m_pView->Create(nullptr, L"SysTab", kChild | kVisible, rect, owner ? owner->GetUIWnd() : nullptr, ID_VIEW);
}

int CSysTabEventImp::OnCreate()
{
    void* wnd = GetUIWnd();
    const wchar_t* const tabs[PAGE_COUNT]
        = {L"Timing", L"Reboot", L"Restore", L"DevPassword", L"Video Password", L"Certificate"};
    for (int p = 0; p < PAGE_COUNT; ++p) {
        // Each tab radio gets the id from kTabIds at its page's index. That id is the only link
        // RADIO_OnClicked has from a click back to a page.
        m_pTabs[p] = MakeRadio(this, wnd, tabs[p], kTabIds[p], RadioFace::Tab);
        // The tab face is wider than the tab: the text is drawn over it, centred.
        m_pTabs[p]->SetTextOffset(-kTabFaceWidth - 3);
        if (p != PAGE_CERTIFICATE)
            m_pTabs[p]->SetTextSize(8);
        // A SetCertificateTabHidden(true) made before this point takes effect here, because it
        // only stored the flag while no tab existed.
        m_pTabs[p]->ShowWindow(p == PAGE_CERTIFICATE && m_bHideCertificateTab ? 0 : 1);
    }
    m_pTabs[PAGE_TIMING]->SetCheck(1);
    m_pTabLine = MakeLine(wnd);
    m_pTabLine->ShowWindow(1);

    m_pTopLabel = CreateSFStatic(nullptr);
    m_pTopLabel->Create(L"", kChild | kVisible, None(), wnd, kNoId);
    m_pTopLabel->SetTextAlignFlag(kAlignLeft);
    m_pTopLabel->SetTextSize(17);
    m_pTopLabel->SetTextColor(kNoteColour);
    m_pTopLabel->SetBgColor(kPageColour, 1);

    CreateTimingPage(wnd);
    CreateRebootPage(wnd);
    // The restore page has no build function of its own. This single button is all that
    // ShowRestorePage shows or hides.
    m_pBtnFactoryDefault = MakeButton(this, wnd, L"Factory Default", ID_FACTORY_DEFAULT, Face::Primary);
    CreateDevPasswordPage(wnd);
    CreateVideoPasswordPage(wnd);
    // The GB28181 rows are built from inside CreateCertificateRows, so they live on the
    // certificate page.
    CreateCertificateRows(wnd);
    // Selecting the timing page hides every other page's freshly created controls, which are
    // otherwise left as created.
    SelectPage(PAGE_TIMING);
    // This is set only after SelectPage. Setting it earlier would make the first ShowTimingPage
    // switch the owner's clock timer during construction.
    m_bCreated = true;
    return 1;
}

void CSysTabEventImp::CreateTimingPage(void* wnd)
{
    m_pPCTimeLabel = MakeLabel(wnd, L"PC Time");
    // Placeholder text that stays until ShowPCTime writes the real clock.
    m_pPCDate = MakeLabel(wnd, L"2015-8-23", kAlignLeft, true);
    m_pPCTime = MakeLabel(wnd, L"10:23:33", kAlignLeft, true);
    m_pBtnSyncPC = MakeButton(this, wnd, L"Sync PC", ID_SYNC_PC, Face::Plain);
    m_pBtnManualSync = MakeButton(this, wnd, L"Manual Sync", ID_MANUAL_SYNC, Face::Plain);

    // Both pickers start at the current local time, with seconds taken as well.
    const SF_SOFT_BASE::CSFTime now = SF_SOFT_BASE::CSFTime::GetCurrentTime();
    _SF_SYSTEMTIME today = {};
    today.wYear = WORD(now.GetYear());
    today.wMonth = WORD(now.GetMonth());
    today.wDay = WORD(now.GetDay());
    today.wHour = WORD(now.GetHour());
    today.wMinute = WORD(now.GetMinute());
    today.wSecond = WORD(now.GetSecond());
    m_pDatePicker = MakePicker(this, wnd, ID_DATE, 0);
    _SF_SYSTEMTIME first = {};
    first.wYear = 2000;
    first.wMonth = 1;
    first.wDay = 1;
    _SF_SYSTEMTIME last = {};
    last.wYear = 2037;
    last.wMonth = 12;
    last.wDay = 31;
    _SF_SYSTEMTIME* from = &first;
    _SF_SYSTEMTIME* to = &last;
    // The date picker accepts only days from the start of 2000 through the end of 2037.
    m_pDatePicker->SetDateRange(from, to);
    m_pDatePicker->SetDate(&today);
    m_pTimePicker = MakePicker(this, wnd, ID_TIME, 1);
    m_pTimePicker->SetTime(&today);

    m_ntpDstHeader = {MakeLabel(wnd, L"NTP/DST", kAlignCentre), MakeLine(wnd)};
    m_ntpDstHeader.text->SetBgColor(kPageColour, 1);
    m_pDSTEnable = MakeRadio(this, wnd, L"DST Enable", ID_DST_ENABLE, RadioFace::Check);
    m_pDSTTypeLabel = MakeLabel(wnd, L"DST Type");
    m_pDSTDate = MakeRadio(this, wnd, L"Date", ID_DST_DATE, RadioFace::Option);
    m_pDSTWeek = MakeRadio(this, wnd, L"Week", ID_DST_WEEK, RadioFace::Option);
    m_pDSTDate->SetCheck(1);
    const wchar_t* const rowKeys[2] = {L"Start Time", L"End Time"};
    const unsigned monthIds[2] = {ID_DST_START_MONTH, ID_DST_END_MONTH};
    // k = 0 builds the start row and k = 1 the end row. Their month lists preselect January and
    // February through SetCurSel(k).
    for (int k = 0; k < 2; ++k) {
        m_pDSTLabel[k] = MakeLabel(wnd, rowKeys[k]);
        m_pDSTMonth[k] = MakeCombo(this, wnd, monthIds[k], true);
        for (const wchar_t* month : kMonths)
            m_pDSTMonth[k]->AddString(GetLangText(month));
        m_pDSTMonth[k]->SetCurSel(k);
        m_pDSTWeekList[k] = MakeCombo(this, wnd, 0, true);
        for (const wchar_t* week : kWeeks)
            m_pDSTWeekList[k]->AddString(GetLangText(week));
        m_pDSTWeekList[k]->SetCurSel(0);
        m_pDSTDay[k] = MakeCombo(this, wnd, 0, true);
        m_pDSTTime[k] = MakePicker(this, wnd, 0, 2);
        // Date mode is the default, so the start row lists 31 days and the end row lists 29 for
        // February.
        FillDSTDayList(k, false);
    }
    m_pBtnSaveDST = MakeButton(this, wnd, L"Save", ID_DST_SAVE, Face::Plain);

    m_pNtpLine = MakeLine(wnd);
    m_pZoneLabel = MakeLabel(wnd, L"NTP");
    m_pZone = MakeCombo(this, wnd, 0, false);
    for (const wchar_t* zone : kZones)
        m_pZone->AddString(zone);
    // Only the zone texts, not translations, go into this list, and the selected index is what
    // GetNTPInfo sends.
    m_pZone->SetCurSel(kDefaultZone);
    m_pNtpEnable = MakeRadio(this, wnd, L"Synchronize with NTP", 0, RadioFace::Check);
    m_pNtpServerLabel = MakeLabel(wnd, L"NTP Server");
    m_pNtpServer = MakeEdit(this, wnd, ID_NTP_SERVER);
    m_pNtpServer->SetWindowTextW(kDefaultNtpServer);
    m_pNtpPortLabel = MakeLabel(wnd, L"NTP Port");
    m_pNtpPort = MakeEdit(this, wnd, ID_NTP_PORT);
    m_pNtpPort->SetWindowTextW(L"123");
    m_pNtpPortRange = MakeLabel(wnd, L"(0~65535)");
    m_pNtpPeriodLabel = MakeLabel(wnd, L"Update period");
    m_pNtpPeriod = MakeEdit(this, wnd, ID_NTP_PERIOD);
    m_pNtpPeriod->SetWindowTextW(L"10");
    m_pNtpPeriodRange = MakeLabel(wnd, L"Mintues(0~65535)");
    m_pBtnSaveNTP = MakeButton(this, wnd, L"Save", ID_NTP_SAVE, Face::Plain);
}

void CSysTabEventImp::CreateRebootPage(void* wnd)
{
    m_autoRebootHeader = {MakeLabel(wnd, L"Auto Reboot", kAlignCentre), MakeLine(wnd)};
    m_autoRebootHeader.text->SetBgColor(kPageColour, 1);
    m_pAutoReboot = MakeRadio(this, wnd, L"Auto Reboot", ID_AUTO_REBOOT, RadioFace::Check);
    m_pAutoReboot->SetCheck(1);
    m_pRebootDay = MakeCombo(this, wnd, ID_REBOOT_DAY, false);
    for (const wchar_t* day : kWeekdays)
        m_pRebootDay->AddString(GetLangText(day));
    // "Everyday" lands at index 7, after Sunday through Saturday at 0 to 6, and GetAutoRebootInfo
    // passes that index on as is.
    m_pRebootDay->AddString(GetLangText(L"Everyday"));
    m_pRebootDay->SetCurSel(0);
    m_pRebootTime = MakePicker(this, wnd, ID_REBOOT_TIME, 2);
    m_pBtnAutoReboot = MakeButton(this, wnd, L"OK", ID_AUTO_REBOOT_OK, Face::Plain);
    m_manualRebootHeader = {MakeLabel(wnd, L"Manual Reboot", kAlignCentre), MakeLine(wnd)};
    m_manualRebootHeader.text->SetBgColor(kPageColour, 1);
    m_pBtnReboot = MakeButton(this, wnd, L"Reboot", ID_REBOOT, Face::Primary);
}

void CSysTabEventImp::CreateDevPasswordPage(void* wnd)
{
    m_passwordHeader = {MakeLabel(wnd, L"PasswordModify", kAlignCentre), MakeLine(wnd)};
    m_passwordHeader.text->SetBgColor(kPageColour, 1);
    const wchar_t* const labels[3] = {L"Old Password", L"New Password", L"Confirm Password"};
    const unsigned ids[3] = {ID_OLD_PASSWORD, ID_NEW_PASSWORD, ID_CONFIRM_PASSWORD};
    for (int k = 0; k < 3; ++k) {
        m_pPasswordLabel[k] = MakeLabel(wnd, labels[k]);
        m_pPasswordEdit[k] = MakeEdit(this, wnd, ids[k], true);
        // Each of the three password edits is limited to 32 characters. EDIT_OnTextChange cuts the
        // old password further to kOldPasswordChars.
        m_pPasswordEdit[k]->SetMaxLength(32);
    }
    // There is one error label for the new password and one for the confirmation.
    // EDIT_OnTextChange shows or hides them by index 0 and 1.
    for (CSFStatic*& error : m_pInputError) {
        error = MakeLabel(wnd, L"input error");
        error->SetTextColor(0x0000FF);
    }
    const wchar_t* const strength[3] = {L"Weak", L"Middle", L"Strong"};
    for (int k = 0; k < 3; ++k) {
        // The three grey bars under the new password. PaintStrength lights them according to the
        // score.
        m_pStrengthBar[k] = MakeLabel(wnd, L"", kAlignLeft, true);
        m_pStrengthBar[k]->SetBgColor(0xBEBEBE, 1);
        m_pStrengthText[k] = MakeLabel(wnd, strength[k], kAlignCentre);
    }
    m_pPasswordHint = MakeNote(wnd, L"Please input 8~32 bytes from letters or numbers or symbols.", kGreyText);
    m_pPasswordNote
        = MakeNote(wnd, L"*After you have set new password, please set password again in Search Setup.", kNoteColour);
    m_pBtnPasswordOK = MakeButton(this, wnd, L"OK", ID_PASSWORD_OK, Face::Plain);
    // Stays hidden until UpdateContinueResetButton finds the reset-file flag set in the registry.
    m_pBtnContinueReset
        = MakeButton(this, wnd, L"Continue modify password,please import xml file", ID_CONTINUE_RESET, Face::Bare);
}

void CSysTabEventImp::CreateVideoPasswordPage(void* wnd)
{
    m_pVideoPath = MakeEdit(this, wnd, ID_VIDEO_PATH);
    // Read-only because the edit shows only the file name. The full path lives in m_videoFilePath,
    // which OnBtnBrowseVideoFile alone sets.
    m_pVideoPath->SetReadOnly(1);
    m_pBtnBrowse = MakeButton(this, wnd, L"Browse", ID_VIDEO_BROWSE, Face::Plain);
    m_pBtnGetVideoPassword = MakeButton(this, wnd, L"Get Video Password", ID_GET_VIDEO_PASSWORD, Face::Primary);
    m_pVideoNote = MakeNote(wnd, L"Note: Choose a few devices, tools will try to find the right device!", kNoteColour);
}

void CSysTabEventImp::CreateCertificateRows(void* wnd)
{
    m_exportCertHeader = {MakeLabel(wnd, L"Export Certificate", kAlignCentre), MakeLine(wnd)};
    m_exportCertHeader.text->SetBgColor(kPageColour, 1);
    m_pCertTypeLabel = MakeLabel(wnd, L"CertType");
    m_pCertType = MakeCombo(this, wnd, ID_CERT_TYPE, false);
    // This list has a single entry, so GetCertRequestInfo always reports certificate type 0 + 1 =
    // 1.
    m_pCertType->AddString(GetLangText(L"Encryption"));
    m_pCertType->SetCurSel(0);
    m_pNetworkTypeLabel = MakeLabel(wnd, L"NetworkType");
    m_pNetworkType = MakeCombo(this, wnd, ID_NETWORK_TYPE, false);
    m_pNetworkType->AddString(GetLangText(L"Public"));
    m_pNetworkType->AddString(GetLangText(L"Private"));
    m_pNetworkType->SetCurSel(0);
    m_importCertHeader = {MakeLabel(wnd, L"Import Certificate", kAlignCentre), MakeLine(wnd)};
    m_importCertHeader.text->SetBgColor(kPageColour, 1);
    for (int r = 0; r < CERT_ROW_COUNT; ++r) {
        const CertRowSpec& spec = kCertRows[r];
        CertControls& row = m_cert[r];
        row.label = MakeLabel(wnd, spec.label);
        row.edit = MakeEdit(this, wnd, spec.editId);
        row.edit->SetReadOnly(1);
        row.browse = MakeButton(this, wnd, L"Browse", spec.browseId, Face::Plain);
        row.action = MakeButton(this, wnd, spec.action, spec.actionId, Face::Primary);
    }
    m_pCertNote = CreateSFStatic(nullptr);
    // Created hidden. ShowCertificatePage shows it with the rest of the page.
    m_pCertNote->Create(kCertNote, kHiddenControl, None(), wnd, 0);
    // The alignment first: it would clear the wrapping.
    m_pCertNote->SetTextAlignFlag(4);
    m_pCertNote->SetWordWrap(1);
    m_pCertNote->SetTextColor(kNoteColour);
    CreateGbRows(wnd);
}

// Safe to call before OnCreate: the flag is kept and applied when the tabs are created. The
// currently selected page is not changed.
void CSysTabEventImp::SetCertificateTabHidden(bool hidden)
{
    m_bHideCertificateTab = hidden;
    if (m_pTabs[PAGE_CERTIFICATE])
        m_pTabs[PAGE_CERTIFICATE]->ShowWindow(hidden ? 0 : 1);
}

// ---- tab strip -----------------------------------------------------------------------

void CSysTabEventImp::ShowPage(Page page, bool show)
{
    // Every value other than the first five falls through to the certificate page.
    switch (page) {
    case PAGE_TIMING:
        ShowTimingPage(show);
        break;
    case PAGE_REBOOT:
        ShowRebootPage(show);
        break;
    case PAGE_RESTORE:
        ShowRestorePage(show);
        break;
    case PAGE_DEVPASSWORD:
        ShowDevPasswordPage(show);
        break;
    case PAGE_VIDEOPASSWORD:
        ShowVideoPasswordPage(show);
        break;
    default:
        ShowCertificatePage(show);
        break;
    }
}

// Pages overlap on screen, for example the reboot header and the password header both sit at y 84.
// So every other page is hidden before the chosen one is shown.
void CSysTabEventImp::SelectPage(Page page)
{
    m_page = page;
    for (int p = 0; p < PAGE_COUNT; ++p)
        if (p != page) {
            m_pTabs[p]->SetCheck(0);
            ShowPage(Page(p), false);
        }
    m_pTabs[page]->SetCheck(1);
    ShowPage(page, true);
    // ShowDevPasswordPage has just cleared the error labels and hidden the continue button.
    // Entering the page therefore empties the three edits and re-decides that button from the
    // registry flag.
    if (page == PAGE_DEVPASSWORD) {
        ResetPasswordInputs();
        UpdateContinueResetButton();
    }
}

// A click is matched first against the tab ids, then against the two DST type radios. Any other
// radio id is ignored here.
void CSysTabEventImp::RADIO_OnClicked(int checked, int id, POINT)
{
    for (int p = 0; p < PAGE_COUNT; ++p) {
        if (!m_pTabs[p] || id != int(kTabIds[p]))
            continue;
        // A hidden certificate tab cannot be selected even if a click reaches it, and its radio is
        // unticked again.
        if (p == PAGE_CERTIFICATE && m_bHideCertificateTab) {
            m_pTabs[p]->SetCheck(0);
            return;
        }
        if (!checked || p == m_page) {
            // A tab is left only by choosing another: a click on the selected one keeps it.
            m_pTabs[p]->SetCheck(1);
            return;
        }
        SelectPage(Page(p));
        return;
    }
    if (id == int(ID_DST_DATE) || id == int(ID_DST_WEEK)) {
        // Two radios that do not exclude each other: kept complementary here.
        CSFRadioBox* other = id == int(ID_DST_DATE) ? m_pDSTWeek : m_pDSTDate;
        other->SetCheck(checked ? 0 : 1);
        // The day lists are refilled for the new mode, which resets both selected days to the
        // first entry.
        UpdateDSTMode(IsWeekMode(), true);
    }
}

// ---- page functions ------------------------------------------------------------------

void CSysTabEventImp::ShowTimingPage(bool show)
{
    // The first page shown while the screen is built leaves the clock to the page's own showing.
    if (std::shared_ptr<ISysTabOwner> owner = m_bCreated ? m_owner.lock() : nullptr)
        owner->EnableClockTimer(show);
    // The DST week and day lists, the time pickers and both save buttons are left to UpdateDSTMode
    // at the end.
    ShowAll<CSFStatic>({m_pPCTimeLabel, m_pPCDate, m_pPCTime, m_ntpDstHeader.text, m_pDSTTypeLabel, m_pDSTLabel[0],
                        m_pDSTLabel[1], m_pZoneLabel, m_pNtpServerLabel, m_pNtpPortLabel, m_pNtpPortRange,
                        m_pNtpPeriodLabel, m_pNtpPeriodRange},
                       show);
    ShowAll<CSFButton>({m_pBtnSyncPC, m_pBtnManualSync}, show);
    ShowAll<CSFDateTimeCtrl>({m_pDatePicker, m_pTimePicker}, show);
    ShowAll<CSFPictureCtrl>({m_ntpDstHeader.line, m_pNtpLine}, show);
    ShowAll<CSFRadioBox>({m_pDSTEnable, m_pDSTDate, m_pDSTWeek, m_pNtpEnable}, show);
    ShowAll<CSFComboBox>({m_pDSTMonth[0], m_pDSTMonth[1], m_pZone}, show);
    ShowAll<CSFEditCtrl>({m_pNtpServer, m_pNtpPort, m_pNtpPeriod}, show);
    // Refills both day lists each time the page is shown or hidden, so the chosen DST days go back
    // to their first entries.
    UpdateDSTMode(IsWeekMode(), show);
}

void CSysTabEventImp::ShowRebootPage(bool show)
{
    ShowAll<CSFStatic>({m_autoRebootHeader.text, m_manualRebootHeader.text}, show);
    ShowAll<CSFPictureCtrl>({m_autoRebootHeader.line, m_manualRebootHeader.line}, show);
    ShowAll<CSFRadioBox>({m_pAutoReboot}, show);
    ShowAll<CSFComboBox>({m_pRebootDay}, show);
    ShowAll<CSFDateTimeCtrl>({m_pRebootTime}, show);
    ShowAll<CSFButton>({m_pBtnAutoReboot, m_pBtnReboot}, show);
}

void CSysTabEventImp::ShowRestorePage(bool show)
{
    // The restore page is just the factory default button.
    ShowAll<CSFButton>({m_pBtnFactoryDefault}, show);
}

void CSysTabEventImp::ShowDevPasswordPage(bool show)
{
    // The error labels shown here are hidden again by ResetPasswordInputs when SelectPage opens
    // this page.
    ShowAll<CSFStatic>({m_passwordHeader.text, m_pPasswordLabel[0], m_pPasswordLabel[1], m_pPasswordLabel[2],
                        m_pInputError[0], m_pInputError[1], m_pStrengthBar[0], m_pStrengthBar[1], m_pStrengthBar[2],
                        m_pStrengthText[0], m_pStrengthText[1], m_pStrengthText[2], m_pPasswordHint, m_pPasswordNote},
                       show);
    ShowAll<CSFPictureCtrl>({m_passwordHeader.line}, show);
    ShowAll<CSFEditCtrl>({m_pPasswordEdit[0], m_pPasswordEdit[1], m_pPasswordEdit[2]}, show);
    ShowAll<CSFButton>({m_pBtnPasswordOK}, show);
    // Shown only while a request file waits for its result (UpdateContinueResetButton).
    ShowAll<CSFButton>({m_pBtnContinueReset}, false);
}

void CSysTabEventImp::ShowVideoPasswordPage(bool show)
{
    ShowAll<CSFEditCtrl>({m_pVideoPath}, show);
    ShowAll<CSFButton>({m_pBtnBrowse, m_pBtnGetVideoPassword}, show);
    ShowAll<CSFStatic>({m_pVideoNote}, show);
}

void CSysTabEventImp::ShowCertificatePage(bool show)
{
    // Shows the certificate note together with both headers. ShowGbRows adds the GB28181 rows
    // after the certificate path rows.
    ShowAll<CSFStatic>(
        {m_exportCertHeader.text, m_importCertHeader.text, m_pCertTypeLabel, m_pNetworkTypeLabel, m_pCertNote}, show);
    ShowAll<CSFPictureCtrl>({m_exportCertHeader.line, m_importCertHeader.line}, show);
    ShowAll<CSFComboBox>({m_pCertType, m_pNetworkType}, show);
    for (const CertControls& row : m_cert) {
        Show(row.label, show);
        ShowAll<CSFEditCtrl>({row.edit}, show);
        ShowAll<CSFButton>({row.browse, row.action}, show);
    }
    ShowGbRows(show);
}

void CSysTabEventImp::ResetPasswordInputs()
{
    for (CSFEditCtrl* edit : m_pPasswordEdit)
        if (edit)
            edit->SetWindowTextW(L"");
    for (CSFStatic* error : m_pInputError)
        Show(error, false);
    ShowPasswordStrength(0);
}

void CSysTabEventImp::ShowPasswordStrength(int score)
{
    // Score n lights bar n alone; an empty password lights none.
    pwddlg::PaintStrength(m_pStrengthBar, score);
}

void CSysTabEventImp::UpdateContinueResetButton()
{
    // Visible only while the registry's PasswordResetXmlFlag is set. Otherwise it stays hidden
    // whenever this is called.
    if (m_pBtnContinueReset)
        m_pBtnContinueReset->ShowWindow(CConfigRegistry::Instance().PasswordResetXmlFlag ? 1 : 0);
}

void CSysTabEventImp::ShowPCTime(const SF_SOFT_BASE::CSFTime& now)
{
    // Returns early when the timing labels do not exist yet, so a clock tick before OnCreate is
    // ignored.
    if (!m_pPCDate)
        return;
    wchar_t text[32];
    // The year is written as is, with zero-padded month and day, so month 8 is shown as 08. The
    // time uses the same padding, so 9 seconds is shown as 09.
    swprintf(text, 32, L"%d-%02d-%02d", now.GetYear(), now.GetMonth(), now.GetDay());
    m_pPCDate->SetStaticText(text);
    swprintf(text, 32, L"%02d:%02d:%02d", now.GetHour(), now.GetMinute(), now.GetSecond());
    m_pPCTime->SetStaticText(text);
}

void CSysTabEventImp::ShowCheckedCount(int count)
{
    if (!m_pTopLabel)
        return;
    // A count of exactly 1 uses the singular word. 0 and every other count use the plural.
    const std::wstring text = std::wstring(GetLangText(L"You have choose ")) + std::to_wstring(count)
        + GetLangText(count == 1 ? L" device" : L" devices");
    m_pTopLabel->SetStaticText(text.c_str());
}

// ---- DST -----------------------------------------------------------------------------

bool CSysTabEventImp::IsWeekMode() const
{
    return Checked(m_pDSTWeek);
}

void CSysTabEventImp::FillDSTDayList(int which, bool weekMode)
{
    // which = 0 is the start row and 1 is the end row. Any other index, or a list not yet created,
    // is ignored.
    if (which < 0 || which > 1 || !m_pDSTDay[which])
        return;
    CSFComboBox* list = m_pDSTDay[which];
    list->ResetContent();
    if (weekMode) {
        for (const wchar_t* day : kWeekdays)
            list->AddString(GetLangText(day));
    } else {
        // With no month selected, GetCurSel gives -1, and the clamp turns it into January's 31
        // days.
        const int month = std::clamp(m_pDSTMonth[which]->GetCurSel(), 0, 11);
        for (int d = 1; d <= kMonthDays[month]; ++d)
            list->AddString(std::to_wstring(d).c_str());
    }
    // Every refill resets the selection to the first entry: day 1 in date mode, Sunday in week
    // mode.
    list->SetCurSel(0);
}

void CSysTabEventImp::PlaceDST()
{
    // Day lists right of the month lists, or right of the week lists in Week mode; each
    // "hh:mm" picker beside its day list.
    const int x = m_dstAnchor.x + (IsWeekMode() ? 98 : 0);
    // The end row sits 34 below the start row, matching the label rows 272 and 306 set in OnSize.
    const int rows[2] = {m_dstAnchor.y, m_dstAnchor.y + 34};
    for (int k = 0; k < 2; ++k) {
        m_pDSTWeekList[k]->MoveWindow(m_dstAnchor.x, rows[k], 88, 22);
        m_pDSTDay[k]->MoveWindow(x, rows[k], 110, 22);
        m_pDSTTime[k]->MoveWindow(x + 110 + kGap, rows[k], 88, 22);
    }
}

void CSysTabEventImp::UpdateDSTMode(bool weekMode, bool show)
{
    // Does nothing before the timing page exists, so early show or hide calls from SelectPage are
    // harmless.
    if (!m_pDSTDay[0])
        return;
    FillDSTDayList(0, weekMode);
    FillDSTDayList(1, weekMode);
    // The week lists show only when both week mode and the page are on. The day lists and time
    // pickers follow the page alone.
    ShowAll<CSFComboBox>({m_pDSTWeekList[0], m_pDSTWeekList[1]}, weekMode && show);
    ShowAll<CSFComboBox>({m_pDSTDay[0], m_pDSTDay[1]}, show);
    ShowAll<CSFDateTimeCtrl>({m_pDSTTime[0], m_pDSTTime[1]}, show);
    ShowAll<CSFButton>({m_pBtnSaveDST, m_pBtnSaveNTP}, show);
    if (show)
        PlaceDST();
}

void CSysTabEventImp::SelectChanged(int id, int)
{
    // Only a month change in date mode refills its day list, for example choosing April gives days
    // 1 to 30. In week mode the weekday list does not depend on the month.
    if ((id == int(ID_DST_START_MONTH) || id == int(ID_DST_END_MONTH)) && Checked(m_pDSTDate))
        FillDSTDayList(id == int(ID_DST_START_MONTH) ? 0 : 1, false);
}

// ---- live filters ----------------------------------------------------------------------

std::wstring CSysTabEventImp::FilterPortText(const std::wstring& text)
{
    if (text.empty())
        return text;
    if (text.size() > 5)
        return L"65535";
    int value = 0;
    if (!WStrToInt(text.c_str(), &value, 9) || value < 0)
        return L"0";
    return value > 65535 ? L"65535" : std::to_wstring(value);
}

void CSysTabEventImp::EDIT_OnTextChange(unsigned id, wchar_t* text)
{
    const std::wstring now = text ? text : L"";
    if (id == ID_OLD_PASSWORD) {
        // Longer old passwords are cut back to kOldPasswordChars by writing the text back into the
        // edit.
        if (now.size() > size_t(kOldPasswordChars))
            m_pPasswordEdit[0]->SetWindowTextW(now.substr(0, size_t(kOldPasswordChars)).c_str());
        return;
    }
    if (id == ID_NEW_PASSWORD || id == ID_CONFIRM_PASSWORD) {
        // One illegal character goes per change: writing the text back raises no change.
        const int k = id == ID_NEW_PASSWORD ? 0 : 1;
        int strength = 0;
        // k + 1 picks the edit itself, since edit 0 is the old password while error label 0
        // belongs to the new one. FilterPasswordEdit's result decides whether that error label is
        // shown.
        Show(m_pInputError[k], pwdedit::FilterPasswordEdit(m_pPasswordEdit[k + 1], now.c_str(), &strength));
        // Only the new password drives the strength bars; the confirmation never changes them.
        if (k == 0)
            ShowPasswordStrength(strength);
        return;
    }
    CSFEditCtrl* edit = nullptr;
    std::wstring filtered = now;
    if (id == ID_NTP_PORT || id == ID_NTP_PERIOD || id == ID_SERVER_PORT) {
        edit = id == ID_NTP_PORT ? m_pNtpPort : id == ID_NTP_PERIOD ? m_pNtpPeriod : m_pServerPort;
        filtered = FilterPortText(now);
    } else if (id == ID_NTP_SERVER) {
        edit = m_pNtpServer;
        if (filtered.size() > size_t(kNtpServerChars))
            filtered.resize(size_t(kNtpServerChars));
    }
    // The text is written back only when the filter changed it, so an accepted value is left
    // alone.
    if (edit && filtered != now)
        edit->SetWindowTextW(filtered.c_str());
}

// ---- values of the operations -----------------------------------------------------------

void CSysTabEventImp::GetManualSyncTime(int out[6]) const
{
    // When a picker is missing, its fields stay zero, so out gets zeros rather than stale values.
    // out must hold six ints.
    _SF_SYSTEMTIME date = {};
    _SF_SYSTEMTIME time = {};
    if (m_pDatePicker)
        m_pDatePicker->GetDate(&date);
    if (m_pTimePicker)
        m_pTimePicker->GetTime(&time);
    const int values[6] = {date.wYear, date.wMonth, date.wDay, time.wHour, time.wMinute, time.wSecond};
    std::copy(values, values + 6, out);
}

void CSysTabEventImp::GetNTPInfo(CFG_NTP_INFO* info) const
{
    if (!info || !m_pNtpServer)
        return;
    info->bEnable = Checked(m_pNtpEnable) ? 1 : 0;
    // No zone selected (-1) is sent as index 0, the first zone in kZones.
    info->nTimeZone = std::max(m_pZone->GetCurSel(), 0);
    const std::string server
        = QString::fromStdWString(EditText(m_pNtpServer, kNtpServerReadChars)).toUtf8().toStdString();
    // At most the field less its terminator, cut at a whole character.
    size_t n = std::min(server.size(), sizeof info->szAddress - 1);
    // If the cut lands inside a multi-byte UTF-8 character, it steps back over continuation bytes
    // to that character's lead byte, so the partial character is dropped whole. When the whole
    // string fits, n equals its size and nothing is trimmed.
    while (n > 0 && n < server.size() && (static_cast<unsigned char>(server[n]) & 0xC0) == 0x80)
        --n;
    // Zero-filling first leaves a terminator after the n copied bytes, since n is at most the
    // field size less one.
    memset(info->szAddress, 0, sizeof info->szAddress);
    memcpy(info->szAddress, server.data(), n);
    info->nPort = EditNumber(m_pNtpPort);
    info->nUpdatePeriod = EditNumber(m_pNtpPeriod);
}

void CSysTabEventImp::GetDSTInfo(CFG_LOCALES_INFO* info) const
{
    if (!info || !m_pDSTDay[0])
        return;
    info->nStructSize = sizeof(CFG_LOCALES_INFO);
    info->bDSTEnable = Checked(m_pDSTEnable) ? 1 : 0;
    const bool week = IsWeekMode();
    CFG_DST_POINT* points[2] = {&info->stuDstStart, &info->stuDstEnd};
    for (int k = 0; k < 2; ++k) {
        CFG_DST_POINT& p = *points[k];
        p.nStructSize = sizeof(CFG_DST_POINT);
        p.nMonth = m_pDSTMonth[k]->GetCurSel() + 1;
        const int weekIndex = m_pDSTWeekList[k]->GetCurSel();
        // In week mode, selections 0 to 3 become weeks 1 to 4 and selection 4, the last week,
        // becomes -1. Date mode always sends week 0.
        p.nWeek = !week ? 0 : weekIndex == 4 ? -1 : weekIndex + 1;
        // Date mode sends the day of the month, so selection 0 is day 1. Week mode sends the
        // weekday index unchanged, 0 being Sunday.
        p.nDay = m_pDSTDay[k]->GetCurSel() + (week ? 0 : 1);
        _SF_SYSTEMTIME t = {};
        m_pDSTTime[k]->GetTime(&t);
        p.nHour = t.wHour;
        p.nMinute = t.wMinute;
    }
}

void CSysTabEventImp::GetAutoRebootInfo(int out[4]) const
{
    _SF_SYSTEMTIME t = {};
    if (m_pRebootTime)
        m_pRebootTime->GetTime(&t);
    out[0] = Checked(m_pAutoReboot) ? 1 : 0;
    // The day is 0 to 6 for Sunday to Saturday or 7 for every day. out must hold four ints:
    // enabled, day, hour and minute.
    out[1] = m_pRebootDay ? m_pRebootDay->GetCurSel() : 0;
    out[2] = t.wHour;
    out[3] = t.wMinute;
}

// ---- buttons -------------------------------------------------------------------------

void CSysTabEventImp::Run(int type, bool flag)
{
    // With the owner gone, the button does nothing and no batch starts.
    if (std::shared_ptr<ISysTabOwner> owner = m_owner.lock())
        owner->SysConfig(type, flag);
}

bool CSysTabEventImp::Confirm(const wchar_t* key)
{
    // Only a box result of 2 counts as a refusal. Any other result lets the operation run.
    return ShowAttention(key, GetUIWnd(), MSGBOX_OKCANCEL) != 2;
}

int CSysTabEventImp::OnBtnSyncPC()
{
    Run(SYSCONFIG_PCSYNC);
    return 1;
}

int CSysTabEventImp::OnBtnManualSync()
{
    Run(SYSCONFIG_MANUALSYNC);
    return 1;
}

int CSysTabEventImp::OnBtnSaveNTP()
{
    const std::string server
        = QString::fromStdWString(EditText(m_pNtpServer, kNtpServerReadChars)).toUtf8().toStdString();
    // The text is checked here, and GetNTPInfo reads the same edit again when the batch takes its
    // values.
    if (!IsValidServerName(server)) {
        const std::wstring text
            = GetLangText(L"NTP server name can only consist of numbers,letters,dots,underline,crossed.");
        const std::wstring caption = GetLangText(L"Error");
        ShowMessageBox(text.c_str(), caption.c_str(), GetUIWnd(), MSGBOX_OK);
        return 0;
    }
    Run(SYSCONFIG_NTP);
    return 1;
}

int CSysTabEventImp::OnBtnSaveDST()
{
    Run(SYSCONFIG_DST);
    return 1;
}

int CSysTabEventImp::OnBtnAutoReboot()
{
    Run(SYSCONFIG_AUTOREBOOT);
    return 1;
}

int CSysTabEventImp::OnBtnReboot()
{
    if (!Confirm(L"Are you sure to reboot?"))
        return 0;
    Run(SYSCONFIG_MANUALREBOOT);
    return 1;
}

int CSysTabEventImp::OnBtnFactoryDefault()
{
    if (!Confirm(L"Are you sure to factory default?"))
        return 0;
    Run(SYSCONFIG_RESTORE);
    return 1;
}

// ---- passwords and the video file --------------------------------------------------------

void CSysTabEventImp::Message(const wchar_t* key, const wchar_t* captionKey)
{
    const std::wstring text = GetLangText(key);
    const std::wstring caption = GetLangText(captionKey);
    ShowMessageBox(text.c_str(), caption.c_str(), GetUIWnd(), MSGBOX_OK);
}

bool CSysTabEventImp::CheckPasswordInput()
{
    const std::wstring oldPwd = EditText(m_pPasswordEdit[0], kOldPasswordChars);
    const std::wstring newPwd = EditText(m_pPasswordEdit[1], kPasswordChars);
    const std::wstring confirm = EditText(m_pPasswordEdit[2], kPasswordChars);
    // PasswordChangeFault gives the message key of the fault it finds, or null when the three
    // texts are acceptable.
    if (const wchar_t* fault = pwdedit::PasswordChangeFault(oldPwd, newPwd, confirm)) {
        Message(fault);
        return false;
    }
    // GetPasswords hands out these stored ANSI copies, not the edits' current text. So they are
    // the values of the last check that passed.
    m_oldPassword = pwdedit::ToAnsi(oldPwd, size_t(kOldPasswordChars));
    m_newPassword = pwdedit::ToAnsi(newPwd, size_t(kPasswordChars));
    return true;
}

void CSysTabEventImp::GetPasswords(char* newPwd, char* oldPwd) const
{
    // Both buffers must hold kPasswordChars + 1 bytes, and each value is cut to kPasswordChars
    // before copying.
    SafeStrCpy(newPwd, kPasswordChars + 1, m_newPassword.substr(0, size_t(kPasswordChars)).c_str());
    SafeStrCpy(oldPwd, kPasswordChars + 1, m_oldPassword.substr(0, size_t(kPasswordChars)).c_str());
}

int CSysTabEventImp::OnBtnModifyPassword()
{
    if (!CheckPasswordInput())
        return 0;
    Run(SYSCONFIG_MODIFYPASSWORD);
    return 1;
}

int CSysTabEventImp::OnBtnContinueReset()
{
    std::shared_ptr<ISysTabOwner> owner = m_owner.lock();
    if (!owner)
        return 0;
    // A batch with a recorder ticked is refused before anything changes on the owner.
    if (owner->IsRecorderChecked()) {
        Message(L"NVR or DVR can't be reset password.");
        return 0;
    }
    owner->EnableRecorderItems(false);
    // Called directly with the flag set to true, where the other buttons go through Run.
    owner->SysConfig(SYSCONFIG_PASSWORDRESET, true);
    return 1;
}

int CSysTabEventImp::OnBtnBrowseVideoFile()
{
    std::wstring buffer;
    if (!ChooseFile(GetUIWnd(), L"Select a video file to find password", kSingleFileFlags, L"*.dav *.zip *.rar *.7z",
                    buffer))
        return 0;
    // The device is asked with the whole path in a fixed name field.
    if (ToUtf8(buffer).size() > kVideoPathBytes) {
        Message(L"Path Length too Long.");
        return 0;
    }
    // A cancelled dialog or a refused path keeps the previous file. Only an accepted one replaces
    // both the stored path and the shown name.
    m_videoFilePath = buffer;
    m_pVideoPath->SetWindowTextW(GetFileNameW(buffer).c_str());
    return 1;
}

int CSysTabEventImp::OnBtnGetVideoPassword()
{
    // Nothing has been chosen yet, so there is no file for the devices to be asked about.
    if (m_videoFilePath.empty()) {
        Message(L"Please select a video file");
        return 0;
    }
    Run(SYSCONFIG_VIDEOFILEPWD);
    return 1;
}

void CSysTabEventImp::GetVideoFilePath(std::string& path) const
{
    // The device request takes the path as UTF-8, the same encoding OnBtnBrowseVideoFile measured
    // against kVideoPathBytes.
    path = ToUtf8(m_videoFilePath);
}

void CSysTabEventImp::ShowVideoPassword(const std::string& password)
{
    const std::wstring text = std::wstring(GetLangText(L"Video Password:")) + FromUtf8(password);
    const std::wstring caption = GetLangText(L"Get Video Password");
    ShowMessageBox(text.c_str(), caption.c_str(), GetUIWnd(), MSGBOX_OK);
}

// ---- certificates ----------------------------------------------------------------------

size_t CSysTabEventImp::CodePageBytes(const std::wstring& text)
{
    // ASCII counts as 1 byte. Any other character is converted on its own to the GBK code page: a
    // character it has adds its multi-byte length, usually 2, and one it lacks adds its UTF-8
    // length instead, for example 3. So "D:\a" plus one such GBK character counts 4 + 2 = 6.
    size_t bytes = 0;
    for (wchar_t c : text) {
        if (unsigned(c) < 0x80) {
            ++bytes;
            continue;
        }
        const wchar_t one[2] = {c, L'\0'};
        SF_SOFT_BASE::CSFStreamConvert convert(one, SF_SOFT_BASE::SF_CP_GBK);
        const char* narrow = convert.GetMultiByte();
        // A character the code page lacks comes back as "?".
        if (narrow && *narrow && std::strcmp(narrow, "?") != 0)
            bytes += std::strlen(narrow);
        else
            bytes += ToUtf8(std::wstring(1, c)).size();
    }
    return bytes;
}

std::vector<std::wstring> CSysTabEventImp::SplitPathList(const std::wstring& text)
{
    // Empty parts are kept: "a;b" gives {"a", "b"}, "a;" gives {"a", ""}, "a;;b" gives three
    // parts, and "" gives one empty part.
    std::vector<std::wstring> parts;
    size_t start = 0;
    for (;;) {
        const size_t cut = text.find(L';', start);
        parts.push_back(text.substr(start, cut == std::wstring::npos ? std::wstring::npos : cut - start));
        if (cut == std::wstring::npos)
            return parts;
        start = cut + 1;
    }
}

std::wstring CSysTabEventImp::CertPath(CertRow row) const
{
    // Reads at most kPathChars characters from the row's edit.
    return EditText(m_cert[row].edit, kPathChars);
}

int CSysTabEventImp::BrowseCert(CertRow row)
{
    const CertRowSpec& spec = kCertRows[row];
    std::wstring chosen;
    if (spec.folder) {
        std::vector<wchar_t> record(SF_FOLDER_RECORD_SIZE, L'\0');
        if (!SFShowFileDialog(record.data(), nullptr, 0, 0, 0, nullptr, nullptr, 0, nullptr, GetUIWnd()))
            return 0;
        // A folder row reads the chosen folder from the dialog's record at
        // SF_FOLDER_RECORD_OFFSET.
        chosen = record.data() + SF_FOLDER_RECORD_OFFSET;
    } else {
        if (!ChooseFile(GetUIWnd(), L"Select", spec.flags, spec.filter, chosen))
            return 0;
    }
    // A cancelled or empty choice leaves the row's current path as it was.
    if (chosen.empty())
        return 0;
    if (CodePageBytes(chosen) >= spec.limit) {
        Message(L"Path Length too Long.");
        return 0;
    }
    m_cert[row].edit->SetWindowTextW(chosen.c_str());
    return 1;
}

int CSysTabEventImp::RunCert(CertRow row)
{
    const std::wstring path = CertPath(row);
    if (path.empty()) {
        Message(L"Path is null.");
        return 0;
    }
    // The remote row's list is fixed at the moment of pressing, so GetRemoteCertFiles returns the
    // files of the last press, not the edit's later text.
    if (row == CERT_REMOTE)
        m_remoteCertFiles = SplitPathList(path);
    Run(kCertRows[row].type);
    return 1;
}

void CSysTabEventImp::GetCertRequestInfo(int* certType, int* networkType, std::string* outPath) const
{
    // The type is the combo index plus 1, and with its single entry that is always 1. The network
    // type is 0 or 1 in the combo's public and private order. Null pointers are skipped.
    if (certType)
        *certType = (m_pCertType ? std::max(m_pCertType->GetCurSel(), 0) : 0) + 1;
    if (networkType)
        *networkType = m_pNetworkType ? std::max(m_pNetworkType->GetCurSel(), 0) : 0;
    if (outPath)
        *outPath = ToUtf8(CertPath(CERT_OUT));
}

void CSysTabEventImp::GetCACertPath(std::string& path) const
{
    path = ToUtf8(CertPath(CERT_CA));
}

void CSysTabEventImp::GetCRLPath(std::string& path) const
{
    path = ToUtf8(CertPath(CERT_CRL));
}

void CSysTabEventImp::GetUserCertPath(std::string& path) const
{
    path = ToUtf8(CertPath(CERT_USER));
}

// Any type other than SYSCONFIG_ENCRYPTCERT finds no folder and fails with the message. On a
// failed scan, out stays as it was, while m_certMap may hold what was read before the failure.
bool CSysTabEventImp::GetCertFolderFiles(int type, CertMap& out)
{
    // Only the encryption row names a folder; no folder is never the file system's root.
    const std::string folder = type == SYSCONFIG_ENCRYPTCERT ? ToUtf8(CertPath(CERT_ENCRYPT)) : std::string();
    m_certMap.clear();
    if (folder.empty() || !ScanCertFolder(folder, m_certMap)) {
        Message(L"Analyze Certificate failed.");
        return false;
    }
    out = m_certMap;
    return true;
}

// The type is not used: the list always comes from the last RunCert on the remote row. An empty
// list reports false.
bool CSysTabEventImp::GetRemoteCertFiles(int, std::vector<std::wstring>& out) const
{
    out = m_remoteCertFiles;
    return !out.empty();
}

bool CSysTabEventImp::ScanCertFolder(const std::string& folder, CertMap& map)
{
    namespace fs = std::filesystem;
    std::string base = folder;
    // A trailing '/' is added so that each entry's path can be built as base + name.
    if (base.empty() || base.back() != '/')
        base += '/';
    std::error_code error;
    fs::directory_iterator it(fs::u8path(base), error);
    if (error)
        return false;
    std::vector<std::string> names;
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error)
            return false;
        names.push_back(it->path().filename().u8string());
    }
    // Names are sorted so the walk order is fixed. When two files give the same common name, the
    // one met later in this order wins the map entry.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = base + name;
        // symlink_status looks at the link itself, so a real sub-folder recurses while a link to a
        // folder is skipped below. An entry whose status cannot be read is skipped.
        const fs::file_status own = fs::symlink_status(fs::u8path(path), error);
        if (error)
            continue;
        if (fs::is_directory(own)) {
            // What a sub-folder added stays even when it fails.
            ScanCertFolder(path, map);
            continue;
        }
        if (fs::is_symlink(own) && fs::is_directory(fs::status(fs::u8path(path), error)))
            continue;
        const size_t dot = name.rfind('.');
        // Names with no dot or a trailing dot are skipped. The extension test is case-sensitive,
        // so ".PEM" is not read.
        if (dot == std::string::npos || dot + 1 == name.size())
            continue;
        const std::string ext = name.substr(dot);
        if (ext != ".pem" && ext != ".cer" && ext != ".der" && ext != ".crt")
            continue;
        // Each file is tried with both forms of the loader. One file neither form can read fails
        // the whole scan, as does one whose common name cannot be read.
        X509* cert = LoadX509Cert(path.c_str(), true);
        if (!cert)
            cert = LoadX509Cert(path.c_str(), false);
        if (!cert)
            return false;
        char commonName[256] = {};
        const int named = GetX509CommonName(cert, commonName, int(sizeof commonName));
        X509_free(cert);
        if (named != 0)
            return false;
        // The map is keyed by the certificate's common name, with the file's path as the value.
        map[commonName] = FromUtf8(path);
    }
    return true;
}

// ---- layout --------------------------------------------------------------------------

void CSysTabEventImp::PlaceHeader(const Header& header, int y, int width, int cx)
{
    // The text starts at x 20 with the given width, and the line spans the page below it: at cx
    // 1000 it is 960 wide, and never less than 1.
    header.text->MoveWindow(20, y, width, 24);
    header.line->MoveWindow(20, y + 24, std::max(cx - 40, 1), 1);
}

// Only the width is used. Every page's controls are placed on each call whether shown or not,
// since the pages share one area.
void CSysTabEventImp::OnSize(unsigned, int cx, int)
{
    if (!m_pTopLabel)
        return;
    m_strip = RECT{0, 0, cx, 24};
    // Each tab starts one pixel before the previous one ends, for example 0 + 80 is 80 but the
    // second tab starts at 79, so neighbouring tab faces overlap.
    const int tabX[PAGE_COUNT] = {0, 79, 158, 239, 338, 540};
    const int tabW[PAGE_COUNT] = {80, 80, 80, 100, 100, 100};
    for (int p = 0; p < PAGE_COUNT; ++p)
        m_pTabs[p]->MoveWindow(tabX[p], 0, tabW[p], 30);
    // The 2-pixel rule sits at y 28, under the 30-high tab faces.
    m_pTabLine->MoveWindow(0, 28, std::max(cx - 2, 1), 2);
    m_pTopLabel->MoveWindow(20, 50, std::max(cx - 40, 1), 24);

    // Timing
    m_pPCTimeLabel->MoveWindow(20, 84, 120, 24);
    m_pPCDate->MoveWindow(140, 84, 120, 24);
    m_pPCTime->MoveWindow(270, 84, 120, 24);
    m_pBtnSyncPC->MoveWindow(422, 84, 180, 24);
    m_pDatePicker->MoveWindow(138, 134, 122, 26);
    m_pTimePicker->MoveWindow(270, 134, 122, 26);
    m_pBtnManualSync->MoveWindow(422, 134, 180, 24);
    PlaceHeader(m_ntpDstHeader, 170, 100, cx);
    m_pDSTEnable->MoveWindow(20, 204, 165, 24);
    m_pDSTTypeLabel->MoveWindow(20, 238, 135, 24);
    m_pDSTDate->MoveWindow(185, 238, 80, 24);
    m_pDSTWeek->MoveWindow(295, 238, 80, 24);
    const int rows[2] = {272, 306};
    for (int k = 0; k < 2; ++k) {
        m_pDSTLabel[k]->MoveWindow(20, rows[k], 100, 24);
        m_pDSTMonth[k]->MoveWindow(150, rows[k], 88, 22);
    }
    // The anchor sits just right of the month lists, at x 150 + 88 + kGap on the start row. It
    // must be set before PlaceDST, which places the week lists, day lists and time pickers from
    // it.
    m_dstAnchor = POINT{150 + 88 + kGap, rows[0]};
    PlaceDST();
    m_pBtnSaveDST->MoveWindow(552, 335, 82, 24);
    m_pNtpLine->MoveWindow(20, 364, std::max(cx - 40, 1), 1);
    m_pZoneLabel->MoveWindow(20, 374, 100, 24);
    m_pZone->MoveWindow(150, 374, 150, 22);
    m_pNtpEnable->MoveWindow(20, 408, 190, 24);
    m_pNtpServerLabel->MoveWindow(20, 442, 100, 24);
    m_pNtpServer->MoveWindow(150, 442, 150, 22);
    m_pNtpPortLabel->MoveWindow(20, 476, 100, 24);
    m_pNtpPort->MoveWindow(150, 476, 150, 22);
    m_pNtpPortRange->MoveWindow(305, 476, 100, 22);
    m_pNtpPeriodLabel->MoveWindow(20, 510, 100, 24);
    m_pNtpPeriod->MoveWindow(150, 510, 75, 22);
    m_pNtpPeriodRange->MoveWindow(230, 510, 160, 22);
    m_pBtnSaveNTP->MoveWindow(552, 562, 82, 24);

    // Reboot, Restore
    PlaceHeader(m_autoRebootHeader, 84, 130, cx);
    m_pAutoReboot->MoveWindow(20, 159, 185, 24);
    m_pRebootDay->MoveWindow(205, 159, 150, 22);
    m_pRebootTime->MoveWindow(385, 159, 150, 22);
    m_pBtnAutoReboot->MoveWindow(585, 159, 80, 24);
    PlaceHeader(m_manualRebootHeader, 231, 130, cx);
    m_pBtnReboot->MoveWindow(20, 286, 145, 35);
    // Sits on the restore page at the same height the reboot and password pages use for their top
    // rows.
    m_pBtnFactoryDefault->MoveWindow(20, 104, 145, 35);

    // DevPassword
    PlaceHeader(m_passwordHeader, 84, 100, cx);
    const int labelY[3] = {129, 174, 257};
    for (int k = 0; k < 3; ++k)
        m_pPasswordLabel[k]->MoveWindow(20, labelY[k], 128, 25); // up to the edits, for the longer German texts
    m_pPasswordEdit[0]->MoveWindow(150, 126, 200, 28);
    m_pPasswordEdit[1]->MoveWindow(150, 171, 200, 28);
    m_pPasswordEdit[2]->MoveWindow(150, 254, 200, 25);
    m_pInputError[0]->MoveWindow(355, 171, 70, 20);
    m_pInputError[1]->MoveWindow(355, 254, 70, 20);
    const int strengthX[3] = {152, 214, 276};
    for (int k = 0; k < 3; ++k) {
        m_pStrengthBar[k]->MoveWindow(strengthX[k], 219, 60, 8);
        // Under its bar, so the word and the bar never cover each other.
        m_pStrengthText[k]->MoveWindow(strengthX[k], 229, 60, 16);
    }
    m_pPasswordHint->MoveWindow(152, 289, 198, 90);
    m_pBtnPasswordOK->MoveWindow(435, 254, 80, 25);
    m_pPasswordNote->MoveWindow(405, 289, 270, 60);
    m_pBtnContinueReset->MoveWindow(20, 493, 350, 24);

    // Video Password
    m_pVideoPath->MoveWindow(20, 104, 400, 25);
    m_pBtnBrowse->MoveWindow(430, 104, 60, 25);
    m_pBtnGetVideoPassword->MoveWindow(20, 139, 180, 35);
    // The note spans the page width less 20 on each side, like the header lines.
    m_pVideoNote->MoveWindow(20, 184, std::max(cx - 40, 1), 40);

    // Certificate rows
    // Headers wider than the other pages' so the German texts fit.
    PlaceHeader(m_exportCertHeader, 173, kCertHeaderWidth, cx);
    m_pCertTypeLabel->MoveWindow(20, 218, 80, 24);
    m_pCertType->MoveWindow(105, 217, 150, 22);
    m_pNetworkTypeLabel->MoveWindow(275, 218, 80, 24);
    m_pNetworkType->MoveWindow(360, 217, 150, 22);
    PlaceHeader(m_importCertHeader, 293, kCertHeaderWidth, cx);
    for (int r = 0; r < CERT_ROW_COUNT; ++r) {
        // Each row's height comes from its entry in kCertRows, so adding a row there also places
        // it here.
        const int y = kCertRows[r].y;
        m_cert[r].label->MoveWindow(20, y, 80, 24);
        m_cert[r].edit->MoveWindow(105, y, 300, 24);
        m_cert[r].browse->MoveWindow(410, y, 82, 24);
        m_cert[r].action->MoveWindow(497, y, 82, 24);
    }
    // Placed right of the encryption folder row, which shares y 406.
    m_pCertNote->MoveWindow(581, 406, 120, 28);
    // The GB28181 rows are laid out last, below the certificate rows of the same page.
    PlaceGbRows(cx);
}
