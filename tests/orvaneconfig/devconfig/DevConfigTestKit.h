// What the encode page suites share: the application with the program's skin and
// English texts, an owner that records what the page asks of it, and a page under a
// shown 1000 x 700 window.
#pragma once

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../common/ProgramApp.h"
#include "CodeVideoCfgEventImp.h"
#include "ShellTestApp.h"
#include "CodeVideoCfgOwner.h"
#include "backend/SFQtProcess.h"
#include "common/LangText.h"

namespace devcfgtest {

struct App {
    App()
    {
        g_nLangIndex = 0;
        SFSetApplication(&app);
        SFSetSkinPath(SFGetAppPath() + L"/Skin/");
    }
    ~App() { SFSetApplication(nullptr); }
    int argc = 1;
    char name[7] = "devcfg";
    char* argv[2] = {name, nullptr};
    QApplication app{argc, argv};
};

// The one application object of a test program whose fixtures share it; a fixture of such
// a program takes this one rather than an App of its own.
inline App& TheApp()
{
    return testkit::ProgramApp<App>();
}

// Records the owner calls in order: "load", "account <user> <password>", "cancel focus",
// "stop <handle>", "start <channel>", "focus on", "main <l,t,r,b> keep|centre", "bars on|off",
// "full screen". The main window, the owner's view and the rectangles are the test's.
class RecordingOwner : public ICodeVideoCfgOwner {
public:
    void* GetOwnerWnd() override { return window; }
    void LoadSelectedDevice() override { calls.push_back("load"); }
    void SetSelectedDeviceAccount(const std::string& user, const std::string& password) override
    {
        calls.push_back("account " + user + " " + password);
    }
    void CancelVideoInFocus() override { calls.push_back("cancel focus"); }
    void StartRealPlay(int channel, HWND window) override
    {
        calls.push_back("start " + std::to_string(channel));
        windows.push_back(window);
    }
    void StopRealPlay(int handle) override { calls.push_back("stop " + std::to_string(handle)); }
    void VideoInFocus() override { calls.push_back("focus on"); }
    void MoveMainWindow(const RECT* r, bool keepPlace) override
    {
        calls.push_back("main " + std::to_string(r->left) + "," + std::to_string(r->top) + ","
                        + std::to_string(r->right) + "," + std::to_string(r->bottom)
                        + (keepPlace ? " keep" : " centre"));
    }
    CSFView* GetOwnerView() override { return ownerView; }
    void GetPageRect(CSFRect& rect) override { rect = pageRect; }
    CSFRect GetEncodeRect() override { return encodeRect; }
    void ShowToolBars(bool show) override { calls.push_back(show ? "bars on" : "bars off"); }
    void OnFullScreen(int) override { calls.push_back("full screen"); }
    // The calls that start with prefix, in order.
    std::vector<std::string> Calls(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& c : calls)
            if (c.compare(0, prefix.size(), prefix) == 0)
                out.push_back(c);
        return out;
    }

    QWidget* window = nullptr;
    CSFView* ownerView = nullptr;
    CSFRect pageRect{0, 0, 999, 699};
    CSFRect encodeRect{0, 0, 999, 699};
    std::vector<std::string> calls;
    std::vector<HWND> windows;
};

// The Qt widget behind an abstract control.
template <class Ctrl> QWidget* W(Ctrl* ctrl)
{
    return dynamic_cast<QWidget*>(ctrl);
}

template <class Ctrl> bool Shown(Ctrl* ctrl)
{
    QWidget* w = W(ctrl);
    return w && !w->isHidden();
}

// A page in a shown window of 1000 x 700, laid out at that size.
struct PageHost {
    PageHost()
    {
        window.resize(1000, 700);
        owner = std::make_shared<RecordingOwner>();
        owner->window = &window;
        page = CCodeVideoCfgEventImp::Create(owner);
        page->GetView()->MoveWindow(0, 0, 1000, 700);
        window.show();
        page->OnSize(0, 1000, 700);
    }
    const CodeVideoCfgControls& C() const { return page->Controls(); }

    QWidget window;
    std::shared_ptr<RecordingOwner> owner;
    std::shared_ptr<CCodeVideoCfgEventImp> page;
};

// The shell's dialog helpers, as the suites name them.
using ::EditsOf;
using ::LabelTexts;

} // namespace devcfgtest
