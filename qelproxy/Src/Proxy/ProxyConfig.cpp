/*
 * Keeps one record's copy of the proxy's numbered options: a table gives each option's kind,
 * default and log name, and the record holds one value per table entry behind a lock. Setting an
 * option first checks it against the record's accepted bitmask and, for numbers, checks the
 * value's range. It then either stores the value or, for the process kind, hands it straight to
 * the ICE agent or the shared STUN client. Reading returns stored values only, so the process-wide
 * settings cannot be read back through a record.
 */
#include "Proxy/ProxyConfig.h"

#include "Infra3/Log.h"
#include "LinkThrough/MultiStunClient.h"
#include "nattraver/iceagent/IICEAgent.h"

namespace Vantor {
namespace Qel {

namespace {

// Flags are stored as 0 or 1, numbers must be at least 1, and process options go to global
// settings and are never stored.
enum OptionKind { KIND_FLAG, KIND_NUMBER, KIND_PROCESS };

struct OptionInfo {
    OptionKind kind;
    int defaultValue;
    const char* name;
};

// Indexed by option number, so the entry order must match the ProxyOption numbering; the
// constructor's static_assert ties the table's length to kCount.
const OptionInfo kOptions[] = {
    {KIND_FLAG, 1, "PortGuess"},
    {KIND_NUMBER, 1280, "Mtu"},
    {KIND_FLAG, 1, "Upnp"},
    {KIND_FLAG, 1, "Relay"},
    {KIND_NUMBER, 4, "Ptcp Thread Num"},
    {KIND_NUMBER, 0x80000, "Session Recv Buffer"},
    {KIND_NUMBER, 0x20000, "PTCP Send Buffer"},
    {KIND_NUMBER, 0xFFFF, "PTCP Recv Buffer"},
    {KIND_NUMBER, 0x80000, "Session Send Buffer"},
    {KIND_FLAG, 1, "Local"},
    {KIND_FLAG, 1, "Link Switch"},
    {KIND_FLAG, 1, "Remote Command"},
    {KIND_FLAG, 1, "MultiHolePunch"},
    {KIND_PROCESS, 16, "IceDefaultRange"},
    {KIND_PROCESS, 400, "IceConeVsSymmRange"},
    {KIND_PROCESS, 16, "IceSymmVsSymmRange"},
    {KIND_PROCESS, 120000, "LinkSwitchSpace"},
    // Sessions stay below the select reactor's 1024 descriptors with room for new link
    // set-ups, and five channels at their share leave room for a sixth.
    {KIND_NUMBER, 64, "Max Channels"},
    {KIND_NUMBER, 4, "Max Connecting Per Address"},
    {KIND_NUMBER, 640, "Max Sessions"},
    {KIND_NUMBER, 120, "Max Channel Sessions"},
};
const unsigned kOptionCount = sizeof kOptions / sizeof kOptions[0];

// Only the four process options reach a setter; any other number falls through and is ignored.
void passOn(unsigned option, int value)
{
    switch (option) {
    case PROXY_OPTION_ICE_DEFAULT_RANGE: NATTraver::IICEAgent::setDefaultRange(value); break;
    case PROXY_OPTION_ICE_CONE_VS_SYMM_RANGE: NATTraver::IICEAgent::setConeVsSymmRange(value); break;
    case PROXY_OPTION_ICE_SYMM_VS_SYMM_RANGE: NATTraver::IICEAgent::setSymmVsSymmRange(value); break;
    case PROXY_OPTION_LINK_SWITCH_SPACE:
        CMultiStunClient::instance()->setLinkSwitchSpace(static_cast<int64_t>(value));
        break;
    default: break;
    }
}

} // namespace

CProxyOptionRecord::CProxyOptionRecord(uint32_t accepted) : m_accepted(accepted)
{
    static_assert(sizeof kOptions / sizeof kOptions[0] == kCount, "one value per option");
    for (unsigned i = 0; i < kCount; ++i)
        m_values[i] = kOptions[i].defaultValue;
}

bool CProxyOptionRecord::setLogged(const char* file, int line, ProxyOption option, int value)
{
    Infra::CMutexGuard guard(m_lock);
    const unsigned number = static_cast<unsigned>(option);
    // The count test runs first, so neither the table lookup nor the 1u << number shift sees a
    // number past the table.
    if (number >= kOptionCount || !(m_accepted & (1u << number))) {
        Infra::logPrint(file, line, "setConfig", Infra::LOG_WARN, "Invalid option[%u].\r\n", number);
        return false;
    }
    const OptionInfo& info = kOptions[number];
    const bool mtu = number == PROXY_OPTION_MTU;
    // Example: an Mtu of 0 fails the lower bound and one above kMaxProxyMtu fails the upper; flags
    // and process values take any int.
    if (info.kind == KIND_NUMBER && (value < 1 || (mtu && value > kMaxProxyMtu))) {
        Infra::logPrint(file, line, "setConfig", Infra::LOG_WARN, "[%s] invalid value[%d]\r\n", mtu ? "MTU" : info.name,
                        value);
        return false;
    }
    if (info.kind == KIND_PROCESS)
        passOn(number, value);
    else
        m_values[number] = info.kind == KIND_FLAG ? value != 0 : value;
    Infra::logPrint(file, line, "setConfig", Infra::LOG_TRACE, "set config%s[%s] value[%d]\r\n", mtu ? " " : "",
                    info.name, value);
    return true;
}

int CProxyOptionRecord::getLogged(const char* file, int line, ProxyOption option)
{
    Infra::CMutexGuard guard(m_lock);
    const unsigned number = static_cast<unsigned>(option);
    // Stored values are never negative (numbers at least 1, flags 0 or 1), so -1 marks failure.
    // Process options fail here because their values are held by the ICE agent and the STUN
    // client.
    if (number >= kOptionCount || kOptions[number].kind == KIND_PROCESS || !(m_accepted & (1u << number))) {
        Infra::logPrint(file, line, "getConfig", Infra::LOG_ERROR, "Invalid option[%u].\r\n", number);
        return -1;
    }
    return m_values[number];
}

} // namespace Qel
} // namespace Vantor
