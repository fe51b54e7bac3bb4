/*
 * Tests the component registry. A factory registers under an interface id when it is built and
 * unregisters when it is destroyed. getComponentFactory finds a factory by interface id, class id
 * and server. For the local server it hands back the factory and writes null to the client
 * out-parameter. For a remote server it first gets a client from the factory registered under
 * "Client", logs it in and keeps it in CClientInstanceList, so later lookups for the same server
 * reuse that client. The reference helpers call destroy when the count reaches zero, and
 * g_destroyed counts each destroy so tests can check that it happened exactly once. Failures are
 * reported through the infra last-error value.
 */
#include "Component/Component.h"
#include "Infra3/Thread.h"
#include "Infra3/Time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

using namespace Vantor::Component;
using Vantor::Infra::getLastError;
using Vantor::Infra::setLastError;

namespace {
// Counts destroy calls from both Widget and FakeClient. Tests reset it to 0 right before the part
// they measure, because earlier tests also destroy objects.
std::atomic<int> g_destroyed{0};

// Smallest possible component: destroy bumps the counter and then deletes the object, so the final
// release done by the reference helpers can be seen from outside.
struct Widget : IUnknown {
    void destroy() override
    {
        ++g_destroyed;
        delete this;
    }
    void getVersion(Vantor::Infra::CBuildVersion* out) override
    {
        *out = Vantor::Infra::CBuildVersion("Widget", 1, 0, 0, "1", "Jan 1 2020");
    }
};

// Registered for as long as the object lives. The interface id is copied into a std::string, so
// unregistering in the destructor does not depend on the caller's buffer. The scope of a factory
// therefore controls when lookups can find it.
struct WidgetFactory : IFactory {
    std::string iid;
    std::string cls;
    WidgetFactory(const char* i, const char* c) : iid(i), cls(c) { registerFactory(i); }
    ~WidgetFactory() override { unregisterFactory(iid.c_str()); }
    const char* classId() const override { return cls.c_str(); }
    IUnknown* create() override { return new Widget; }
};

// Client whose behaviour the test sets: loginOk decides what login returns, logins and ended count
// calls, and broken makes isBroken report a dead connection. The counters are static and shared by
// every instance, so tests reset them before measuring.
struct FakeClient : IClient {
    static std::atomic<bool> loginOk;
    static std::atomic<int> logins;
    static std::atomic<int> ended;
    bool broken = false;
    bool login() override
    {
        ++logins;
        return loginOk.load();
    }
    bool isBroken() override { return broken; }
    void end() override { ++ended; }
    int callContext() override { return 77; }
    void destroy() override
    {
        ++g_destroyed;
        delete this;
    }
    void getVersion(Vantor::Infra::CBuildVersion*) override {}
};
std::atomic<bool> FakeClient::loginOk{true};
std::atomic<int> FakeClient::logins{0};
std::atomic<int> FakeClient::ended{0};

// Registers under "Client" with class "Remote". A remote lookup needs a factory under this id,
// otherwise it fails with ERR_CLIENT_NOT_FOUND.
struct ClientFactory : IFactory {
    ClientFactory() { registerFactory("Client"); }
    ~ClientFactory() override { unregisterFactory("Client"); }
    const char* classId() const override { return "Remote"; }
    IUnknown* create() override { return new FakeClient; }
};

// Every field is zeroed apart from address and port. snprintf cuts an overlong address to fit the
// buffer and always terminates it.
ServerInfo remoteServer(const char* addr, int port)
{
    ServerInfo s = {};
    snprintf(s.address, sizeof s.address, "%s", addr);
    s.port = port;
    return s;
}
} // namespace

TEST(ComponentTest, LocalLookupFindsRegisteredFactoryWithoutClient)
{
    WidgetFactory ice("ICEAgent", "Local"), stun("StunClient", "Local");
    // The out-parameter starts as a non-null dummy, so the checks below prove that a local lookup
    // writes nullptr rather than leaving the value untouched.
    IClient* client = reinterpret_cast<IClient*>(1);
    EXPECT_EQ(getComponentFactory("ICEAgent", "Local", localServer(), &client), &ice);
    EXPECT_EQ(client, nullptr);
    EXPECT_EQ(getComponentFactory("StunClient", "Local", localServer(), &client), &stun);
    EXPECT_EQ(client, nullptr);
}

TEST(ComponentTest, LookupErrorCodes)
{
    WidgetFactory f("Widgets", "Local");
    struct {
        const char* iid;
        const char* cls;
        uint32_t error;
    } cases[] = {{"NeverRegistered", "Local", ERR_INTERFACE_NOT_FOUND}, {"Widgets", "Other", ERR_CLASS_NOT_FOUND}};
    for (auto& c : cases) {
        // The last error persists between calls, so an earlier failure could otherwise satisfy the
        // check below.
        setLastError(0);
        EXPECT_EQ(getComponentFactory(c.iid, c.cls, localServer(), nullptr), nullptr);
        EXPECT_EQ(getLastError(), c.error) << c.iid << "/" << c.cls;
    }
    EXPECT_EQ(Vantor::Infra::CErrorMessageManager::instance()->getErrorMessage(ERR_CLASS_NOT_FOUND),
              "Component error: class not found!");
}

TEST(ComponentTest, FactoryGoneGivesNullWithoutErrorCode)
{
    {
        WidgetFactory f("Transient", "Local");
        EXPECT_EQ(getComponentFactory("Transient", "Local", localServer(), nullptr), &f);
    }
    setLastError(0);
    // The factory's destructor has unregistered it. The lookup now returns null but leaves the
    // last error at 0, unlike a lookup for an interface that was never registered.
    EXPECT_EQ(getComponentFactory("Transient", "Local", localServer(), nullptr), nullptr);
    EXPECT_EQ(getLastError(), 0u);
}

TEST(ComponentTest, ReferenceCountsDestroyExactlyOnce)
{
    WidgetFactory f("Counted", "Local");
    auto* factory = static_cast<IFactory*>(getComponentFactory("Counted", "Local", localServer(), nullptr));
    ASSERT_NE(factory, nullptr);
    g_destroyed = 0;
    // adoptNewInstance takes over the creation reference, so the count starts at 1. Trace: addRef
    // makes 2, adopting an instance that is already referenced makes 3, and the releases give 2, 1
    // and 0, with destroy called only at 0.
    IUnknown* w = adoptNewInstance(factory->create());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->refCount(), 1);
    EXPECT_EQ(addRefComponent(w), 2);
    EXPECT_EQ(adoptExistingInstance(w), w); // already referenced: one more
    EXPECT_EQ(w->refCount(), 3);
    EXPECT_EQ(releaseComponent(w), 2);
    EXPECT_EQ(releaseComponent(w), 1);
    EXPECT_EQ(g_destroyed.load(), 0);
    EXPECT_EQ(releaseComponent(w), 0);
    EXPECT_EQ(g_destroyed.load(), 1);

    IUnknown* fresh = factory->create();
    // An instance that was never adopted keeps its creation count of 1. decreaseRefCount brings
    // that to 0 without calling destroy, so the test destroys it by hand.
    EXPECT_EQ(adoptExistingInstance(fresh), fresh); // not yet referenced: the creation count is the caller's
    EXPECT_EQ(fresh->refCount(), 1);
    EXPECT_EQ(decreaseRefCount(fresh), 0); // does not destroy
    EXPECT_EQ(g_destroyed.load(), 1);
    fresh->destroy();

    // Null pointers give a count of 0 instead of failing.
    EXPECT_EQ(addRefComponent(nullptr), 0);
    EXPECT_EQ(releaseComponent(nullptr), 0);
}

TEST(ComponentTest, AdoptingNullSetsLastError)
{
    setLastError(0);
    EXPECT_EQ(adoptNewInstance(nullptr), nullptr);
    EXPECT_EQ(getLastError(), ERR_CREATE_FAILED);
    EXPECT_EQ(adoptExistingInstance(nullptr), nullptr);
    EXPECT_EQ(getLastError(), ERR_GET_INSTANCE_FAILED);
    EXPECT_FALSE(prepareClientCall(nullptr));
}

TEST(ComponentTest, RemoteServerGoesThroughALoggedInClient)
{
    WidgetFactory svc("Service", "Remote.v2"), svc9("Service", "Remote.v9"), svc0("Service", "Remote");
    const ServerInfo server = remoteServer("127.0.0.1", 9000);
    setLastError(0);
    // No client factory exists yet, so the remote lookup cannot get a client.
    EXPECT_EQ(getComponentFactory("Service", "Remote.v2", server, nullptr), nullptr);
    EXPECT_EQ(getLastError(), ERR_CLIENT_NOT_FOUND);

    ClientFactory clients;
    FakeClient::loginOk = true;
    FakeClient::logins = 0;
    IClient* c1 = nullptr;
    IClient* c2 = nullptr;
    // Creates a FakeClient through ClientFactory, logs it in and returns it in c1 together with
    // the service factory.
    EXPECT_EQ(getComponentFactory("Service", "Remote.v2", server, &c1), &svc);
    ASSERT_NE(c1, nullptr);
    EXPECT_TRUE(clientIsLogined(c1));
    // The lookup has made the client's call context the current one, which is the 77 returned by
    // callContext.
    EXPECT_EQ(Vantor::Infra::getClientContext(), 77);
    // Same class (suffix ignored) and server: the listed client is shared.
    EXPECT_EQ(getComponentFactory("Service", "Remote.v9", server, &c2), &svc9);
    EXPECT_EQ(c2, c1);
    EXPECT_EQ(FakeClient::logins.load(), 1);
    // A broken connection is logged in again.
    static_cast<FakeClient*>(c1)->broken = true;
    IClient* c3 = nullptr;
    EXPECT_EQ(getComponentFactory("Service", "Remote", server, &c3), &svc0);
    EXPECT_EQ(c3, c1);
    EXPECT_EQ(FakeClient::logins.load(), 2);
    static_cast<FakeClient*>(c1)->broken = false;

    g_destroyed = 0;
    FakeClient::ended = 0;
    // Each of the three lookups gave the caller one reference to the same client. The first two
    // releases leave it alive; the last one calls end once and destroys it.
    releaseComponent(c3);
    releaseComponent(c2);
    EXPECT_EQ(g_destroyed.load(), 0);
    releaseComponent(c1);
    EXPECT_EQ(FakeClient::ended.load(), 1);
    EXPECT_EQ(g_destroyed.load(), 1);
}

TEST(ComponentTest, FailedLoginReleasesTheClient)
{
    WidgetFactory svc("Service2", "Remote");
    ClientFactory clients;
    FakeClient::loginOk = false;
    g_destroyed = 0;
    // The list size is recorded so the test can show that the failed client is not left in the
    // list.
    const int before = CClientInstanceList::instance()->size();
    IClient* c = reinterpret_cast<IClient*>(1);
    EXPECT_EQ(getComponentFactory("Service2", "Remote", remoteServer("127.0.0.2", 1), &c), nullptr);
    EXPECT_EQ(c, nullptr);
    // A failed login destroys the client it just created and sets the out-parameter to null.
    EXPECT_EQ(g_destroyed.load(), 1);
    EXPECT_EQ(CClientInstanceList::instance()->size(), before);
    FakeClient::loginOk = true;
}

TEST(ComponentTest, IdleClientsHeldOnlyByTheListAreEnded)
{
    auto* idle = new FakeClient;
    // idle and held are created with the last argument false, kept with true. Only idle is ended
    // by the sweep below.
    clientCreateInternal(idle, "Remote", remoteServer("127.0.0.3", 2), false);
    auto* kept = new FakeClient;
    clientCreateInternal(kept, "Remote", remoteServer("127.0.0.4", 2), true);
    auto* held = new FakeClient;
    clientCreateInternal(held, "Remote", remoteServer("127.0.0.5", 2), false);
    // The extra reference means the list is not held's only holder, so the idle sweep leaves it.
    held->addRef();
    CClientInstanceList* list = CClientInstanceList::instance();
    list->add(idle);
    list->add(kept);
    list->add(held);
    const uint64_t now = Vantor::Infra::getElapsedMs();
    g_destroyed = 0;
    EXPECT_EQ(list->removeIdleClientInstance(now), 0); // not idle long enough yet
    // A time 300001 ms later ends exactly one client: idle, which only the list holds.
    EXPECT_EQ(list->removeIdleClientInstance(now + 300001), 1);
    EXPECT_EQ(g_destroyed.load(), 1);
    // held has two references (creation plus the addRef) and kept has one, so these three releases
    // destroy both remaining clients.
    releaseComponent(held);
    releaseComponent(held);
    releaseComponent(kept);
    EXPECT_EQ(g_destroyed.load(), 3);
}
