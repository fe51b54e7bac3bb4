#!/usr/bin/env bash
# Builds the cloud upgrade list-file fuzzer with clang, ASan and UBSan and runs it for a while.
#   tests/fuzz/run_cloudlist_csv_fuzz.sh [seconds]   (default 120)
source "$(dirname "$0")/fuzz_build.sh"
fuzz_build orv_cloudlist_csv_fuzz cloudlist-fuzz "${1:-120}"
# The target links Qt, whose own allocations are not ours to report.
export ASAN_OPTIONS=detect_leaks=0

# Seeds: a local and two remote rows (one with "NTSC,PAL"), and one with lone CRs and "%44".
CORPUS=$DIR/cloudlist-corpus
mkdir -p "$CORPUS"
H='Type,DetailType,DeviceName,IP,Port,RemoteFlag,HigherMac,DeviceID,Vendor,DevClass,Tag1,Tag2,Serial,Language,VideoStandard,SN,SWVersion,BuildTime,HasNewVersion,NewVersion,UpgradeFilePath,DownLoadStatus,Device Mac,UpgradeFileName,CheckResult,xml,'
printf '%s\r\nIPC,ZQ-CAM,,10.0.0.1,37777,0,,,7,dc,t1,t2,ser,lang,1,SN1,V1,2026-01-02_03:04:05,1,V2,,3,02:5a:00:00:00:01,pkg.bin,1,<root></root>\r\nIPC,ZQ-CAM,,192.168.77.2,37777,1,02:5A:00:00:0C:03,2,3,IPC,ZQ-CAM,t2,"PAL",SNR,V1,sp,1,V2,3,02:5a:00:00:c1:02,r.bin,1,,,<root></root>\r\nIPC,ZQ-CAM,,192.168.77.3,37777,1,02:5A:00:00:0C:03,3,3,IPC,ZQ-CAM,t2,"NTSC,PAL",'"'"'SN3,V1,sp,1,V2%%44x,3,02:5a:00:00:c1:03,r3.bin,1,,,<root></root>\r\n' "$H" > "$CORPUS/rows"
printf '%s\rNVR,A%%44B,,10.0.0.2,80,0,,,1,,,,,,0,,,0-00-00_00:00:00,1,v,,0,02:5a:00:00:00:02,..%%44x,1,x\r' "$H" > "$CORPUS/cr"

"$DIR/bin/orv_cloudlist_csv_fuzz" -max_total_time="$SECONDS_TO_RUN" -max_len=4096 -print_final_stats=1 "$CORPUS"
