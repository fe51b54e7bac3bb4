// Template pages, standing in until their
// subsystem lands: empty pages that keep the state the main frame sets on them.
#pragma once

#include <memory>

#include "PageStandIn.h"


class CTemplateEditEventImp {
public:
    void SetEditing(int editing) { m_nEditing = editing; }
    int GetEditing() const { return m_nEditing; }
    // Leaves edit mode and shows the template list.
    void CloseEditor() { m_bEditorOpen = false; }
    bool IsEditorOpen() const { return m_bEditorOpen; }
    void OpenEditor() { m_bEditorOpen = true; }

private:
    int m_nEditing = 0;
    bool m_bEditorOpen = false;
};

class CTemplateEventImp : public CStandInPage {
public:
    static std::shared_ptr<CTemplateEventImp> Create(std::weak_ptr<IPageHost> host);
    std::shared_ptr<CTemplateEditEventImp> GetTemplateEdit() const { return m_pTemplateEdit; }
    // 1: template application tab, 0: template manager tab.
    void ShowUsingTab(int usingTab) { m_nUsingTab = usingTab; }
    int GetShownTab() const { return m_nUsingTab; }

private:
    std::shared_ptr<CTemplateEditEventImp> m_pTemplateEdit = std::make_shared<CTemplateEditEventImp>();
    int m_nUsingTab = 0;
};
