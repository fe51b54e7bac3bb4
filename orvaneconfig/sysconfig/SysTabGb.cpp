// The GB28181 and server blocks of the tab screen's Certificate page: the template
// workbook chosen, imported into the ticked devices or downloaded empty, and the platform
// server address sent to them.
#include <QDebug>

#include <unistd.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "SFTraceLog.h"
#include "SFWindow.h"
#include "SaveToExcel.h"
#include "SysConfigTypes.h"
#include "SysTabEventImp.h"
#include "SysTabKit.h"
#include "common/LangText.h"
#include "common/MsgBox.h"
#include "controls/SFFileDialog.h"

using namespace systabkit;

namespace {

// Byte limits of the chosen and the saved path, measured in code page 936.
constexpr size_t kWorkbookPathBytes = 260;
// Bounds only the name after the last separator, while kWorkbookPathBytes bounds the whole path.
constexpr size_t kFileNameBytes = 255;
constexpr int kSaveChooserChars = 520;
constexpr int kPortChars = 19;
const wchar_t kTemplateName[] = L"GB28181_Templet";
const wchar_t kIllegalNameChars[] = L"/\\:*?\"><|";

} // namespace

// Every control is created hidden through kHiddenControl and at zero size: ShowGbRows makes the
// controls visible and PlaceGbRows sizes them. The workbook helper made last is the one that
// ReadGB28181File and OnBtnDownloadTemplate open, and both check it for null.
void CSysTabEventImp::CreateGbRows(void* wnd)
{
    m_gbHeader = {MakeLabel(wnd, L"GB28181 Configure", kAlignCentre), MakeLine(wnd)};
    m_gbHeader.text->SetBgColor(kPageColour, 1);
    m_pGbPathLabel = MakeLabel(wnd, L"GB28181Path");
    m_pGbPath = MakeEdit(this, wnd, ID_GB_PATH);
    m_pGbPath->SetReadOnly(1);
    m_pBtnGbBrowse = MakeButton(this, wnd, L"Browse", ID_GB_BROWSE, Face::Plain);
    m_pBtnGbImport = MakeButton(this, wnd, L"Import", ID_GB_IMPORT, Face::Primary);
    m_pBtnGbDownload = MakeButton(this, wnd, L"Download", ID_GB_DOWNLOAD, Face::Primary);

    m_serverHeader = {MakeLabel(wnd, L"Server Info", kAlignCentre), MakeLine(wnd)};
    m_serverHeader.text->SetBgColor(kPageColour, 1);
    m_pServerIpLabel = MakeLabel(wnd, L"IP Address");
    // Placed once here; the layout never moves it.
    m_pServerIp = CreateSFIPAddressCtrl(nullptr);
    // Its rectangle lines up with the row PlaceGbRows uses for the server labels: y 563, between
    // the IP label ending at x 100 and the port label at x 325.
    m_pServerIp->Create(kHiddenControl, RECT{105, 563, 305, 588}, wnd, 0, false);
    m_pServerPortLabel = MakeLabel(wnd, L"Port");
    m_pServerPort = MakeEdit(this, wnd, ID_SERVER_PORT);
    m_pBtnServerSave = MakeButton(this, wnd, L"Save", ID_SERVER_SAVE, Face::Primary);
    m_pExcel = std::make_shared<CSaveToExcel>();
}

void CSysTabEventImp::ShowGbRows(bool show)
{
    ShowAll<CSFStatic>({m_gbHeader.text, m_pGbPathLabel, m_serverHeader.text, m_pServerIpLabel, m_pServerPortLabel},
                       show);
    ShowAll<CSFPictureCtrl>({m_gbHeader.line, m_serverHeader.line}, show);
    ShowAll<CSFEditCtrl>({m_pGbPath, m_pServerPort}, show);
    ShowAll<CSFButton>({m_pBtnGbBrowse, m_pBtnGbImport, m_pBtnGbDownload, m_pBtnServerSave}, show);
    if (m_pServerIp)
        m_pServerIp->ShowWindow(show ? 1 : 0);
}

// Coordinates are fixed, and only the two headers use the page width cx. The other controls are
// moved without checks, on the rule that CreateGbRows made them all together with m_pGbPath.
void CSysTabEventImp::PlaceGbRows(int cx)
{
    if (!m_pGbPath)
        return;
    PlaceHeader(m_gbHeader, 84, kCertHeaderWidth, cx);
    m_pGbPathLabel->MoveWindow(20, 129, 80, 24);
    m_pGbPath->MoveWindow(105, 129, 300, 24);
    m_pBtnGbBrowse->MoveWindow(410, 129, 82, 24);
    m_pBtnGbImport->MoveWindow(497, 129, 82, 24);
    m_pBtnGbDownload->MoveWindow(584, 129, 82, 24);
    PlaceHeader(m_serverHeader, 518, kCertHeaderWidth, cx);
    m_pServerIpLabel->MoveWindow(20, 563, 80, 24);
    m_pServerPortLabel->MoveWindow(325, 563, 60, 24);
    m_pServerPort->MoveWindow(390, 563, 100, 24);
    m_pBtnServerSave->MoveWindow(495, 563, 82, 24);
}

// Returns 1 only when a path was put into the edit; on cancel or refusal the previous path stays.
int CSysTabEventImp::OnBtnBrowseGB28181()
{
    std::wstring buffer;
    if (!ChooseFile(GetUIWnd(), L"Select", kSingleFileFlags, L"*.xlsx", buffer))
        return 0;
    // The limit is exclusive: a 259-byte path passes and a 260-byte one is refused.
    if (CodePageBytes(buffer) >= kWorkbookPathBytes) {
        Message(L"Path Length too Long.");
        return 0;
    }
    m_pGbPath->SetWindowTextW(buffer.c_str());
    return 1;
}

int CSysTabEventImp::OnBtnImportGB28181()
{
    // The workbook is read when the page asks for the rows.
    Run(SYSCONFIG_GB28181);
    return 1;
}

// Each failure is reported by a message and leaves rows untouched. With rows null the workbook is
// still opened and closed, and the cut-read check still runs.
void CSysTabEventImp::ReadGB28181File(GB28181_TEMPLATE_MAP* rows)
{
    const std::wstring path = EditText(m_pGbPath, kPathChars);
    if (path.empty()) {
        Message(L"Path is null.");
        return;
    }
    if (!m_pExcel || !m_pExcel->Open(ToUtf8(path))) {
        Message(L"Open excel failed.");
        return;
    }
    if (rows)
        m_pExcel->ReadGB28181Template(rows);
    m_pExcel->Close();
    if (m_pExcel->ReadWasCut())
        Message(CSaveToExcel::kReadCutText);
}

// Returns null when the path is acceptable, otherwise the message key to show. The path may come
// back with .xlsx appended, and callers go on with that modified string.
const wchar_t* CSysTabEventImp::CheckTemplatePath(std::wstring& path)
{
    const size_t bytes = CodePageBytes(path);
    qCDebug(lcOrvTrace, "Length:%d", int(bytes));
    if (bytes >= kWorkbookPathBytes)
        return L"Path Length too Long.";
    // Any occurrence of .xlsx counts, not only a trailing one.
    if (path.find(L".xlsx") == std::wstring::npos)
        path += L".xlsx";
    // This recheck uses > instead of >=: a 255-byte path becomes 260 bytes with the suffix and is
    // accepted, while a 256-byte one becomes 261 and is refused.
    if (CodePageBytes(path) > kWorkbookPathBytes)
        return L"Path Length too Long.";
    // A forward slash wins, and a backslash is looked for only when there is none. A bare file
    // name with neither is refused.
    size_t cut = path.rfind(L'/');
    if (cut == std::wstring::npos)
        cut = path.rfind(L'\\');
    if (cut == std::wstring::npos)
        return L"Path contains illegal symbols.";
    // The folder as it is on disk: UTF-8.
    if (access(ToUtf8(path.substr(0, cut + 1)).c_str(), F_OK) != 0)
        return L"Path contains illegal symbols.";
    const std::wstring name = path.substr(cut + 1);
    if (CodePageBytes(name) > kFileNameBytes)
        return L"Path Length too Long.";
    if (name.find_first_of(kIllegalNameChars) != std::wstring::npos)
        return L"Path contains illegal symbols.";
    return nullptr;
}

int CSysTabEventImp::OnBtnDownloadTemplate()
{
    std::wstring buffer(size_t(kSaveChooserChars), L'\0');
    if (!SFShowFileDialog(nullptr, &buffer[0], kSaveChooserChars, 1, 0, L"SaveMode", kTemplateName, kSingleFileFlags,
                          GetLangText(L"excel files (*.xlsx)"), GetUIWnd()))
        return 0;
    std::wstring path = buffer.c_str();
    if (const wchar_t* refusal = CheckTemplatePath(path)) {
        Message(refusal);
        return 0;
    }
    // The workbook is opened at the target path, filled, and saved back to that same path.
    if (!m_pExcel || !m_pExcel->Open(ToUtf8(path))) {
        Message(L"Open excel failed.");
        return 0;
    }
    m_pExcel->WriteGB28181Template();
    const bool saved = m_pExcel->SaveAs(ToUtf8(path));
    // The outcome is shown before Close, and 1 is returned only when SaveAs succeeded.
    Message(saved ? L"Templet download succeed." : L"Templet download failed.");
    m_pExcel->Close();
    return saved ? 1 : 0;
}

int CSysTabEventImp::OnBtnSaveServerInfo()
{
    unsigned char octets[4] = {0, 0, 0, 0};
    // A missing control, or a positive return from GetAddress, is refused.
    if (!m_pServerIp || m_pServerIp->GetAddress(octets[0], octets[1], octets[2], octets[3]) > 0) {
        Message(L"Invalid IP address.", L"Error");
        return 0;
    }
    char address[16];
    snprintf(address, sizeof address, "%d.%d.%d.%d", octets[0], octets[1], octets[2], octets[3]);
    // Kept before the port is looked at: a refused port leaves it updated but unsent.
    m_serverAddress = address;
    const std::wstring port = EditText(m_pServerPort, kPortChars);
    if (port.empty()) {
        Message(L"Port is null.");
        return 0;
    }
    int value = 0;
    // An unreadable port is stored as 0, and the run still starts.
    m_serverPort = WStrToInt(port.c_str(), &value, 9) ? value : 0;
    Run(SYSCONFIG_SERVERINFO);
    return 1;
}

void CSysTabEventImp::GetServerInfo(std::string* address, int* port) const
{
    if (address)
        *address = m_serverAddress;
    if (port)
        *port = m_serverPort;
}
