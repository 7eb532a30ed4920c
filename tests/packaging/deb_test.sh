#!/usr/bin/env bash
# Builds the Debian packages from this build tree (cryptbf, cryptbf-gui, libcryptbf0,
# libcryptbf-dev), checks them with lintian, installs them with dpkg into a tree of their own, and
# uses what they installed from there: the command line, the manual pages, the completion as
# bash-completion loads it, the desktop entry and file type, and the C example built against the
# installed header, pkg-config file and library. Removing them must leave nothing behind.
# (tests/packaging/fresh_install_test.sh installs them with apt on a new root instead.)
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
package() {
    local found=("$work"/out/"$1"_*.deb)
    [[ -e ${found[0]} ]] || fail "no package $1 among: $(ls "$work/out")"
    echo "${found[0]}"
}
programs=$(package cryptbf)
library=$(package libcryptbf0)
development=$(package libcryptbf-dev)
window=""
[[ -e $(echo "$work"/out/cryptbf-gui_*.deb) ]] && window=$(package cryptbf-gui)
debs=("$programs" "$library" "$development")
[[ -n $window ]] && debs+=("$window")
echo "built $(cd "$work/out" && echo *.deb) in $((SECONDS - start)) s"

# Listings are captured whole: `grep -q` in a pipe stops reading early, and under pipefail the
# writer's broken pipe would read as a failure.
contents() { dpkg-deb -c "$1" | awk '{print $6}' | sed 's|^\./|/|'; }
expect_files() {
    local deb=$1 listing
    shift
    listing=$(contents "$deb")
    for file in "$@"; do
        grep -qxE "$file" <<<"$listing" || fail "$(basename "$deb") lacks $file"
    done
}
expect_no_files() {
    local deb=$1 listing
    shift
    listing=$(contents "$deb")
    for file in "$@"; do
        ! grep -qE "$file" <<<"$listing" || fail "$(basename "$deb") holds $file"
    done
}
has_gui=0
[[ -n $window ]] && has_gui=1

# What goes where: the command line, what its users read and what plugs it into git and Ansible
# in cryptbf; the window and the desktop's files in cryptbf-gui; the library alone, by its
# soname, in libcryptbf0; what building against it needs in libcryptbf-dev.
collection=/usr/share/ansible/collections/ansible_collections/cryptbf/tools
expect_files "$programs" /usr/bin/cryptbf /usr/share/man/man1/cryptbf.1.gz \
    /usr/share/bash-completion/completions/cryptbf /usr/share/zsh/vendor-completions/_cryptbf \
    /usr/share/fish/vendor_completions.d/cryptbf.fish /usr/share/doc/cryptbf/copyright \
    /usr/share/locale/ru/LC_MESSAGES/cryptbf.mo /usr/share/cryptbf/git/pre-commit "$collection/galaxy.yml" \
    "$collection/plugins/modules/protected_file.py"
expect_no_files "$programs" '\.so' '/include/' '\.pc$' 'cryptbf-gui' '\.desktop$' '__pycache__'
[[ $(dpkg-deb -c "$programs" | awk '$6 ~ /pre-commit$/ {print $1}') == -rwxr-xr-x ]] ||
    fail "the packaged git hook is not executable"
expect_files "$library" '/usr/lib/.*libcryptbf\.so\.0' /usr/share/doc/libcryptbf0/copyright
expect_no_files "$library" '\.so$' '/include/' '\.pc$' '/bin/'
expect_files "$development" /usr/include/cryptbf.h '/usr/lib/.*libcryptbf\.so' \
    '/usr/lib/.*pkgconfig/cryptbf\.pc' /usr/share/doc/libcryptbf-dev/read_ini_value.c
expect_no_files "$development" '\.so\.0'
if ((has_gui)); then
    expect_files "$window" /usr/bin/cryptbf-gui /usr/share/applications/cryptbf.desktop \
        /usr/share/icons/hicolor/scalable/apps/cryptbf.svg /usr/share/mime/packages/cryptbf.xml \
        /usr/share/man/man1/cryptbf-gui.1.gz /usr/share/doc/cryptbf-gui/copyright
    expect_no_files "$window" '/usr/bin/cryptbf$' '\.so'
fi

# Depends comes from the libraries the binaries link; a package without it would install and
# then fail to start.
expect_depends() {
    local deb=$1 depends depended
    shift
    depends=$(dpkg-deb -f "$deb" Depends)
    depended=$(tr ',|' '\n\n' <<<"$depends" | awk '{print $1}')
    for wanted in "$@"; do
        grep -qxF "$wanted" <<<"$depended" || fail "$(basename "$deb"): Depends '$depends' lacks $wanted"
    done
}
expect_depends "$programs" libc6 libsqlite3-0
# A headless host installs the command line without any toolkit.
! dpkg-deb -f "$programs" Depends | grep -qi 'qt' ||
    fail "cryptbf depends on Qt: $(dpkg-deb -f "$programs" Depends)"
if ((has_gui)); then
    expect_depends "$window" libqt6widgets6 cryptbf
    [[ $(dpkg-deb -f "$window" Depends) == *"cryptbf (= $(dpkg-deb -f "$programs" Version))"* ]] ||
        fail "cryptbf-gui does not depend on this very cryptbf"
fi
expect_depends "$library" libc6 libsqlite3-0
expect_depends "$development" libcryptbf0
[[ $(dpkg-deb -f "$development" Depends) == *"libcryptbf0 (= $(dpkg-deb -f "$library" Version))"* ]] ||
    fail "libcryptbf-dev does not depend on this very libcryptbf0"
[[ $(dpkg-deb -f "$programs" Recommends) == *bash-completion* ]] ||
    fail "cryptbf does not recommend bash-completion"
shlibs=$(dpkg-deb -I "$library" shlibs) || fail "libcryptbf0 has no shlibs file"
[[ $shlibs == "libcryptbf 0 libcryptbf0 "* ]] || fail "shlibs: $shlibs"
# The description is text, not a CMake list.
for deb in "${debs[@]}"; do
    ! dpkg-deb -f "$deb" Description | grep -q ';' || fail "$(basename "$deb"): ';' in Description"
done

# Every dependency is a package this system can install. Recommendations are left out: one that
# is not installed yet (bash-completion) would need a download, which --no-download refuses.
if command -v apt-get >/dev/null; then
    apt-get install --simulate --no-download --no-install-recommends -qq "${debs[@]}" \
        >"$work/apt.log" 2>&1 || fail "apt-get cannot install them: $(cat "$work/apt.log")"
fi

# lintian: no errors and no warnings (the one kept on purpose is overridden in the package, with
# its reason: packaging/linux/lintian-overrides); the informational tags are printed.
if command -v lintian >/dev/null; then
    lintian --tag-display-limit 0 "${debs[@]}" >"$work/lintian.log" 2>&1 || true
    grep -E '^I: ' "$work/lintian.log" || true
    ! grep -E '^[EW]: ' "$work/lintian.log" || fail "lintian reports errors or warnings"
fi

# Installed by dpkg into a tree and a package database of their own, so the test neither needs
# nor changes the system's (the system's libraries stand in for the Depends, checked above).
root="$work/root"
admin="$work/dpkg"
mkdir -p "$root" "$admin/updates" "$admin/info" "$admin/triggers"
touch "$admin/status" "$admin/available"
dpkg_here() {
    dpkg --instdir="$root" --admindir="$admin" --force-not-root --force-script-chrootless \
        --force-depends --no-triggers --log=/dev/null "$@"
}
dpkg_here -i "${debs[@]}" >"$work/dpkg.log" 2>&1 ||
    fail "dpkg -i: $(cat "$work/dpkg.log")"
[[ $(dpkg_here -s cryptbf 2>/dev/null | grep '^Status:') == "Status: install ok installed" ]] ||
    fail "dpkg does not show cryptbf as installed"

usr="$root/usr"
version=$("$usr/bin/cryptbf" --version)
[[ $version == "cryptbf $(dpkg-deb -f "$programs" Version)" ]] || fail "--version says '$version'"
pages=(cryptbf)
((has_gui)) && pages+=(cryptbf-gui)
for page in "${pages[@]}"; do
    text=$(MANPATH="$usr/share/man" MANWIDTH=80 man -P cat "$page" 2>/dev/null) ||
        fail "man $page finds no page"
    grep -q "^NAME" <<<"$text" || fail "man $page: $text"
done
# bash-completion finds the completion on demand, by the command's name.
if [[ -r /usr/share/bash-completion/bash_completion ]]; then
    completion=$(XDG_DATA_DIRS="$usr/share" bash -c '
        source /usr/share/bash-completion/bash_completion
        __load_completion cryptbf && complete -p cryptbf') ||
        fail "bash-completion does not load the installed completion"
    [[ $completion == *"-F _cryptbf cryptbf" ]] || fail "completion: $completion"
fi

if ((has_gui)); then
    desktop_entry="$usr/share/applications/cryptbf.desktop"
    grep -qx 'Exec=cryptbf-gui %f' "$desktop_entry" || fail "no desktop entry that opens a file"
    grep -qx 'MimeType=application/x-cryptbf-protected;' "$desktop_entry" ||
        fail "the desktop entry does not take protected files"
    if command -v desktop-file-validate >/dev/null; then
        desktop-file-validate "$desktop_entry" || fail "desktop-file-validate"
    fi
    # The file type, as the desktop resolves it: the system's database with the package's type
    # added, as shared-mime-info's trigger would build it.
    if command -v update-mime-database >/dev/null && command -v xdg-mime >/dev/null &&
        command -v mimetype >/dev/null; then
        data="$work/xdg"
        mkdir -p "$data/mime/packages" "$work/home"
        cp "$usr/share/mime/packages/cryptbf.xml" "$data/mime/packages/"
        update-mime-database "$data/mime" >/dev/null 2>&1
        files="$work/files"
        mkdir -p "$files"
        printf '<crypt:bf>0123456789abcdef' >"$files/sealed.txt"
        printf '<CRYPT:Bf>0123456789abcdef' >"$files/mixed case.ini"
        printf '<crypt:bf>0123456789abcdef' >"$files/no-extension"
        printf '[Main]\nServer=10.0.0.1\n' >"$files/plain.txt"
        printf ' <crypt:bf>0123456789abcdef' >"$files/blank first.ini"
        query() {
            HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" \
                XDG_DATA_DIRS="$data:/usr/share" XDG_CURRENT_DESKTOP='' DE='' \
                xdg-mime query filetype "$1"
        }
        for name in sealed.txt "mixed case.ini" no-extension; do
            type=$(query "$files/$name")
            [[ $type == application/x-cryptbf-protected* ]] || fail "'$name' is $type"
        done
        for name in plain.txt "blank first.ini"; do
            type=$(query "$files/$name")
            [[ $type != application/x-cryptbf-protected* ]] || fail "'$name' is $type"
        done
    fi
fi

# The example as its comment says to build it, against the installed tree only.
libfile=$(find "$usr" -name 'libcryptbf.so.0' -print -quit)
libdir=$(dirname "$libfile")
export PKG_CONFIG_PATH="$libdir/pkgconfig"
# shellcheck disable=SC2046 # the flags are separate words
cc -std=c99 -Wall -Werror "$usr/share/doc/libcryptbf-dev/read_ini_value.c" \
    $(pkg-config --cflags --libs cryptbf) -o "$work/read_ini_value" ||
    fail "the example does not build against the packages"

export CRYPTBF_STORE="$work/store.sqlite3" CRYPTBF_MACHINE_ID_FILE="$work/machine-id"
echo 0123456789abcdef0123456789abcdef >"$CRYPTBF_MACHINE_ID_FILE"
printf '[Main]\r\nServer=10.0.0.1\r\n' >"$work/MyIni.ini"
export READ_INI_PASSWORD=secret
"$usr/bin/cryptbf" encrypt --password-env READ_INI_PASSWORD "$work/MyIni.ini" \
    "$work/MyIni.Key" >/dev/null
value=$(LD_LIBRARY_PATH="$libdir" "$work/read_ini_value" "$work/MyIni.Key" Main Server)
[[ $value == 10.0.0.1 ]] || fail "the example printed '$value'"
loaded=$(LD_LIBRARY_PATH="$libdir" ldd "$work/read_ini_value")
grep -qF "$libfile" <<<"$loaded" || fail "the example did not load the packaged library"

# Removed again, the three leave nothing behind: no file, no folder of their own.
removed=(cryptbf libcryptbf-dev libcryptbf0)
((has_gui)) && removed=(cryptbf-gui "${removed[@]}")
dpkg_here -r "${removed[@]}" >"$work/dpkg.log" 2>&1 ||
    fail "dpkg -r: $(cat "$work/dpkg.log")"
left=$(find "$root" -mindepth 1 ! -type d; find "$root" -mindepth 1 -type d ! -empty)
[[ -z $left ]] || fail "left after dpkg -r: $left"
echo "packages: installed, used and removed in $((SECONDS - start)) s"
