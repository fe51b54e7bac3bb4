// Components created through factories registered by interface id and class id,
// with reference-counted lifetimes.
#pragma once

#include "Infra3/Log.h"
#include "Infra3/Mutex.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace Vantor {
namespace Component {

enum : uint32_t {
    ERR_INTERFACE_NOT_FOUND = 0x10030000,
    ERR_CLASS_NOT_FOUND = 0x10030001,
    ERR_CLIENT_NOT_FOUND = 0x10030002,
    ERR_CLIENT_NOT_EXIST = 0x10030003,
    ERR_CREATE_FAILED = 0x1003000D,
    ERR_GET_INSTANCE_FAILED = 0x1003000E,
    ERR_NOT_IMPLEMENTED = 0x10030010,
};

// Where a component server is; the local description is recognised by identity.
struct ServerInfo {
    char address[64];
    int port;
    char user[64];
    char password[64];
    int type;
};
const ServerInfo& localServer();

struct UnknownInternal;

class IUnknown {
public:
    IUnknown();
    virtual ~IUnknown();
    IUnknown(const IUnknown&) = delete;
    IUnknown& operator=(const IUnknown&) = delete;

    virtual void destroy() = 0; // delete the object
    virtual void getVersion(Infra::CBuildVersion* out) = 0;
    virtual int addRef();
    virtual int release(); // destroys at 0

    int refCount() const;
    UnknownInternal* m_unknownInternal;
};

class IFactoryUnknown {
public:
    virtual ~IFactoryUnknown() = default;
    virtual const char* classId() const = 0;
    // Stores this factory under (iid, classId()); the first call also registers the error texts.
    void registerFactory(const char* iid);
    // The entry is set to null; its keys stay.
    void unregisterFactory(const char* iid);
};

// Factory of one interface.
class IFactory : public IFactoryUnknown {
public:
    virtual IUnknown* create() = 0;
};

struct ClientInternal;

// A logged-in connection to a remote component server.
class IClient : public IUnknown {
public:
    IClient();
    ~IClient() override;
    virtual bool login() = 0;
    virtual bool isBroken() = 0; // the connection has broken since the log-in
    virtual void end() = 0;
    virtual int callContext() { return -1; }
    ClientInternal* m_clientInternal = nullptr;
};

// null when not found (last error set); *client gets the client used for a remote server.
IFactoryUnknown* getComponentFactory(const char* iid, const char* classId, const ServerInfo& server, IClient** client);

int decreaseRefCount(IUnknown* object);
IUnknown* adoptNewInstance(IUnknown* object);
IUnknown* adoptExistingInstance(IUnknown* object);
int addRefComponent(IUnknown* object);
int releaseComponent(IUnknown* object);
bool prepareClientCall(IClient* client);

// Client states and list.
enum ClientState { CLIENT_CREATED = 0, CLIENT_LOGINED = 1, CLIENT_BROKEN = 2 };
void clientCreateInternal(IClient* client, const char* classId, const ServerInfo& server, bool keep);
bool clientLogin(IClient* client);
bool clientUpdateBroken(IClient* client);
bool clientIsCreated(IClient* client);
bool clientIsLogined(IClient* client);
bool clientIsBroken(IClient* client);
bool clientIsIdle(IClient* client, uint64_t nowMs);
bool clientIsSameAs(IClient* client, const char* classId, const ServerInfo& server);

class CClientInstanceList {
public:
    static CClientInstanceList* instance();
    // A listed, not broken client for (classId, server) with one more reference, or null.
    IClient* find(const char* classId, const ServerInfo& server);
    void add(IClient* client);
    int releaseClientInstance(IClient* client);
    // Ends the idle clients only the list still holds; returns how many.
    int removeIdleClientInstance(uint64_t nowMs);
    int size();

private:
    CClientInstanceList();
    struct Impl;
    Impl* m_impl;
};

} // namespace Component
} // namespace Vantor
