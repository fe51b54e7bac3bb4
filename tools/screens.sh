#!/usr/bin/env bash
# Pictures of every window of the program (main frame pages, every dialog, message boxes)
# in English and German, taken on a real X display (Xvfb) at Debian's default font, for
# review. The same run checks their geometry (controls inside their frames, no overlaps,
# no text cut) and prints what it finds.
#   tools/screens.sh [build folder] [output folder]
# Defaults: build-test and <build folder>/screens; pictures land in <output>/en and <output>/de.
set -u
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-test}"
out="${2:-$build/screens}"
test_bin="$build/bin/test_dialog_geometry"
if [[ ! -x "$test_bin" ]]; then
  echo "screens: $test_bin is missing; build it with: cmake --build $build --target test_dialog_geometry" >&2
  exit 2
fi
command -v xvfb-run >/dev/null || { echo "screens: xvfb-run is missing (apt-get install xvfb)" >&2; exit 2; }
mkdir -p "$out"
status=0
# One language per process: the program loads its language table once.
for lang in English German; do
  ORV_SCREENS_DIR="$out" QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$test_bin" --gtest_filter="*/DialogGeometryTest.EveryWindowHoldsItsControls/$lang" || status=1
done
echo "screens: pictures in $out/en and $out/de"
exit $status
