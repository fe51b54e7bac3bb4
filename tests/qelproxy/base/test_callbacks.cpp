/*
 * Tests the reference-counted TSharedPtr, the TFunction callback wrapper and the slot-based
 * TSignal built on it. The static counters in Counted and Derived are shared by every test, so
 * each test resets them before counting destructions. Target, Recorder, Blocking and SelfDetacher
 * serve as callback objects: Recorder logs slot order during emit, while Blocking and SelfDetacher
 * hold an emit open so that detach can be checked while a call is running.
 */
#include "Infra3/Function.h"
#include "Infra3/Signal.h"
#include "Memory/SharedPtr.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace Vantor::Infra;
using Vantor::Memory::TSharedPtr;
using qeltest::waitFor;

namespace {
// The virtual destructor lets a Derived deleted through a Counted pointer run both destructors, so
// deletes counts every destruction.
struct Counted {
    static std::atomic<int> deletes;
    virtual ~Counted() { ++deletes; }
    int value = 0;
};
std::atomic<int> Counted::deletes{0};
// Deleting one Derived raises derivedDeletes and then, through the base destructor,
// Counted::deletes, so each counter goes up by one.
struct Derived : Counted {
    ~Derived() override { ++derivedDeletes; }
    static std::atomic<int> derivedDeletes;
};
std::atomic<int> Derived::derivedDeletes{0};

// add and sub read base at call time, so a stored member callback sees later changes to base.
struct Target {
    int base = 0;
    int add(int v) { return base + v; }
    int sub(int v) { return base - v; }
    void note(int v) { seen.push_back(v); }
    std::vector<int> seen;
};
int twice(int v) { return 2 * v; }
int thrice(int v) { return 3 * v; }

// Copies of the deleter share the caller's counter through the pointer, so the test sees the call
// no matter which copy runs it.
struct CountingDeleter {
    std::atomic<int>* calls;
    void operator()(Counted* p) const
    {
        ++*calls;
        delete p;
    }
};
} // namespace

// Every round shares one object among p and four thread copies. The threads spin on go so that
// their copies and resets overlap, and exactly one destruction per round shows the count never
// dropped to zero twice. Twenty rounds vary the interleaving.
TEST(TSharedPtrTest, CopiedAndDroppedOnManyThreadsDeletesOnce)
{
    for (int round = 0; round < 20; ++round) {
        Counted::deletes = 0;
        TSharedPtr<Counted> p(new Counted);
        std::vector<std::thread> ts;
        std::atomic<bool> go{false};
        for (int i = 0; i < 4; ++i) {
            // The copy is made here, before the thread starts, so the count is already five. The
            // lambda is mutable so that copy.reset() can run inside it.
            ts.emplace_back([copy = p, &go]() mutable {
                while (!go) {
                }
                for (int k = 0; k < 200; ++k) {
                    TSharedPtr<Counted> a = copy;
                    TSharedPtr<Counted> b;
                    b = a;
                    a.reset();
                }
                copy.reset();
            });
        }
        // p is reset before go, so the last owner, which must delete the object, is one of the
        // threads.
        p.reset();
        go = true;
        for (auto& t : ts)
            t.join();
        EXPECT_EQ(Counted::deletes.load(), 1);
    }
}

TEST(TSharedPtrTest, AssignmentAndReset)
{
    Counted::deletes = 0;
    TSharedPtr<Counted> a(new Counted);
    // Assigning a through a reference to itself must leave the count at 1 and delete nothing.
    TSharedPtr<Counted>& self = a;
    a = self;
    EXPECT_EQ(a.use_count(), 1);
    EXPECT_EQ(Counted::deletes.load(), 0);

    TSharedPtr<Counted> b = a;
    EXPECT_EQ(a.use_count(), 2);
    // Reassigning b drops its share of a's object, so a's count goes from 2 to 1, and the new
    // object is owned by b alone.
    b = TSharedPtr<Counted>(new Counted);
    EXPECT_EQ(a.use_count(), 1);
    EXPECT_EQ(Counted::deletes.load(), 0);

    a = TSharedPtr<Counted>(); // assigning empty releases the old object
    EXPECT_EQ(Counted::deletes.load(), 1);
    EXPECT_FALSE(a);
    EXPECT_EQ(a.get(), nullptr);
    // b owns the second Counted, so deletes goes from 1 to 2.
    b.reset();
    EXPECT_EQ(Counted::deletes.load(), 2);
}

TEST(TSharedPtrTest, DerivedDeletedThroughBaseAndDeleterUsed)
{
    Counted::deletes = 0;
    Derived::derivedDeletes = 0;
    {
        // The cast result shares ownership with base, so the count is 2, and leaving the scope
        // destroys the Derived once.
        TSharedPtr<Counted> base(new Derived);
        TSharedPtr<Derived> back = Vantor::Memory::dynamicPointerCast<Derived>(base);
        EXPECT_TRUE(back);
        EXPECT_EQ(base.use_count(), 2);
    }
    EXPECT_EQ(Derived::derivedDeletes.load(), 1);
    EXPECT_EQ(Counted::deletes.load(), 1);

    std::atomic<int> calls{0};
    {
        // The deleter is found only when asked for by its own type. It stays unused while q still
        // owns the object, and it runs once when q leaves the scope; its delete also raises
        // deletes to 2.
        TSharedPtr<Counted> p(new Counted, CountingDeleter{&calls});
        TSharedPtr<Counted> q = p;
        ASSERT_NE(p.get_deleter<CountingDeleter>(), nullptr);
        EXPECT_EQ(p.get_deleter<int>(), nullptr);
        p.reset();
        EXPECT_EQ(calls.load(), 0);
    }
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(Counted::deletes.load(), 2);
}

TEST(TFunctionTest, CallsMemberAndPlainTargets)
{
    Target t;
    t.base = 10;
    // A member callback keeps the object pointer, so the copy below still reaches t: after base
    // becomes 1, copy(5) gives 1 + 5 = 6.
    TFunction1<int, int> m(&Target::add, &t);
    TFunction1<int, int> p(&twice);
    EXPECT_EQ(m.kind(), TFUNCTION_MEMBER);
    EXPECT_EQ(p.kind(), TFUNCTION_PLAIN);
    EXPECT_EQ(m(5), 15);
    EXPECT_EQ(p(5), 10);
    TFunction1<int, int> copy = m;
    t.base = 1;
    EXPECT_EQ(copy(5), 6);
}

// In these cases an empty function and functions built with tag 5 or TFUNCTION_ANY_TAG report that
// value as their kind. Calling them prints the kind and returns 0 instead of running the target.
TEST(TFunctionTest, InvalidKindsPrintAndReturnZero)
{
    Target t;
    struct {
        TFunction1<int, int> f;
        uint32_t kind;
    } cases[] = {{TFunction1<int, int>(), 0},
                 {TFunction1<int, int>(&Target::add, &t, 5), 5},
                 {TFunction1<int, int>(&Target::add, &t, TFUNCTION_ANY_TAG), TFUNCTION_ANY_TAG}};
    for (auto& c : cases) {
        // r starts at -1, so the check shows that operator() returned 0 rather than leaving r
        // untouched.
        int r = -1;
        std::string out = qeltest::captureStdout([&] { r = c.f(7); });
        EXPECT_EQ(r, 0);
        EXPECT_NE(out.find("FUNCTION_FUNCTION::operator() invalid function type : " + std::to_string(c.kind) +
                           ", typeid : "),
                  std::string::npos)
            << out;
    }
    // A void empty function prints the same message with kind 0.
    TFunction0<void> v;
    std::string out = qeltest::captureStdout([&] { v(); });
    EXPECT_NE(out.find("invalid function type : 0"), std::string::npos);
}

// Tag 40 still calls add (0 + 2 = 2) and records 40 as the current tag. The tag is set to 0 first,
// so the check shows the call wrote it.
TEST(TFunctionTest, TaggedCallStoresTheTag)
{
    Target t;
    TFunction1<int, int> tagged(&Target::add, &t, 40);
    setCurrentFunctionTag(0);
    EXPECT_EQ(tagged(2), 2);
    EXPECT_EQ(getCurrentFunctionTag(), 40u);
}

// Each pair is compared both ways, so equality must be symmetric. Member callbacks match on
// member, object and tag. TFUNCTION_ANY_TAG matches any tag on the same member and object. A
// tagged callback never equals an untagged one, and kind-5 callbacks compare equal whatever their
// targets.
TEST(TFunctionTest, EqualityTable)
{
    Target a, b;
    typedef TFunction1<int, int> F;
    struct {
        F x, y;
        bool equal;
        const char* what;
    } cases[] = {
        {F(), F(), true, "two empty"},
        {F(&Target::add, &a), F(&Target::add, &a), true, "same member same object"},
        {F(&Target::add, &a), F(&Target::add, &b), false, "same member other object"},
        {F(&Target::add, &a), F(&Target::sub, &a), false, "other member"},
        {F(&twice), F(&twice), true, "same plain"},
        {F(&twice), F(&thrice), false, "other plain"},
        {F(&twice), F(&Target::add, &a), false, "plain vs member"},
        {F(), F(&twice), false, "empty vs plain"},
        {F(&Target::add, &a, 20), F(&Target::add, &a, 20), true, "same tag"},
        {F(&Target::add, &a, 20), F(&Target::add, &a, 21), false, "other tag"},
        {F(&Target::add, &a, 20), F(&Target::add, &a, TFUNCTION_ANY_TAG), true, "any tag"},
        {F(&Target::add, &a, 20), F(&Target::add, &b, TFUNCTION_ANY_TAG), false, "any tag other object"},
        {F(&Target::add, &a, 20), F(&Target::add, &a), false, "tag vs kind 1"},
        {F(&Target::add, &a, 5), F(&Target::sub, &b, 5), true, "invalid kinds equal whatever the target"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(c.x == c.y, c.equal) << c.what;
        EXPECT_EQ(c.y == c.x, c.equal) << c.what << " (reversed)";
    }
}

namespace {
typedef TFunction2<void, int, int> Cb2;
// Each call appends the recorder's id, so order shows the slot order emit used.
struct Recorder {
    int id;
    std::vector<int>* order;
    void on(int, int) { order->push_back(id); }
};
} // namespace

// Capacity is 4. An empty callback gives -4, ANY_TAG gives -5, a duplicate -2, and a bad position
// -3, as does a full signal. On success attach returns the new number of attached callbacks: 1, 2,
// 3, 4. A plain attach takes the first free slot, which here is slot 2, and emit walks the slots
// in index order: 1, 0, 3, 2.
TEST(TSignalTest, AttachResultsAndPositions)
{
    std::vector<int> order;
    Recorder r[5] = {{0, &order}, {1, &order}, {2, &order}, {3, &order}, {4, &order}};
    TSignal<Cb2> sig(4);
    EXPECT_EQ(sig.attach(Cb2()), -4);
    EXPECT_EQ(sig.attach(Cb2(&Recorder::on, &r[0], TFUNCTION_ANY_TAG)), -5);
    EXPECT_EQ(sig.attach(Cb2(&Recorder::on, &r[0])), 1);
    EXPECT_EQ(sig.attach(Cb2(&Recorder::on, &r[0])), -2);
    EXPECT_EQ(sig.attach(Cb2(&Recorder::on, &r[1]), 7), -3);
    // Front: slot 0 is taken, so the taken slots move back by one.
    EXPECT_EQ(sig.attach(Cb2(&Recorder::on, &r[1]), TSignal<Cb2>::ATTACH_FRONT), 2);
    EXPECT_TRUE(sig.slotCallback(0) == Cb2(&Recorder::on, &r[1]));
    EXPECT_TRUE(sig.slotCallback(1) == Cb2(&Recorder::on, &r[0]));
    // Back: takes the last slot.
    EXPECT_EQ(sig.attach(Cb2(&Recorder::on, &r[2]), TSignal<Cb2>::ATTACH_BACK), 3);
    EXPECT_TRUE(sig.slotCallback(3) == Cb2(&Recorder::on, &r[2]));
    EXPECT_EQ(sig.attach(Cb2(&Recorder::on, &r[3])), 4);
    EXPECT_TRUE(sig.slotCallback(2) == Cb2(&Recorder::on, &r[3]));
    EXPECT_EQ(sig.attach(Cb2(&Recorder::on, &r[4])), -3);
    sig.emit(1, 2);
    EXPECT_EQ(order, (std::vector<int>{1, 0, 3, 2}));
}

// After the detaches, slots 0, 1 and 3 are free and r2 sits in slot 2. The first back attach takes
// the free slot 3. The second shifts slots 2 and 3 forward into 1 and 2 and takes slot 3, so the
// empty slot 0 is skipped when emitting.
TEST(TSignalTest, AttachAtBackMovesLaterSlotsForward)
{
    std::vector<int> order;
    Recorder r[3] = {{0, &order}, {1, &order}, {2, &order}};
    TSignal<Cb2> sig(4);
    sig.attach(Cb2(&Recorder::on, &r[0]));
    sig.attach(Cb2(&Recorder::on, &r[1]));
    sig.attach(Cb2(&Recorder::on, &r[2]));
    sig.detach(Cb2(&Recorder::on, &r[1])); // frees slot 1; slot 3 is free too
    sig.detach(Cb2(&Recorder::on, &r[0])); // frees slot 0
    sig.attach(Cb2(&Recorder::on, &r[0]), TSignal<Cb2>::ATTACH_BACK);
    EXPECT_TRUE(sig.slotCallback(3) == Cb2(&Recorder::on, &r[0]));
    sig.attach(Cb2(&Recorder::on, &r[1]), TSignal<Cb2>::ATTACH_BACK);
    // Nearest free slot to the end was 1: slots 2 and 3 moved forward.
    EXPECT_TRUE(sig.slotCallback(1) == Cb2(&Recorder::on, &r[2]));
    EXPECT_TRUE(sig.slotCallback(2) == Cb2(&Recorder::on, &r[0]));
    EXPECT_TRUE(sig.slotCallback(3) == Cb2(&Recorder::on, &r[1]));
    sig.emit(0, 0);
    EXPECT_EQ(order, (std::vector<int>{2, 0, 1}));
}

// An empty callback gives -4 and an absent one -1. A successful detach returns how many callbacks
// remain: the ANY_TAG detach removes both of a's tagged entries and leaves 1, and the next leaves
// 0.
TEST(TSignalTest, DetachResults)
{
    std::vector<int> order;
    Recorder a{0, &order}, b{1, &order};
    TSignal<Cb2> sig(4);
    EXPECT_EQ(sig.detach(Cb2()), -4);
    EXPECT_EQ(sig.detach(Cb2(&Recorder::on, &a)), -1);
    sig.attach(Cb2(&Recorder::on, &a, 20));
    sig.attach(Cb2(&Recorder::on, &a, 21));
    sig.attach(Cb2(&Recorder::on, &b));
    EXPECT_TRUE(sig.isAttached(Cb2(&Recorder::on, &a, 21)));
    // The match-any kind removes every tagged callback of the same target.
    EXPECT_EQ(sig.detach(Cb2(&Recorder::on, &a, TFUNCTION_ANY_TAG)), 1);
    EXPECT_FALSE(sig.isAttached(Cb2(&Recorder::on, &a, 20)));
    EXPECT_EQ(sig.detach(Cb2(&Recorder::on, &b)), 0);
    EXPECT_EQ(sig.detach(Cb2(&Recorder::on, &b)), -1);
}

namespace {
// on holds the emitting thread until release is set. entered and finished tell the test whether
// the call is still running.
struct Blocking {
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    void on(int, int)
    {
        entered = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        finished = true;
    }
};
// Each call waits up to 2000 ms until both emits are inside, then detaches itself with waiting on.
// Only the first detach finds the callback.
struct SelfDetacher {
    TSignal<Cb2>* sig;
    std::atomic<int> calls{0};
    std::atomic<int> results{0};
    void on(int, int)
    {
        // Both emitting threads are inside before either detaches itself.
        ++calls;
        waitFor([&] { return calls.load() == 2; }, 2000);
        results += sig->detach(Cb2(&SelfDetacher::on, this), true);
    }
};
} // namespace

// The detaching thread must block while the callback runs: it is still blocked after 60 ms, and
// when it returns the callback has already finished.
TEST(TSignalTest, DetachWithWaitReturnsAfterRunningCallEnds)
{
    TSignal<Cb2> sig(2);
    Blocking blk;
    sig.attach(Cb2(&Blocking::on, &blk));
    std::thread emitter([&] { sig.emit(1, 2); });
    ASSERT_TRUE(waitFor([&] { return blk.entered.load(); }));
    std::atomic<bool> detached{false};
    std::atomic<bool> finishedAtReturn{false};
    std::thread detacher([&] {
        EXPECT_EQ(sig.detach(Cb2(&Blocking::on, &blk), true), 0);
        finishedAtReturn = blk.finished.load();
        detached = true;
    });
    // The sleep gives a detach that does not wait time to return, so this check depends on timing.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_FALSE(detached.load());
    blk.release = true;
    detacher.join();
    emitter.join();
    EXPECT_TRUE(finishedAtReturn.load());
    EXPECT_FALSE(sig.isAttached(Cb2(&Blocking::on, &blk)));
}

// Without waiting, detach returns 0 while the callback is still blocked.
TEST(TSignalTest, DetachWithoutWaitDoesNotWait)
{
    TSignal<Cb2> sig(2);
    Blocking blk;
    sig.attach(Cb2(&Blocking::on, &blk));
    std::thread emitter([&] { sig.emit(1, 2); });
    ASSERT_TRUE(waitFor([&] { return blk.entered.load(); }));
    EXPECT_EQ(sig.detach(Cb2(&Blocking::on, &blk), false), 0);
    EXPECT_FALSE(blk.finished.load());
    // Without release the emitter would never finish and join would hang.
    blk.release = true;
    emitter.join();
}

TEST(TSignalTest, CallbackDetachesItselfWhileTwoThreadsEmit)
{
    TSignal<Cb2> sig(2);
    SelfDetacher d;
    d.sig = &sig;
    sig.attach(Cb2(&SelfDetacher::on, &d));
    std::thread t1([&] { sig.emit(0, 0); });
    std::thread t2([&] { sig.emit(0, 0); });
    t1.join();
    t2.join();
    EXPECT_FALSE(sig.isAttached(Cb2(&SelfDetacher::on, &d)));
    EXPECT_EQ(d.calls.load(), 2);
    EXPECT_EQ(d.results.load(), 0 + -1); // one detach found it, the other did not
}

// lastDurationUs(0) gives slot 0's last call time in microseconds. The bound of 4000 leaves slack
// below the 5 ms sleep.
TEST(TSignalTest, EmitRecordsDuration)
{
    struct Sleeper {
        void on(int, int) { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }
    } s;
    TSignal<Cb2> sig(1);
    sig.attach(Cb2(&Sleeper::on, &s));
    sig.emit(0, 0);
    EXPECT_GE(sig.lastDurationUs(0), 4000);
}
