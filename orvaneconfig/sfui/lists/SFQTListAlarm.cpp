// Alarm-setting combo cells: Type, kind 1, Status, EnDelay and ExDelay per row,
// with the rules that tie them together.
#include <QScrollBar>

#include "SFQTListCells.h"
#include "SFQTListCtrl.h"
#include "backend/SFQTView.h"

namespace {

// The arrays screens exchange with the list have this many entries per kind.
constexpr int kAlarmSlots = 8;

// idBase plus the cell's n forms the combo's control id. items is how many strings are read from
// the caller's items array for that kind.
struct AlarmKind {
    unsigned idBase;
    int items;
};
// Indexed by kind 0 to 4, in the order Type, kind 1, Status, EnDelay, ExDelay, the same order as
// the map arrays. SelectChanged tells kinds apart by these bases.
const AlarmKind kKinds[] = {{0x30000000u, 8}, {0x40000000u, 2}, {0x50000000u, 4}, {0x70000000u, 6}, {0x80000000u, 6}};

int Index(const CSFQTComboBox* combo)
{
    // A missing combo reads as -1, which matches none of the entries the rules test for.
    return combo ? combo->GetCurSel() : -1;
}

} // namespace

void CSFQTListCtrl::ResetCombo(CSFQTComboBox* combo)
{
    if (!combo)
        return;
    // A reset combo is disabled and back on its first entry.
    combo->EnableWindow(0);
    combo->SetCurSel(0);
}

CSFQTComboBox* CSFQTListCtrl::AlarmCombo(const QMap<int, CSFQTComboBox*>& map) const
{
    // m_nAlarmRow is the row that SelectChanged last found the changed combo in. A row with no
    // combo of this kind gives null.
    return map.value(m_nAlarmRow, nullptr);
}

void CSFQTListCtrl::SetItemComboBox(int row, int col, int kind, int n, ImageComboBoxStyle& style, const wchar_t*,
                                    const wchar_t*, std::wstring* items)
{
    CSFQTView* view = NewContainer(false);
    auto* combo = new CSFQTComboBox(this);
    combo->setMinimumSize(80, 26);
    combo->setMaximumSize(135, 26);
    QMap<int, CSFQTComboBox*>* maps[] = {&m_mapTypeCombos, &m_mapKind1Combos, &m_mapStatusCombos,
                                         &m_mapEnDelayCombos, &m_mapExDelayCombos};
    if (kind >= 0 && kind <= 4) {
        const AlarmKind& k = kKinds[kind];
        // The control id is the kind's base plus n: an EnDelay cell with n = 2 gets 0x70000002.
        combo->Create(0x50010000, RECT{0, 0, 100, 22}, view, k.idBase + static_cast<unsigned>(n));
        combo->SetSkin(&style);
        for (int i = 0; items && i < k.items; ++i)
            combo->AddString(items[i].c_str());
        // Kind 1 starts on its second entry. Both delay kinds start disabled until Status enables
        // them.
        if (kind == 1)
            combo->SetCurSel(1);
        if (kind == 3 || kind == 4)
            combo->EnableWindow(0);
        // Keyed by row so the rules and GetAlarmInfo find the row's combos. A second combo of the
        // same kind for the row replaces the first in the map.
        maps[kind]->insert(row, combo);
        Track(combo);
    }
    // Centres the 22-pixel combo in the row: a 30-pixel row gives a top of 4.
    view->m_nRowTop = (m_nRowHeight - 22) / 2;
    view->PlaceComboBox(combo);
    SetCellContainer(row, col, view);
}

void CSFQTListCtrl::SelectChanged(int id, int index, void* combo)
{
    // Restored at the end so the rules' changes to other combos leave the view where it was.
    const int vpos = verticalScrollBar()->value();
    // Records in m_nAlarmRow the row whose map holds the sender. The pointer may arrive as the
    // CSFComboBox base or as the widget itself, so both forms are compared.
    auto rowOf = [this, combo](const QMap<int, CSFQTComboBox*>& map) {
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (static_cast<void*>(static_cast<CSFComboBox*>(it.value())) == combo ||
                static_cast<void*>(it.value()) == combo) {
                m_nAlarmRow = it.key();
                return;
            }
        }
    };
    // Bases of 0x80000000 and up wrap to negative ints, so only ExDelay ids are negative. The
    // others are tested from the highest base down, so 0x50000003 lands on Status.
    if (id < 0) {
        rowOf(m_mapExDelayCombos);
        OnExDelayChanged(index);
    } else if (id >= 0x70000000) {
        rowOf(m_mapEnDelayCombos);
        OnEnDelayChanged(index);
    } else if (id >= 0x50000000) {
        rowOf(m_mapStatusCombos);
        OnStatusChanged(index);
    } else if (id >= 0x40000000) {
        // Kind 1 has no rule; only its row is recorded.
        rowOf(m_mapKind1Combos);
    } else if (id >= 0x30000000) {
        rowOf(m_mapTypeCombos);
        OnTypeChanged(index);
    }
    // The sink hears the change after the rules ran, so it sees the adjusted combos.
    if (m_pEvent)
        m_pEvent->SelectChanged(id, index, combo);
    verticalScrollBar()->setValue(vpos);
}

void CSFQTListCtrl::OnTypeChanged(int)
{
    CSFQTComboBox* type = AlarmCombo(m_mapTypeCombos);
    CSFQTComboBox* status = AlarmCombo(m_mapStatusCombos);
    const int t = Index(type);
    // Type entry 7 turns Status and both delays off. Type entry 3 only pulls Status back from
    // entry 1 and then resets both delays. Any other type enables Status.
    if (type && t == 7) {
        ResetCombo(status);
        ResetCombo(AlarmCombo(m_mapEnDelayCombos));
        ResetCombo(AlarmCombo(m_mapExDelayCombos));
    } else if (type && t == 3) {
        if (status && Index(status) == 1) {
            status->SetCurSel(0);
            ResetCombo(AlarmCombo(m_mapEnDelayCombos));
            ResetCombo(AlarmCombo(m_mapExDelayCombos));
        }
    } else if (status) {
        status->EnableWindow(1);
    }
}

void CSFQTListCtrl::OnStatusChanged(int)
{
    const int vpos = verticalScrollBar()->value();
    CSFQTComboBox* status = AlarmCombo(m_mapStatusCombos);
    CSFQTComboBox* enDelay = AlarmCombo(m_mapEnDelayCombos);
    CSFQTComboBox* exDelay = AlarmCombo(m_mapExDelayCombos);
    const int s = Index(status);
    // Status entry 1 is refused while Type is on entry 3 and falls back to entry 0. Otherwise
    // entry 1 enables both delays on their third entry, and any other Status resets them.
    if (status && s == 1 && Index(AlarmCombo(m_mapTypeCombos)) == 3) {
        status->SetCurSel(0);
    } else if (status && s == 1) {
        for (CSFQTComboBox* delay : {enDelay, exDelay}) {
            if (delay) {
                delay->SetCurSel(2);
                delay->EnableWindow(1);
            }
        }
    } else {
        ResetCombo(enDelay);
        ResetCombo(exDelay);
    }
    verticalScrollBar()->setValue(vpos);
}

// A delay set back to its first entry turns the alarm off: Status to its first
// entry, both delays reset. The view does not move.
void CSFQTListCtrl::DelayChanged(const QMap<int, CSFQTComboBox*>& changed, const QMap<int, CSFQTComboBox*>& other)
{
    const int vpos = verticalScrollBar()->value();
    const int hpos = horizontalScrollBar()->value();
    CSFQTComboBox* delay = AlarmCombo(changed);
    // A row that has no changed combo is treated as if the delay were on entry 0.
    if (!delay || Index(delay) == 0) {
        if (CSFQTComboBox* status = AlarmCombo(m_mapStatusCombos))
            status->SetCurSel(0);
        ResetCombo(AlarmCombo(other));
        ResetCombo(delay);
    }
    verticalScrollBar()->setValue(vpos);
    horizontalScrollBar()->setValue(hpos);
}

void CSFQTListCtrl::OnEnDelayChanged(int)
{
    DelayChanged(m_mapEnDelayCombos, m_mapExDelayCombos);
}

void CSFQTListCtrl::OnExDelayChanged(int)
{
    DelayChanged(m_mapExDelayCombos, m_mapEnDelayCombos);
}

void CSFQTListCtrl::GetAlarmInfo()
{
    // Rows with no combo report 0 because the arrays start zeroed. Slots fill in ascending row
    // order, so slot i is the i-th row holding such a combo, not row i.
    int values[5][kAlarmSlots] = {};
    const QMap<int, CSFQTComboBox*>* maps[] = {&m_mapTypeCombos, &m_mapKind1Combos, &m_mapStatusCombos,
                                               &m_mapEnDelayCombos, &m_mapExDelayCombos};
    for (int k = 0; k < 5; ++k) {
        int i = 0;
        // Rows past the arrays' end are not reported: the screen's arrays hold eight.
        for (auto it = maps[k]->cbegin(); it != maps[k]->cend() && i < kAlarmSlots; ++it, ++i)
            values[k][i] = it.value()->GetCurSel();
    }
    if (m_pEvent)
        m_pEvent->SetAlarmInfo(values[0], values[1], values[2], values[3], values[4]);
}

void CSFQTListCtrl::SetAlarmInfomation(int* type, int* kind1, int* status, int* enDelay, int* exDelay)
{
    // All five arrays must be present. Each must hold as many entries as the longest combo map, up
    // to eight.
    if (!type || !kind1 || !status || !enDelay || !exDelay)
        return;
    auto each = [](const QMap<int, CSFQTComboBox*>& map, auto fn) {
        int i = 0;
        for (auto it = map.cbegin(); it != map.cend() && i < kAlarmSlots; ++it, ++i)
            fn(it.value(), i);
    };
    // Enabled states below are read from the type and status arrays, not from the combos, so they
    // follow the new values whatever order the combos are set in.
    each(m_mapTypeCombos, [&](CSFQTComboBox* c, int i) { c->SetCurSel(type[i]); });
    each(m_mapKind1Combos, [&](CSFQTComboBox* c, int i) { c->SetCurSel(kind1[i]); });
    each(m_mapStatusCombos, [&](CSFQTComboBox* c, int i) {
        // Status is disabled for Type entry 7, and the delays are enabled only for Status entry 1,
        // the same rules as OnTypeChanged and OnStatusChanged.
        c->EnableWindow(type[i] != 7);
        c->SetCurSel(status[i]);
    });
    each(m_mapEnDelayCombos, [&](CSFQTComboBox* c, int i) {
        c->EnableWindow(status[i] == 1);
        c->SetCurSel(enDelay[i]);
    });
    each(m_mapExDelayCombos, [&](CSFQTComboBox* c, int i) {
        c->EnableWindow(status[i] == 1);
        c->SetCurSel(exDelay[i]);
    });
}
