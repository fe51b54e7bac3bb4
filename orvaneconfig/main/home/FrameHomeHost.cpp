// The home page inside the program: its window, list logic and neighbours come from
// the main frame, asked through IHomeFrame.
#include "SearchDevEventImp.h"

namespace {

// Gives the home page its IHomeHost by passing each call on to the main frame, which it holds only
// weakly. Once the frame is gone, every query answers false or null and every command does
// nothing.
class CFrameHomeHost : public IHomeHost {
public:
    explicit CFrameHomeHost(std::weak_ptr<IHomeFrame> frame) : m_frame(std::move(frame)) {}

    // PageParentWnd resolves the parent window from the same weak frame reference, so a page whose
    // frame is gone gets its window from there too.
    void* GetMainWnd() override { return PageParentWnd(m_frame); }
    std::shared_ptr<CDeviceListUILogic> GetDeviceListUILogic() override
    {
        std::shared_ptr<IHomeFrame> f = m_frame.lock();
        return f ? f->GetDeviceListUILogic() : nullptr;
    }
    std::shared_ptr<CDevInitUILogic> GetDevInitUILogic() override
    {
        std::shared_ptr<IHomeFrame> f = m_frame.lock();
        return f ? f->GetDevInitUILogic() : nullptr;
    }
    // The frame's ShowLoginDevDlg returns an int. IHomeHost's version returns void, so that result
    // is dropped here.
    void ShowLoginDevDlg() override
    {
        if (std::shared_ptr<IHomeFrame> f = m_frame.lock())
            f->ShowLoginDevDlg();
    }
    bool IsConfiguring() override
    {
        std::shared_ptr<IHomeFrame> f = m_frame.lock();
        return f && f->IsConfiguring();
    }
    bool IsUpgrading() override
    {
        std::shared_ptr<IHomeFrame> f = m_frame.lock();
        return f && f->IsUpgrading();
    }
    bool IsUpgradeSorting() override
    {
        std::shared_ptr<IHomeFrame> f = m_frame.lock();
        return f && f->IsUpgradeSorting();
    }
    void ClearUpgradeQueue() override
    {
        if (std::shared_ptr<IHomeFrame> f = m_frame.lock())
            f->ClearUpgradeQueue();
    }
    // The five cloud queries share Ask, because each is a plain const bool getter on IHomeFrame
    // with no arguments.
    bool IsCloudSorting() override { return Ask(&IHomeFrame::IsCloudSorting); }
    bool IsCloudUpgrading() override { return Ask(&IHomeFrame::IsCloudUpgrading); }
    bool IsCloudDownloading() override { return Ask(&IHomeFrame::IsCloudDownloading); }
    bool IsCloudChecking() override { return Ask(&IHomeFrame::IsCloudChecking); }
    bool IsCloudStopping() override { return Ask(&IHomeFrame::IsCloudStopping); }
    void ResetCloudUpgradeWork() override
    {
        if (std::shared_ptr<IHomeFrame> f = m_frame.lock())
            f->ResetCloudUpgradeWork();
    }
    void OnModuleStopped(int module) override
    {
        if (std::shared_ptr<IHomeFrame> f = m_frame.lock())
            f->OnModuleStopped(module);
    }
    void ShowOperateResultText(const char* ip, std::wstring operation, std::wstring result) override
    {
        if (std::shared_ptr<IHomeFrame> f = m_frame.lock())
            f->ShowOperateResultText(ip, std::move(operation), std::move(result));
    }

private:
    // Locks the frame and calls the given const getter on it. An expired frame yields false and
    // the getter is never called.
    bool Ask(bool (IHomeFrame::*getter)() const) const
    {
        std::shared_ptr<IHomeFrame> f = m_frame.lock();
        return f && ((*f).*getter)();
    }

    // Held weakly, so the page never keeps the main frame alive.
    std::weak_ptr<IHomeFrame> m_frame;
};

} // namespace

// Installs the frame-backed host first. The saved search range is then read and the view created,
// in the same order CreateWithHost uses, so the host is in place before either step runs.
std::shared_ptr<CSearchDevEventImp> CSearchDevEventImp::Create(std::weak_ptr<IHomeFrame> frame)
{
    auto page = std::make_shared<CSearchDevEventImp>();
    page->m_pHost = std::make_shared<CFrameHomeHost>(frame);
    page->LoadSearchRangeFromSettings();
    page->CreateView();
    return page;
}
