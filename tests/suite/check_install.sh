#!/usr/bin/env bash
# Checks what `cmake --install` lays out and what `cpack -G DEB` makes of it:
#
#   check_install.sh BUILD_DIR WORK_DIR
#
# installs BUILD_DIR into WORK_DIR/prefix, starts each program from there in a private world
# (its own platform root and registry; appsaver on an Xvfb of its own), builds a C caller of libwren32 with pkg-config alone and
# one of libportprobe, validates the desktop entries, and compares the package's file list with
# the install's. Prints "ok: ..." per check; the first failure ends it with exit code 1.
set -euo pipefail
build=$(cd "$1" && pwd)
screenshot=$build/tests/support/screenshot
work=$2
rm -rf "$work" && mkdir -p "$work"
work=$(cd "$work" && pwd)
prefix=$work/prefix

fail() { echo "FAIL: $*" >&2; exit 1; }
ok() { echo "ok: $*"; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || {
    cat "$work/install.log" >&2
    fail "cmake --install"
}

# The layout.
for file in bin/kestrel bin/traywatch bin/kickoff bin/appsaver \
    lib/libwren32.so lib/libportprobe.so lib/pkgconfig/wren32.pc \
    include/kestrel/wren32/wren32.h share/kestrel/bellnote.dll \
    share/applications/kestrel.desktop share/applications/kestrel-traywatch.desktop \
    share/icons/hicolor/scalable/apps/kestrel.svg \
    share/icons/hicolor/scalable/apps/kestrel-traywatch.svg; do
    [ -e "$prefix/$file" ] || fail "$file is not installed"
done
for program in kestrel traywatch kickoff appsaver; do
    [ -x "$prefix/bin/$program" ] || fail "bin/$program is not executable"
done
soname=$(readelf -d "$prefix/lib/libwren32.so" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[ "$soname" = libwren32.so.1 ] || fail "libwren32's soname is '$soname'"
[ -f "$prefix/lib/$soname" ] || fail "lib/$soname (the name programs load) is not installed"
[ -L "$prefix/lib/libwren32.so" ] || fail "lib/libwren32.so is no link to the versioned file"
readelf -d "$prefix/bin/traywatch" | grep -q "NEEDED.*\[$soname\]" ||
    fail "traywatch does not load $soname"
ok "layout, soname $soname"

# The desktop's menu: valid entries, each naming an installed program and icon.
for entry in "$prefix"/share/applications/*.desktop; do
    desktop-file-validate "$entry" || fail "desktop-file-validate $(basename "$entry")"
    exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
    icon=$(sed -n 's/^Icon=//p' "$entry")
    [ -x "$prefix/bin/$exec_name" ] || fail "$(basename "$entry") starts '$exec_name', not installed"
    compgen -G "$prefix/share/icons/hicolor/*/apps/$icon.*" >/dev/null ||
        fail "$(basename "$entry") names the icon '$icon', not in the hicolor theme"
done
ok "desktop entries"

# A C caller built with pkg-config alone, and run against the installed library.
cat >"$work/caller.c" <<'EOF'
#include <stdio.h>
#include <wren32/wren32.h>
int main(void) {
    char value[WREN32_VALUE_MAX] = "untouched";
    printf("%d %s\n", (int)NrvGet(210, value), value);
    return 0;
}
EOF
flags=$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --cflags --libs wren32)
# shellcheck disable=SC2086
cc -std=c11 -Wall -Wextra -Werror "$work/caller.c" -o "$work/caller" $flags ||
    fail "a C caller does not build with: $flags"
answer=$(LD_LIBRARY_PATH=$prefix/lib "$work/caller")
[ "$answer" = "87 untouched" ] || fail "the C caller says '$answer'"
ok "pkg-config --cflags --libs wren32: $flags"

# libportprobe's one export, declared by its caller as its callers do.
cat >"$work/probe.c" <<'EOF'
#include <stdint.h>
#include <stdio.h>
int32_t AutoDetect(const char* port, char* model, char* lineMode, char* signalling);
int main(void) {
    char model[33] = "", lineMode[8] = "", signalling[8] = "";
    int32_t result = AutoDetect("/nonexistent/tty", model, lineMode, signalling);
    printf("%d %s %s\n", (int)result, model, signalling);
    return 0;
}
EOF
cc -std=c11 -Wall -Werror "$work/probe.c" -o "$work/probe" -L"$prefix/lib" -lportprobe ||
    fail "a caller of libportprobe does not link"
answer=$(LD_LIBRARY_PATH=$prefix/lib "$work/probe")
[ "$answer" = "7 Linnet Simple" ] || fail "AutoDetect of a missing port says '$answer'"
ok "libportprobe AutoDetect"

# The programs start from the prefix, in a world of their own without a display, and end:
# each shows how it finds (or misses) what it needs.
root=$work/root
mkdir -p "$root"
export KESTREL_ROOT=$root KESTREL_PLATFORM=$root/platform.ini KESTREL_REGISTRY=$root/registry.reg
printf 'ComputerName=OSPREY\n' >"$KESTREL_PLATFORM"
unset DISPLAY LD_LIBRARY_PATH
run() {  # run NAME PROGRAM ARGS...: its exit code in $code, its output in $work/NAME.out
    local name=$1
    shift
    code=0
    timeout 60 "$@" </dev/null >"$work/$name.out" 2>&1 || code=$?
}
# traywatch finds libwren32 through its own RPATH; without the server's registry key it says so.
run traywatch env KESTREL_TRAY_RECORD="$work/tray.log" "$prefix/bin/traywatch"
[ "$code" = 2 ] || fail "traywatch ended with $code: $(cat "$work/traywatch.out")"
grep -q "Required registry key missing" "$work/traywatch.out" ||
    fail "traywatch without a server: $(cat "$work/traywatch.out")"
# kickoff without the server's directory starts nothing.
run kickoff "$prefix/bin/kickoff"
[ "$code" = 1 ] || fail "kickoff ended with $code: $(cat "$work/kickoff.out")"
# appsaver's messages come from its catalogue in share/kestrel: without its settings it shows
# a box captioned from there ("NRV Brindlecrest" without the catalogue), on a display of its own.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
number=
read -r -t 30 number <"$work/display" || true
[ -n "$number" ] || fail "Xvfb did not start"
run appsaver env DISPLAY=":$number" "$prefix/bin/appsaver"
[ "$code" = 0 ] || fail "appsaver ended with $code: $(cat "$work/appsaver.out")"
boxed=0
for _ in $(seq 600); do
    if DISPLAY=":$number" timeout 30 "$screenshot" "$work/appsaver-box.png" \
        "Kestrel Application Saver" 2>/dev/null; then
        boxed=1
        break
    fi
    sleep 0.1
done
[ "$boxed" = 1 ] || fail "appsaver showed no box captioned from its catalogue"
kill $xvfb 2>/dev/null || true
# The console finds the server's directory through the registry, and KESTREL.INI missing there.
server=$root/drive/c/NRV/UPS
mkdir -p "$server"
printf '[HKEY_LOCAL_MACHINE\\SOFTWARE\\NRV\\UPS Server\\CurrentVersion]\n"ImagePath"=sz:"%s/ups"\n"Pathname"=sz:"%s"\n' \
    "$server" "$server" >"$KESTREL_REGISTRY"
run kestrel "$prefix/bin/kestrel"
[ "$code" = 1 ] || fail "kestrel ended with $code: $(cat "$work/kestrel.out")"
grep -q "Cannot find configuration file: $server" "$work/kestrel.out" ||
    fail "kestrel without KESTREL.INI: $(cat "$work/kestrel.out")"
ok "the programs start from the prefix"

# The Debian package holds what the install gives, and depends on what the programs link.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log" >&2
    fail "cpack -G DEB"
}
package=$(compgen -G "$work/deb/kestrel_*.deb" | head -n 1)
[ -n "$package" ] || fail "cpack made no kestrel_*.deb"
dpkg-deb -c "$package" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./usr/||' | sort >"$work/package.list"
(cd "$prefix" && find . ! -type d | sed 's|^\./||' | sort) >"$work/install.list"
diff -u "$work/install.list" "$work/package.list" >"$work/list.diff" ||
    fail "the package's files differ from the install's: $(cat "$work/list.diff")"
depends=$(dpkg-deb -f "$package" Depends)
for needed in libc6 libstdc++6 libfltk1.3 libx11-6 libxtst6; do
    [[ $depends == *"$needed"* ]] || fail "the package does not depend on $needed: $depends"
done
[[ $depends != *wren32* ]] || fail "the package depends on its own library: $depends"
ok "$(basename "$package"): $(wc -l <"$work/package.list") files, Depends: $depends"
