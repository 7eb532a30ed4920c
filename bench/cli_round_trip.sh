#!/usr/bin/env bash
# Times round trips of a 2 KiB INI file through the command line: `cryptbf encrypt` then
# `cryptbf decrypt`, each a fresh process (start, store access and machine identifier included),
# and prints the median and the 90th percentile per call.
#
#   bench/cli_round_trip.sh [PATH-TO-cryptbf] [ROUNDS]     (defaults: build/bench/bin/cryptbf, 100)
#
# Works in a temporary folder with its own store and machine identifier: the user's are untouched.
set -euo pipefail

program=$(realpath "${1:-build/bench/bin/cryptbf}")
rounds=${2:-100}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

export CRYPTBF_STORE="$work/store.sqlite3"
export CRYPTBF_MACHINE_ID_FILE="$work/machine-id"
echo 0123456789abcdef0123456789abcdef > machine-id
printf 'round trip password\n' > password
python3 - <<'PY'
text, line = "", 0
while len(text) < 2048:
    text += "[Terminal%d]\r\nServer=10.0.0.%d\r\nPort=3050\r\n" % (line, line)
    line += 1
open("MyIni.ini", "w", newline="").write(text[:2048])
PY

# Sets the named variable to microseconds from bash's own clock: no process (not even a subshell)
# is started to read it, so nothing but the call itself is measured.
stamp() {
    local now=$EPOCHREALTIME
    printf -v "$1" '%d' $((${now%[.,]*} * 1000000 + 10#${now#*[.,]}))
}
encrypt_times=() decrypt_times=()
for _ in $(seq "$rounds"); do
    stamp start
    "$program" encrypt --password-file password MyIni.ini MyIni.Key > /dev/null
    stamp middle
    "$program" decrypt --password-file password MyIni.Key MyIni.out > /dev/null
    stamp end
    encrypt_times+=($((middle - start)))
    decrypt_times+=($((end - middle)))
done
cmp -s MyIni.ini MyIni.out || { echo "round trip changed the file" >&2; exit 1; }

report() {
    local name=$1; shift
    printf '%s\n' "$@" | sort -n | awk -v name="$name" '
        { t[NR] = $1 }
        END { printf "%-8s median %7.2f ms   p90 %7.2f ms   (%d calls)\n", name,
              t[int((NR + 1) / 2)] / 1000, t[int(NR * 0.9)] / 1000, NR }'
}
report encrypt "${encrypt_times[@]}"
report decrypt "${decrypt_times[@]}"
