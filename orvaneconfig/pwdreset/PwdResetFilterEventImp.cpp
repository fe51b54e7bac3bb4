/*
 * Builds the filter bar for the password reset list on the shared filter-bar base. Create stores
 * the weak page link before the view is made, so OnCreate's boxes get the page window as their
 * parent. The base drives the bar through the overrides here: HoldPage, IsPageBusy and AskRefill
 * reach the page only while it lives, and CoupleAll ties "All" to the three way boxes.
 * GetResetWayFilter turns the way boxes into the bit mask the page filters by.
 */
#include "PwdResetFilterEventImp.h"

#include "SFControl.h"
#include "SFWindow.h"
#include "common/ListHelper.h"

namespace {

constexpr unsigned long kVisible = 0x10000000UL;
constexpr unsigned long kTabStop = 0x00010000UL;

} // namespace

SF_BEGIN_MSGMAP(CPwdResetFilterEventImp)
SF_ON_COMMAND(CPwdResetFilterEventImp::ID_FILTER, OnApplyFilter)
SF_END_MSGMAP()

std::shared_ptr<CPwdResetFilterEventImp> CPwdResetFilterEventImp::Create(std::weak_ptr<IPwdResetFilterOwner> owner)
{
    std::shared_ptr<CPwdResetFilterEventImp> bar(new CPwdResetFilterEventImp);
    bar->m_owner = std::move(owner);
    std::shared_ptr<IPwdResetFilterOwner> page = bar->m_owner.lock();
    // If the page is already gone, the bar is made with no parent window.
    bar->CreateView(page ? page->GetPageWnd() : nullptr);
    return bar;
}

CPwdResetFilterEventImp::~CPwdResetFilterEventImp()
{
    ReleaseView();
}

CSFRadioBox* CPwdResetFilterEventImp::MakeBox(const wchar_t* text, unsigned id, int left, int top)
{
    // Every box takes its text 20 pixels in, so that the longer labels stay whole.
    return MakeFilterBox(text, id, RECT{left, top, left + 100, top + 24}, kVisible | kTabStop, -20);
}

int CPwdResetFilterEventImp::OnCreate()
{
    CreateSeparator();

    // Only IPv4 starts ticked, and both IP boxes are hidden, so the IP version cannot be changed
    // from the bar.
    m_pIPV4 = MakeBox(L"IPV4", ID_IPV4, 20, 8);
    m_pIPV4->SetCheck(1);
    m_pIPV4->ShowWindow(0);
    m_pIPV6 = MakeBox(L"IPV6", ID_IPV6, 20, 32);
    m_pIPV6->ShowWindow(0);
    m_pAll = MakeBox(L"All", ID_ALL, 20, 25);
    m_pQR = MakeBox(L"QR mode", ID_QR, 120, 25);
    m_pXml = MakeBox(L"XML mode", ID_XML, 220, 25);
    m_pOther = MakeBox(L"Other", ID_OTHER, 320, 25);
    // All four way boxes start ticked, so the first fill lists every reset way.
    for (CSFRadioBox* r : {m_pAll, m_pQR, m_pXml, m_pOther})
        r->SetCheck(1);

    CreateKeywordEdit(25);
    CreateFilterButton(25);
    return 1;
}

CSFRadioBox* CPwdResetFilterEventImp::GetBox(unsigned id) const
{
    switch (id) {
    case ID_IPV4: return m_pIPV4;
    case ID_IPV6: return m_pIPV6;
    case ID_ALL: return m_pAll;
    case ID_QR: return m_pQR;
    case ID_XML: return m_pXml;
    case ID_OTHER: return m_pOther;
    default: return nullptr;
    }
}

int CPwdResetFilterEventImp::GetResetWayFilter() const
{
    // A null box counts as unticked, so the mask is 0 before OnCreate. With "QR mode" and "Other"
    // ticked it is 1 | 4 = 5.
    return (m_pQR && m_pQR->GetCheck() ? 1 : 0) | (m_pXml && m_pXml->GetCheck() ? 2 : 0) |
           (m_pOther && m_pOther->GetCheck() ? 4 : 0);
}

std::shared_ptr<void> CPwdResetFilterEventImp::HoldPage() const
{
    return m_owner.lock();
}

bool CPwdResetFilterEventImp::IsPageBusy() const
{
    std::shared_ptr<IPwdResetFilterOwner> owner = m_owner.lock();
    return owner && owner->IsBusy();
}

bool CPwdResetFilterEventImp::AskRefill() const
{
    std::shared_ptr<IPwdResetFilterOwner> owner = m_owner.lock();
    // A page that is gone answers false, the same answer as a page that refuses the refill.
    return owner && owner->ApplyFilter();
}

void CPwdResetFilterEventImp::CoupleAll(CSFRadioBox* clicked, int checked)
{
    // The posted refill runs after this handler and reads the boxes as left here.
    CoupleAllToggle(m_pAll, {m_pQR, m_pXml, m_pOther}, clicked, checked);
}
