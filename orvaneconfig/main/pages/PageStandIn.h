// Common ground of the pages and dialogs whose subsystems have not landed yet: each
// stands in with an empty window in its place under the main window, and a module with
// nothing running reports that it stopped through the same loops a real stop takes.
#pragma once

#include <memory>

#include "SFEvent.h"
#include "host/PageHost.h"

class CSFDialog;
class CSFView;

// An empty page view under the main window, hidden until the frame shows it.
class CStandInPage : public ISFViewEvent {
public:
    ~CStandInPage() override;
    CSFView* GetView() const { return m_pView; }
    // A hidden page view without an id.
    void CreateStandInView(const std::weak_ptr<IPageHost>& host, const wchar_t* name)
    {
        CreatePageView(host, name, 0, false);
    }

protected:
    // Makes the view under the host's main window; name is the view's window name.
    void CreatePageView(const std::weak_ptr<IPageHost>& host, const wchar_t* name, unsigned id, bool visible);

    std::weak_ptr<IPageHost> m_host;

private:
    CSFView* m_pView = nullptr;
};

// A hidden skinned dialog under the main window that Esc, Enter or its close box ends.
class CStandInDialog : public ISFDialogEvent {
public:
    ~CStandInDialog() override;
    int OnInitDialog(int) override { return 1; }
    void OnDlgKeyDown(unsigned modifiers, unsigned key) override;
    CSFDialog* GetDialog() const { return m_pDialog; }
    void CreateStandInDialog(const std::weak_ptr<IPageHost>& host, const wchar_t* titleKey);

protected:
    std::weak_ptr<IPageHost> m_host;

private:
    CSFDialog* m_pDialog = nullptr;
};

// A stand-in page of class Page: made and given its hidden view.
template <class Page>
std::shared_ptr<Page> MakeStandInPage(const std::weak_ptr<IPageHost>& host, const wchar_t* name)
{
    auto page = std::make_shared<Page>();
    page->CreateStandInView(host, name);
    return page;
}

// A stand-in dialog of class Dialog, titled with the translation of titleKey.
template <class Dialog>
std::shared_ptr<Dialog> MakeStandInDialog(const std::weak_ptr<IPageHost>& host, const wchar_t* titleKey)
{
    auto dialog = std::make_shared<Dialog>();
    dialog->CreateStandInDialog(host, titleKey);
    return dialog;
}
