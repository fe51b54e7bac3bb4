#include "AppStartup.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTranslator>

#include "SFConfigRegistry.h"
#include "SFCrashHandler.h"
#include "SFFactory.h"
#include "SFMessageLoop.h"
#include "SFProgramEnd.h"
#include "SFStreamConvert.h"
#include "SFTask.h"
#include "backend/SFQtProcess.h"
#include "backend/SFSkinPrefetch.h"
#include "common/CertPicHelper.h"
#include "common/LangText.h"
#include "common/Resolution.h"
#include "frame/MainFrameEventImp.h"
#include "frame/ShellTrace.h"
#include "toolbar/ToolBarEventImp.h"

using namespace LumivoBase;

namespace {

QTranslator& QtTranslator()
{
    static QTranslator translator;
    return translator;
}

// Set once the run's end has waited for the worker loops: the process's end then only looks.
bool g_workerLoopsWaited = false;

} // namespace

bool InstallQtTranslation(const std::wstring& appDir, int langIndex)
{
    if (langIndex != 1)
        return false;
    SF_SOFT_BASE::CSFStreamConvert utf8(appDir.c_str(), SF_SOFT_BASE::SF_CP_UTF8);
    const QString path = QString::fromUtf8(utf8.GetMultiByte() ? utf8.GetMultiByte() : "") + "/qt_de.qm";
    if (!QtTranslator().load(path, QString(), QString(), QString()))
        return false;
    return QCoreApplication::installTranslator(&QtTranslator());
}

bool InstallAppFont(const QStringList& files)
{
    static const QString kFamily = QStringLiteral("Tahoma");
    bool found = QFontDatabase().families().contains(kFamily);
    if (!found) {
        // Every file, so that the bold face is a real one too.
        for (const QString& file : files) {
            const int id = QFontDatabase::addApplicationFont(file);
            found = (id >= 0 && QFontDatabase::applicationFontFamilies(id).contains(kFamily)) || found;
        }
    }
    if (!found)
        return false;
    QFont font = QApplication::font();
    font.setFamily(kFamily);
    QApplication::setFont(font);
    return QFontInfo(QApplication::font()).family() == kFamily;
}

QStringList DefaultTahomaFiles()
{
    return {QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"), QStringLiteral("/usr/share/wine/fonts/tahomabd.ttf")};
}

void SetAppAttributes()
{
    // Every window, the video window too, paints with QPainter. Without this Qt gives each
    // top-level window a surface that could also take OpenGL children, and making the
    // first one loads the OpenGL driver (a software one under a plain X server, with its
    // compiler): the largest single cost before the main window appears.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
}

void InstallAppLook(const std::wstring& appDir)
{
    SFLoadStyleSheet(appDir + L"/Style.css");
    InstallAppFont(DefaultTahomaFiles());
    SFSetSkinPath(appDir + L"/Skin/");
}

ShellLoops CreateMessageLoops()
{
    ShellLoops loops;
    loops.main = CSFMessageLoop::Create(0);
    loops.main->SetThreadId(SF_SOFT_BASE::SFGetCurrentThreadId());
    CSFMessageLoopManager::Instance()->AddMessageLoop(loops.main, ML_MAIN);
    std::shared_ptr<CSFThreadEx_Qt>* workers[] = {&loops.helper, &loops.sdk, &loops.log};
    const int ids[] = {ML_HELPER, ML_SDK, ML_LOG};
    for (int i = 0; i < 3; ++i) {
        CSFThreadEx_Qt::CreateParam param;
        param.nControlKind = 1;
        *workers[i] = CSFThreadEx_Qt::Create(param);
        (*workers[i])->Start();
        CSFMessageLoopManager::Instance()->AddMessageLoop((*workers[i])->GetMessageLoop(), ids[i]);
    }
    return loops;
}

int OrvaneconfigMain(int argc, char* argv[])
{
    SetAppAttributes();
    QApplication app(argc, argv);
    SFSetApplication(&app);
    ShellStep("application");
    InstallCrashHandler(1);
    CTaskBase::SetTraceSwitch(0);
    CTaskBase::SetGlobalTraceLevel(0);
    SFInitialize();

    const std::wstring appDir = SFGetAppPath();
    InstallAppLook(appDir);
    // The frame's pages and dialogs decode most of the skin while they are made below.
    SFStartSkinPrefetch();
    ShellStep("skin");

    CConfigRegistry& settings = CConfigRegistry::Instance();
    auto* settingsReader = new CConfigXMLPersistImp(std::string());
    const bool settingsUnreadable = settingsReader->WasUnreadable();
    settings.SetPersistent(settingsReader);
    settings.Load();
    ShellStep("settings-loaded");

    g_nLangIndex = settings.Language;
    InstallQtTranslation(appDir, g_nLangIndex);
    ShellStep("language");

    ShellLoops loops = CreateMessageLoops();
    ShellStep("loops-registered");
    InitYUVTables();
    LoadResolutionTable();
    ShellStep("resolution-loaded");

    std::shared_ptr<CMainFrameEventImp> frame = CMainFrameEventImp::Create();
    SFEndSkinPrefetch();
    // Said once, when the window is up: the values in use are the defaults, and the
    // first save keeps the file it could not read.
    if (settingsUnreadable)
        frame->PostMessageBox(L"The settings file could not be read; the default settings are used. It is kept "
                              L"as config.xml.bad when the settings are next saved.",
                              L"Attention");
    ShellStep("event-loop");
    app.exec();
    ShellStep("event-loop-ended");

    // Before the windows go: no worker task runs beside their end.
    EndWorkerLoops();
    SFUninitialize();
    // The windows end here, on this thread, even if a worker still holds the frame.
    frame->DestroyMainWnd();
    frame.reset();
    // A language switch's next instance, now that this one has let go of its work.
    CToolBarEventImp::StartAskedInstance();
    SFSetApplication(nullptr);
    return 0;
}

bool EndWorkerLoops()
{
    g_workerLoopsWaited = true;
    // The run's end is the program's end, however it came: long tasks end rather than run on.
    LumivoBase::NoteProgramEnd();
    return CSFMessageLoopManager::Uninit(kWorkerLoopsEndMs);
}

int LeaveProcess(int code)
{
    // Waited for already, unless the run ended by an exception before its end.
    const bool ended = g_workerLoopsWaited ? CSFMessageLoopManager::Uninit(0) : EndWorkerLoops();
    // A cloud check abandoned at the close may still be inside the HTTP library's TLS.
    if (ended && LumivoBase::AbandonedCallsRunning() == 0)
        return code;
    std::fflush(nullptr);
    std::_Exit(code);
}

int RunGuarded(const std::function<int()>& body)
{
    try {
        return body();
    } catch (const std::out_of_range& e) {
        std::fprintf(stderr, "orvaneconfig: out of range: %s\n", e.what());
    } catch (const std::length_error& e) {
        std::fprintf(stderr, "orvaneconfig: length error: %s\n", e.what());
    } catch (const std::bad_weak_ptr& e) {
        std::fprintf(stderr, "orvaneconfig: bad weak pointer: %s\n", e.what());
    }
    return kGuardedExitCode;
}
