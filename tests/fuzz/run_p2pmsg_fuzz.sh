#!/usr/bin/env bash
# Builds the P2P message fuzzer with clang, ASan and UBSan and runs it for a while.
#   tests/fuzz/run_p2pmsg_fuzz.sh [seconds]   (default 120)
source "$(dirname "$0")/fuzz_build.sh"
fuzz_build qel_p2pmsg_fuzz p2pmsg-fuzz "${1:-120}"

# Seeds: an authenticated request, an answer with a body, a challenge, address values.
CORPUS=$DIR/p2pmsg-corpus
mkdir -p "$CORPUS"
printf 'QXGET /probe/p2psrv HTTP/1.1\r\nCSeq: 1048577\r\nAuthorization: WSSE profile="UsernameToken"\r\nX-WSSE: UsernameToken Username="P2PClient", PasswordDigest="q0dBq5n0Zq0J1xq6m0b3S2y1f9k=", Nonce="305419896", Created="2019-05-16T10:20:30+08:00"\r\n\r\n' > "$CORPUS/request"
printf 'HTTP/1.1 200 OK\r\nCSeq: -1234\r\nContent-Type: \r\nContent-Length: 102\r\n\r\n<body><Identify>a 1b 0 ff 3 4 5 6</Identify><LocalAddr>10.0.0.2,10.0.0.3:4000</LocalAddr><PubAddr>1.2.3.4:5</PubAddr></body>' > "$CORPUS/answer"
printf 'HTTP/1.1 401 Unauthorized\r\nCSeq: 5\r\nWWW-Authenticate: WSSE realm="velmor", profile="UsernameToken"\r\nDate: 2019-05-16T02:20:30Z\r\n\r\n' > "$CORPUS/challenge"
printf '10.0.0.2,10.0.0.3:4000\n172.16.0.1:5000\n203.0.113.7:40001\n1 2 zz' > "$CORPUS/values"
printf '<body><US>:8800</US><PortMapAddr>1.1.1.1,2.2.2.2:9</PortMapAddr><PubAddr>3.3.3.3:1</PubAddr></body>' > "$CORPUS/body"

"$DIR/bin/qel_p2pmsg_fuzz" -max_total_time="$SECONDS_TO_RUN" -max_len=8192 -print_final_stats=1 "$CORPUS"
