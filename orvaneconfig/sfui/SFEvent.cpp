/*
 * Matches posted and dispatched messages against a screen's static entry array: the first entry
 * with equal message and code whose inclusive id range holds the value wins, and its thunk is
 * called with the arguments its signature kind takes. CSFEventBase's three dispatchers run
 * command, notify and posted-message lookups over the sink's own map. SFPostMessage queues a
 * CSFCustomEvent of one registered Qt type to a widget, and SFDispatchCustomEvent routes it back
 * through the same lookup. The -1-terminated id list is built on demand and cached per object
 * until ClearMessageIDs.
 */
#include "SFEvent.h"

#include <QCoreApplication>
#include <QObject>

const SF_MSGMAP_ENTRY* SFFindMsgMapEntry(const SF_MSGMAP_ENTRY* entries, unsigned message, unsigned code,
                                         unsigned value)
{
    if (!entries)
        return nullptr;
    // The scan stops only at an entry whose nSig is 0, so the array must end with SF_END_MSGMAP.
    // An entry with nID 10 and nLastID 12 matches value 11, and an earlier overlapping entry
    // shadows later ones.
    for (const SF_MSGMAP_ENTRY* e = entries; e->nSig != SF_SIG_END; ++e) {
        if (e->nMessage == message && e->nCode == code && e->nID <= value && value <= e->nLastID)
            return e;
    }
    return nullptr;
}

void SFCallMsgMapEntry(const SF_MSGMAP_ENTRY* entry, CSFEventBase* target, void* data, uintptr_t value)
{
    if (!entry || !entry->pfn || !target)
        return;
    switch (entry->nSig) {
    case SF_SIG_VOID:
        entry->pfn(target, nullptr, 0);
        break;
    case SF_SIG_NOTIFY:
    case SF_SIG_UIMESSAGE:
        entry->pfn(target, data, value);
        break;
    default:
        break;
    }
}

namespace {

const SF_MSGMAP_ENTRY* MapEntries(const CSFEventBase* sink)
{
    const SF_MSGMAP* map = sink->GetSFMessageMap();
    return map ? map->lpEntries : nullptr;
}

} // namespace

CSFEventBase::~CSFEventBase()
{
    delete[] m_pMessageIDs;
}

void CSFEventBase::ClearMessageIDs()
{
    delete[] m_pMessageIDs;
    m_pMessageIDs = nullptr;
}

int* CSFEventBase::BuildThisMessageIDs()
{
    const SF_MSGMAP_ENTRY* entries = MapEntries(this);
    // Once built, the cached array is returned as is; a null map yields null.
    if (m_pMessageIDs || !entries)
        return m_pMessageIDs;
    int count = 0;
    for (const SF_MSGMAP_ENTRY* e = entries; e->nSig != SF_SIG_END; ++e) {
        if (e->nMessage == SF_MSG_UIMESSAGE)
            ++count;
    }
    // With no 275 entries the cache stays null, so every later call counts the map again.
    if (count == 0)
        return m_pMessageIDs;
    // Counting first, then filling, leaves one extra slot for the -1 end mark; three matching
    // entries give {a, b, c, -1}.
    int* ids = new int[count + 1];
    int n = 0;
    for (const SF_MSGMAP_ENTRY* e = entries; e->nSig != SF_SIG_END; ++e) {
        if (e->nMessage == SF_MSG_UIMESSAGE)
            ids[n++] = static_cast<int>(e->nID);
    }
    ids[n] = -1;
    m_pMessageIDs = ids;
    return m_pMessageIDs;
}

void CSFEventBase::Dlg_OnCommand(unsigned id)
{
    // Code 0 is what SF_ON_COMMAND writes; an entry of any other kind with the same id is not
    // called.
    const SF_MSGMAP_ENTRY* e = SFFindMsgMapEntry(MapEntries(this), SF_MSG_COMMAND, 0, id);
    if (e && e->nSig == SF_SIG_VOID)
        SFCallMsgMapEntry(e, this, nullptr, 0);
}

void CSFEventBase::OnNotifyClick(unsigned code, unsigned id, NMHDR* header, long* result)
{
    // Only the low 16 bits of code take part, so a code of 0x1FFFE is looked up as 0xFFFE.
    const SF_MSGMAP_ENTRY* e = SFFindMsgMapEntry(MapEntries(this), SF_MSG_NOTIFY, code & 0xffff, id);
    if (e && (e->nSig == SF_SIG_VOID || e->nSig == SF_SIG_NOTIFY))
        SFCallMsgMapEntry(e, this, header, reinterpret_cast<uintptr_t>(result));
}

void CSFEventBase::OnUIMessage(unsigned code, unsigned id, unsigned wparam, long lparam)
{
    const SF_MSGMAP_ENTRY* e = SFFindMsgMapEntry(MapEntries(this), SF_MSG_UIMESSAGE, code & 0xffff, id);
    if (e && e->nSig == SF_SIG_UIMESSAGE)
        SFCallMsgMapEntry(e, this, reinterpret_cast<void*>(static_cast<uintptr_t>(wparam)),
                          static_cast<uintptr_t>(lparam));
}

// ---------------------------------------------------------------------------

namespace {

QEvent::Type RegisteredType()
{
    // The function-local static makes registerEventType run once, whichever of the global
    // initializer or a constructor reaches it first.
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// Registered before main runs, as every window compares against it.
const QEvent::Type g_customEventType = RegisteredType();

} // namespace

CSFCustomEvent::CSFCustomEvent(int message, int code, void* data, int value)
    : QEvent(RegisteredType()), m_nMessage(message), m_nCode(code), m_pData(data), m_nValue(value)
{
}

CSFCustomEvent::~CSFCustomEvent() = default;

QEvent::Type CSFCustomEvent::EventType()
{
    // The global is still QEvent::None only when read before its own initializer ran, as from
    // another static initializer; the function-local static then supplies the same type.
    return g_customEventType == QEvent::None ? RegisteredType() : g_customEventType;
}

void SFPostMessage(void* window, int id, void* data)
{
    if (!window)
        return;
    QObject* target = static_cast<QObject*>(window);
    if (!target->isWidgetType())
        return;
    // Message and code are both 275 to match SF_ON_UIMESSAGE entries, and id rides in the value
    // that the lookup compares against the range; Qt takes ownership of the posted event.
    QCoreApplication::postEvent(target, new CSFCustomEvent(SF_MSG_UIMESSAGE, SF_MSG_UIMESSAGE, data, id),
                                Qt::NormalEventPriority);
}

bool SFDispatchCustomEvent(CSFEventBase* sink, const CSFCustomEvent& event)
{
    if (!sink)
        return false;
    const SF_MSGMAP_ENTRY* e = SFFindMsgMapEntry(MapEntries(sink), static_cast<unsigned>(event.Message()),
                                                 static_cast<unsigned>(event.Code()),
                                                 static_cast<unsigned>(event.Value()));
    if (!e)
        return false;
    // The int value is widened through intptr_t, which keeps its sign, so -1 arrives as all bits
    // set.
    SFCallMsgMapEntry(e, sink, event.Data(), static_cast<uintptr_t>(static_cast<intptr_t>(event.Value())));
    return true;
}
