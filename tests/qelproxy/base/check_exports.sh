#!/usr/bin/env bash
# Fails when libqelproxy.so exports a symbol outside its public interface, or lacks one of it.
set -euo pipefail
lib=$1
syms=$(nm -D --defined-only -C "$lib" | cut -d' ' -f2-)

# The public interface: the lock and log threshold of the base library, the tag setter the
# header-only callbacks call, and the exported plain functions and classes of the proxy.
allowed='^(Vantor::Infra::(CMutex|CMutexGuard)\b|Vantor::Infra::setLogLevel\(|Vantor::Infra::setCurrentFunctionTag\(|QXProxy|Vantor::Memory::CPacket\b|(Vantor::[A-Za-z]+::)?(CProxyClient|CStateHelp|CLinkThroughClient|CLinkThroughServer|CProxyServer|CPtcp|IPtcpNotify)\b)'
# Exported types: the C++ library's templates instantiated over them are visible too.
exportedTypes='Vantor::Memory::CPacket\b'
bad=0
prefix='^(typeinfo name for|typeinfo for|vtable for|VTT for|non-virtual thunk to|virtual thunk to|guard variable for) '
# Matched in the shell itself: a process per symbol made this check take a minute on a busy machine.
while IFS= read -r line; do
  [ -z "$line" ] && continue
  type=${line%% *}
  name=${line#* }
  base=$name
  if [[ $base =~ $prefix ]]; then base=${base:${#BASH_REMATCH[0]}}; fi
  if [[ $base =~ $allowed ]]; then continue; fi
  # Weak copies of the C++ library's templates carry its default visibility; any of ours is an error.
  if [[ $type =~ ^[WVu]$ ]]; then
    rest=$base
    while [[ $rest =~ $exportedTypes ]]; do rest=${rest/"${BASH_REMATCH[0]}"/}; done
    [[ $rest == *Vantor::* ]] || continue
  fi
  echo "unexpected export: $type $name"
  bad=1
done <<<"$syms"

needs=('Vantor::Infra::setLogLevel(int)' 'Vantor::Infra::CMutex::lock()' 'Vantor::Infra::CMutex::unlock()'
  'Vantor::Qel::CStateHelp::instance()'
  'Vantor::Qel::CPtcp::CPtcp(Vantor::Qel::IPtcpNotify*, int)' 'Vantor::Qel::CPtcp::bind(int)'
  'Vantor::Qel::CPtcp::listen(char const*, int)' 'Vantor::Qel::CPtcp::connect(char const*, int)'
  'Vantor::Qel::CPtcp::send(char*, int, Vantor::Qel::PtcpSendParam*)'
  'Vantor::Qel::CPtcp::send(Vantor::Memory::CPacket&, Vantor::Qel::PtcpSendParam*)'
  'Vantor::Qel::CPtcp::recv(Vantor::Memory::CPacket&, bool)' 'Vantor::Qel::CPtcp::pop()'
  'Vantor::Qel::CPtcp::writev(Vantor::Memory::CPacket*, int, int&)'
  'Vantor::Qel::CPtcp::readv(Vantor::Memory::CPacket*, int*)'
  'Vantor::Qel::CPtcp::setsockopt(int, void const*, int)' 'Vantor::Qel::CPtcp::getsockopt(int, void*, int)'
  'Vantor::Qel::CPtcp::close()' 'Vantor::Qel::CPtcp::getError()'
  'Vantor::Qel::CPtcp::perform(Vantor::Qel::PtcpPerform*, bool)'
  'Vantor::Qel::CPtcp::getPTCPInfo(Vantor::Qel::PTCPInfo&)' 'Vantor::Qel::CPtcp::stopRecvTimer()'
  'Vantor::Qel::CPtcp::~CPtcp()' 'vtable for Vantor::Qel::CPtcp'
  'Vantor::Qel::IPtcpNotify::IPtcpNotify()' 'Vantor::Qel::IPtcpNotify::onReadEnable()'
  'Vantor::Qel::IPtcpNotify::onWriteEnable()' 'Vantor::Qel::IPtcpNotify::~IPtcpNotify()'
  'vtable for Vantor::Qel::IPtcpNotify'
  'Vantor::Qel::CLinkThroughServer::CLinkThroughServer(char const*, unsigned short, char const*, char const*, '
  'Vantor::Qel::CLinkThroughServer::~CLinkThroughServer()' 'Vantor::Qel::CLinkThroughServer::getState()'
  'Vantor::Qel::CLinkThroughServer::getCount()'
  'Vantor::Qel::CLinkThroughServer::setProxyOption(Vantor::Qel::ProxyOption, int)'
  'Vantor::Qel::CLinkThroughServer::getProxyOption(Vantor::Qel::ProxyOption)'
  'Vantor::Qel::CLinkThroughServer::setDeviceInfo(char const*)'
  'Vantor::Qel::CLinkThroughClient::CLinkThroughClient(Vantor::Memory::TSharedPtr<Vantor::Qel::CProxyP2PClient> const&, Vantor::Qel::ServerInfo const&, Vantor::Memory::TSharedPtr<Vantor::Qel::CProxyClientConfig> const&, '
  'Vantor::Qel::CLinkThroughClient::CLinkThroughClient(Vantor::Memory::TSharedPtr<Vantor::Qel::CProxyP2PClient> const&, Vantor::Qel::ServerInfo const&, bool, bool, bool, bool, bool, '
  'Vantor::Qel::CLinkThroughClient::~CLinkThroughClient()' 'Vantor::Qel::CLinkThroughClient::getLinkState()'
  'Vantor::Qel::CProxyServer::CProxyServer(char const*, unsigned short, char const*, char const*, char const*, unsigned int)'
  'Vantor::Qel::CProxyServer::CProxyServer(char const*, unsigned short, char const*, char const*, char const*, unsigned int, char const*)'
  'Vantor::Qel::CProxyServer::~CProxyServer()'
  'Vantor::Qel::CProxyServer::query(Vantor::Memory::TSharedPtr<Vantor::Qel::P2PStat>&)'
  'Vantor::Qel::CProxyServer::getState()'
  'Vantor::Qel::CProxyServer::setProxyOption(Vantor::Qel::ProxyOption, int)'
  'Vantor::Qel::CProxyServer::getProxyOption(Vantor::Qel::ProxyOption)'
  'Vantor::Qel::CProxyServer::getPTCPInfo(std::vector<Vantor::Qel::PTCPInfo, std::allocator<Vantor::Qel::PTCPInfo> >&)'
  'Vantor::Qel::CProxyServer::setDeviceInfo(char const*)' 'Vantor::Qel::CProxyServer::setProxyLogLevel(int)'
  'Vantor::Infra::setCurrentFunctionTag(unsigned int)'
  'Vantor::Qel::CProxyClient::CProxyClient(char const*, unsigned short, char const*, Vantor::Infra::TFunction<void, unsigned short, int, char const*> const&, char const*)'
  'Vantor::Qel::CProxyClient::~CProxyClient()'
  'Vantor::Qel::CProxyClient::addPort(char const*, unsigned short, unsigned short&, unsigned int)'
  'Vantor::Qel::CProxyClient::addPort(char const*, char const*, unsigned short, unsigned short&, unsigned int)'
  'Vantor::Qel::CProxyClient::addPortSync(char const*, unsigned short, unsigned short&, unsigned int, unsigned int)'
  'Vantor::Qel::CProxyClient::deletePort(unsigned short)'
  'Vantor::Qel::CProxyClient::query(Vantor::Memory::TSharedPtr<Vantor::Qel::P2PStat>&)'
  'Vantor::Qel::CProxyClient::query(unsigned short, Vantor::Qel::MapPortRate&)'
  'Vantor::Qel::CProxyClient::query(unsigned short, Vantor::Qel::MapPortStat&)'
  'Vantor::Qel::CProxyClient::getState()' 'Vantor::Qel::CProxyClient::getState(char const*)'
  'Vantor::Qel::CProxyClient::setRemoteInfo(char const*, unsigned short, unsigned short)'
  'Vantor::Qel::CProxyClient::setProxyOption(Vantor::Qel::ProxyOption, int)'
  'Vantor::Qel::CProxyClient::getProxyOption(Vantor::Qel::ProxyOption)'
  'Vantor::Qel::CProxyClient::setProxyLogLevel(int)'
  'Vantor::Qel::CProxyClient::getDeviceInfo(char const*, int, char*)'
  'Vantor::Qel::CProxyClient::regP2PTraversalInfoHandler(Vantor::Infra::TFunction<void, char const*, char const*, int, char const*, int, int>)')
for f in Init InitWtihName Release AddPort AddPortSync DelPort QueryRate Channelstate State ServerState \
  QueryRemoetInfo; do
  needs+=("QXProxyClient$f")
done
for f in SetOption GetOption SetLogLevel GetDeviceInfo RegP2PTraversalInfoHandler; do
  needs+=("QXProxy$f")
done
for state in ProxyState P2PChannelState ChannelState ProxyChannelState P2PState SessionState RelayChannelState \
  LocalChannelState PtcpChannelState; do
  needs+=("Vantor::Qel::CStateHelp::state2String(Vantor::Qel::$state, char*, unsigned int) const")
done
for need in "${needs[@]}"; do
  if [[ $syms != *"$need"* ]]; then
    echo "missing export: $need"
    bad=1
  fi
done
exit $bad
