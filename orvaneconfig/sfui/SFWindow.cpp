/*
 * Wires the dialog and the view to their sinks: each constructor registers itself with a non-null
 * sink and clears its message-id cache, and the getters forward to the sink or answer null.
 */
#include "SFWindow.h"

CSFDialog::CSFDialog(ISFDialogEvent* sink) : m_pEvent(sink)
{
    if (m_pEvent) {
        m_pEvent->SetUIWnd(this);
        m_pEvent->ClearMessageIDs();
    }
}

CSFDialog::~CSFDialog() = default;

int* CSFDialog::GetThisMessageIDs()
{
    return m_pEvent ? m_pEvent->GetThisMessageIDs() : nullptr;
}

void* CSFDialog::GetUIWnd() const
{
    return m_pEvent ? m_pEvent->GetUIWnd() : nullptr;
}

CSFView::CSFView(ISFViewEvent* sink) : m_pEvent(sink)
{
    if (m_pEvent) {
        m_pEvent->SetUIWnd(this);
        m_pEvent->ClearMessageIDs();
    }
}

CSFView::~CSFView() = default;

void* CSFView::GetUIWnd() const
{
    return m_pEvent ? m_pEvent->GetUIWnd() : nullptr;
}
