/*
 * Tests the message-map dispatch of SF screens. Each screen class declares a static table whose
 * entries match a message, a code and an inclusive id range. SFDispatchCustomEvent, the exported
 * Dlg_OnCommand, OnNotifyClick and OnUIMessage dispatchers, and the lower-level SFFindMsgMapEntry
 * and SFCallMsgMapEntry look up the first matching entry and call its handler through a thunk.
 * MapScreen records each handler run and sits its interfaces behind a padding base, so a handler
 * run on the wrong object is caught. Later tests check that SFPostMessage queues CSFCustomEvent
 * objects for widgets, that they are handled on the application thread even when posted from
 * workers, and that all of them share one registered event type.
 */
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QWidget>

#include "SFTestKit.h"

namespace {

// One recorded handler run. The value is a long so that a sign-extended -1 can be compared
// directly.
struct Call {
    std::string handler;
    void* data;
    long value;
};

// The sink is not the first base, so the handlers run on an adjusted pointer.
class PaddingBase {
public:
    virtual ~PaddingBase() {}
    // Seven ints keep the interface bases from starting at MapScreen's own address.
    int padding[7] = {};
};

class MapScreen : public PaddingBase, public ISFButtonEvent, public ISFDialogEvent {
    SF_DECLARE_MSGMAP()
public:
    int OnInitDialog(int) override { return 1; }

    void OnFirst() { Record("first", nullptr, 0); }
    void OnShadowed() { Record("shadowed", nullptr, 0); }
    void OnRange() { Record("range", nullptr, 0); }
    void OnCodeFive() { Record("code5", nullptr, 0); }
    void OnWithArgs(void* data, unsigned value) { Record("withargs", data, value); }
    void OnClick(void* data, unsigned id) { Record("click", data, id); }
    void OnHeader(int* column, int id) { Record("header", column, id); }
    void OnNotifyNoArgs() { Record("notify0", nullptr, 0); }
    void OnPosted(void* data, unsigned id) { Record("posted", data, id); }
    void OnPostedLong(void* data, long lparam) { Record("postedlong", data, lparam); }

    // Checks the marker before appending. A handler run through a wrongly adjusted pointer would
    // read some other field here and fail this expectation.
    void Record(const char* name, void* data, long value)
    {
        EXPECT_EQ(marker, 0x5EEDu) << "handler ran on a wrong object";
        calls.push_back({name, data, value});
    }

    unsigned marker = 0x5EED;
    std::vector<Call> calls;
};

// Entry order matters. Lookup takes the first match, so the second entry for 100 never runs.
// GetThisMessageIDs also lists posted ids in this order: 1117, 1200, 1118.
SF_BEGIN_MSGMAP(MapScreen)
SF_ON_COMMAND(100, OnFirst)
SF_ON_COMMAND(100, OnShadowed)
SF_ON_MESSAGE_RANGE(SF_MSG_COMMAND, 0, 200, 210, SF_SIG_VOID, OnRange)
SF_ON_MESSAGE_RANGE(SF_MSG_COMMAND, 5, 400, 400, SF_SIG_VOID, OnCodeFive)
SF_ON_MESSAGE_RANGE(SF_MSG_COMMAND, 0, 500, 500, SF_SIG_NOTIFY, OnWithArgs)
SF_ON_NOTIFY(2, 1020, OnClick)
SF_ON_NOTIFY(9, 1020, OnHeader)
SF_ON_MESSAGE_RANGE(SF_MSG_NOTIFY, 3, 1020, 1020, SF_SIG_VOID, OnNotifyNoArgs)
SF_ON_UIMESSAGE(1117, OnPosted)
SF_ON_MESSAGE_RANGE(SF_MSG_UIMESSAGE, 7, 1200, 1200, SF_SIG_UIMESSAGE, OnPostedLong)
SF_ON_UIMESSAGE(1118, OnPosted)
SF_END_MSGMAP()

class EmptyMapScreen : public ISFDialogEvent {
    SF_DECLARE_MSGMAP()
public:
    int OnInitDialog(int) override { return 1; }
    void Never() { ++calls; }
    int calls = 0;
};

SF_BEGIN_MSGMAP(EmptyMapScreen)
SF_END_MSGMAP()

class CommandOnlyScreen : public ISFViewEvent {
    SF_DECLARE_MSGMAP()
public:
    void OnOne() {}
};

SF_BEGIN_MSGMAP(CommandOnlyScreen)
SF_ON_COMMAND(1, OnOne)
SF_END_MSGMAP()

// A screen without a map of its own (the default answers null).
class NoMapScreen : public ISFDialogEvent {
public:
    int OnInitDialog(int) override { return 1; }
};

// Every test needs the application from SFTestApp before it makes any widget or event.
class SFEvents : public ::testing::Test {
protected:
    void SetUp() override { SFTestApp(); }
};

// Each row dispatches one event to a fresh MapScreen. It expects either exactly one recorded call
// with the given handler, data and value, or no call and a false result. Rows use the messages
// that the command, notify and posted entries match, which are 273, 78 and 275.
TEST_F(SFEvents, CustomEventDispatchTable)
{
    int column = 4;
    int record = 0;
    struct Case {
        int message, code, value;
        void* data;
        const char* handler; // null: no handler runs
        void* wantData;
        long wantValue;
    } cases[] = {
        {273, 0, 100, nullptr, "first", nullptr, 0},       // first match wins
        {273, 0, 205, nullptr, "range", nullptr, 0},       // inside an inclusive range
        {273, 0, 200, nullptr, "range", nullptr, 0},
        {273, 0, 210, nullptr, "range", nullptr, 0},
        {273, 0, 211, nullptr, nullptr, nullptr, 0},
        {273, 1, 100, nullptr, nullptr, nullptr, 0},       // code must match
        {273, 5, 400, nullptr, "code5", nullptr, 0},
        {273, 0, 500, &record, "withargs", &record, 500},
        {78, 2, 1020, &record, "click", &record, 1020},
        {78, 9, 1020, &column, "header", &column, 1020},
        {78, 3, 1020, &record, "notify0", nullptr, 0},     // kind 1 gets no arguments
        {78, 2, 1021, &record, nullptr, nullptr, 0},
        {275, 275, 1117, &record, "posted", &record, 1117},
        {275, 275, 1118, &record, "posted", &record, 1118},
        {275, 7, 1200, nullptr, "postedlong", nullptr, 1200},
        {275, 275, 1200, nullptr, nullptr, nullptr, 0},
        {274, 275, 1117, nullptr, nullptr, nullptr, 0},
    };
    for (const Case& c : cases) {
        // A new screen per row keeps one row's calls out of the next row's checks.
        MapScreen screen;
        const CSFCustomEvent event(c.message, c.code, c.data, c.value);
        const bool found = SFDispatchCustomEvent(&screen, event);
        SCOPED_TRACE(std::to_string(c.message) + "/" + std::to_string(c.code) + "/" + std::to_string(c.value));
        EXPECT_EQ(found, c.handler != nullptr);
        if (!c.handler) {
            EXPECT_TRUE(screen.calls.empty());
            continue;
        }
        ASSERT_EQ(screen.calls.size(), 1u);
        EXPECT_EQ(screen.calls[0].handler, c.handler);
        EXPECT_EQ(screen.calls[0].data, c.wantData);
        EXPECT_EQ(screen.calls[0].value, c.wantValue);
    }
}

TEST_F(SFEvents, SignedValuesReachLongHandlersSignExtended)
{
    // A map entry's id range is unsigned; an id of -1 is its top value.
    MapScreen screen;
    // The entry covers only id 0xFFFFFFFF, so the search with -1 cast to unsigned must hit it. The
    // value, passed as the uintptr_t form of -1, must reach the long parameter as -1 rather than
    // as 4294967295.
    const SF_MSGMAP_ENTRY entry = {275, 7, 0xFFFFFFFFu, 0xFFFFFFFFu, SF_SIG_UIMESSAGE,
                                   &SFMsgThunk<MapScreen, &MapScreen::OnPostedLong, SF_SIG_UIMESSAGE>};
    const SF_MSGMAP_ENTRY entries[] = {entry, {0, 0, 0, 0, 0, nullptr}};
    const SF_MSGMAP_ENTRY* found = SFFindMsgMapEntry(entries, 275, 7, static_cast<unsigned>(-1));
    ASSERT_NE(found, nullptr);
    SFCallMsgMapEntry(found, &screen, nullptr, static_cast<uintptr_t>(static_cast<intptr_t>(-1)));
    ASSERT_EQ(screen.calls.size(), 1u);
    EXPECT_EQ(screen.calls[0].value, -1);
}

// The search walks entries up to the first one marked SF_SIG_END. A null table, or a table that
// starts with the terminator, finds nothing.
TEST_F(SFEvents, FindStopsAtTheTerminator)
{
    const SF_MSGMAP_ENTRY entries[] = {
        {273, 0, 1, 1, SF_SIG_VOID, nullptr},
        {0, 0, 0, 0, SF_SIG_END, nullptr},
        {273, 0, 2, 2, SF_SIG_VOID, nullptr}, // after the end: never found
    };
    EXPECT_EQ(SFFindMsgMapEntry(entries, 273, 0, 1), &entries[0]);
    EXPECT_EQ(SFFindMsgMapEntry(entries, 273, 0, 2), nullptr);
    EXPECT_EQ(SFFindMsgMapEntry(nullptr, 273, 0, 1), nullptr);
    const SF_MSGMAP_ENTRY emptyFirst[] = {{0, 0, 0, 0, SF_SIG_END, nullptr}, {273, 0, 1, 1, SF_SIG_VOID, nullptr}};
    EXPECT_EQ(SFFindMsgMapEntry(emptyFirst, 273, 0, 1), nullptr);
}

// A map with no entries and a screen whose map is null both make dispatch return false. The
// exported dispatchers then return without calling anything, and a null screen also gives false.
TEST_F(SFEvents, MapsWithoutEntriesAndScreensWithoutMaps)
{
    EmptyMapScreen empty;
    EXPECT_FALSE(SFDispatchCustomEvent(&empty, CSFCustomEvent(273, 0, nullptr, 0)));
    empty.Dlg_OnCommand(0);
    EXPECT_EQ(empty.calls, 0);

    NoMapScreen none;
    EXPECT_EQ(none.GetSFMessageMap(), nullptr);
    EXPECT_FALSE(SFDispatchCustomEvent(&none, CSFCustomEvent(273, 0, nullptr, 1)));
    none.Dlg_OnCommand(1);
    none.OnNotifyClick(2, 1, nullptr, nullptr);
    none.OnUIMessage(275, 1117, 0, 0);
    EXPECT_FALSE(SFDispatchCustomEvent(nullptr, CSFCustomEvent(273, 0, nullptr, 1)));
}

// The map and its entry array belong to the class, not the instance, so both objects return the
// same pointers.
TEST_F(SFEvents, MapIsBuiltOncePerClass)
{
    MapScreen a, b;
    EXPECT_EQ(a.GetSFMessageMap(), b.GetSFMessageMap());
    EXPECT_EQ(a.GetSFMessageMap()->lpEntries, b.GetSFMessageMap()->lpEntries);
}

TEST_F(SFEvents, ExportedDispatchers)
{
    MapScreen screen;
    screen.Dlg_OnCommand(100);
    screen.Dlg_OnCommand(400); // its entry has code 5: commands need code 0
    screen.Dlg_OnCommand(500); // its entry takes arguments: commands call only kind 1
    screen.Dlg_OnCommand(205);
    // Of the four commands, only 100 (its first entry) and 205 (inside 200–210) ran, in call
    // order.
    ASSERT_EQ(screen.calls.size(), 2u);
    EXPECT_EQ(screen.calls[0].handler, "first");
    EXPECT_EQ(screen.calls[1].handler, "range");

    screen.calls.clear();
    long result = 0;
    int header = 0;
    NMHDR* hdr = reinterpret_cast<NMHDR*>(&header);
    screen.OnNotifyClick(0xABCD0002u, 1020, hdr, &result); // only the low 16 bits of the code count
    // Code 3 reaches the argument-less notify entry. Id 1019 matches no entry.
    screen.OnNotifyClick(3, 1020, hdr, &result);
    screen.OnNotifyClick(2, 1019, hdr, &result);
    ASSERT_EQ(screen.calls.size(), 2u);
    EXPECT_EQ(screen.calls[0].handler, "click");
    EXPECT_EQ(screen.calls[0].data, static_cast<void*>(hdr));
    EXPECT_EQ(screen.calls[1].handler, "notify0");

    screen.calls.clear();
    // The extra 0x10000 bit does not stop the match with 275. The third argument arrives as the
    // handler's data and the fourth as its value.
    screen.OnUIMessage(0x10000u | 275u, 1117, 0x1234, 55);
    // No entry covers 1119, so nothing runs.
    screen.OnUIMessage(275, 1119, 1, 1);
    ASSERT_EQ(screen.calls.size(), 1u);
    EXPECT_EQ(screen.calls[0].handler, "posted");
    EXPECT_EQ(screen.calls[0].data, reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(screen.calls[0].value, 55);
}

TEST_F(SFEvents, MessageIdsOfPostedEntries)
{
    MapScreen screen;
    // Expected: the ids of the posted-message entries in map order, ended by -1, with the same
    // array returned on later calls.
    int* ids = screen.GetThisMessageIDs();
    ASSERT_NE(ids, nullptr);
    EXPECT_EQ(ids[0], 1117);
    EXPECT_EQ(ids[1], 1200);
    EXPECT_EQ(ids[2], 1118);
    EXPECT_EQ(ids[3], -1);
    EXPECT_EQ(screen.GetThisMessageIDs(), ids); // kept

    CommandOnlyScreen commands;
    // A screen with no posted entries gets null, and keeps getting null on a repeat call.
    EXPECT_EQ(commands.GetThisMessageIDs(), nullptr);
    EXPECT_EQ(commands.GetThisMessageIDs(), nullptr);

    // A window made for the sink clears the cache; the list is built anew.
    CSFDialog window(&screen);
    // Constructing the dialog around the screen makes it the screen's window.
    EXPECT_EQ(screen.GetUIWnd(), static_cast<void*>(&window));
    EXPECT_EQ(window.GetThisMessageIDs()[0], 1117);
}

// Counts the custom events that reach it.
class Receiver : public QWidget {
public:
    void customEvent(QEvent* e) override
    {
        if (e->type() != CSFCustomEvent::EventType())
            return;
        const CSFCustomEvent* ev = static_cast<CSFCustomEvent*>(e);
        // The handler field holds "message/code", so a posted event reads as "275/275".
        received.push_back({std::to_string(ev->Message()) + "/" + std::to_string(ev->Code()), ev->Data(),
                            ev->Value()});
        // Starts true and stays true only while every delivery runs on the application's thread.
        // One delivery elsewhere clears it for the rest of the test.
        onUiThread = onUiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
    }
    std::vector<Call> received;
    bool onUiThread = true;
};

// A QObject that is not a widget, used to show that posts to it are dropped.
class PlainObject : public QObject {
public:
    void customEvent(QEvent*) override { ++received; }
    int received = 0;
};

// SFPostMessage builds an event with message and code 275, the pointer as data and the id as
// value. Delivery waits until the event loop runs.
TEST_F(SFEvents, PostedMessagesAreQueuedForWidgetsOnly)
{
    Receiver widget;
    PlainObject object;
    int payload = 0;
    SFPostMessage(&widget, 1117, &payload);
    SFPostMessage(&object, 1117, &payload); // not a widget: dropped
    SFPostMessage(nullptr, 1117, &payload);
    EXPECT_TRUE(widget.received.empty()); // queued, not sent
    QCoreApplication::processEvents();
    ASSERT_EQ(widget.received.size(), 1u);
    EXPECT_EQ(widget.received[0].handler, "275/275");
    EXPECT_EQ(widget.received[0].data, &payload);
    EXPECT_EQ(widget.received[0].value, 1117);
    EXPECT_EQ(object.received, 0);
}

// Four threads post 50 distinct ids each, 200 in all. After the joins the test waits for all of
// them and requires that each was handled on the UI thread.
TEST_F(SFEvents, PostingFromWorkerThreads)
{
    Receiver widget;
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&widget, t] {
            for (int i = 0; i < 50; ++i)
                SFPostMessage(&widget, t * 100 + i, nullptr);
        });
    }
    for (std::thread& w : workers)
        w.join();
    EXPECT_TRUE(SFTestWaitFor([&] { return widget.received.size() == 200u; }));
    EXPECT_TRUE(widget.onUiThread);
}

// Events with different messages share one type, registered in Qt's user range.
TEST_F(SFEvents, OneRegisteredEventType)
{
    const CSFCustomEvent a(273, 0, nullptr, 1);
    const CSFCustomEvent b(275, 275, nullptr, 2);
    EXPECT_EQ(a.type(), b.type());
    EXPECT_EQ(a.type(), CSFCustomEvent::EventType());
    EXPECT_GE(static_cast<int>(a.type()), static_cast<int>(QEvent::User));
}

} // namespace
