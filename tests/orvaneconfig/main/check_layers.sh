#!/bin/bash
# The shell's folders depend one way: the frame on the pages, bars and home page, and
# those on the host interfaces only. Fails on an include of the frame from outside
# frame/ and start-up, or on an include that points back up the order.
set -u
main=${1:?usage: check_layers.sh <orvaneconfig/main>}
status=0

outside=$(grep -rlE '#include "(frame/)?MainFrameEventImp\.h"' "$main" --include='*.h' --include='*.cpp' |
          grep -vE "^$main/(frame|startup)/")
if [ -n "$outside" ]; then
    echo "the frame is included outside frame/ and startup/:"
    echo "$outside"
    status=1
fi

# Folders each may include (besides itself, common/, search/ and the widget layer).
declare -A allowed=(
    [host]=""
    [home]="host"
    [toolbar]="host"
    [shell]="host"
    [login]="host"
    [pages]="host home toolbar shell login"
    [frame]="host home toolbar pages shell login"
)
for dir in "${!allowed[@]}"; do
    for other in host home toolbar shell login pages frame startup; do
        [ "$other" = "$dir" ] && continue
        case " ${allowed[$dir]} " in *" $other "*) continue ;; esac
        hits=$(grep -rnE "#include \"$other/" "$main/$dir" 2>/dev/null)
        if [ -n "$hits" ]; then
            echo "$dir/ must not include $other/:"
            echo "$hits"
            status=1
        fi
    done
done
# search/ sits below the shell's screens.
hits=$(grep -rnE '#include "(frame|pages|home|toolbar|login|startup)/' "$main/search" 2>/dev/null)
if [ -n "$hits" ]; then
    echo "search/ must not include the screens:"
    echo "$hits"
    status=1
fi
[ $status -eq 0 ] && echo "layers ok"
exit $status
