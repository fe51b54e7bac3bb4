// The tool packages page: up to 21 installed tools as large buttons that start them, an
// Add slot that installs a package, and an Edit switch with delete buttons.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "SFEvent.h"
#include "ToolPackage.h"
#include "host/PageHost.h"

class CSFButton;
class CSFRadioBox;
class CSFScrollArea;
class CSFStatic;
class CSFView;
class COtherToolLogic;

// Bounds of a package: what its listing may promise and how long 7-Zip may take.
struct PackageLimits {
    uint64_t maxUnpackedBytes = uint64_t(2) << 30;
    uint64_t freeMargin = uint64_t(64) << 20; // left free on the disk of the unpack folder
    int listTimeoutMs = 30000;
    int unpackTimeoutMs = 300000;
};

// What the page asks of the frame beyond its window.
class IOtherToolHost : public virtual IPageHost {
public:
    // Hidden while a started tool runs.
    virtual void ShowMainWnd(int show) = 0;
};

class COtherToolEventImp : public ISFViewEvent,
                           public ISFButtonEvent,
                           public ISFRadioBoxEvent,
                           public std::enable_shared_from_this<COtherToolEventImp> {
public:
    static constexpr int kSlots = 21;
    static constexpr unsigned kToolId = 1144;
    static constexpr unsigned kDeleteId = 1244;
    static constexpr unsigned kEditId = 1142;

    COtherToolEventImp();
    ~COtherToolEventImp() override;
    static std::shared_ptr<COtherToolEventImp> Create(std::weak_ptr<IOtherToolHost> host);
    CSFView* GetView() const { return m_pView; }

    int OnCreate() override;
    void OnSize(unsigned type, int width, int height) override;
    void BTN_OnClicked(int id) override;
    void RADIO_OnClicked(int checked, int id, POINT point) override;

    void LoadInstalledTools();
    void SaveInstalledTools();
    void RefreshToolButtons();
    void RemoveToolFiles(const std::wstring& name);
    static bool RemoveDir(const QString& folder);

    // Package selection and installation.
    bool SelectPackage(QString& path, AppInf& app, uint64_t& version);
    void AppInstall(int index, const QString& path, const AppInf& app);
    void Ret_AppInstall(bool ok, int defaultImages, int index, AppInf record);

    const std::vector<AppInf>& Tools() const { return m_tools; }
    // The 7-Zip command: beside the program, else on the search path; empty when none.
    static QString SevenZip();
    // Where the package chooser comes from; tests answer it without a file dialog.
    static void SetPackageChooser(std::function<QString(void* parent)> chooser);
    // The 7-Zip command to use instead of the one found (null: the one found).
    static void SetSevenZipProgram(std::function<QString()> program);
    static void SetPackageLimits(const PackageLimits& limits);
    static constexpr const wchar_t* kPackageRefusedText =
        L"The package cannot be installed: it is too large, holds links or paths outside its folder, or could not be "
        L"read in time.";

private:
    void StartTool(int k);
    void RemoveTool(int k);
    void AddPackage();
    std::string SettingsPath() const;

    CSFView* m_pView = nullptr;
    std::weak_ptr<IOtherToolHost> m_host;
    std::shared_ptr<COtherToolLogic> m_logic;
    std::vector<AppInf> m_tools;
    bool m_bEdit = false;
    bool m_bSelecting = false; // 7-Zip runs for a selection
    ImageButtonStyle m_addImages;
    CSFButton* m_pTool[kSlots] = {};
    CSFButton* m_pDelete[kSlots] = {};
    CSFStatic* m_pName[kSlots] = {};
    CSFStatic* m_pVersion[kSlots] = {};
    CSFRadioBox* m_pEdit = nullptr;
    CSFStatic* m_pEditLabel = nullptr;
    CSFScrollArea* m_pScroll = nullptr;
};

// The installation worker: unpacks on the device loop and reports to the page.
class COtherToolLogic {
public:
    explicit COtherToolLogic(std::weak_ptr<COtherToolEventImp> page) : m_page(std::move(page)) {}
    // record: handed back on failure (the old one in an upgrade); app: what is installed.
    void Task_StartInstallApp(int index, QString path, AppInf record, AppInf app);

private:
    // Weak: the page owns its worker.
    std::weak_ptr<COtherToolEventImp> m_page;
};
