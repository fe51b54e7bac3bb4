/*
 * Runs the other-tools page: a grid of tool buttons read from the tool list in Config/config.xml,
 * an Add slot after the last tool, and an Edit switch that shows delete buttons. An add goes in
 * two halves. On the GUI thread, SelectPackage lists the chosen archive with 7-Zip, checks its
 * sizes, unpacks only its description and reads the tool's name and version; AddPackage and
 * AppInstall compare these with the installed list, put the entry in place and post
 * Task_StartInstallApp to the SDK loop. That task unpacks the whole package, stages each file
 * beside its target and commits them together, then posts Ret_AppInstall to the main loop, which
 * keeps or rolls back the entry and saves the list.
 */
#include "OtherToolEventImp.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SFConfigRegistry.h"
#include "SFFactory.h"
#include "SFFileReplace.h"
#include "SFMessageLoop.h"
#include "SFProgramEnd.h"
#include "SFWindow.h"
#include "backend/SFQtProcess.h"
#include "common/DialogKit.h"
#include "common/LangText.h"
#include "common/MsgBox.h"
#include "common/OwnWindows.h"
#include "controls/SFFileDialog.h"

namespace {

constexpr unsigned long kVisible = 0x10000000UL;
constexpr unsigned long kChild = 0x40000000UL;

// Empty until SetPackageChooser fills it; while empty, SelectPackage falls back to the file
// dialog. One chooser serves every page.
std::function<QString(void*)>& Chooser()
{
    static std::function<QString(void*)> chooser;
    return chooser;
}

QString AppDir()
{
    return QString::fromStdWString(SFGetAppPath());
}

QString Q(const std::wstring& s)
{
    return QString::fromStdWString(s);
}

// Language 0 takes Lang_0.xml and any other value Lang_1.xml. For example, name Foo with language
// 1 gives /Lang/Foo_Lang_1.xml; only the current language's file is named.
QString LangFileOf(const QString& name)
{
    return "/Lang/" + name + "_" + (CConfigRegistry::Instance().Language != 0 ? "Lang_1.xml" : "Lang_0.xml");
}

// The file name ends in the translation of a key, so it follows the current language:
// /Manual/<name>_<translated text>.
QString ManualOf(const QString& name)
{
    return "/Manual/" + name + "_" + QString::fromWCharArray(GetLangText(L"Operation Manual.pdf"));
}

// Default-constructed until SetPackageLimits replaces them; shared by every page and by the
// install task.
PackageLimits& Limits()
{
    static PackageLimits limits;
    return limits;
}

// 7-Zip with its listing taken up to kMaxListingBytes + 1 bytes.
int RunSevenZip(const QString& zip, const QStringList& args, int timeoutMs, QByteArray* out = nullptr,
                const QString& watch = QString(), uint64_t watchLimit = 0)
{
    // watch and watchLimit reach sevenzip::Run as one pair. Callers compare the result with 0 for
    // a listing and treat only a negative result of an unpack as a stopped run.
    return sevenzip::Run(zip, args, timeoutMs, out, kMaxListingBytes, {watch, watchLimit});
}

// Lists the package and checks it against the bounds: its whole unpacked size below
// the limit and the free space of folder (less a margin), its description small.
// False, with the reason logged, when it must not be unpacked; else *unpacked is the
// size its listing promises.
bool CheckPackage(const QString& zip, const QString& package, const QString& folder, uint64_t* unpacked = nullptr)
{
    const PackageLimits& limits = Limits();
    QByteArray listing;
    QString why;
    PackageListing seen;
    // The listing is read only when 7-Zip returned 0 within the listing timeout.
    if (RunSevenZip(zip, {"l", "-slt", package}, limits.listTimeoutMs, &listing) != 0) {
        why = "it cannot be listed";
    } else if (ReadPackageListing(listing, seen, &why)) {
        // absolutePath of folder is the directory holding it, where the unpack lands.
        const QStorageInfo disk(QFileInfo(folder).absolutePath());
        const qint64 free = disk.isValid() ? disk.bytesAvailable() : -1;
        // room is the free space less the margin, never below 0. For example, 10 000 free with a
        // margin of 1 000 gives 9 000, while 500 free with a margin of 800, or an unknown free
        // space, gives 0, which refuses any package with content.
        const uint64_t room = free < 0 ? 0 : uint64_t(free) > limits.freeMargin ? uint64_t(free) - limits.freeMargin : 0;
        // The fixed ceiling and the room must both hold.
        if (seen.unpackedBytes > limits.maxUnpackedBytes || seen.unpackedBytes > room)
            why = QString("it unpacks to %1 bytes").arg(seen.unpackedBytes);
        else if (seen.appInfoBytes > kMaxAppInfoBytes)
            why = QString("its description holds %1 bytes").arg(seen.appInfoBytes);
        else {
            if (unpacked)
                *unpacked = seen.unpackedBytes;
            return true;
        }
    }
    // Every refusal is logged with its reason; callers show only a general message.
    qWarning("Tool package %s refused: %s", qPrintable(package), qPrintable(why));
    return false;
}

// A package's unpack: a staging folder of its own beside the installed tools (another
// instance's Add has its own), claimed while it lives; what a killed run left is swept.
std::unique_ptr<CSFStagingFolder> MakeUnpackFolder()
{
    // Made under the application folder with the name App; null when it cannot be opened, and
    // every caller checks that.
    auto folder = std::make_unique<CSFStagingFolder>(QFile::encodeName(AppDir()).toStdString(), "App");
    if (!folder->IsOpen())
        return nullptr;
    return folder;
}

// Copies a plain file in steps, stopping once the program's end begins (false, the copy
// left for its stage to drop): a tool's program may be large.
bool CopyUnlessProgramEnds(const QString& from, const QString& to)
{
    // Checking the end flag once per 1 MiB step limits how long a copy runs on after the program's
    // end begins.
    constexpr size_t kStep = size_t(1) << 20;
    // O_NOFOLLOW refuses a link as source. O_NONBLOCK keeps the open from waiting on a FIFO, which
    // the fstat check then rejects as not a regular file.
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat seen;
    // The target is opened only for a regular source. O_EXCL makes the open fail if the path
    // already exists, so an existing file is never written into.
    const int out = ::fstat(in, &seen) == 0 && S_ISREG(seen.st_mode)
        ? ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)
        : -1;
    bool ok = out >= 0;
    std::vector<char> buffer(ok ? kStep : 0);
    while (ok) {
        if (LumivoBase::ProgramEnding()) {
            ok = false;
            break;
        }
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n == 0)
            break;
        // A read error, or a write shorter than the read, ends the copy with false.
        ok = n > 0 && ::write(out, buffer.data(), size_t(n)) == n;
    }
    // An error from close counts as a failed copy, since a write may only fail there.
    if (out >= 0 && ::close(out) != 0)
        ok = false;
    ::close(in);
    // On false, the partly written target stays, left to the staged file that owns it.
    return ok;
}

void ShowError(const wchar_t* key, void* wnd, const wchar_t* caption = L"Error")
{
    ShowMessageBox(GetLangText(key), GetLangText(caption), wnd, 0, 0);
}

} // namespace

COtherToolEventImp::COtherToolEventImp()
    : m_addImages(dlgkit::ButtonImages(L"add_nor.png", L"add_hov.png", L"add_pre.png", L"add_dis.png"))
{
}

COtherToolEventImp::~COtherToolEventImp()
{
    ReleaseOwnView(this, m_pView);
}

std::shared_ptr<COtherToolEventImp> COtherToolEventImp::Create(std::weak_ptr<IOtherToolHost> host)
{
    // What a killed install left: its unpack beside the tools, its copies beside the files.
    const QString a = AppDir();
    // Only when the application folder is known: the tools folder and the three folders files are
    // copied into are swept.
    if (!a.isEmpty())
        for (const QString& dir : {a, a + "/Config", a + "/Lang", a + "/Manual"})
            SFSweepStagingFolders(QFile::encodeName(dir).toStdString());
    auto page = std::make_shared<COtherToolEventImp>();
    page->m_host = host;
    // The logic is given the page; the install task locks it back and ends without reply once the
    // page is gone.
    page->m_logic = std::make_shared<COtherToolLogic>(page);
    page->m_pView = CreateSFView(page.get());
    if (page->m_pView) {
        page->m_pView->SetBGClr(16117741);
        // Created without kVisible, so the page starts hidden.
        page->m_pView->Create(nullptr, L"OtherTool", kChild, RECT{100, 0, 1000, 62},
                              PageParentWnd(std::weak_ptr<IPageHost>(host.lock())), 109);
    }
    return page;
}

void COtherToolEventImp::SetPackageChooser(std::function<QString(void*)> chooser)
{
    Chooser() = std::move(chooser);
}

int COtherToolEventImp::OnCreate()
{
    void* view = GetUIWnd();
    m_pEditLabel = CreateSFStatic(nullptr);
    m_pEditLabel->Create(GetLangText(L"Edit"), kVisible, RECT{0, 0, 48, 30}, view, 0);
    m_pEditLabel->SetTextAlignFlag(2);
    m_pEditLabel->SetTextSize(15);
    // The page is the switch's sink, so its clicks come to RADIO_OnClicked.
    m_pEdit = CreateSFRadioBox(this);
    ImageRadioBox sw;
    // The images are in the same slot order as the left bar's toggles: checked normal, hover and
    // pressed, then unchecked, then checked and unchecked disabled.
    const wchar_t* swImages[8] = {L"down_nor.png", L"down_hover.png", L"down_press.png", L"delect_nor.png",
                                  L"delect_hov.png", L"delect_pre.png", L"down_dis.png", L"delect_dis.png"};
    for (int i = 0; i < 8; ++i)
        sw[i] = swImages[i];
    m_pEdit->SetSkin(&sw);
    m_pEdit->Create(GetLangText(L""), 0x10010000UL, RECT{0, 0, 78, 30}, view, kEditId);
    m_pEdit->EnableAnimation(1);
    m_pScroll = CreateSFScrollArea(nullptr);
    m_pScroll->Create(0x50000000UL, RECT{8, 0, 920, 388}, 800, 250, view, 0);
    ScrollAreaStyle bg;
    bg[0] = L"/bgColorOtherTool.png";
    m_pScroll->SetSkin(&bg);
    void* inner = m_pScroll->GetUIWnd();
    ImageButtonStyle toolImages
        = dlgkit::ButtonImages(L"loadmode_nor.png", L"loadmode_over.png", L"loadmode_down.png", L"loadmode_dis.png");
    ImageButtonStyle deleteImages
        = dlgkit::ButtonImages(L"delete_nor.png", L"delete_hover.png", L"delete_press.png", L"delete_nor.png");
    // Every control is made at the origin; OnSize places them and RefreshToolButtons decides which
    // are shown.
    for (int i = 0; i < kSlots; ++i) {
        m_pTool[i] = CreateSFButton(this);
        m_pTool[i]->SetSkin(&toolImages);
        // Ids run kToolId + i and kDeleteId + i, which BTN_OnClicked maps back to slot i by
        // subtraction.
        m_pTool[i]->Create(L"", 0x10010000UL, RECT{0, 0, 230, 90}, inner, kToolId + i);
        m_pDelete[i] = CreateSFButton(this);
        m_pDelete[i]->SetSkin(&deleteImages);
        m_pDelete[i]->Create(L"", 0x10010000UL, RECT{0, 0, 30, 30}, inner, kDeleteId + i);
        m_pDelete[i]->SetToolTipText(GetLangText(L"Delete"));
        m_pDelete[i]->EnableAnimation(1);
        m_pName[i] = CreateSFStatic(nullptr);
        m_pName[i]->Create(GetLangText(L"App"), kVisible, RECT{0, 0, 114, 20}, inner, 0);
        m_pName[i]->SetTextAlignFlag(0);
        m_pName[i]->SetTextSize(18);
        m_pVersion[i] = CreateSFStatic(nullptr);
        m_pVersion[i]->Create(GetLangText(L"Version"), kVisible, RECT{0, 0, 114, 20}, inner, 0);
        m_pVersion[i]->SetTextAlignFlag(0);
    }
    m_bEdit = false;
    // The list is loaded before the first draw, so Add lands in the first free slot.
    LoadInstalledTools();
    RefreshToolButtons();
    return 1;
}

void COtherToolEventImp::OnSize(unsigned, int w, int h)
{
    if (!m_pScroll)
        return;
    for (int k = 0; k < kSlots; ++k) {
        // Three tools per row, 300 apart across and 120 down. Slot 4, for example, sits at x 322,
        // y 144, with its delete button overlapping its top-left corner at 310, 132.
        const int x = 22 + 300 * (k % 3), y = 24 + 120 * (k / 3);
        m_pTool[k]->MoveWindow(x, y, 230, 90);
        m_pDelete[k]->MoveWindow(x - 12, y - 12, 26, 26);
        m_pName[k]->MoveWindow(x + 90, y + 13, 114, 20);
        m_pVersion[k]->MoveWindow(x + 90, y + 33, 114, 20);
    }
    // The scroll area fills the page less 8 on each side and 55 at the bottom, where the Edit
    // switch sits.
    m_pScroll->MoveWindow(8, 8, w - 16, h - 63);
    // The switch and its label keep fixed places whatever the page size.
    m_pEdit->MoveWindow(842, 575, 78, 30);
    // Beside the switch, not on it: the German text is wider than the switch.
    m_pEditLabel->MoveWindow(737, 581, 100, 30);
    RefreshToolButtons();
}

void COtherToolEventImp::RefreshToolButtons()
{
    if (!m_pScroll)
        return;
    // Tools beyond kSlots stay in m_tools but are not drawn.
    const int n = int(std::min<size_t>(m_tools.size(), kSlots));
    for (int i = 0; i < n; ++i) {
        ImageButtonStyle look = m_tools[i].images;
        // In edit mode the disabled image is replaced by the hover one, so the tool buttons,
        // disabled below, still look lit.
        if (m_bEdit)
            look[3] = look[1];
        m_pTool[i]->SetSkin(&look);
        m_pTool[i]->ShowWindow(1);
        m_pTool[i]->EnableWindow(!m_bEdit);
        m_pName[i]->SetStaticText(GetLangText(m_tools[i].Name.c_str()));
        m_pName[i]->ShowWindow(1);
        m_pVersion[i]->SetStaticText(m_tools[i].Version.c_str());
        m_pVersion[i]->ShowWindow(1);
        m_pDelete[i]->ShowWindow(m_bEdit);
    }
    // Free slots are hidden and re-enabled, so a slot freed by a removal or a rollback does not
    // stay disabled from AppInstall.
    for (int j = n; j < kSlots; ++j) {
        m_pTool[j]->EnableWindow(1);
        m_pTool[j]->ShowWindow(0);
        m_pName[j]->ShowWindow(0);
        m_pDelete[j]->ShowWindow(0);
        m_pVersion[j]->ShowWindow(0);
    }
    // The first free slot becomes Add and is hidden in edit mode; with every slot full there is no
    // Add.
    if (n < kSlots) {
        m_pTool[n]->SetSkin(&m_addImages);
        m_pName[n]->SetStaticText(GetLangText(L"Add"));
        m_pTool[n]->ShowWindow(!m_bEdit);
        m_pName[n]->ShowWindow(!m_bEdit);
    }
    m_pScroll->ResizeScrollArea(800, n < 13 ? 250 : 850);
}

void COtherToolEventImp::BTN_OnClicked(int id)
{
    const int n = int(m_tools.size());
    // A tool id at or past the tool count is the Add slot: with 2 tools, kToolId + 2 calls
    // AddPackage. Delete ids act only for a slot that holds a tool.
    if (id >= int(kToolId) && id < int(kToolId) + kSlots) {
        const int k = id - int(kToolId);
        if (k < n)
            StartTool(k);
        else
            AddPackage();
    } else if (id >= int(kDeleteId) && id < int(kDeleteId) + kSlots && id - int(kDeleteId) < n) {
        RemoveTool(id - int(kDeleteId));
    }
}

void COtherToolEventImp::StartTool(int k)
{
    // The tool is found as <application folder>/<name>.exe.
    const QString path = AppDir() + "/" + Q(m_tools[k].Name) + ".exe";
    if (!QFileInfo(path).isFile()) {
        ShowError(L"The application directory dose not exist.", GetUIWnd());
        return;
    }
    auto host = m_host.lock();
    if (host)
        host->ShowMainWnd(0);
    // QProcess::execute blocks until the tool exits. The main window is hidden for that time and
    // shown again after.
    QProcess::execute(path, QStringList());
    if (host)
        host->ShowMainWnd(1);
}

void COtherToolEventImp::RemoveTool(int k)
{
    const std::wstring text = std::wstring(GetLangText(L"Are you sure to remove Tool: ")) + m_tools[k].Name + L" ?";
    // An answer of 2 keeps the tool.
    if (ShowMessageBox(text.c_str(), GetLangText(L"Confirm"), GetUIWnd(), 0, 0) == 2)
        return;
    // Files go first, then the list entry; the list is saved last.
    RemoveToolFiles(m_tools[k].Name);
    m_tools.erase(m_tools.begin() + k);
    RefreshToolButtons();
    SaveInstalledTools();
}

void COtherToolEventImp::RADIO_OnClicked(int checked, int id, POINT)
{
    if (unsigned(id) != kEditId)
        return;
    m_pEditLabel->SetStaticText(GetLangText(checked ? L"Exit" : L"Edit"));
    // Only clicks on the Edit switch are handled, and the whole grid is redrawn for the new mode.
    m_bEdit = checked != 0;
    RefreshToolButtons();
}

std::string COtherToolEventImp::SettingsPath() const
{
    return (AppDir() + "/Config/config.xml").toStdString();
}

void COtherToolEventImp::LoadInstalledTools()
{
    // Replaces the whole list with what the free function of the same name reads from the file.
    m_tools = ::LoadInstalledTools(SettingsPath());
}

void COtherToolEventImp::SaveInstalledTools()
{
    ::SaveInstalledTools(SettingsPath(), m_tools);
}

void COtherToolEventImp::RemoveToolFiles(const std::wstring& name)
{
    // Names reach here checked (descriptions and the loaded list refuse unsafe ones).
    if (!IsSafeFileName(name))
        return;
    // Four files are removed: the tool's config, its language file and manual for the current
    // language, and its program. Missing files are ignored, and images in Skin are not touched.
    const QString a = AppDir(), n = Q(name);
    for (const QString& rel : {"/Config/" + n + "_config.xml", LangFileOf(n), ManualOf(n), "/" + n + ".exe"})
        QFile::remove(a + rel);
}

bool COtherToolEventImp::RemoveDir(const QString& folder)
{
    // An empty path gives false and a missing folder true; otherwise the contents are removed
    // depth first, and the result is that of rmpath on the folder.
    if (folder.isEmpty())
        return false;
    QDir dir(folder);
    if (!dir.exists())
        return true;
    // Links are removed, never followed.
    for (const QFileInfo& e :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        // A link to a folder is removed like a file.
        if (e.isDir() && !e.isSymLink())
            RemoveDir(e.filePath());
        else
            QFile::remove(e.filePath());
    }
    return QDir().rmpath(folder);
}

void COtherToolEventImp::SetSevenZipProgram(std::function<QString()> program)
{
    sevenzip::SetProgram(std::move(program));
}

void COtherToolEventImp::SetPackageLimits(const PackageLimits& limits)
{
    Limits() = limits;
}

QString COtherToolEventImp::SevenZip()
{
    return sevenzip::Program();
}

bool COtherToolEventImp::SelectPackage(QString& path, AppInf& app, uint64_t& version)
{
    void* wnd = GetUIWnd();
    QString chosen;
    // A set chooser replaces the dialog and returns the chosen path, or empty for none.
    if (Chooser()) {
        chosen = Chooser()(wnd);
    } else {
        // The dialog writes at most 256 wide characters and offers .7z and .zip files.
        wchar_t file[256] = {0};
        std::vector<wchar_t> record(SF_FOLDER_RECORD_SIZE, 0);
        if (SFShowFileDialog(record.data(), file, 256, 1, 0, nullptr, nullptr, 0, L"*.7z *.zip", wnd))
            chosen = QString::fromWCharArray(file);
    }
    if (chosen.isEmpty())
        return false;
    if (!QFileInfo(chosen).isFile()) {
        ShowError(L"Failed to find file.", wnd);
        return false;
    }
    const QString zip = SevenZip();
    if (zip.isEmpty()) {
        ShowError(L"7-Zip is not installed.", wnd);
        return false;
    }
    // A staging folder of this call's own, released before any message is shown.
    std::unique_ptr<CSFStagingFolder> unpack = MakeUnpackFolder();
    if (!unpack) {
        ShowError(L"Failed to make object file directory.", wnd);
        return false;
    }
    const QString folder = QFile::decodeName(unpack->Path().c_str());
    // The window keeps answering while 7-Zip runs; a second Add meanwhile is ignored.
    m_bSelecting = true;
    const bool safe = CheckPackage(zip, chosen, folder);
    if (safe)
        RunSevenZip(zip, {"e", chosen, "-o" + folder, "Config/AppInfo.xml", "-r", "-y", "-aos"},
                    Limits().unpackTimeoutMs, nullptr, folder, kMaxAppInfoBytes);
    m_bSelecting = false;
    if (SFAppQuitting() || LumivoBase::ProgramEnding()) // stopped for the program's end: nothing to say
        return false;
    if (!safe) {
        unpack.reset();
        ShowError(kPackageRefusedText, wnd);
        return false;
    }
    // Name and version are read for the current language from the extracted file.
    const bool ok = ReadAppInfo(folder, CConfigRegistry::Instance().Language, app, version);
    unpack.reset();
    if (!ok) {
        ShowError(L"Invalid version format.", wnd);
        return false;
    }
    // path is set only on success.
    path = chosen;
    return true;
}

void COtherToolEventImp::AddPackage()
{
    // True only while SelectPackage waits on 7-Zip, so a second Add in that time is dropped.
    if (m_bSelecting)
        return;
    QString path;
    AppInf app;
    uint64_t version = 0;
    if (!SelectPackage(path, app, version))
        return;
    int index = -1;
    // Only an installed entry of the same name whose version parses counts. An equal version is
    // refused, a lower one is warned about, and a higher one becomes an upgrade of that index.
    // With no such entry, index stays -1 and the tool is added as new.
    for (size_t i = 0; i < m_tools.size(); ++i) {
        uint64_t installed = 0;
        if (m_tools[i].Name != app.Name || !ParseVersion(Q(m_tools[i].Version), installed))
            continue;
        if (version == installed) {
            ShowError(L"Application has installed already.", GetUIWnd());
            return;
        }
        if (version < installed) {
            ShowError(L"New version is lower than installed.", GetUIWnd(), L"Warning");
            return;
        }
        index = int(i);
        break;
    }
    AppInstall(index, path, app);
}

void COtherToolEventImp::AppInstall(int index, const QString& path, const AppInf& app)
{
    const wchar_t* ask = index == -1 ? L"Are you sure to install Tool: " : L"Are you sure to upgrade Tool: ";
    const std::wstring text = std::wstring(GetLangText(ask)) + app.Name + L" ?";
    if (ShowMessageBox(text.c_str(), GetLangText(L"Confirm"), GetUIWnd(), 0, 0) == 2)
        return;
    // record is what a failed install restores: for an upgrade the old entry; for a new tool the
    // entry is simply popped.
    AppInf record = app;
    int k = index;
    if (index == -1) {
        m_tools.push_back(app);
        k = int(m_tools.size()) - 1;
    } else {
        record = m_tools[index];
        m_tools[index] = app;
    }
    // The new entry is drawn at once.
    RefreshToolButtons();
    // Its button stays disabled until Ret_AppInstall redraws the grid.
    if (k < kSlots)
        m_pTool[k]->EnableWindow(0);
    const size_t n = m_tools.size();
    // n is the slot right after the list, which RefreshToolButtons just drew as Add; it is hidden
    // until the reply.
    if (n < size_t(kSlots)) {
        m_pTool[n]->ShowWindow(0);
        m_pName[n]->ShowWindow(0);
    }
    // The Edit switch is disabled until Ret_AppInstall re-enables it.
    m_pEdit->SetEnabled(0);
    // The task takes index, path and both entries by value and touches the page again only by
    // posting Ret_AppInstall.
    SF_POST_TASK(LumivoBase::ML_SDK, &COtherToolLogic::Task_StartInstallApp, "COtherToolEventImp::AppInstall", m_logic, index,
                 path, record, app);
}

void COtherToolEventImp::Ret_AppInstall(bool ok, int defaultImages, int index, AppInf record)
{
    if (m_tools.empty())
        return;
    // index -1 means the entry appended last.
    const int k = index == -1 ? int(m_tools.size()) - 1 : index;
    m_pEdit->SetEnabled(1);
    if (ok) {
        // defaultImages 1 means a button image was missing or could not be copied, so the stock
        // app images replace the package's.
        if (defaultImages == 1)
            m_tools[k].images = dlgkit::ButtonImages(L"appDefault_nor.png", L"appDefault_hov.png",
                                                     L"appDefault_pre.png", L"appDefault_dis.png");
        // The list is saved only after a successful install.
        SaveInstalledTools();
    } else {
        // An install the program's end stopped is no failure to tell: the window is gone.
        if (!LumivoBase::ProgramEnding())
            ShowError(L"Failed to install application.", GetUIWnd());
        // A new tool is popped and an upgrade gets its old entry back.
        if (index == -1)
            m_tools.pop_back();
        else
            m_tools[k] = record;
    }
    // Shows the Add slot again and enables the tool buttons.
    RefreshToolButtons();
}

// ---------------------------------------------------------------------------

void COtherToolLogic::Task_StartInstallApp(int index, QString path, AppInf record, AppInf app)
{
    // Runs on the SDK loop; once the page is gone, the task ends without reply.
    auto page = m_page.lock();
    if (!page)
        return;
    const QString a = AppDir(), n = Q(app.Name);
    bool ok = false;
    int defaultImages = 0;
    const QString zip = COtherToolEventImp::SevenZip();
    // Listed again: the file may have changed since it was chosen.
    uint64_t promised = 0;
    // There is no unpack folder when the entry is not safe, 7-Zip is missing or the end has begun;
    // ok then stays false and the failure is posted back.
    std::unique_ptr<CSFStagingFolder> unpack
        = IsSafeTool(app) && !zip.isEmpty() && !LumivoBase::ProgramEnding() ? MakeUnpackFolder() : nullptr;
    const QString u = unpack ? QFile::decodeName(unpack->Path().c_str()) : QString();
    if (unpack && CheckPackage(zip, path, u, &promised) &&
        // Its exit code is not looked at: the files tell; only a run stopped counts.
        RunSevenZip(zip, {"x", path, "-o" + u, "-r", "-y", "-aos"}, Limits().unpackTimeoutMs, nullptr, u,
                    promised) >= 0) {
        // All four files must be in the package, the manual and the language file included.
        const QStringList files = {"/Config/" + n + "_config.xml", LangFileOf(n), "/" + n + ".exe", ManualOf(n)};
        // Without the program in the unpack nothing is staged, and ok stays false.
        if (QFileInfo(u + "/" + n + ".exe").isFile()) {
            // Each copy staged beside the file it replaces, the button images too, and all put
            // in place as one step: the installed version stays whole unless every copy
            // succeeded, and a cut of the program comes before or after the whole step.
            std::vector<std::unique_ptr<CSFStagedFile>> staged;
            // Creates the target's folder and stages a copy beside the target, returning the
            // copy's path. On failure the staged entry is dropped and an empty string returned.
            auto stage = [&staged](const QString& from, const QString& to) {
                QDir().mkpath(QFileInfo(to).path());
                staged.push_back(std::make_unique<CSFStagedFile>(QFile::encodeName(to).toStdString()));
                const QString copy = QFile::decodeName(staged.back()->StagedPath().c_str());
                if (staged.back()->IsOpen() && CopyUnlessProgramEnds(from, copy))
                    return copy;
                staged.pop_back();
                return QString();
            };
            ok = true;
            for (const QString& rel : files) {
                // The first file that cannot be staged fails the whole install.
                const QString copy = stage(u + rel, a + rel);
                ok = !copy.isEmpty();
                if (!ok)
                    break;
                // A new program can be started as it lands (an upgrade takes the old one's mode).
                if (rel == "/" + n + ".exe")
                    QFile(copy).setPermissions(QFile(copy).permissions() | QFileDevice::ExeOwner);
            }
            QStringList images;
            // Image slots are taken in the order 1, 0, 2, 3. An empty name or a failed copy stops
            // the images and sets defaultImages without failing the install; images already staged
            // stay in the commit.
            for (int i : {1, 0, 2, 3}) {
                if (!ok)
                    break;
                const QString img = Q(app.images[i]);
                if (img.isEmpty()) {
                    defaultImages = 1;
                    break;
                }
                // An image of that name already there is left as it is.
                if (images.contains(img) || QFileInfo::exists(a + "/Skin/" + img))
                    continue;
                if (stage(u + "/Skin/" + img, a + "/Skin/" + img).isEmpty()) {
                    defaultImages = 1;
                    break;
                }
                images << img;
            }
            // Once the close has begun, nothing more is put in place.
            ok = ok && !LumivoBase::ProgramEnding();
            if (ok) {
                std::vector<CSFStagedFile*> together;
                for (const std::unique_ptr<CSFStagedFile>& file : staged)
                    together.push_back(file.get());
                std::string error;
                // All staged files are committed in one call, and its error is logged.
                ok = SFCommitTogether(together, &error);
                if (!ok)
                    qWarning("Tool %s not installed: %s", qPrintable(n), error.c_str());
            }
            // The staged objects are released before the program's mode is set on the installed
            // path.
            staged.clear();
            if (ok) {
                QFile exe(a + "/" + n + ".exe");
                exe.setPermissions(exe.permissions() | QFileDevice::ExeOwner);
            }
        }
    }
    // The unpack folder is released before the reply is posted.
    unpack.reset();
    // Posts the result to the main loop with the locked page, so the page lives until
    // Ret_AppInstall has run.
    SF_POST_TASK(LumivoBase::ML_MAIN, &COtherToolEventImp::Ret_AppInstall, "COtherToolLogic::Task_StartInstallApp", page, ok,
                 defaultImages, index, record);
}
