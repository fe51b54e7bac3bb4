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
# (needs nft). --drop-unsolicited makes the routers drop new inbound packets, as a home
# router's firewall does; otherwise a UDP packet that no socket of the router takes is
# answered with port-unreachable. Either way it leaves no conntrack entry, which would
# take the port a later outbound mapping wanted.
#
# A NAT's public link can run through a link namespace (link1, link2) instead: nat wan0 --
# a0 | link | b0 -- br0. There linkemu impairs the packets of each direction on a TUN device
# of its own (up0: from the NAT, down0: towards it); proxy ARP keeps the segment looking
# like one, so NAT behaviour is unchanged. Without the emulator running, the link drops.
#
# Usage:
#   netbed.sh up PREFIX [--nat1 cone|symmetric|sequential] [--nat2 ...] [--delay MS] [--loss PCT]
#                       (--delay: tc netem on the NATs' wan0 where the kernel has it, else the
#                        link emulator delays what leaves each NAT; --loss drops at random
#                        with iptables)
#                       [--link1-up SPEC] [--link1-down SPEC] [--link2-up SPEC] [--link2-down SPEC]
#                       (SPEC as linkemu takes it, e.g. delay=10,jitter=0,loss=2,dup=0,reorder=0,rate=0)
#                       [--link-seed N] [--link-emulator PATH (or $QEL_LINKEMU)]
#                       [--drop-unsolicited] [--lan-peer]
#   Prints one "impairment: ..." line for each impairment it set up.
#   netbed.sh natdrop PREFIX on|off   drops UDP between the two NATs' public addresses
#   netbed.sh outage PREFIX on|off    drops every UDP packet that NAT 1 would pass or take
#   netbed.sh down PREFIX
#   netbed.sh gc            removes beds whose creating process has gone (prefix qnb<pid>x...)
#   netbed.sh names PREFIX  prints the namespace names
set -uo pipefail

ROLES=(client device server nat1 nat2 lanpeer link1 link2)
LINKEMU=${QEL_LINKEMU:-}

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
  rm -rf "/tmp/$p-linkemu"
  return 0
}

gc() {
  local n pid pids
  for n in $(ip netns list 2>/dev/null | awk '{print $1}' | grep -E '^qnb[0-9]+x' || true); do
    pid=${n#qnb}; pid=${pid%%x*}
    if ! kill -0 "$pid" 2>/dev/null; then
      pids=$(ip netns pids "$n" 2>/dev/null || true)
      [ -n "$pids" ] && kill -9 $pids 2>/dev/null
      ip netns del "$n" 2>/dev/null
      rm -rf "/tmp/${n%-*}-linkemu" 2>/dev/null
    fi
  done
  return 0
}

run() { "$@" || { echo "netbed: failed: $*" >&2; exit 1; }; }

# Joins NAT i's wan0 to the public bridge through a link namespace running linkemu.
link_up() {
  local p=$1 i=$2 nat=$3 s=$4 upspec=$5 downspec=$6 seed=$7
  local l dir parent=""
  l=$(ns_name "$p" "link$i")
  dir=/tmp/$p-linkemu
  [ -x "$LINKEMU" ] || { echo "netbed: the link emulator is needed (--link-emulator or QEL_LINKEMU)" >&2; exit 1; }
  [ -c /dev/net/tun ] || { echo "netbed: /dev/net/tun is missing" >&2; exit 1; }
  run mkdir -p "$dir"
  run ip netns add "$l"
  run ip -n "$l" link set lo up
  run ip netns exec "$l" sysctl -q -w net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1 \
    net.ipv4.ip_forward=1 net.ipv4.conf.all.rp_filter=0 net.ipv4.conf.default.rp_filter=0 \
    net.ipv4.conf.all.send_redirects=0 net.ipv4.conf.default.send_redirects=0
  run ip -n "$l" link add a0 type veth peer name wan0 netns "$nat"
  run ip -n "$l" link add b0 type veth peer name "nat$i" netns "$s"
  run ip -n "$l" tuntap add dev up0 mode tun
  run ip -n "$l" tuntap add dev down0 mode tun
  local d
  for d in a0 b0; do
    run ip netns exec "$l" sysctl -q -w "net.ipv4.conf.$d.proxy_arp=1" "net.ipv4.neigh.$d.proxy_delay=0" \
      "net.ipv4.conf.$d.rp_filter=0"
    run ip -n "$l" link set "$d" up
  done
  for d in up0 down0; do
    run ip netns exec "$l" sysctl -q -w "net.ipv4.conf.$d.rp_filter=0"
    run ip -n "$l" link set "$d" txqueuelen 10000 up
  done
  # Source of its own ARP requests; no one else uses it.
  run ip -n "$l" addr add "198.51.100.2$i/32" dev lo
  run ip -n "$l" route add "198.51.100.1$i/32" dev a0
  run ip -n "$l" route add 198.51.100.0/24 dev b0
  run ip -n "$l" route add default dev up0 table 101
  run ip -n "$l" route add default dev down0 table 102
  run ip -n "$l" rule add pref 100 iif a0 lookup 101
  run ip -n "$l" rule add pref 101 iif a0 blackhole
  run ip -n "$l" rule add pref 110 iif b0 lookup 102
  run ip -n "$l" rule add pref 111 iif b0 blackhole
  [[ $p =~ ^qnb([0-9]+)x ]] && parent="--parent ${BASH_REMATCH[1]}"
  # It stands in for a link, whose timing the host's load must not change: on a loaded
  # machine it waited its turn for the CPU and its delays grew fourfold. So it runs at a
  # real-time priority where the system allows one (it waits in ppoll, never spins).
  local prio=()
  chrt -r 10 true 2>/dev/null && prio=(chrt -r 10)
  # shellcheck disable=SC2086
  ip netns exec "$l" setsid "${prio[@]}" "$LINKEMU" --up up0 "$upspec" --down down0 "$downspec" --seed "$seed" \
    --stats "$dir/link$i.stats" $parent >"$dir/link$i.log" 2>&1 </dev/null &
  echo $! >"$dir/link$i.pid"
  local k
  for k in $(seq 1 250); do
    grep -q "linkemu: ready" "$dir/link$i.log" 2>/dev/null && break
    kill -0 "$(cat "$dir/link$i.pid")" 2>/dev/null || break
    sleep 0.02
  done
  grep -q "linkemu: ready" "$dir/link$i.log" 2>/dev/null \
    || { echo "netbed: the link emulator did not start: $(cat "$dir/link$i.log")" >&2; exit 1; }
  echo "impairment: link emulator on NAT $i's public link, from it $upspec, towards it $downspec, seed $seed"
}

# Waits until every link of the bed carries traffic: each interface that was set up reports
# its carrier and every bridge port forwards. The kernel applies a new carrier in work it
# batches for all namespaces of the machine (up to a second apart), and a bridge drops what
# arrives on a port before that; a first ARP request lost there holds a path's first second
# of datagrams in the neighbour queue and drops what overflows it.
settle() {
  local p=$1 n r k pending
  for k in $(seq 1 250); do
    pending=""
    for r in "${ROLES[@]}"; do
      n=$(ns_name "$p" "$r")
      ip netns list 2>/dev/null | awk '{print $1}' | grep -qx "$n" || continue
      # Interfaces set up but not (yet) up: lo and TUN devices report UNKNOWN, others UP.
      pending+=$(ip -n "$n" -o link show up 2>/dev/null | awk -v ns="$n" \
        '{ st = ""; for (i = 1; i < NF; ++i) if ($i == "state") st = $(i + 1);
           if (st != "UP" && st != "UNKNOWN") printf "%s:%s(%s) ", ns, $2, st }')
      pending+=$(ip -n "$n" -d -o link show up 2>/dev/null | awk -v ns="$n" \
        '/bridge_slave/ { for (i = 1; i < NF; ++i) if ($i == "bridge_slave" && $(i + 1) == "state" && $(i + 2) != "forwarding")
           printf "%s:%s(port %s) ", ns, $2, $(i + 2) }')
    done
    [ -z "$pending" ] && return 0
    sleep 0.02
  done
  echo "netbed: links still not up after 5 s: $pending" >&2
  exit 1
}

up() {
  local p=$1; shift
  local nat1=cone nat2=cone delay=0 loss=0 dropnew=0 lanpeer=0 seed=1
  local link1up="" link1down="" link2up="" link2down=""
  while [ $# -gt 0 ]; do
    case $1 in
      --link1-up) link1up=$2; shift 2 ;;
      --link1-down) link1down=$2; shift 2 ;;
      --link2-up) link2up=$2; shift 2 ;;
      --link2-down) link2down=$2; shift 2 ;;
      --link-seed) seed=$2; shift 2 ;;
      --link-emulator) LINKEMU=$2; shift 2 ;;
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

  # Delay by netem where the kernel has it: tried on a scratch device first.
  local netem=0
  if [ "$delay" != 0 ]; then
    if ip -n "$s" link add qnbprobe type dummy 2>/dev/null; then
      tc -n "$s" qdisc add dev qnbprobe root netem delay "${delay}ms" 2>/dev/null && netem=1
      ip -n "$s" link del qnbprobe 2>/dev/null
    fi
    if [ "$netem" = 0 ]; then
      # The same as netem on wan0: what leaves each NAT waits.
      [ -z "$link1up" ] && link1up="delay=$delay"
      [ -z "$link2up" ] && link2up="delay=$delay"
    fi
  fi

  local i nat lan_ns lan_net mode
  for i in 1 2; do
    if [ $i = 1 ]; then nat=$n1; lan_ns=$c; mode=$nat1; else nat=$n2; lan_ns=$d; mode=$nat2; fi
    lan_net=10.$i.0
    local lup ldown
    if [ $i = 1 ]; then lup=$link1up; ldown=$link1down; else lup=$link2up; ldown=$link2down; fi
    if [ -n "$lup$ldown" ]; then
      link_up "$p" "$i" "$nat" "$s" "${lup:-delay=0}" "${ldown:-delay=0}" "$seed"
    else
      run ip -n "$nat" link add wan0 type veth peer name "nat$i" netns "$s"
    fi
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
    else
      # Without the firewall the router still answers a closed port with port-unreachable,
      # but the packet must not stay in conntrack: its entry would hold the tuple, and the
      # host's later mapping towards that sender would get a random port. A cone router
      # would then map per destination, and two such routers never let a check through.
      run ip netns exec "$nat" iptables -A INPUT -i wan0 -p udp -m conntrack --ctstate NEW \
        -m socket --nowildcard -j ACCEPT
      run ip netns exec "$nat" iptables -A INPUT -i wan0 -p udp -m conntrack --ctstate NEW \
        -j REJECT --reject-with icmp-port-unreachable
    fi
    # Empty until natdrop switches it on; first in line so it wins over the rules below.
    run ip netns exec "$nat" iptables -N QELDROP
    run ip netns exec "$nat" iptables -I INPUT 1 -j QELDROP
    run ip netns exec "$nat" iptables -I FORWARD 1 -j QELDROP
    # Like a home router: only answers to what went out come back in.
    run ip netns exec "$nat" iptables -A FORWARD -i wan0 -m conntrack --ctstate ESTABLISHED,RELATED -j ACCEPT
    run ip netns exec "$nat" iptables -A FORWARD -i wan0 -j DROP
    if [ "$netem" = 1 ]; then
      run ip netns exec "$nat" tc qdisc add dev wan0 root netem delay "${delay}ms"
      echo "impairment: tc netem delay ${delay} ms on NAT $i's wan0"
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
      echo "impairment: iptables random loss ${loss} % on NAT $i's wan0, both ways"
    fi
  done
  settle "$p"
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

# Both natdrop and outage fill QELDROP: the last call holds.
outage() {
  local p=$1 on=$2 nat
  nat=$(ns_name "$p" nat1)
  run ip netns exec "$nat" iptables -F QELDROP
  if [ "$on" = on ]; then
    run ip netns exec "$nat" iptables -A QELDROP -p udp -j DROP
  fi
  return 0
}

case ${1:-} in
  outage) [ $# -ge 3 ] || exit 2; outage "$2" "$3" ;;
  natdrop) [ $# -ge 3 ] || exit 2; natdrop "$2" "$3" ;;
  up) [ $# -ge 2 ] || exit 2; p=$2; shift 2; up "$p" "$@" ;;
  down) [ $# -ge 2 ] || exit 2; down "$2" ;;
  gc) gc ;;
  names) [ $# -ge 2 ] || exit 2; for r in "${ROLES[@]}"; do ns_name "$2" "$r"; done ;;
  *) sed -n '2,40p' "$0"; exit 2 ;;
esac
