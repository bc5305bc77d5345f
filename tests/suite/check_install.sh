#!/usr/bin/env bash
# Checks what `cmake --install` lays out and the Debian packages made of it (cmake/make_debs.sh):
#
#   check_install.sh BUILD_DIR WORK_DIR
#
# installs BUILD_DIR into WORK_DIR/prefix, starts each program from there in a private world
# (its own platform root and registry; appsaver on an Xvfb of its own), builds a C caller of
# libwren32 with pkg-config alone and one of libportprobe, validates the desktop entries and
# the manual pages, then builds the Debian packages (cmake/make_debs.sh) and checks them:
# lintian finds no error or warning, the files are split as Debian splits libraries, the
# programs and libraries are hardened and stripped, and a new user (a fresh HOME, nothing but
# the packages' files where dpkg puts them and an installed server) who starts traywatch gets
# its tray icon and opens the console with a double click (check_first_start.sh). Prints
# "ok: ..." per check, the packages' sizes and lintian's output; the first failure ends it with
# exit code 1.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
screenshot=$build/tests/support/screenshot
work=$2
rm -rf "$work" && mkdir -p "$work"
work=$(cd "$work" && pwd)
prefix=$work/prefix
# Where the libraries go below the prefix (lib/x86_64-linux-gnu on Debian).
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -n "$libdir" ] || libdir=lib

fail() { echo "FAIL: $*" >&2; exit 1; }
ok() { echo "ok: $*"; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || {
    cat "$work/install.log" >&2
    fail "cmake --install"
}

# The layout.
for file in bin/kestrel bin/traywatch bin/kickoff bin/appsaver \
    $libdir/libwren32.so $libdir/libportprobe.so $libdir/libportprobe.so.1 $libdir/pkgconfig/wren32.pc \
    share/man/man1/kestrel.1.gz share/man/man1/traywatch.1.gz share/man/man1/kickoff.1.gz \
    share/man/man1/appsaver.1.gz etc/kestrel/registry.reg \
    include/kestrel/wren32/wren32.h share/kestrel/bellnote.dll \
    share/applications/kestrel.desktop share/applications/kestrel-traywatch.desktop \
    share/icons/hicolor/scalable/apps/kestrel.svg \
    share/icons/hicolor/scalable/apps/kestrel-traywatch.svg; do
    [ -e "$prefix/$file" ] || fail "$file is not installed"
done
for program in kestrel traywatch kickoff appsaver; do
    [ -x "$prefix/bin/$program" ] || fail "bin/$program is not executable"
done
soname=$(readelf -d "$prefix/$libdir/libwren32.so" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[ "$soname" = libwren32.so.1 ] || fail "libwren32's soname is '$soname'"
[ -f "$prefix/$libdir/$soname" ] || fail "$libdir/$soname (the name programs load) is not installed"
[ -L "$prefix/$libdir/libwren32.so" ] || fail "$libdir/libwren32.so is no link to the versioned file"
readelf -d "$prefix/bin/traywatch" | grep -q "NEEDED.*\[$soname\]" ||
    fail "traywatch does not load $soname"
probe_soname=$(readelf -d "$prefix/$libdir/libportprobe.so" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[ "$probe_soname" = libportprobe.so.1 ] || fail "libportprobe's soname is '$probe_soname'"
ok "layout, sonames $soname $probe_soname"

# The machine-wide registry file names the console of this prefix, and nobody but its owner
# may change it.
grep -qxF '"ImagePath"=sz:"'"$prefix"'/bin/kestrel"' "$prefix/etc/kestrel/registry.reg" ||
    fail "etc/kestrel/registry.reg: $(cat "$prefix/etc/kestrel/registry.reg")"
[ "$(stat -c %a "$prefix/etc/kestrel/registry.reg")" = 644 ] ||
    fail "etc/kestrel/registry.reg has mode $(stat -c %a "$prefix/etc/kestrel/registry.reg")"
# Each program's manual page, without a warning of man's.
for page in "$prefix"/share/man/man1/*.1.gz; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done
ok "the machine-wide registry file and the manual pages"

# The desktop's menu: valid entries, each naming an installed program and icon.
for entry in "$prefix"/share/applications/*.desktop; do
    desktop-file-validate "$entry" || fail "desktop-file-validate $(basename "$entry")"
    exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
    icon=$(sed -n 's/^Icon=//p' "$entry")
    # The installed program by its path: the prefix's bin need not be on the desktop's PATH.
    [[ $exec_name == "$prefix"/bin/* && -x $exec_name ]] ||
        fail "$(basename "$entry") starts '$exec_name', not the installed program"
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
flags=$(PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig pkg-config --cflags --libs wren32)
# shellcheck disable=SC2086
cc -std=c11 -Wall -Wextra -Werror "$work/caller.c" -o "$work/caller" $flags ||
    fail "a C caller does not build with: $flags"
answer=$(LD_LIBRARY_PATH=$prefix/$libdir "$work/caller")
[ "$answer" = "87 untouched" ] || fail "the C caller says '$answer'"
ok "pkg-config --cflags --libs wren32: $flags"
# The prefix as a caller's build files show it: the place it was installed to, no detours.
pc_prefix=$(PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig pkg-config --variable=prefix wren32)
[ "$pc_prefix" = "$prefix" ] || fail "pkg-config --variable=prefix wren32 is '$pc_prefix'"
# A moved prefix: the caller names the new place, as pkg-config lets it.
mv "$prefix" "$work/moved"
moved_flags=$(PKG_CONFIG_PATH=$work/moved/$libdir/pkgconfig \
    pkg-config --define-variable=prefix="$work/moved" --cflags --libs wren32)
# shellcheck disable=SC2086
cc -std=c11 -Wall -Wextra -Werror "$work/caller.c" -o "$work/moved-caller" $moved_flags ||
    fail "a C caller of the moved prefix does not build with: $moved_flags"
mv "$work/moved" "$prefix"
ok "pkg-config --variable=prefix wren32: $pc_prefix"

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
cc -std=c11 -Wall -Werror "$work/probe.c" -o "$work/probe" -L"$prefix/$libdir" -lportprobe ||
    fail "a caller of libportprobe does not link"
answer=$(LD_LIBRARY_PATH=$prefix/$libdir "$work/probe")
[ "$answer" = "7 Linnet Simple" ] || fail "AutoDetect of a missing port says '$answer'"
ok "libportprobe AutoDetect"

# The programs start from the prefix, in a world of their own without a display, and end:
# each shows how it finds (or misses) what it needs.
root=$work/root
mkdir -p "$root"
export KESTREL_ROOT=$root KESTREL_PLATFORM=$root/platform.ini KESTREL_REGISTRY=$root/registry.reg
export KESTREL_SYSTEMREGISTRY=$root/system-registry.reg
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

# The Debian packages: what the install gives, split as Debian splits libraries.
"$source_dir/cmake/make_debs.sh" "$build" "$work/deb" >"$work/debs.log" 2>&1 || {
    cat "$work/debs.log" >&2
    fail "make_debs.sh"
}
packages=(libwren32-1 libwren32-dev libportprobe1 libportprobe-dev kestrel)
declare -A deb
for package in "${packages[@]}"; do
    deb[$package]=$(compgen -G "$work/deb/${package}_*.deb" | head -n 1) ||
        fail "no ${package}_*.deb was made: $(ls "$work/deb")"
    dpkg-deb -c "${deb[$package]}" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||' | sort \
        >"$work/$package.list"
done
# Every installed file is in exactly one package (below /usr, or /etc for etc/), and the
# packages hold nothing more than their copyright, changelog and the note that tells lintian
# they are no Debian upload.
cat "$work"/*.list | grep -vE '^usr/share/(doc|lintian)/' | sed 's|^usr/||' | sort \
    >"$work/package.list"
(cd "$prefix" && find . ! -type d | sed 's|^\./||' | sort) >"$work/install.list"
diff -u "$work/install.list" "$work/package.list" >"$work/list.diff" ||
    fail "the packages' files differ from the install's: $(cat "$work/list.diff")"
for package in "${packages[@]}"; do
    docs=$(grep -E '^usr/share/(doc|lintian)/' "$work/$package.list" | tr '\n' ' ')
    [ "$docs" = "usr/share/doc/$package/changelog.Debian.gz usr/share/doc/$package/copyright usr/share/lintian/overrides/$package " ] ||
        fail "$package's documents: $docs"
done
in_package() {  # in_package PACKAGE PATTERN...: each pattern matches files of PACKAGE only
    local package=$1 pattern other
    shift
    for pattern in "$@"; do
        grep -qE "$pattern" "$work/$package.list" || fail "$package lacks $pattern"
        for other in "${packages[@]}"; do
            [ "$other" = "$package" ] || ! grep -qE "$pattern" "$work/$other.list" ||
                fail "$other holds $pattern, which belongs to $package"
        done
    done
}
in_package libwren32-1 "^usr/$libdir/libwren32\\.so\\.1"
in_package libwren32-dev "^usr/$libdir/libwren32\\.so\$" '^usr/include/' "^usr/$libdir/pkgconfig/wren32\\.pc\$"
in_package libportprobe1 "^usr/$libdir/libportprobe\\.so\\.1"
in_package libportprobe-dev "^usr/$libdir/libportprobe\\.so\$"
in_package kestrel '^usr/bin/' '^usr/share/applications/' '^usr/share/icons/' \
    '^usr/share/man/man1/' '^usr/share/kestrel/bellnote\.dll$' '^etc/kestrel/registry\.reg$'
[ "$(grep -cvE '^usr/share/(doc|lintian)/' "$work/libportprobe-dev.list")" = 1 ] ||
    fail "libportprobe-dev holds more than its link: $(cat "$work/libportprobe-dev.list")"
field() { dpkg-deb -f "${deb[$1]}" "$2"; }
for needed in libc6 libstdc++6 libfltk1.3 libx11-6 libxtst6 libwren32-1; do
    [[ $(field kestrel Depends) == *"$needed"* ]] ||
        fail "kestrel does not depend on $needed: $(field kestrel Depends)"
done
[[ $(field libwren32-dev Depends) == "libwren32-1 (= $(field libwren32-1 Version))" ]] ||
    fail "libwren32-dev depends on: $(field libwren32-dev Depends)"
for package in libwren32-1 libportprobe1; do
    dpkg-deb --ctrl-tarfile "${deb[$package]}" | tar -x -O ./triggers 2>/dev/null |
        grep -qx "activate-noawait ldconfig" || fail "$package has no ldconfig trigger"
done
for package in "${packages[@]}"; do
    ! dpkg-deb --ctrl-tarfile "${deb[$package]}" | tar -t | grep -qE 'post|pre' ||
        fail "$package has maintainer scripts: $(dpkg-deb --ctrl-tarfile "${deb[$package]}" | tar -t)"
done
[ "$(dpkg-deb --ctrl-tarfile "${deb[kestrel]}" | tar -x -O ./conffiles)" = /etc/kestrel/registry.reg ] ||
    fail "/etc/kestrel/registry.reg is no conffile of kestrel"
ok "the split: ${packages[*]}"

# Built as Debian builds: every program and library stripped and hardened (PIE, RELRO, bind
# now, stack protector, fortified calls where the code makes them).
unpacked=$work/unpacked
rm -rf "$unpacked" && mkdir -p "$unpacked"
for package in "${packages[@]}"; do
    dpkg-deb -x "${deb[$package]}" "$unpacked"
done
fortified=0
for file in "$unpacked"/usr/bin/* "$unpacked"/usr/$libdir/lib*.so.1; do
    name=${file#"$unpacked"/}
    file -L "$file" | grep -q ', stripped' || fail "$name is not stripped: $(file -L "$file")"
    headers=$(readelf -lW "$file")
    dynamic=$(readelf -dW "$file")
    symbols=$(readelf --dyn-syms -W "$file")
    grep -q GNU_RELRO <<<"$headers" || fail "$name has no RELRO"
    grep -qE 'BIND_NOW|FLAGS_1.*NOW' <<<"$dynamic" || fail "$name is not bound now"
    grep -q 'UND __stack_chk_fail' <<<"$symbols" || fail "$name has no stack protector"
    if [[ $name == usr/bin/* ]]; then
        grep -q 'FLAGS_1.*PIE' <<<"$dynamic" || fail "$name is no PIE"
    fi
    if grep -qE 'UND __[a-z_]+_chk' <<<"$symbols"; then
        fortified=$((fortified + 1))
    fi
done
[ "$fortified" -ge 4 ] || fail "only $fortified programs and libraries call fortified functions"
ok "stripped, PIE, RELRO, bind now, stack protector; $fortified fortified"

# lintian: no error and no warning (its informational and pedantic notes are printed too).
# Its exit code tells errors (and its own failures) only; the warnings are read from its output.
lint=0
lintian --pedantic -I --show-overrides --tag-display-limit 0 "${deb[@]}" >"$work/lintian.log" \
    2>&1 || lint=$?
echo "lintian --pedantic -I --show-overrides:"
grep -v 'running with root privileges' "$work/lintian.log" | sed 's/^/    /'
[ "$lint" = 0 ] || fail "lintian ended with $lint"
! grep -qE '^[EW]: ' "$work/lintian.log" || fail "lintian reports errors or warnings"
for package in "${packages[@]}"; do
    echo "size: $(basename "${deb[$package]}") $(stat -c %s "${deb[$package]}") bytes," \
        "installed $(field "$package" Installed-Size) KiB"
done
ok "lintian"

# The first start of a new user, on the machine as `dpkg -i` leaves it: in a mount namespace of
# its own, the packages' files lie over /usr and /etc (check_first_start.sh).
if unshare -m true 2>/dev/null; then
    unshare -m bash "$source_dir/tests/suite/check_first_start.sh" "$build" "$work" "$unpacked" ||
        fail "the first start of a new user"
elif unshare -rm true 2>/dev/null; then
    unshare -rm bash "$source_dir/tests/suite/check_first_start.sh" "$build" "$work" "$unpacked" ||
        fail "the first start of a new user"
else
    echo "skipped: the first start of a new user (no private mount namespace may be made here)"
fi
