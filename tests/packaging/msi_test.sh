#!/usr/bin/env bash
# Installs the Windows installer quietly under Wine (in a Wine prefix of its own), checks what it
# put on the machine: the programs, the Start-menu shortcut, the Explorer verbs (each opening the
# window with the file), the command line on PATH; runs the installed program; then uninstalls
# and checks that nothing of it is left.
# Usage: msi_test.sh BUILD-DIR   (a mingw-release build with its msi target built)
set -euo pipefail
build=$(cd "$1" && pwd)
msis=("$build"/cryptbf-*-windows-x86_64.msi)
msi=${msis[0]}
[[ -f $msi ]] || { echo "FAIL: no installer in $build (build its msi target)" >&2; exit 1; }

work=$(mktemp -d)
# No Gecko or Mono installers, and no menu entries on this system for the shortcut it installs.
export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
cleanup() {
    wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
wine=$(command -v wine64 || command -v wine)
# A Windows path for a file of this system (drive Z: is the root).
windows_path() { echo "Z:${1//\//\\}"; }

# The registry of the prefix as UTF-8 text, each key with its values.
registry() {
    "$wine" reg export "$1" "$(windows_path "$work/export.reg")" /y >/dev/null 2>&1 || return 0
    iconv -f UTF-16LE -t UTF-8 "$work/export.reg" | tr -d '\r'
}
# The system's PATH (an expandable string, which an export writes as hex).
system_path() { "$wine" reg query "$environment_key" /v PATH 2>/dev/null | tr -d '\r'; }
verbs_key='HKEY_LOCAL_MACHINE\Software\Classes\SystemFileAssociations'
environment_key='HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Session Manager\Environment'
installed="$WINEPREFIX/drive_c/Program Files/cryptbf"
# The package is per-machine (ALLUSERS=1): Windows puts the shortcut in the common Start menu;
# Wine 8 puts it in the installing user's. Either is the Start menu.
shortcuts=("$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/cryptbf.lnk"
    "$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/cryptbf.lnk")
shortcut_present() { [[ -f ${shortcuts[0]} || -f ${shortcuts[1]} ]]; }

"$wine" wineboot --init >/dev/null 2>&1
echo "installer: $(basename "$msi"), $(stat -c %s "$msi") bytes"

# Installed with every feature, the command line on PATH included.
"$wine" msiexec /i "$(windows_path "$msi")" /qn ADDLOCAL=ALL ||
    fail "msiexec /i exited with $?"
for file in cryptbf.exe cryptbf-gui.exe; do
    [[ -f $installed/$file ]] || fail "not installed: $file"
done
compgen -G "$installed/*.dll" >/dev/null || fail "the library is not installed"
[[ -f $installed/locale/ru/LC_MESSAGES/cryptbf.mo ]] || fail "the Russian texts are not installed"
shortcut_present || fail "no Start-menu shortcut"

verbs=$(registry "$verbs_key")
# Each verb: its caption named by MUIVerb (a string resource of cryptbf.exe) and its command.
expect_verb() {
    local extension=$1 verb=$2 resource=$3 caption=$4 command=$5 key
    key="[$verbs_key\\$extension\\shell\\$verb]"
    grep -qF "$key" <<<"$verbs" || fail "no verb $verb on $extension in: $verbs"
    grep -qF "\"MUIVerb\"=\"@C:\\\\Program Files\\\\cryptbf\\\\cryptbf.exe,-$resource\"" <<<"$verbs" ||
        fail "verb $verb: no MUIVerb naming resource $resource"
    grep -qF "@=\"$command\"" <<<"$verbs" || fail "verb $verb: no command $command"
    python3 -c 'import sys; sys.exit(sys.argv[2].encode("utf-16-le") not in open(sys.argv[1], "rb").read())' \
        "$installed/cryptbf.exe" "$caption" || fail "cryptbf.exe holds no caption $caption"
}
program='\"C:\\Program Files\\cryptbf\\cryptbf.exe\"'
window='\"C:\\Program Files\\cryptbf\\cryptbf-gui.exe\"'
# Every verb opens the window with the file (the command line's console would vanish with its
# lines and warnings); none runs the command line.
expect_verb .Key cryptbf.decrypt 101 "Расшифровать" "$window \\\"%1\\\""
expect_verb .Key cryptbf.open 102 "Открыть в cryptbf" "$window \\\"%1\\\""
expect_verb .ini cryptbf.encrypt 103 "Зашифровать" "$window \\\"%1\\\""
! grep -qF "$program" <<<"$verbs" || fail "a verb runs the command line: $verbs"
system_path | grep -qiF 'C:\Program Files\cryptbf' ||
    fail "the command line is not on PATH"

# The program each verb starts is the installed window (what the window makes of a file on its
# command line, the window tests show).
command=$(grep -A1 -F "[$verbs_key\\.ini\\shell\\cryptbf.encrypt\\command]" <<<"$verbs" | tail -1 |
    sed -e 's/^@="//' -e 's/"$//' -e 's/\\"/"/g' -e 's/\\\\/\\/g')
started=${command#\"C:\\Program Files\\cryptbf\\}
[[ $started == 'cryptbf-gui.exe" "%1"' && -f $installed/cryptbf-gui.exe ]] ||
    fail "the .ini verb ($command) does not start the installed window"
"$wine" "C:\\Program Files\\cryptbf\\cryptbf.exe" --version | grep -q cryptbf ||
    fail "the installed program does not run"

"$wine" msiexec /x "$(windows_path "$msi")" /qn || fail "msiexec /x exited with $?"
[[ ! -e $installed ]] || fail "left behind: $(find "$installed")"
! shortcut_present || fail "the Start-menu shortcut is left behind"
verbs=$(registry "$verbs_key")
! grep -qF 'cryptbf' <<<"$verbs" || fail "verbs left behind: $verbs"
! registry 'HKEY_LOCAL_MACHINE\Software\cryptbf' | grep -q '^\[' || fail "its registry key is left"
! system_path | grep -qiF 'cryptbf' ||
    fail "PATH still names cryptbf"
echo "msi: installed, verbs and PATH registered, uninstalled without a trace"
