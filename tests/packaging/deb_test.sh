#!/usr/bin/env bash
# Builds the .deb from this build tree, unpacks it into a fresh folder tree and runs what it
# installed from there: the command line, and the C example compiled against the installed
# header, pkg-config file and library.
# Usage: deb_test.sh BUILD-DIR
set -euo pipefail
build=$1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

start=$SECONDS
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
    fail "cpack: $(cat "$work/cpack.log")"
package=$(ls "$work"/out/*.deb)
echo "built $(basename "$package") in $((SECONDS - start)) s"

# Depends comes from the libraries the binaries link; a package without it would install and
# then fail to start.
depends=$(dpkg-deb -f "$package" Depends)
echo "Depends: $depends"
depended=$(tr ',|' '\n\n' <<<"$depends" | awk '{print $1}')
needed=(libc6 libsqlite3-0 libstdc++6)
# Listings are captured whole: `grep -q` in a pipe stops reading early, and under pipefail the
# writer's broken pipe would read as a failure.
contents=$(dpkg-deb -c "$package")
if grep -q '/usr/bin/cryptbf-gui$' <<<"$contents"; then
    needed+=(libqt6widgets6)
fi
for library in "${needed[@]}"; do
    grep -qxF "$library" <<<"$depended" || fail "Depends lacks $library"
done
# Every dependency is a package this system can install.
if command -v apt-get >/dev/null; then
    apt-get install --simulate --no-download -qq "$package" >"$work/apt.log" 2>&1 ||
        fail "apt-get cannot install it: $(cat "$work/apt.log")"
fi

root="$work/root"
dpkg-deb -x "$package" "$root"
for file in usr/bin/cryptbf usr/include/cryptbf.h usr/share/man/man1/cryptbf.1.gz \
    usr/share/bash-completion/completions/cryptbf usr/share/doc/cryptbf/read_ini_value.c; do
    [[ -e $root/$file ]] || fail "the package lacks /$file"
done
library=$(find "$root/usr" -name 'libcryptbf.so.0' -print -quit)
[[ -n $library ]] || fail "the package lacks libcryptbf.so.0"
libdir=$(dirname "$library")
[[ -e $libdir/pkgconfig/cryptbf.pc ]] || fail "no cryptbf.pc beside the library"
if [[ -e $root/usr/bin/cryptbf-gui ]]; then
    grep -qx 'Exec=cryptbf-gui' "$root/usr/share/applications/cryptbf.desktop" ||
        fail "no desktop entry that starts the window"
fi

version=$("$root/usr/bin/cryptbf" --version)
[[ $version == "cryptbf $(dpkg-deb -f "$package" Version)" ]] || fail "--version says '$version'"

# The example as its comment says to build it, against the installed tree only.
export PKG_CONFIG_PATH="$libdir/pkgconfig"
# shellcheck disable=SC2046 # the flags are separate words
cc -std=c99 -Wall -Werror "$root/usr/share/doc/cryptbf/read_ini_value.c" \
    $(pkg-config --cflags --libs cryptbf) -o "$work/read_ini_value" ||
    fail "the example does not build against the package"

export CRYPTBF_STORE="$work/store.sqlite3" CRYPTBF_MACHINE_ID_FILE="$work/machine-id"
echo 0123456789abcdef0123456789abcdef >"$CRYPTBF_MACHINE_ID_FILE"
printf '[Main]\r\nServer=10.0.0.1\r\n' >"$work/MyIni.ini"
export READ_INI_PASSWORD=secret
"$root/usr/bin/cryptbf" encrypt --password-env READ_INI_PASSWORD "$work/MyIni.ini" \
    "$work/MyIni.Key" >/dev/null
value=$(LD_LIBRARY_PATH="$libdir" "$work/read_ini_value" "$work/MyIni.Key" Main Server)
[[ $value == 10.0.0.1 ]] || fail "the example printed '$value'"
loaded=$(LD_LIBRARY_PATH="$libdir" ldd "$work/read_ini_value")
grep -qF "$library" <<<"$loaded" ||
    fail "the example did not load the packaged library"
echo "package: installed and ran in $((SECONDS - start)) s"
