#!/usr/bin/env bash
# Installs made at the same time from one build each lay out their own machine-wide registry
# file: the console it names is the one of its own prefix.
#
#   check_installs_at_once.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1
work=$2
rm -rf "$work" && mkdir -p "$work"
work=$(cd "$work" && pwd)

for round in $(seq 1 12); do
    pids=()
    for side in a b c; do
        cmake --install "$build" --component console --prefix "$work/$side$round" \
            >"$work/$side$round.log" 2>&1 &
        pids+=($!)
    done
    for pid in "${pids[@]}"; do
        wait "$pid" || { cat "$work"/*"$round".log >&2; echo "FAIL: cmake --install" >&2; exit 1; }
    done
    for side in a b c; do
        reg=$work/$side$round/etc/kestrel/registry.reg
        grep -qxF '"ImagePath"=sz:"'"$work/$side$round"'/bin/kestrel"' "$reg" || {
            echo "FAIL: round $round: $reg names another console: $(cat "$reg")" >&2
            exit 1
        }
    done
    rm -rf "$work"/?"$round"
done
echo "ok: 12 rounds of three installs at once, each registry file its own"
