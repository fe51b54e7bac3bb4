#!/usr/bin/env bash
# Isolated network test bed: five namespaces with no link or route to the root namespace.
#
#   client (10.1.0.10) -- nat1 (10.1.0.1 | 198.51.100.11) --+
#                                                            +-- br0 in server (198.51.100.10)
#   device (10.2.0.10) -- nat2 (10.2.0.1 | 198.51.100.12) --+
#
# With --lan-peer a sixth namespace, lanpeer (10.1.0.20), shares the client's LAN: nat1's
# LAN side is then a bridge, so the client's broadcasts reach it, and it reaches the
# server through nat1 like the client does.
#
# Every link is a veth pair created directly inside its two namespaces, so nothing
# ever appears in the root namespace. The NAT routers masquerade towards the public
# side; "cone" keeps the source port where it can, "symmetric" uses --random-fully,
# "sequential" is symmetric too but hands out UDP ports one after another from 30000
# (needs nft). --drop-unsolicited makes the routers drop new inbound packets before
# conntrack keeps them, as a home router's firewall does; otherwise such a packet
# leaves an entry that can take the port a later outbound mapping wanted.
#
# Usage:
#   netbed.sh up PREFIX [--nat1 cone|symmetric|sequential] [--nat2 ...] [--delay MS] [--loss PCT]
#                       (--delay needs tc netem; --loss drops at random with iptables)
#                       [--drop-unsolicited] [--lan-peer]
#   netbed.sh natdrop PREFIX on|off   drops UDP between the two NATs' public addresses
#   netbed.sh down PREFIX
#   netbed.sh gc            removes beds whose creating process has gone (prefix qnb<pid>x...)
#   netbed.sh names PREFIX  prints the namespace names
set -uo pipefail

ROLES=(client device server nat1 nat2 lanpeer)

ns_name() { echo "$1-$2"; }

down() {
  local p=$1 r
  for r in "${ROLES[@]}"; do
    local n
    n=$(ns_name "$p" "$r")
    if ip netns list 2>/dev/null | awk '{print $1}' | grep -qx "$n"; then
      # Processes started inside (servers under test) must not outlive the bed.
      local pids
      pids=$(ip netns pids "$n" 2>/dev/null || true)
      [ -n "$pids" ] && kill -9 $pids 2>/dev/null
      ip netns del "$n" 2>/dev/null
    fi
  done
  return 0
}

gc() {
  local n pid
  for n in $(ip netns list 2>/dev/null | awk '{print $1}' | grep -E '^qnb[0-9]+x' || true); do
    pid=${n#qnb}; pid=${pid%%x*}
    if ! kill -0 "$pid" 2>/dev/null; then
      ip netns del "$n" 2>/dev/null
    fi
  done
  return 0
}

run() { "$@" || { echo "netbed: failed: $*" >&2; exit 1; }; }

up() {
  local p=$1; shift
  local nat1=cone nat2=cone delay=0 loss=0 dropnew=0 lanpeer=0
  while [ $# -gt 0 ]; do
    case $1 in
      --lan-peer) lanpeer=1; shift ;;
      --drop-unsolicited) dropnew=1; shift ;;
      --nat1) nat1=$2; shift 2 ;;
      --nat2) nat2=$2; shift 2 ;;
      --delay) delay=$2; shift 2 ;;
      --loss) loss=$2; shift 2 ;;
      *) echo "netbed: unknown option $1" >&2; exit 2 ;;
    esac
  done
  # A half-built bed is torn down again, so a failed start leaves nothing behind.
  trap 'down "$p"' EXIT

  local c d s n1 n2
  c=$(ns_name "$p" client); d=$(ns_name "$p" device); s=$(ns_name "$p" server)
  n1=$(ns_name "$p" nat1); n2=$(ns_name "$p" nat2)
  local all=("$c" "$d" "$s" "$n1" "$n2")
  [ "$lanpeer" = 1 ] && all+=("$(ns_name "$p" lanpeer)")
  for n in "${all[@]}"; do
    run ip netns add "$n"
    run ip -n "$n" link set lo up
  done

  # Public segment: a bridge in the server namespace.
  run ip -n "$s" link add br0 type bridge
  run ip -n "$s" addr add 198.51.100.10/24 dev br0
  run ip -n "$s" link set br0 up

  local i nat lan_ns lan_net mode
  for i in 1 2; do
    if [ $i = 1 ]; then nat=$n1; lan_ns=$c; mode=$nat1; else nat=$n2; lan_ns=$d; mode=$nat2; fi
    lan_net=10.$i.0
    run ip -n "$nat" link add wan0 type veth peer name "nat$i" netns "$s"
    run ip -n "$s" link set "nat$i" master br0
    run ip -n "$s" link set "nat$i" up
    run ip -n "$nat" addr add "198.51.100.1$i/24" dev wan0
    run ip -n "$nat" link set wan0 up

    run ip -n "$nat" link add lan0 type veth peer name eth0 netns "$lan_ns"
    if [ $i = 1 ] && [ "$lanpeer" = 1 ]; then
      local peer
      peer=$(ns_name "$p" lanpeer)
      run ip -n "$nat" link add lanbr type bridge
      run ip -n "$nat" addr add "$lan_net.1/24" dev lanbr
      run ip -n "$nat" link set lanbr up
      run ip -n "$nat" link set lan0 master lanbr
      run ip -n "$nat" link add lan1 type veth peer name eth0 netns "$peer"
      run ip -n "$nat" link set lan1 master lanbr
      run ip -n "$nat" link set lan1 up
      run ip -n "$peer" addr add "$lan_net.20/24" dev eth0
      run ip -n "$peer" link set eth0 up
      run ip -n "$peer" route add default via "$lan_net.1"
    else
      run ip -n "$nat" addr add "$lan_net.1/24" dev lan0
    fi
    run ip -n "$nat" link set lan0 up
    run ip -n "$lan_ns" addr add "$lan_net.10/24" dev eth0
    run ip -n "$lan_ns" link set eth0 up
    run ip -n "$lan_ns" route add default via "$lan_net.1"

    run ip netns exec "$nat" sysctl -q -w net.ipv4.ip_forward=1
    if [ "$mode" = sequential ]; then
      # numgen counts new connections; the map turns the count into a port in network order.
      local map k
      map=$(for k in $(seq 0 1023); do printf '%d : %d, ' "$k" $((30000 + k)); done)
      run ip netns exec "$nat" nft add table ip qelseq
      run ip netns exec "$nat" nft add chain ip qelseq post '{ type nat hook postrouting priority srcnat; }'
      run ip netns exec "$nat" nft add rule ip qelseq post oifname wan0 meta l4proto udp \
        snat to "198.51.100.1$i" : numgen inc mod 1024 map "{ ${map%, } }"
      run ip netns exec "$nat" nft add rule ip qelseq post oifname wan0 masquerade
    else
      local extra=()
      [ "$mode" = symmetric ] && extra=(--random-fully)
      run ip netns exec "$nat" iptables -t nat -A POSTROUTING -o wan0 -j MASQUERADE "${extra[@]}"
    fi
    if [ "$dropnew" = 1 ]; then
      run ip netns exec "$nat" iptables -A INPUT -i wan0 -m conntrack --ctstate NEW -j DROP
    fi
    # Empty until natdrop switches it on; first in line so it wins over the rules below.
    run ip netns exec "$nat" iptables -N QELDROP
    run ip netns exec "$nat" iptables -I INPUT 1 -j QELDROP
    run ip netns exec "$nat" iptables -I FORWARD 1 -j QELDROP
    # Like a home router: only answers to what went out come back in.
    run ip netns exec "$nat" iptables -A FORWARD -i wan0 -m conntrack --ctstate ESTABLISHED,RELATED -j ACCEPT
    run ip netns exec "$nat" iptables -A FORWARD -i wan0 -j DROP
    if [ "$delay" != 0 ]; then
      run ip netns exec "$nat" tc qdisc add dev wan0 root netem delay "${delay}ms"
    fi
    if [ "$loss" != 0 ]; then
      # Random loss by iptables' statistic match, both ways on the public side: it works
      # where the kernel has no netem.
      local prob
      prob=$(awk -v l="$loss" 'BEGIN { printf "%.4f", l / 100 }')
      local rule
      for rule in "INPUT -i" "OUTPUT -o" "FORWARD -i" "FORWARD -o"; do
        # shellcheck disable=SC2086
        set -- $rule
        run ip netns exec "$nat" iptables -I "$1" 1 "$2" wan0 -m statistic --mode random \
          --probability "$prob" -j DROP
      done
    fi
  done
  trap - EXIT
  return 0
}

natdrop() {
  local p=$1 on=$2 i other nat
  for i in 1 2; do
    nat=$(ns_name "$p" "nat$i")
    if [ $i = 1 ]; then other=198.51.100.12; else other=198.51.100.11; fi
    run ip netns exec "$nat" iptables -F QELDROP
    if [ "$on" = on ]; then
      run ip netns exec "$nat" iptables -A QELDROP -p udp -o wan0 -d "$other" -j DROP
      run ip netns exec "$nat" iptables -A QELDROP -p udp -i wan0 -s "$other" -j DROP
    fi
  done
  return 0
}

case ${1:-} in
  natdrop) [ $# -ge 3 ] || exit 2; natdrop "$2" "$3" ;;
  up) [ $# -ge 2 ] || exit 2; p=$2; shift 2; up "$p" "$@" ;;
  down) [ $# -ge 2 ] || exit 2; down "$2" ;;
  gc) gc ;;
  names) [ $# -ge 2 ] || exit 2; for r in "${ROLES[@]}"; do ns_name "$2" "$r"; done ;;
  *) sed -n '2,26p' "$0"; exit 2 ;;
esac
