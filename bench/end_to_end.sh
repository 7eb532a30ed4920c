#!/usr/bin/env bash
# End to end: `cryptbf encrypt` and `cryptbf decrypt` of a large file with a password file, timed
# against `openssl enc -bf-ecb` (raw key, no padding; Blowfish is in OpenSSL 3's legacy provider)
# on the same file, the two alternating in one run. Prints the median wall time of each, their
# ratio, and the peak memory (RSS) of cryptbf. cryptbf flushes the new file to disk before it
# replaces the target and openssl does not, so the disk's write speed bounds the ratio. For scale
# the time of a durable copy without a cipher (dd, then a flush) is printed too; cryptbf can beat
# it, as it starts flushing early parts of the file while it still ciphers the rest.
#
#   bench/end_to_end.sh [PATH-TO-cryptbf] [MIB] [ROUNDS]   (defaults: build/bench/bin/cryptbf, 256, 5)
#   CRYPTBF_E2E_HUGE_GIB=4 bench/end_to_end.sh ...        also seal and open a sparse file of that
#                                                          many GiB and report cryptbf's peak RSS
#
# Then every command that reads a protected file (check, view, rekey, edit, get, set) is run on
# the sealed MIB file (and on the huge one when asked), each printed with its median wall time
# and peak RSS beside `cryptbf --version` (the cost of starting at all), decrypt and encrypt:
# check should cost about what starting does, view no more than decrypt, rekey no more than
# decrypt and encrypt together, and no command should grow with the file.
#
# Works in a temporary folder (TMPDIR) with its own store; needs about 4 x MIB of free space there
# (and 3 x the huge size when asked).
set -euo pipefail

program=$(realpath "${1:-build/bench/bin/cryptbf}")
mib=${2:-256}
rounds=${3:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

export CRYPTBF_STORE="$work/store.sqlite3"
export CRYPTBF_MACHINE_ID_FILE="$work/machine-id"
echo 0123456789abcdef0123456789abcdef > machine-id
printf 'end to end password\n' > password
key=00112233445566778899aabbccddeeff

head -c "$((mib << 20))" /dev/urandom > plain.bin

# Runs a command under /usr/bin/time; appends "seconds kilobytes" to the named list file. What the
# previous command left unwritten is flushed first, untimed: otherwise the disk would still be busy
# with openssl's output while the next command runs, and openssl's deferred cost would fall on it.
timed() {
    local list=$1; shift
    sync
    /usr/bin/time -f '%e %M' -o time.out "$@" > /dev/null
    cat time.out >> "$list"
}

# Every tool writes a new file each time: freeing a previous output of this size costs the file
# system a tenth of a second, which would otherwise fall on one side only.
for round in $(seq "$rounds"); do
    timed openssl.enc openssl enc -provider legacy -provider default -bf-ecb -nopad -K "$key" -in plain.bin -out plain.ossl
    timed cryptbf.enc "$program" encrypt --password-file password plain.bin plain.key
    timed openssl.dec openssl enc -d -provider legacy -provider default -bf-ecb -nopad -K "$key" -in plain.ossl -out back.ossl
    timed cryptbf.dec "$program" decrypt --password-file password plain.key back.bin
    # For scale: the same bytes copied and flushed to disk, no cipher.
    timed disk.flush dd if=plain.bin of=flushed.bin bs=4M conv=fsync status=none
    cmp -s plain.bin back.bin || { echo "cryptbf round trip changed the file" >&2; exit 1; }
    rm -f plain.ossl back.ossl plain.key back.bin flushed.bin
done

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
peak() { awk '{ if ($2 > m) m = $2 } END { print m }' "$1"; }
disk=$(cut -d' ' -f1 disk.flush | median)
openssl_enc=$(cut -d' ' -f1 openssl.enc | median)
awk -v d="$disk" -v t="$openssl_enc" -v m="$mib" \
    'BEGIN { printf "durable copy %d MiB (dd, flush): %.3f s, %.3f of openssl encrypt\n", m, d, d / t }'
for direction in enc dec; do
    ours=$(cut -d' ' -f1 "cryptbf.$direction" | median)
    theirs=$(cut -d' ' -f1 "openssl.$direction" | median)
    awk -v d="$direction" -v o="$ours" -v t="$theirs" -v m="$mib" -v rss="$(peak "cryptbf.$direction")" \
        'BEGIN { printf "%s %d MiB: cryptbf %.3f s, openssl %.3f s, ratio %.3f; cryptbf peak RSS %.1f MiB\n",
                 (d == "enc" ? "encrypt" : "decrypt"), m, o, t, o / t, rss / 1024 }'
done

if [[ -n "${CRYPTBF_E2E_HUGE_GIB:-}" ]]; then
    rm -f plain.bin plain.key back.bin
    truncate -s "${CRYPTBF_E2E_HUGE_GIB}G" huge.bin
    : > huge.enc; : > huge.dec
    timed huge.enc "$program" encrypt --password-file password huge.bin huge.key
    rm -f huge.bin
    timed huge.dec "$program" decrypt --password-file password huge.key huge.back
    for direction in enc dec; do
        awk -v d="$direction" -v g="$CRYPTBF_E2E_HUGE_GIB" '{ printf "%s %d GiB: %.1f s, peak RSS %.1f MiB\n",
            (d == "enc" ? "encrypt" : "decrypt"), g, $1, $2 / 1024 }' "huge.$direction"
    done
fi

# Every command that reads a protected file, on one sealed under the password, ROUNDS times each.
# A command may fail (get finds no such key in random bytes, edit's editor changes nothing): its
# cost is measured all the same.
printf 'other end to end password\n' > new.password
printf 'value\n' > value
measure() {
    local list=$1; shift
    sync
    /usr/bin/time -f '%e %M' -o time.out "$@" > /dev/null 2>&1 || true
    # After a failure time writes "Command exited with non-zero status N" first.
    tail -n 1 time.out >> "$list"
}
report() {
    local what=$1 list=$2
    awk -v w="$what" -v t="$(cut -d' ' -f1 "$list" | median)" -v rss="$(peak "$list")" \
        'BEGIN { printf "  %-30s %8.3f s  peak RSS %7.1f MiB\n", w, t, rss / 1024 }'
}
commands() {
    local file=$1 label=$2 times=$3 lines=${4:-}
    local protected=$file.key
    rm -f cmd.*
    "$program" encrypt --password-file password "$file" "$protected"
    for round in $(seq "$times"); do
        measure cmd.version "$program" --version
        measure cmd.check "$program" check --password-file password "$protected"
        measure cmd.view "$program" view --password-file password "$protected"
        measure cmd.decrypt "$program" decrypt --password-file password "$protected" back.bin
        rm -f back.bin
        measure cmd.encrypt "$program" encrypt --password-file password "$file" again.key
        rm -f again.key
        measure cmd.rekey "$program" rekey --old-password-file password --password-file new.password "$protected"
        measure cmd.rekey "$program" rekey --old-password-file new.password --password-file password "$protected"
        measure cmd.edit env VISUAL=true "$program" edit --password-file password "$protected"
        if [[ -n "$lines" ]]; then
            measure cmd.get "$program" get --password-file password "$protected" Main Server
            measure cmd.set "$program" set --password-file password --value-file value "$protected" Main Server
            # set may have changed it: sealed afresh for the next round.
            "$program" encrypt --password-file password "$file" "$protected"
        fi
    done
    echo "commands on $label ($times rounds, median time, highest peak):"
    report "--version" cmd.version
    for command in check view decrypt encrypt rekey edit get set; do
        if [[ -e "cmd.$command" ]]; then report "$command" "cmd.$command"; fi
    done
    rm -f "$protected"
}

rm -f huge.key huge.back
[[ -e plain.bin ]] || head -c "$((mib << 20))" /dev/urandom > plain.bin
commands plain.bin "$mib MiB" "$rounds" lines
rm -f plain.bin
if [[ -n "${CRYPTBF_E2E_HUGE_GIB:-}" ]]; then
    # Lines of an INI text rather than the sparse file's zeros, which are one line: get and set
    # hold the line they read, and a real configuration has short ones.
    { echo '[Main]'; yes 'Name=a value of an ordinary length'; } | head -c "${CRYPTBF_E2E_HUGE_GIB}G" > huge.bin || true
    commands huge.bin "${CRYPTBF_E2E_HUGE_GIB} GiB of lines" 1 lines
fi
