#!/usr/bin/env bash
# Builds Kestrel's Debian packages from a built tree, with dpkg's own tools:
#
#   make_debs.sh BUILD_DIR OUT_DIR     (cmake --build BUILD_DIR --target deb runs it)
#
# Each package is the install of its components below /usr, stripped as dh_strip strips, with
# its copyright and changelog.Debian.gz; dpkg-shlibdeps finds what its programs and libraries
# need (our own libraries through the shlibs files of the packages built here),
# dpkg-gencontrol writes its control file, dpkg-deb builds it owned by root. The libraries are
# announced to ldconfig by a trigger, never by maintainer scripts. Prints each package's path.
set -euo pipefail
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
templates=$build/debian-templates
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")
# The staging trees, beside the packages: two builds into different places never meet.
work=$out.work
rm -rf "$work" && mkdir -p "$work/debian"
rm -f "$out"/*.deb
cp "$templates/control" "$templates/changelog" "$work/debian/"
cd "$work"

version=$(dpkg-parsechangelog -S Version)
upstream=${version%-*}
declare -A components=(
    [libwren32-1]="wren32"
    [libwren32-dev]="wren32-dev"
    [libportprobe1]="portprobe"
    [libportprobe-dev]="portprobe-dev"
    [kestrel]="console traywatch appsaver"
)
# The libraries first: the programs' dependencies are read from their shlibs files.
packages=(libwren32-1 libportprobe1 libwren32-dev libportprobe-dev kestrel)
declare -A shlibs=([libwren32-1]="libwren32 1" [libportprobe1]="libportprobe 1")

for package in "${packages[@]}"; do
    root=debian/$package
    for component in ${components[$package]}; do
        DESTDIR=$PWD/$root cmake --install "$build" --prefix /usr --component "$component" \
            >/dev/null
    done
    doc=$root/usr/share/doc/$package
    mkdir -p "$doc" "$root/DEBIAN"
    cp "$templates/copyright" "$doc/copyright"
    # The packages are Kestrel's own, never uploaded to Debian: no bug asks for them.
    mkdir -p "$root/usr/share/lintian/overrides"
    printf '%s\n' "# Kestrel's own package, not a Debian upload: there is no ITP bug to close." \
        "$package: initial-upload-closes-no-bugs [usr/share/doc/$package/changelog.Debian.gz:1]" \
        >"$root/usr/share/lintian/overrides/$package"
    gzip -9n -c debian/changelog >"$doc/changelog.Debian.gz"
    # Modes as Debian has them, whatever the umask was: programs 0755, everything else 0644.
    find "$root" -type d -exec chmod 0755 {} +
    find "$root" -type f -exec chmod 0644 {} +
    [ ! -d "$root/usr/bin" ] || find "$root/usr/bin" -type f -exec chmod 0755 {} +
    if [ -n "${shlibs[$package]:-}" ]; then
        echo "${shlibs[$package]} $package (>= $upstream)" >"$root/DEBIAN/shlibs"
        echo "activate-noawait ldconfig" >"$root/DEBIAN/triggers"
    fi
    if [ -d "$root/etc" ]; then
        (cd "$root" && find etc -type f -printf '/%p\n' | sort) >"$root/DEBIAN/conffiles"
    fi
    elves=()
    while IFS= read -r -d '' file; do
        if file -b "$file" | grep -q '^ELF'; then
            elves+=("$file")
        fi
    done < <(find "$root" -path "$root/DEBIAN" -prune -o -type f -print0)
    # No symbols, no compiler notes; libraries keep what the dynamic linker needs.
    for file in "${elves[@]}"; do
        if file -b "$file" | grep -q 'shared object'; then
            strip --remove-section=.comment --remove-section=.note --strip-unneeded "$file"
        else
            strip --remove-section=.comment --remove-section=.note "$file"
        fi
    done
    : >"debian/$package.substvars"
    if [ ${#elves[@]} -gt 0 ]; then
        dpkg-shlibdeps -T"debian/$package.substvars" -l"$PWD/debian/libwren32-1/usr/$libdir" \
            "${elves[@]}"
    fi
    dpkg-gencontrol -p"$package" -P"$root" -T"debian/$package.substvars"
    (cd "$root" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z |
        xargs -0 -r md5sum) >"$root/DEBIAN/md5sums"
    chmod 0644 "$root"/DEBIAN/*
    dpkg-deb --root-owner-group -Zxz --build "$root" "$out" >/dev/null
done
ls "$out"/*.deb
