#!/usr/bin/env bash
# The example program of the docs reads a value from an INI file that the command line sealed:
# with the password, with the stored server password, and fails cleanly otherwise.
# Usage: example_test.sh READ_INI_VALUE CRYPTBF
set -euo pipefail
example=$1
cryptbf=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export CRYPTBF_STORE="$work/store/store.sqlite3"
export CRYPTBF_MACHINE_ID_FILE="$work/machine-id"
echo 0123456789abcdef0123456789abcdef >"$CRYPTBF_MACHINE_ID_FILE"
unset READ_INI_PASSWORD

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
# expect STATUS EXPECTED-STDOUT COMMAND...
expect() {
    local status=$1 want=$2 got rc=0
    shift 2
    got=$("$@" 2>"$work/stderr") || rc=$?
    [[ $rc == "$status" ]] || fail "$* exited $rc, wanted $status; stderr: $(cat "$work/stderr")"
    [[ $got == "$want" ]] || fail "$* printed '$got', wanted '$want'"
}

printf '; terminal settings\r\n[Main]\r\n  Server = 10.0.0.1  \r\nИмя=Касса №1\r\n[Other]\r\nServer=other\r\n' \
    >"$work/MyIni.ini"
export PW='пароль'
"$cryptbf" encrypt --password-env PW "$work/MyIni.ini" "$work/MyIni.Key" >/dev/null

READ_INI_PASSWORD=$PW expect 0 10.0.0.1 "$example" "$work/MyIni.Key" main SERVER
READ_INI_PASSWORD=$PW expect 0 other "$example" "$work/MyIni.Key" Other Server
READ_INI_PASSWORD=$PW expect 0 'Касса №1' "$example" "$work/MyIni.Key" Main Имя
READ_INI_PASSWORD=$PW expect 1 '' "$example" "$work/MyIni.Key" Main Missing
grep -q 'no key Missing in \[Main\]' "$work/stderr" || fail "no message for a missing key"

# Nothing stored and no password: no key opens it.
expect 1 '' "$example" "$work/MyIni.Key" Main Server
grep -q 'wrong password' "$work/stderr" || fail "no message for a wrong password"
# The stored server password opens it.
"$cryptbf" password set --password-env PW >/dev/null
expect 0 10.0.0.1 "$example" "$work/MyIni.Key" Main Server

expect 1 '' "$example" "$work/MyIni.ini" Main Server
grep -q 'not protected' "$work/stderr" || fail "no message for a plain file"
expect 2 '' "$example" "$work/MyIni.Key"
echo "example: all cases passed"
