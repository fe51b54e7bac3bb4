/*
 * Builds the upgrade page's filter strip on the base filter bar and overrides its hooks, reaching
 * the page only through a weak pointer. OnCreate places the boxes, checks IPV4 and every family,
 * then adds the keyword edit and the Filter button. GetBox maps control ids to the boxes.
 * GetDevTypeFilter turns the checked family boxes into bits for the page. ResetFilter restores the
 * starting checks and asks the page to refill.
 */
#include "UpgradeFilterEventImp.h"

#include "SFControl.h"
#include "SFWindow.h"
#include "UpgradeEventImp.h"
#include "common/ListHelper.h"

namespace {

// Style bits: the family boxes get both, while the IP boxes get only kTabStop, so they are created
// but not shown.
constexpr unsigned long kVisible = 0x10000000UL;
constexpr unsigned long kTabStop = 0x00010000UL;

RECT Shifted(const RECT& r, int dx, int dy)
{
    return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

} // namespace

SF_BEGIN_MSGMAP(CUpgradeFilterEventImp)
SF_ON_COMMAND(CUpgradeFilterEventImp::ID_FILTER, OnSearch)
SF_END_MSGMAP()

std::shared_ptr<CUpgradeFilterEventImp> CUpgradeFilterEventImp::Create(std::weak_ptr<CUpgradeEventImp> page)
{
    std::shared_ptr<CUpgradeFilterEventImp> panel(new CUpgradeFilterEventImp);
    panel->m_page = std::move(page);
    std::shared_ptr<CUpgradeEventImp> owner = panel->m_page.lock();
    panel->CreateView(owner ? owner->GetUIWnd() : nullptr);
    return panel;
}

CUpgradeFilterEventImp::~CUpgradeFilterEventImp()
{
    ReleaseView();
}

int CUpgradeFilterEventImp::OnCreate()
{
    CreateSeparator();

    const unsigned long shown = kVisible | kTabStop;
    RECT r = {20, 8, 120, 32};
    // IPV4 takes the same rectangle as All and IPV6 the one 24 pixels below it; both stay hidden,
    // and only their check state matters.
    m_pIPV4 = MakeFilterBox(L"IPV4", ID_IPV4, r, kTabStop, -20);
    m_pIPV4->SetCheck(1);
    m_pIPV6 = MakeFilterBox(L"IPV6", ID_IPV6, Shifted(r, 0, 24), kTabStop, -20);
    m_pIPV6->SetCheck(0);
    m_pAll = MakeFilterBox(L"All", ID_ALL, r, shown, -20);
    m_pIPC = MakeFilterBox(L"IPC", ID_IPC, Shifted(r, 100, 0), shown, -20);
    m_pSD = MakeFilterBox(L"SD", ID_SD, Shifted(r, 200, 0), shown, -20);
    m_pDVR = MakeFilterBox(L"DVR", ID_DVR, Shifted(r, 300, 0), shown, -20);
    const RECT nvr = Shifted(r, 400, 0);
    m_pNVR = MakeFilterBox(L"NVR", ID_NVR, nvr, shown, -20);
    // Others is placed from the NVR rectangle: left 420 minus 300 gives 120, and top 8 plus 29
    // gives 37, a second line under IPC.
    m_pOthers = MakeFilterBox(L"Others", ID_OTHERS, Shifted(nvr, -300, 29), shown, -10);
    // Every family starts checked, so GetDevTypeFilter first returns 31.
    for (CSFRadioBox* box : {m_pAll, m_pIPC, m_pSD, m_pDVR, m_pNVR, m_pOthers})
        box->SetCheck(1);

    CreateKeywordEdit(28);
    ClearKeyword();
    CreateFilterButton(28);
    return 1;
}

CSFRadioBox* CUpgradeFilterEventImp::GetBox(unsigned id) const
{
    switch (id) {
    case ID_IPV4:
        return m_pIPV4;
    case ID_IPV6:
        return m_pIPV6;
    case ID_ALL:
        return m_pAll;
    case ID_IPC:
        return m_pIPC;
    case ID_SD:
        return m_pSD;
    case ID_DVR:
        return m_pDVR;
    case ID_NVR:
        return m_pNVR;
    case ID_OTHERS:
        return m_pOthers;
    default:
        return nullptr;
    }
}

int CUpgradeFilterEventImp::GetDevTypeFilter() const
{
    const struct {
        CSFRadioBox* box;
        int bit;
    } toggles[] = {{m_pIPC, 1}, {m_pSD, 2}, {m_pDVR, 4}, {m_pNVR, 8}, {m_pOthers, 16}};
    int bits = 0;
    for (const auto& t : toggles)
        if (t.box && t.box->GetCheck())
            bits |= t.bit;
    return bits;
}

void CUpgradeFilterEventImp::ResetFilter()
{
    if (m_pIPV4)
        m_pIPV4->SetCheck(1);
    if (m_pIPV6)
        m_pIPV6->SetCheck(0);
    for (CSFRadioBox* box : {m_pIPC, m_pSD, m_pDVR, m_pNVR, m_pOthers})
        if (box)
            box->SetCheck(1);
    // The boxes are reset even when the page is gone; the refill is asked for only while the page
    // lives.
    if (std::shared_ptr<CUpgradeEventImp> page = m_page.lock())
        page->ApplyFilter();
}

std::shared_ptr<void> CUpgradeFilterEventImp::HoldPage() const
{
    // Returned as shared_ptr<void> so the caller can keep the page alive without knowing its type.
    return m_page.lock();
}

bool CUpgradeFilterEventImp::IsPageBusy() const
{
    std::shared_ptr<CUpgradeEventImp> page = m_page.lock();
    return page && page->IsUpgrading();
}

bool CUpgradeFilterEventImp::AskRefill() const
{
    std::shared_ptr<CUpgradeEventImp> page = m_page.lock();
    // False when the page is gone or refuses the refill.
    return page && page->ApplyFilter();
}

void CUpgradeFilterEventImp::CoupleAll(CSFRadioBox* clicked, int checked)
{
    // All is coupled only to the five family boxes; the IP boxes stay outside it.
    CoupleAllToggle(m_pAll, {m_pIPC, m_pSD, m_pDVR, m_pNVR, m_pOthers}, clicked, checked);
}
