#!/usr/bin/env bash
# Writes the packages a cloud catalogue (orvcloud --catalogue) offers:
#   scripts/make_cloud_packages.sh CATALOGUE DIR [KIB=1024]
# Each offer's file is a firmware image of scripts/make_firmware.sh (the "QX" kind) naming
# the offered version, so an emulated device installs it and then runs that version.
set -euo pipefail
CAT=${1:?usage: make_cloud_packages.sh CATALOGUE DIR [KIB]}
DIR=${2:?usage: make_cloud_packages.sh CATALOGUE DIR [KIB]}
KIB=${3:-1024}
HERE=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$DIR"
offers=$(python3 -c '
import json, sys
for o in json.load(open(sys.argv[1], encoding="utf-8"))["offers"]:
    print(o["file"] + "\t" + o["version"])
' "$CAT")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
while IFS=$'\t' read -r file version; do
  [ -n "$file" ] || continue
  if ! [[ "$file" =~ ^[A-Za-z0-9_][A-Za-z0-9._-]*$ ]]; then
    echo "not a plain file name: $file" >&2
    exit 2
  fi
  # That one image alone: on a busy machine every process started counts.
  bash "$HERE/make_firmware.sh" "$tmp" "$version" "$KIB" fw_qx.bin >/dev/null
  mv "$tmp/fw_qx.bin" "$DIR/$file"
done <<<"$offers"
