// A running main frame for tests: the four loops, the skin, a step recorder and a
// catcher of the message requests the frame's window receives.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "SFConfigRegistry.h"
#include "SFEvent.h"
#include "ShellTestApp.h"
#include "common/DeviceInfo.h"
#include "common/LangText.h"
#include "frame/MainFrameEventImp.h"
#include "frame/ShellTrace.h"
#include "startup/AppStartup.h"

// Steps reported by the shell, in order.
inline std::vector<std::string>& RecordedSteps()
{
    static std::vector<std::string> steps;
    return steps;
}
inline std::mutex& RecordedStepsLock()
{
    static std::mutex lock;
    return lock;
}
inline void RecordStep(const char* step)
{
    std::lock_guard<std::mutex> hold(RecordedStepsLock());
    RecordedSteps().push_back(step);
}
inline bool StepSeen(const std::string& step)
{
    std::lock_guard<std::mutex> hold(RecordedStepsLock());
    const auto& s = RecordedSteps();
    return std::find(s.begin(), s.end(), step) != s.end();
}

inline bool PumpUntil(const std::function<bool()>& done, int ms = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

inline void PumpFor(int ms)
{
    PumpUntil([] { return false; }, ms);
}

// Device n of an invented found fleet, as a search reports it: the four kinds in turn, every
// fifth one not initialised, all on 127.199.1.n.
inline DEVICE_INFO_PTR MakeFoundDevice(int n)
{
    static const char* const kinds[][2]
        = {{"IPC", "Demo IPC Pebble"}, {"NVR", "Demo NVR Harbor"}, {"DVR", "Demo XVR Quay"}, {"SD", "Demo SD Heron"}};
    DEVICE_INFO_PTR d = NewDeviceInfo();
    DEVICE_SEARCH_INFO& r = d->stuSearchInfo;
    r.iIPVersion = 4;
    std::snprintf(r.szIP, sizeof r.szIP, "127.199.1.%d", n);
    std::snprintf(r.szMac, sizeof r.szMac, "02:5d:00:00:01:%02x", n);
    std::snprintf(r.szDeviceType, sizeof r.szDeviceType, "%s", kinds[n % 4][0]);
    std::snprintf(r.szDetailType, sizeof r.szDetailType, "%s", kinds[n % 4][1]);
    std::snprintf(r.szSerialNo, sizeof r.szSerialNo, "DEMOGEO%05d", n);
    std::snprintf(r.szDevSoftVersion, sizeof r.szDevSoftVersion, "2.840.0000000.%d.R", n % 10);
    std::snprintf(r.szSubmask, sizeof r.szSubmask, "255.255.0.0");
    r.nPort = 37777;
    r.byInitStatus = n % 5 == 0 ? 1 : 2;
    return d;
}

// Takes the message requests (1117) the main window receives instead of showing them.
class MessageCatcher : public QObject {
public:
    struct Message {
        std::wstring text;
        std::wstring caption;
        bool onGuiThread;
    };

    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() != CSFCustomEvent::EventType())
            return false;
        auto* ev = static_cast<CSFCustomEvent*>(e);
        if (ev->Value() != static_cast<int>(CMainFrameEventImp::MSG_SHOW_MESSAGE))
            return false;
        auto* request = static_cast<MsgBoxRequest*>(ev->Data());
        if (request && request->bValid)
            messages.push_back({request->strText, request->strCaption, QThread::currentThread() == thread()});
        delete request;
        return true;
    }

    std::vector<Message> messages;
};

// The settings as the program has them without a settings file.
inline const CConfigRegistry& DefaultSettings()
{
    static const CConfigRegistry* defaults = [] {
        auto* registry = new CConfigRegistry;
        auto* none = new CConfigXMLPersistImp(std::string());
        none->Parse("");
        registry->SetPersistent(none);
        registry->Load();
        return registry;
    }();
    return *defaults;
}

// One process-wide set of loops (they are never taken down) and the test settings. The
// upgrade time-out is the program's own for every test: the tests never load the settings,
// whose fields are zero until then, and a zero time-out ends every upgrade at its first
// minute. A test that wants a short one sets it after this.
inline void PrepareShell()
{
    CConfigRegistry::Instance().nUpdateTimeout_Minute = DefaultSettings().nUpdateTimeout_Minute;
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;
    g_nLangIndex = 0;
    SFSetSkinPath(SFGetAppPath() + L"/Skin/");
    static ShellLoops loops = CreateMessageLoops();
    SetShellStepObserver(&RecordStep);
}

// PrepareShell, then the language of the suite: German when ORV_SHOT_LANG is 1 (screenshots),
// else English; the texts load on first use.
inline void PrepareShellInShotLanguage()
{
    PrepareShell();
    g_nLangIndex = qgetenv("ORV_SHOT_LANG") == "1" ? 1 : 0;
}
