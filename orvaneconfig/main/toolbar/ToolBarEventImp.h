// The top tool bar: the found-device counter, refresh and search settings, the
// language switch and the window buttons (program menu, minimise, close).
#pragma once

#include <functional>
#include <memory>

#include <QString>

#include "SFEvent.h"
#include "ToolBarHost.h"

class CSFButton;
class CSFPictureCtrl;
class CSFPictureEx;
class CSFStatic;
class CSFView;

class CToolBarEventImp : public ISFViewEvent,
                         public ISFButtonEvent,
                         public ISFRadioBoxEvent,
                         public std::enable_shared_from_this<CToolBarEventImp> {
    SF_DECLARE_MSGMAP()

public:
    enum : unsigned {
        ID_VIEW = 101,
        ID_ABOUT = 501,
        ID_CLOSE = 502,
        ID_MIN = 503,
        ID_LOGIN = 507,
        ID_GERMAN = 611,
        ID_ENGLISH = 612,
        ID_REFRESH = 1077,
        ID_SEARCH_SETTING = 1078,
    };
    // Starts a new instance of the program; true when it started.
    using Launcher = std::function<bool(const QString& program)>;

    static std::shared_ptr<CToolBarEventImp> Create(std::weak_ptr<IToolBarHost> host);

    CToolBarEventImp() = default;
    ~CToolBarEventImp() override;
    CToolBarEventImp(const CToolBarEventImp&) = delete;
    CToolBarEventImp& operator=(const CToolBarEventImp&) = delete;

    CSFView* GetView() const { return m_pView; }
    void SetDeviceCount(int count);
    // Animation instead of the refresh button while searching (only while refresh is enabled).
    void ShowSearching(bool searching);
    // The search controls (true) or the package-center picture (false).
    void EnableSearchControls(bool show);
    // Whether the search animation stands in place of the refresh button.
    bool IsShowingSearch() const { return m_bShowingSearch; }

    // How the language switch starts the new instance (by default detached, told in
    // kEarlierInstanceVariable which process it follows: it waits for that one to end).
    static void SetLauncher(Launcher launcher);
    // "<pid> <start time>" of the instance a new one follows (WaitForEarlierInstance).
    static constexpr const char* kEarlierInstanceVariable = "ORV_EARLIER_INSTANCE";
    // Starts the instance a language switch asked for, once: called when the event loop has
    // ended; the new instance waits until this one has gone (it may still be letting go of a
    // 7-Zip run, its staging folder). True when one was started.
    static bool StartAskedInstance();

    // ISFViewEvent
    int OnCreate() override;
    void OnDestroy() override {}
    void OnSize(unsigned type, int cx, int cy) override;
    void OnLButtonDown(unsigned, POINT) override {}
    void OnLButtonDblClk(unsigned, POINT) override {}

private:
    CSFButton* MakeButton(unsigned id, int left, int top, int right, int bottom, const wchar_t* const images[4],
                          const wchar_t* tooltip, bool visible);
    void OnBtnRefresh();
    void OnBtnSearchSetting();
    void OnBtnGerman();
    void OnBtnEnglish();
    void SwitchLanguage(int language);
    void OnBtnAbout();
    void OnBtnMin();
    void OnBtnClose();

    CSFView* m_pView = nullptr;
    std::weak_ptr<IToolBarHost> m_host;
    CSFPictureCtrl* m_pPackageCenter = nullptr;
    CSFView* m_pCorner = nullptr;
    CSFButton* m_pBtnClose = nullptr;
    CSFButton* m_pBtnMin = nullptr;
    CSFButton* m_pBtnAbout = nullptr;
    CSFStatic* m_pCounter = nullptr;
    CSFStatic* m_pCounterLabel = nullptr;
    CSFButton* m_pBtnRefresh = nullptr;
    CSFButton* m_pBtnSearchSetting = nullptr;
    CSFButton* m_pBtnLogin = nullptr;
    CSFPictureEx* m_pSearching = nullptr;
    CSFButton* m_pBtnEnglish = nullptr;
    CSFButton* m_pBtnGerman = nullptr;
    bool m_bShowingSearch = false;
};
