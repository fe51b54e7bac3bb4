#!/usr/bin/env bash
# Builds the device-answer fuzzer with clang, ASan and UBSan and runs it for a while.
#   tests/fuzz/run_devsdk_fuzz.sh [seconds]   (default 120)
source "$(dirname "$0")/fuzz_build.sh"
fuzz_build devsdk_answer_fuzz devsdk-fuzz "${1:-120}"

# Seeds: a login answer frame, a failed call, a search answer, a MAC answer, a configuration.
CORPUS=$DIR/devsdk-corpus
mkdir -p "$CORPUS"
frame() { printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' 0 0 $((${#1} >> 8)) $((${#1} & 255)))%s" "$1"; }
frame '{"id":1,"ok":true,"serial":"FAKE0001","channels":4,"alarmIn":1,"leftLogin":5}' > "$CORPUS/login"
frame '{"id":2,"ok":false,"error":2147483748}' > "$CORPUS/failed"
frame '{"id":3,"ok":true,"state":{"version":"1.0","buildDate":131841},"attr":{"videoIn":2},"config":{"A":1}}' \
  > "$CORPUS/state"
frame '{"id":4,"ok":true,"value":{"EncodeMode":{"Size":1,"0":{"key":2,"value":"H.264"},"Select":{"key":2},"Enable":true},"Frame":{"Max":25},"AudioFrequency":{"Select":{"value":8000}}},"formats":[{"code":2,"frequency":8000}],"answer":{"result":true}}' \
  > "$CORPUS/encode"
printf '%s' '{"op":"search","seq":7,"device":{"ipVersion":4,"ip":"127.1.0.1","port":37777,"mac":"02:5a:00:00:00:01","httpPort":80,"initState":130}}' \
  > "$CORPUS/search"
printf '%s' '{"op":"resetDescription","seq":7,"mac":"02:5A:00:00:00:01","ok":true,"phone":"138","mail":"a@b","qr":"x"}' \
  > "$CORPUS/mac"
printf '%s' '{"Hostname":"h","Interfaces":[{"Name":"eth0","IPAddress":"127.0.0.2","DnsServers":["1"],"MTU":1500}],"TcpPort":37777,"Port":443,"Enable":true}' \
  > "$CORPUS/config"
printf '%s' '{"Enable":true,"Address":"ntp.example","Port":123,"UpdatePeriod":10,"TimeZone":13,"AutoRebootDay":3,"AutoRebootHour":1,"AutoRebootMinute":2,"AutoDeleteFilesDays":1,"AutoShutdownDay":2,"AutoShutdownHour":3,"AutoShutdownMinute":4,"AutoStartupHour":5,"AutoStartupMinute":6}' \
  > "$CORPUS/maintain"
printf '%s' '{"DateFormat":1,"DateSeparator":2,"TimeFormat":3,"WeekStart":4,"CalendarKind":5,"HolidayRegion":6,"DisplayOrder":7,"RegionCode":8,"DSTEnable":true,"DSTStart":{"Year":2001,"Month":3,"Week":-1,"Day":0,"Hour":2,"Minute":0},"DSTEnd":{"Year":2001,"Month":10,"Week":0,"Day":27,"Hour":3,"Minute":0}}' \
  > "$CORPUS/locales"
frame '{"id":5,"ok":true,"servers":[{"AccessMode":2,"DeviceID":"99000000001320000001","Domain":"d","LocalSipPort":5060,"Channels":[{"ID":"c","Level":1}],"Alarms":[{"ID":"a","Level":2}],"AudioOuts":["o"]},{}],"server":{"Address":"192.0.2.10","Port":9500}}' \
  > "$CORPUS/gb28181"
printf '%s' '{"Enable":1,"DeviceMode":2,"Servers":[{"DeviceID":"99000000001320000001","SipServerId":"s","Domain":"d","SipServerIp":"192.0.2.20","Password":"p","LocalSipPort":5060,"SipServerPort":5060,"RegExpires":3600,"KeepAlive":60,"MaxTimeouts":3,"CivilCode":"c","IntervideoId":"i","Channels":[{"ID":"c1","Level":1},{"ID":"c2","Level":2}],"Alarms":[{"ID":"a1","Level":2}]},{"DeviceID":""}]}' \
  > "$CORPUS/vsp_gays"
frame '{"id":6,"ok":true,"states":[2,0,0,2]}' > "$CORPUS/cameras"
frame '{"id":7,"ok":true,"remotes":[{"deviceId":"channel-1","sn":"R1","version":"2.0.0"},{"sn":"R2","version":"2.1.0"},{"sn":"R3","version":"1"}]}' \
  > "$CORPUS/remotes"
printf '%s' '{"Colors":[{"Brightness":50,"Contrast":50,"Saturation":50,"Hue":50,"ColorMode":2},{"Brightness":40,"Contrast":45,"Saturation":30,"Hue":50,"ColorMode":1}]}' \
  > "$CORPUS/videocolor"

"$DIR/bin/devsdk_answer_fuzz" -max_total_time="$SECONDS_TO_RUN" -max_len=8192 -print_final_stats=1 "$CORPUS"
