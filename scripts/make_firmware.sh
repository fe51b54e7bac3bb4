#!/usr/bin/env bash
# Writes invented firmware images for trying the upgrade against the emulator:
#   scripts/make_firmware.sh DIR [VERSION=9.9.9-demo] [KIB=4096] [FILE]
# One file of every kind a device accepts by its first 8 bytes (fw_qx, fw_zip, fw_u,
# fw_c080, fw_rfid), each naming VERSION ("\nFWVER=<version>\n" after the 8 bytes; the
# emulated device runs that version after the upgrade), and three a device rejects:
# reject_short (7 bytes), reject_uk ('U' 'K'), reject_c081 (C0 81). FILE (fw_qx.bin, ...)
# writes that one alone.
set -euo pipefail
DIR=${1:?usage: make_firmware.sh DIR [VERSION] [KIB]}
VERSION=${2:-9.9.9-demo}
KIB=${3:-4096}
ONLY=${4:-}
if ! [[ "$VERSION" =~ ^[!-~]{1,63}$ ]]; then
  echo "version must be 1 to 63 printable characters without spaces" >&2
  exit 2
fi
if ! [[ "$KIB" =~ ^[0-9]+$ ]] || [ "$KIB" -lt 1 ] || [ "$KIB" -gt 1048576 ]; then
  echo "size must be 1 to 1048576 KiB" >&2
  exit 2
fi
case "$ONLY" in
  "" | fw_qx.bin | fw_zip.bin | fw_u.bin | fw_c080.bin | fw_rfid.bin | reject_uk.bin | reject_c081.bin | reject_short.bin) ;;
  *) echo "no image named $ONLY" >&2; exit 2 ;;
esac
mkdir -p "$DIR"

# image FILE HEAD(printf escapes of 8 bytes)
image() {
  [ -z "$ONLY" ] || [ "$ONLY" = "$1" ] || return 0
  local file=$DIR/$1 tmp
  tmp=$(mktemp "$DIR/.fw.XXXXXX")
  {
    printf "$2"
    printf '\nFWVER=%s\n' "$VERSION"
    head -c $((KIB * 1024 - 16 - ${#VERSION})) /dev/zero | tr '\0' 'o'
  } >"$tmp"
  chmod 644 "$tmp"
  mv "$tmp" "$file"
}

image fw_qx.bin 'QX\001\000ORVN'
image fw_zip.bin 'PK\003\004ORVN'
image fw_u.bin 'UF\000\001ORVN'
image fw_c080.bin '\300\200\000\001ORVN'
image fw_rfid.bin '\000\000\000\001RFID'
image reject_uk.bin 'UK\000\001ORVN'
image reject_c081.bin '\300\201\000\001ORVN'
if [ -z "$ONLY" ] || [ "$ONLY" = reject_short.bin ]; then
  printf 'PK\003\004\000\000\000' >"$DIR/reject_short.bin"
fi
echo "firmware images in $DIR (version $VERSION, $KIB KiB)"
