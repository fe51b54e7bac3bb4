/*
 * Keeps two CSeq-keyed tables under one lock: responses with the datagram and where it went, and
 * request arrival times. Entries are forgotten 20 s after they were stored, but only lazily,
 * because each lookup first purges the table it reads.
 */
#include "P2PSDK/MsgFilter.h"

#include "Infra3/Log.h"
#include "Infra3/Time.h"

namespace Vantor {
namespace Qel {

using Infra::CMutexGuard;

namespace {
template <class Map, class TimeOf>
void dropExpired(Map& table, TimeOf timeOf)
{
    const int64_t now = static_cast<int64_t>(Infra::getElapsedMs());
    for (auto it = table.begin(); it != table.end();) {
        // An entry stored at 1000 ms is dropped from 21000 ms on; erase returns the next iterator,
        // so the walk goes on past removed entries.
        if (now >= timeOf(it->second) + CMsgFilter::kExpiryMs)
            it = table.erase(it);
        else
            ++it;
    }
}
} // namespace

void CMsgFilter::Check(int type)
{
    CMutexGuard guard(m_lock);
    if (type == RESPONSE_TABLE)
        dropExpired(m_responses, [](const MsgFilterEntry& e) { return e.time; });
    else if (type == REQUEST_TABLE)
        dropExpired(m_requests, [](int64_t t) { return t; });
    else
        QEL_LOG_ERROR("msg type[%u] is error type.\r\n", static_cast<unsigned>(type));
}

void CMsgFilter::addResponse(int cseq, const char* text, int descriptor, const NATTraver::Address* to)
{
    MsgFilterEntry e;
    e.text = text ? text : "";
    e.time = static_cast<int64_t>(Infra::getElapsedMs());
    e.descriptor = descriptor;
    if (to)
        e.to = *to;
    CMutexGuard guard(m_lock);
    // A second response with the same CSeq replaces the first and restarts its 20 s.
    m_responses[cseq] = e;
}

const char* CMsgFilter::findResponse(int cseq, MsgFilterEntry& out)
{
    CMutexGuard guard(m_lock);
    Check(RESPONSE_TABLE);
    auto it = m_responses.find(cseq);
    if (it == m_responses.end())
        return nullptr;
    out = it->second;
    return out.text.c_str();
}

void CMsgFilter::addRequest(int cseq)
{
    CMutexGuard guard(m_lock);
    m_requests[cseq] = static_cast<int64_t>(Infra::getElapsedMs());
}

bool CMsgFilter::hasRequest(int cseq)
{
    CMutexGuard guard(m_lock);
    Check(REQUEST_TABLE);
    return m_requests.count(cseq) != 0;
}

} // namespace Qel
} // namespace Vantor
