#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need; only the
# missing ones, so a machine that has them all asks nothing of apt.
set -euo pipefail

# 7zip (its command is 7zz): the tool packages page unpacks packages with it.
# fonts-wine: a Tahoma metric-compatible with the Windows UI font the screens were laid
# out for; the program makes it its font at start-up.
# zbar-tools (zbarimg): the password reset tests read the QR pictures back.
PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache
  qtbase5-dev qtbase5-dev-tools libqt5svg5-dev qttranslations5-l10n
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libtinyxml2-dev libjsoncpp-dev libssl-dev openssl libqrencode-dev
  xvfb x11-apps xauth iproute2 iptables nftables procps coturn tzdata
  libxlsxwriter-dev libminizip-dev libfreexl-dev python3-openpyxl python3-xlwt
  fonts-wine 7zip
  # libjpeg-dev: the device emulator encodes its live test pattern with it.
  libjpeg-dev
  zbar-tools
  # xdotool: the cloud demo fixture's test clicks in its window under Xvfb as a user would.
  xdotool
  # The cloud update service stand-in serves HTTP(S) with cpp-httplib; the device library
  # speaks to the cloud service with libcurl.
  libcpp-httplib-dev libcurl4-openssl-dev
)
if [ "$#" -gt 0 ]; then PACKAGES+=("$@"); fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ "${#missing[@]}" -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
