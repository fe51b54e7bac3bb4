#include "Utils/Sha1.h"

#include "Infra3/Log.h"

#include <cstring>
#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace Vantor {
namespace Utils {

namespace {
// OpenSSL would free its tables in an exit handler of its own, while the library's threads
// (prober, udp client, link-through) may still hash and draw random ids until their exit
// handlers stop them. Initialised at load without that handler, it stays usable to the end;
// the process's exit frees the memory.
const bool g_cryptoReady = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
} // namespace

struct Sha1Context {
    EVP_MD_CTX* md = nullptr;
    uint8_t digest[Sha1HashSize] = {};
    bool finished = false;
};

namespace {
void restart(Sha1Context* c)
{
    QEL_ASSERT(EVP_DigestInit_ex(c->md, EVP_sha1(), nullptr) == 1);
    c->finished = false;
}
} // namespace

CSha1::CSha1() : m_ctx(new Sha1Context)
{
    m_ctx->md = EVP_MD_CTX_new();
    QEL_ASSERT(m_ctx->md != NULL);
    restart(m_ctx);
}

CSha1::~CSha1()
{
    EVP_MD_CTX_free(m_ctx->md);
    delete m_ctx;
}

void CSha1::update(const void* data, size_t len)
{
    if (!data || len == 0)
        return;
    if (m_ctx->finished)
        restart(m_ctx);
    QEL_ASSERT(EVP_DigestUpdate(m_ctx->md, data, len) == 1);
}

void CSha1::final(uint8_t* hash, size_t len)
{
    const bool ok = hash != NULL && len >= Sha1HashSize;
    if (!ok)
        ::Vantor::Infra::assertionFailed("hash != NULL && len >= Sha1HashSize", __FUNCTION__, __FILE__, __LINE__);
    if (!m_ctx->finished) {
        unsigned int n = 0;
        QEL_ASSERT(EVP_DigestFinal_ex(m_ctx->md, m_ctx->digest, &n) == 1 && n == Sha1HashSize);
        m_ctx->finished = true;
    }
    memcpy(hash, m_ctx->digest, Sha1HashSize);
}

} // namespace Utils
} // namespace Vantor
