#!/usr/bin/env bash
# The first start of a new user on a machine with the Debian packages installed:
#
#   check_first_start.sh BUILD_DIR WORK_DIR UNPACKED_DIR
#
# run by check_install.sh in a private mount namespace of its own (unshare -m). There the
# packages' files (dpkg -x into UNPACKED_DIR) lie over the machine's own /usr and /etc, read
# only, where `dpkg -i` puts them: the programs read the machine-wide registry file
# /etc/kestrel/registry.reg as installed, and its ImagePath names /usr/bin/kestrel. A fresh
# HOME holds nothing but the server's installation (`upssim --install`, in the user's own
# platform root). traywatch, on the recording tray, shows its icon; a double click opens the
# packaged console, whose main window comes up on an Xvfb of its own; "Stop UPS Monitoring"
# ends traywatch. Prints "ok: ..." when it holds; a failure ends it with exit code 1.
set -euo pipefail
build=$1
work=$2
unpacked=$3
screenshot=$build/tests/support/screenshot

fail() { echo "FAIL: $*" >&2; exit 1; }

# The packages over the machine's files. Overlays do not look into mounts below their lower
# directory (a container's /etc/hosts is one), so those are bound again on top.
lay_over() {  # lay_over DIR: UNPACKED_DIR/DIR over /DIR
    local dir=$1 hidden=$work/hidden-$1 target
    mkdir -p "$hidden"
    mount --rbind "/$dir" "$hidden"
    mount -t overlay overlay -o "lowerdir=$unpacked/$dir:/$dir" "/$dir" ||
        fail "cannot lay the packages over /$dir"
    while read -r target; do
        [ "$target" = "/$dir" ] || mount --bind "$hidden${target#/"$dir"}" "$target"
    done < <(findmnt -rn -o TARGET -R "$hidden" | sed "s|^$hidden|/$dir|")
}
mount --make-rprivate /
lay_over usr
lay_over etc
[ -x /usr/bin/kestrel ] && [ -x /usr/bin/traywatch ] && [ -f /etc/kestrel/registry.reg ] ||
    fail "the packages' files are not where dpkg puts them"
grep -qxF '"ImagePath"=sz:"/usr/bin/kestrel"' /etc/kestrel/registry.reg ||
    fail "the package names no console: $(cat /etc/kestrel/registry.reg)"

# A display for the console, as the new user's desktop gives it.
mkfifo "$work/first-display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/first-display" \
    >/dev/null 2>&1 &
xvfb=$!
traywatch=
newhome=
stop_all() {
    [ -z "$traywatch" ] || kill "$traywatch" 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
    [ -z "$newhome" ] || rm -rf "$newhome"
}
trap stop_all EXIT
number=
read -r -t 30 number <"$work/first-display" || true
[ -n "$number" ] || fail "Xvfb did not start"

# The home below /tmp: the server's control socket there must have a short path.
newhome=$(mktemp -d /tmp/kestrel-newuser.XXXXXX)
# As the new user sees it: only HOME and a display, no setting of the suite's.
first_start=(env -i PATH=/usr/bin:/bin HOME="$newhome" TZ=UTC LC_ALL=C.UTF-8 DISPLAY=":$number"
    KESTREL_BROADCASTTARGETS=127.255.255.255 KESTREL_PINTHREADS=0)
"${first_start[@]}" "$build/sim/upssim" --install "$newhome/.local/state/kestrel" \
    >"$work/upssim-install.out" 2>&1 || fail "upssim --install: $(cat "$work/upssim-install.out")"
server_dir=$(tail -n 1 "$work/upssim-install.out")
[ -f "$server_dir/KESTREL.INI" ] || fail "upssim --install made no $server_dir/KESTREL.INI"
# The server and its clients on free ports, not the standard ones other tests may hold.
read -r command_port alert_port < <(python3 -c '
import random, socket
ports = []
while len(ports) < 2:
    port = random.randint(20000, 30000)
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            continue
    if port not in ports:
        ports.append(port)
print(*ports)')
printf '\n[NetWork]\nNETTCPSOCKETADDRESSPOLL=%s\nNETTCPSOCKETADDRESSALERT=%s\n' \
    "$command_port" "$alert_port" >>"$server_dir/KESTREL.INI"

mkfifo "$work/tray-input"
exec 4<>"$work/tray-input"
"${first_start[@]}" KESTREL_TRAY_RECORD="$work/first-tray.log" KESTREL_TRAY_INPUT="$work/tray-input" \
    UPSSIM_OPTIONS="--command-port $command_port --alert-port $alert_port --udp-port -1 --steady --no-stdin" \
    /usr/bin/traywatch </dev/null >"$work/first-traywatch.out" 2>&1 &
traywatch=$!
said() { echo "$(cat "$work/first-tray.log" 2>/dev/null) $(cat "$work/first-traywatch.out")"; }
shown=0
for _ in $(seq 1200); do
    if grep -q "On Line" "$work/first-tray.log" 2>/dev/null; then
        shown=1
        break
    fi
    kill -0 "$traywatch" 2>/dev/null || break
    sleep 0.1
done
[ "$shown" = 1 ] || fail "a new user's traywatch shows no 'On Line' icon: $(said)"

# A double click opens the console the machine-wide file names, with its main window.
consoles() {  # the processes running the packaged console
    local pid
    for pid in $(pgrep -x kestrel); do
        [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" != /usr/bin/kestrel ] || echo "$pid"
    done
}
printf 'DOUBLECLICK\n' >&4
console=
opened=0
for _ in $(seq 600); do
    [ -n "$console" ] || console=$(consoles | head -n 1)
    if [ -n "$console" ] && DISPLAY=":$number" timeout 30 "$screenshot" \
        "$work/first-console.png" "Kestrel plus" 2>/dev/null; then
        opened=1
        break
    fi
    kill -0 "$traywatch" 2>/dev/null || break
    sleep 0.1
done
[ -n "$console" ] || fail "a double click started no /usr/bin/kestrel: $(said)"
[ "$opened" = 1 ] || fail "the console (process $console) showed no main window: $(said)"
# The server traywatch started still runs: the console had it to attach.
! sed -n '/On Line/,$p' "$work/first-tray.log" | grep -q "No Server" ||
    fail "the server ended while the console opened: $(said)"
kill "$console" 2>/dev/null || true
for _ in $(seq 600); do
    [ -d "/proc/$console" ] || break
    sleep 0.1
done

# "Stop UPS Monitoring" from its menu stops the server and traywatch.
printf 'MENU 101\nRIGHTDOWN\n' >&4
ended=0
for _ in $(seq 600); do
    if ! kill -0 "$traywatch" 2>/dev/null; then
        ended=1
        break
    fi
    sleep 0.1
done
[ "$ended" = 1 ] || fail "traywatch still runs after 'Stop UPS Monitoring': $(said)"
code=0
wait "$traywatch" || code=$?
traywatch=
exec 4>&-
[ "$code" = 0 ] || fail "traywatch ended with $code after 'Stop UPS Monitoring': $(said)"
echo "ok: a new user's traywatch shows its icon, a double click opens /usr/bin/kestrel (the" \
    "machine-wide registry file's console), and its menu stops it"
