/*
 * Reference-counts component objects, keeps a registry of factories keyed by interface id and then
 * class id, and keeps one process-wide list of remote client instances that are shared by class
 * prefix and server. getComponentFactory finds a factory in the registry. For any interface other
 * than "Client", and any server other than the localServer() object, it first gets a logged-in
 * client from obtainClient. That client is either reused from the list or made by the "Client"
 * factory registered for the class prefix. A client leaves the list when releaseClientInstance
 * drops its count to zero, or when the one-minute check finds it idle; in both cases end() and
 * then destroy() run outside the list's lock.
 */
#include "Component/Component.h"

#include "Infra3/Thread.h"
#include "Infra3/Time.h"
#include "Infra3/Timer.h"

#include <atomic>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace Vantor {
namespace Component {

using Infra::getCurrentThreadId;
using Infra::setLastError;

// The count starts at 1 for the creator's reference. referenced records whether that first
// reference has been handed out. release() sends an object through destroyComponent only when
// className is non-empty, and removal then decides whether it is taken out of componentMap.
struct UnknownInternal {
    std::atomic<int> count{1};
    std::atomic<int> referenced{0};
    bool removal = false;
    std::string className;
    void* table = nullptr; // no object of this library sits in an object table
};

// lastChange is in elapsed milliseconds; each state change and each login attempt restamps it,
// which restarts the idle count.
struct ClientInternal {
    std::string classId;
    ServerInfo server;
    // Read by the idle check on the timer thread while a caller logs in.
    std::atomic<int> state{CLIENT_CREATED};
    std::atomic<uint64_t> lastChange{0};
    Infra::CTime loginTime;
    bool keep = false;
    bool inUse = false;
};

namespace {
// The inner map is keyed by class id. Unregistering sets an entry to null and does not erase it,
// so a lookup then finds a null factory and not a missing class.
struct Registry {
    Infra::CReentrantMutex lock;
    std::map<std::string, std::map<std::string, IFactoryUnknown*>> factories;
    bool textsRegistered = false;
    Infra::CMutex componentLock;
    std::map<std::string, std::set<IUnknown*>> componentMap; // s_componentMap
};

Registry& registry()
{
    static Registry* r = new Registry; // factories unregister during static destruction
    return *r;
}

// Runs only once, on the first registerFactory, and outside the registry lock.
void registerErrorTexts()
{
    static const struct {
        uint32_t code;
        const char* text;
    } texts[] = {
        {0x10030000, "Component error: interface not found!"},
        {0x10030001, "Component error: class not found!"},
        {0x10030002, "Component error: client not found!"},
        {0x10030003, "Component error: client not exist!"},
        {0x10030004, "Component error: not login yet!"},
        {0x10030005, "Component error: tring login!"},
        {0x10030006, "Component error: user's name not valid!"},
        {0x10030007, "Component error: password not valid!"},
        {0x10030008, "Component error: peer has been blocked!"},
        {0x10030009, "Component error: peer in blacklist!"},
        {0x1003000A, "Component error: user's name has been used!"},
        {0x1003000B, "Component error: too many connections!"},
        {0x1003000C, "Component error: no authority!"},
        {0x1003000D, "Component error: creating object failed!"},
        {0x1003000E, "Component error: getting instance failed!"},
        {0x1003000F, "Component error: login challenge!"},
        {0x10030015, "Component error: User or password not valid!"},
    };
    for (const auto& t : texts)
        Infra::CErrorMessageManager::instance()->setErrorMessage(t.code, t.text);
}

// The componentMap entry is looked up and erased under componentLock, but destroy() runs after the
// guard is gone, so it never runs while the lock is held.
void destroyComponent(IUnknown* object)
{
    Registry& r = registry();
    {
        Infra::CMutexGuard guard(r.componentLock);
        if (object->m_unknownInternal->removal) {
            auto pi = r.componentMap.find(object->m_unknownInternal->className);
            QEL_ASSERT(pi != r.componentMap.end());
            auto pj = pi->second.find(object);
            QEL_ASSERT(pj != pi->second.end());
            pi->second.erase(pj);
        }
    }
    object->destroy();
}

// "Dev.Remote" gives "Dev"; an id with no dot is returned whole.
std::string classPrefix(const char* classId)
{
    const char* dot = strchr(classId, '.');
    return dot ? std::string(classId, static_cast<size_t>(dot - classId)) : std::string(classId);
}

void setState(IClient* client, int state)
{
    client->m_clientInternal->state = state;
    client->m_clientInternal->lastChange = Infra::getElapsedMs();
}

#define QEL_ASSERT_CLIENT(client) QEL_ASSERT(client != NULL && client->m_clientInternal != NULL)
} // namespace

const ServerInfo& localServer()
{
    static const ServerInfo local = {};
    return local;
}

IUnknown::IUnknown() : m_unknownInternal(new UnknownInternal) {}

IUnknown::~IUnknown() { delete m_unknownInternal; }

// Marks the object as referenced and returns the new count: an object at 1 returns 2.
int IUnknown::addRef()
{
    m_unknownInternal->referenced.store(1);
    return m_unknownInternal->count.fetch_add(1) + 1;
}

// Returns the count after the decrement. Only the call that reaches 0 destroys the object.
int IUnknown::release()
{
    const int n = m_unknownInternal->count.fetch_sub(1) - 1;
    if (n == 0) {
        if (!m_unknownInternal->className.empty())
            destroyComponent(this);
        else
            destroy();
    }
    return n;
}

int IUnknown::refCount() const { return m_unknownInternal->count.load(); }

void IFactoryUnknown::registerFactory(const char* iid)
{
    Registry& r = registry();
    r.lock.lock();
    // The flag is read and set under the lock, so only one caller registers the texts, and it does
    // so after unlocking. Registering again for the same iid and class id replaces the earlier
    // factory.
    const bool first = !r.textsRegistered;
    r.textsRegistered = true;
    r.factories[iid][classId()] = this;
    r.lock.unlock();
    if (first)
        registerErrorTexts();
}

void IFactoryUnknown::unregisterFactory(const char* iid)
{
    Registry& r = registry();
    r.lock.lock();
    auto pi = r.factories.find(iid);
    if (pi != r.factories.end()) {
        auto pj = pi->second.find(classId());
        // Clears the entry only while it still points at this factory, so a factory registered
        // later for the same key stays in place.
        if (pj != pi->second.end() && pj->second == this)
            pj->second = nullptr;
    }
    r.lock.unlock();
}

IClient::IClient() = default;

IClient::~IClient() { delete m_clientInternal; }

// Drops the count without ever destroying; releaseClientInstance does the removal and teardown
// itself.
int decreaseRefCount(IUnknown* object)
{
    QEL_ASSERT(object);
    return object->m_unknownInternal->count.fetch_sub(1) - 1;
}

IUnknown* adoptNewInstance(IUnknown* object)
{
    if (!object) {
        setLastError(ERR_CREATE_FAILED);
        return nullptr;
    }
    // A new instance keeps the creator's count of 1 as the caller's reference.
    object->m_unknownInternal->referenced.store(1);
    return object;
}

IUnknown* adoptExistingInstance(IUnknown* object)
{
    if (!object) {
        setLastError(ERR_GET_INSTANCE_FAILED);
        return nullptr;
    }
    // The first adoption takes over the initial count, and each later one adds one. A fresh object
    // at count 1 stays at 1; a second adoption finds referenced already 1 and raises the count to
    // 2.
    if (object->m_unknownInternal->referenced.exchange(1) == 1)
        object->m_unknownInternal->count.fetch_add(1);
    return object;
}

int addRefComponent(IUnknown* object) { return object ? object->addRef() : 0; }

int releaseComponent(IUnknown* object)
{
    if (!object)
        return 0;
    // Clients with internal state are released through the list, so they also leave it and get
    // end() when their count reaches 0.
    if (IClient* client = dynamic_cast<IClient*>(object)) {
        if (client->m_clientInternal)
            return CClientInstanceList::instance()->releaseClientInstance(client);
    }
    return object->release();
}

bool prepareClientCall(IClient* client)
{
    if (!client)
        return false;
    // Makes the client's call context the current thread's client context before calls are made
    // through it.
    Infra::setClientContext(client->callContext());
    return true;
}

void clientCreateInternal(IClient* client, const char* classId, const ServerInfo& server, bool keep)
{
    QEL_ASSERT(client != NULL);
    // Replaces any earlier internal state. The new state starts as CLIENT_CREATED, and lastChange
    // is stamped so the idle check counts from now.
    delete client->m_clientInternal;
    client->m_clientInternal = new ClientInternal;
    client->m_clientInternal->classId = classId ? classId : "";
    client->m_clientInternal->server = server;
    client->m_clientInternal->keep = keep;
    client->m_clientInternal->lastChange = Infra::getElapsedMs();
}

bool clientLogin(IClient* client)
{
    QEL_ASSERT_CLIENT(client);
    // The state stays CLIENT_CREATED throughout login(), and the timer thread can see it. Stamping
    // first gives the login a full 300000 ms before it can be judged idle. A failed login leaves
    // the state unchanged.
    client->m_clientInternal->lastChange = Infra::getElapsedMs();
    if (!client->login())
        return false;
    Infra::CTime::loadLocalTime(client->m_clientInternal->loginTime);
    setState(client, CLIENT_LOGINED);
    return true;
}

bool clientUpdateBroken(IClient* client)
{
    QEL_ASSERT_CLIENT(client);
    // Moves a client only to CLIENT_BROKEN. Only a later successful login sets it back to
    // CLIENT_LOGINED.
    if (client->isBroken()) {
        setState(client, CLIENT_BROKEN);
        return true;
    }
    return false;
}

bool clientIsCreated(IClient* client)
{
    QEL_ASSERT_CLIENT(client);
    return client->m_clientInternal->state == CLIENT_CREATED;
}

bool clientIsLogined(IClient* client)
{
    QEL_ASSERT_CLIENT(client);
    return client->m_clientInternal->state == CLIENT_LOGINED;
}

bool clientIsBroken(IClient* client)
{
    QEL_ASSERT_CLIENT(client);
    return client->m_clientInternal->state == CLIENT_BROKEN;
}

bool clientIsIdle(IClient* client, uint64_t nowMs)
{
    QEL_ASSERT_CLIENT(client);
    const ClientInternal* c = client->m_clientInternal;
    // A client stamped at 1000 becomes idle only once nowMs exceeds 301000. Clients marked keep,
    // and clients that ever logged in, never count as idle.
    return c->state == CLIENT_CREATED && !c->keep && nowMs > c->lastChange + 300000;
}

bool clientIsSameAs(IClient* client, const char* classId, const ServerInfo& server)
{
    QEL_ASSERT_CLIENT(client);
    const ServerInfo& s = client->m_clientInternal->server;
    // Classes match by prefix, so "Dev.A" and "Dev.B" share one client for the same server. The
    // text fields are compared only up to their array sizes.
    return classPrefix(client->m_clientInternal->classId.c_str()) == classPrefix(classId) &&
           strncmp(s.address, server.address, sizeof s.address) == 0 && s.port == server.port &&
           strncmp(s.user, server.user, sizeof s.user) == 0 &&
           strncmp(s.password, server.password, sizeof s.password) == 0 && s.type == server.type;
}

struct CClientInstanceList::Impl {
    Infra::CReentrantMutex lock;
    std::vector<IClient*> clients;
    Infra::CTimer checkTimer{"ClientCheck"};
    // Runs on the timer thread.
    void onCheck(int) { CClientInstanceList::instance()->removeIdleClientInstance(Infra::getElapsedMs()); }
};

CClientInstanceList::CClientInstanceList() : m_impl(new Impl) {}

CClientInstanceList* CClientInstanceList::instance()
{
    // The list is built once, on first use, and never deleted. The same step starts the timer that
    // runs the idle check.
    static CClientInstanceList* list = [] {
        auto* l = new CClientInstanceList;
        l->m_impl->checkTimer.Start(Infra::CTimer::Callback(&Impl::onCheck, l->m_impl), 0, 60, 0, 60000);
        return l;
    }();
    return list;
}

IClient* CClientInstanceList::find(const char* classId, const ServerInfo& server)
{
    m_impl->lock.lock();
    IClient* found = nullptr;
    for (IClient* c : m_impl->clients) {
        if (clientIsSameAs(c, classId, server) && !clientIsBroken(c)) {
            // The reference is taken under the list lock, so the client cannot be released between
            // being found and being returned. The caller owns that reference.
            c->addRef();
            found = c;
            break;
        }
    }
    m_impl->lock.unlock();
    return found;
}

void CClientInstanceList::add(IClient* client)
{
    m_impl->lock.lock();
    for (IClient* c : m_impl->clients) {
        // A duplicate is only reported; the client is still appended.
        if (c != client && clientIsSameAs(c, client->m_clientInternal->classId.c_str(),
                                          client->m_clientInternal->server))
            Infra::printError("[%s:%d] this:%p tid:%d, remote client instance %p has been in CClientInstanceList "
                              "already.\n",
                              __FILE__, __LINE__, static_cast<void*>(this), getCurrentThreadId(),
                              static_cast<void*>(c));
    }
    m_impl->clients.push_back(client);
    m_impl->lock.unlock();
}

int CClientInstanceList::releaseClientInstance(IClient* client)
{
    m_impl->lock.lock();
    // The decrement and the removal happen under one lock, so find cannot hand out a client whose
    // count has reached zero.
    const int n = decreaseRefCount(client);
    bool gone = false;
    if (n == 0) {
        for (size_t i = 0; i < m_impl->clients.size(); ++i) {
            if (m_impl->clients[i] == client) {
                m_impl->clients.erase(m_impl->clients.begin() + static_cast<long>(i));
                break;
            }
        }
        gone = true;
    }
    m_impl->lock.unlock();
    if (gone) {
        client->end();
        client->destroy();
    }
    return n;
}

int CClientInstanceList::removeIdleClientInstance(uint64_t nowMs)
{
    std::vector<IClient*> idle;
    m_impl->lock.lock();
    for (size_t i = 0; i < m_impl->clients.size();) {
        IClient* c = m_impl->clients[i];
        // refCount() at most 1 means nobody holds a reference beyond the first one.
        if (clientIsIdle(c, nowMs) && c->refCount() <= 1) {
            idle.push_back(c);
            m_impl->clients.erase(m_impl->clients.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
    m_impl->lock.unlock();
    // Teardown runs after unlocking. The return value counts the clients removed.
    for (IClient* c : idle) {
        c->end();
        c->destroy();
    }
    return static_cast<int>(idle.size());
}

int CClientInstanceList::size()
{
    m_impl->lock.lock();
    const int n = static_cast<int>(m_impl->clients.size());
    m_impl->lock.unlock();
    return n;
}

namespace {
// A client for (classId, server): a listed one, or a new one from the "Client" factory.
IClient* obtainClient(const char* iid, const char* classId, const ServerInfo& server)
{
    const char* file = __FILE__;
    // A listed client comes back with an added reference, which this function either returns or
    // releases.
    IClient* client = CClientInstanceList::instance()->find(classId, server);
    bool fresh = false;
    if (!client) {
        IFactoryUnknown* f = nullptr;
        {
            Registry& r = registry();
            r.lock.lock();
            auto pi = r.factories.find("Client");
            if (pi != r.factories.end()) {
                // "Client" factories are keyed by class prefix, so "Dev.Remote" looks up "Dev".
                auto pj = pi->second.find(classPrefix(classId));
                if (pj != pi->second.end())
                    f = pj->second;
            }
            r.lock.unlock();
        }
        if (!f) {
            setLastError(ERR_CLIENT_NOT_FOUND);
        } else {
            // The created object must be an IClient, or the call fails with ERR_CLIENT_NOT_EXIST.
            client = dynamic_cast<IClient*>(static_cast<IFactory*>(f)->create());
            if (!client) {
                setLastError(ERR_CLIENT_NOT_EXIST);
            } else {
                // keep is false, so a client that never logs in can be removed by the idle check.
                clientCreateInternal(client, classId, server, false);
                CClientInstanceList::instance()->add(client);
                fresh = true;
            }
        }
    }
    if (!client) {
        Infra::printError("[%s:%d] tid:%d, iid (%s) could not been got because clientInstance could not be created.\n",
                          file, __LINE__, getCurrentThreadId(), iid);
        return nullptr;
    }
    const char* failure = nullptr;
    // A created client logs in. A logged-in client logs in again only if isBroken() now reports it
    // broken. A client already broken always logs in again.
    if (clientIsCreated(client)) {
        if (!clientLogin(client))
            failure = fresh ? "[%s:%d] tid:%d, iid=%s could not been generated because log failed.\n"
                            : "[%s:%d] tid:%d, iid=%s could not been got because log failed.\n";
    } else if (clientIsLogined(client) || clientIsBroken(client)) {
        if ((clientIsBroken(client) || clientUpdateBroken(client)) && !clientLogin(client))
            failure = "[%s:%d] tid:%d, iid=%s could not been got because re-log failed.\n";
    } else {
        Infra::printError("[%s:%d] tid:%d, Infra.getComponentFactory(): client state is unknown!\n", file, __LINE__,
                          getCurrentThreadId());
        // Any other state gives back the reference obtained above.
        releaseComponent(client);
        return nullptr;
    }
    if (failure) {
        Infra::printDebug(failure, file, __LINE__, getCurrentThreadId(), iid);
        // The message depends on the path taken, and the reference obtained above is given back.
        releaseComponent(client);
        return nullptr;
    }
    return client;
}
} // namespace

// *out is cleared first, so it is null on every failure.
IFactoryUnknown* getComponentFactory(const char* iid, const char* classId, const ServerInfo& server, IClient** out)
{
    if (out)
        *out = nullptr;
    if (!iid || !classId)
        return nullptr;
    IClient* client = nullptr;
    // The local server is recognised by address, not by contents: a zero-filled copy of
    // localServer() still goes through obtainClient.
    if (strcmp(iid, "Client") != 0 && &server != &localServer()) {
        client = obtainClient(iid, classId, server);
        if (!client)
            return nullptr;
    }
    Registry& r = registry();
    r.lock.lock();
    IFactoryUnknown* factory = nullptr;
    uint32_t error = 0;
    auto pi = r.factories.find(iid);
    if (pi == r.factories.end()) {
        error = ERR_INTERFACE_NOT_FOUND;
    } else {
        auto pj = pi->second.find(classId);
        if (pj == pi->second.end())
            error = ERR_CLASS_NOT_FOUND;
        else
            factory = pj->second; // null after the factory went away
    }
    r.lock.unlock();
    // An entry nulled by unregisterFactory leaves error at 0, so null is returned without setting
    // a last error.
    if (!factory) {
        if (client)
            releaseComponent(client);
        if (error)
            setLastError(error);
        return nullptr;
    }
    if (client) {
        prepareClientCall(client);
        // On success the client's reference passes to the caller through *out, and its context is
        // already set for this thread.
        if (!client->m_clientInternal->inUse)
            client->m_clientInternal->inUse = true;
        if (out)
            *out = client;
    }
    return factory;
}

} // namespace Component
} // namespace Vantor
