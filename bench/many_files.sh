#!/usr/bin/env bash
# Many files: what a fleet's configs folder costs. Makes N INI files of 1-4 KiB in one folder and
# the same N in folders of 100, and times, per file, the many-file commands over them: `encrypt
# -r`, the same again over the existing outputs (a re-run), `decrypt -r`, `check --json` with a
# password option and with the stored keys, and `rekey`; beside them one `encrypt`, `set` and
# `edit` of a single file that sits beside 2 x N files and beside 10, and a loop of single
# `openssl enc -bf-ecb` calls (and of single `cryptbf encrypt` calls) over a sample of the files.
# Each many-file command's peak memory (RSS) is printed with it. The same commands over BASE
# files in one folder give the per-file time that a large run is compared with. Then the goals:
# ratios, all from this one run.
#
#   bench/many_files.sh [PATH-TO-cryptbf] [N] [SAMPLE]   (defaults: build/bench/bin/cryptbf, 50000, 500)
#   CRYPTBF_BENCH_BASE=1000        the small run the per-file times are compared with
#   CRYPTBF_BENCH_ROUNDS=21        rounds of each single call (the median is taken)
#   CRYPTBF_BENCH_LIMIT=SECONDS    stop a command that takes longer (its time is then a floor)
#   CRYPTBF_BENCH_ENTRIES=1000000  also trees of empty files, a tenth of that and that many, in
#                                  folders of 100, sealed with `encrypt -r` for peak memory alone
#   CRYPTBF_BENCH_ARGS="--jobs 1"  more options for every many-file command
#
# Works in a temporary folder (TMPDIR) with its own store and machine identifier. Needs about
# 40 KiB of free space per file (sources, outputs, the sample's copies).
set -euo pipefail

program=$(realpath "${1:-build/bench/bin/cryptbf}")
count=${2:-50000}
sample=${3:-500}
base=${CRYPTBF_BENCH_BASE:-1000}
rounds=${CRYPTBF_BENCH_ROUNDS:-21}
limit=${CRYPTBF_BENCH_LIMIT:-0}
entries=${CRYPTBF_BENCH_ENTRIES:-0}
read -r -a extra <<< "${CRYPTBF_BENCH_ARGS:-}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

export CRYPTBF_STORE="$work/store.sqlite3"
export CRYPTBF_MACHINE_ID_FILE="$work/machine-id"
echo 0123456789abcdef0123456789abcdef > machine-id
printf 'fleet password\n' > password
printf 'rotated password\n' > new-password
key=00112233445566778899aabbccddeeff
# The stored server password is the one the files are sealed under: check without a password
# option opens them with it.
"$program" password set --password-file password

# NAME COUNT PER-FOLDER [EMPTY]: COUNT files below NAME, PER-FOLDER in each sub-folder (0: all in
# NAME itself); INI text of 1-4 KiB, or empty files.
make_files() {
    python3 - "$@" <<'PY'
import os, random, sys
name, count, per_folder = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
empty = len(sys.argv) > 4
rng = random.Random(count)
for i in range(count):
    folder = name if per_folder == 0 else os.path.join(name, "d%05d" % (i // per_folder))
    if per_folder == 0 and i == 0 or per_folder != 0 and i % per_folder == 0:
        os.makedirs(folder, exist_ok=True)
    text = ""
    if not empty:
        size = rng.randint(1024, 4096)
        line = 0
        while len(text) < size:
            text += "[Terminal%d]\r\nServer=10.%d.%d.%d\r\nPort=%d\r\n" % (
                line, rng.randrange(256), rng.randrange(256), rng.randrange(256),
                rng.randrange(1024, 65536))
            line += 1
        text = text[:size]
    with open(os.path.join(folder, "c%07d.ini" % i), "w", newline="") as f:
        f.write(text)
PY
}

# Sets the named variable to microseconds from bash's own clock.
stamp() {
    local now=$EPOCHREALTIME
    printf -v "$1" '%d' $((${now%[.,]*} * 1000000 + 10#${now#*[.,]}))
}

# Runs a command under /usr/bin/time for its peak memory (and under the time limit, when one is
# set); sets $micros (wall time, from bash's clock: /usr/bin/time counts hundredths) and $kib.
# What the previous command left unwritten is flushed first, untimed.
timed() {
    sync
    local status=0 start end
    local limited=()
    [[ "$limit" != 0 ]] && limited=(timeout "$limit")
    stamp start
    /usr/bin/time -f '%M' -o time.out "${limited[@]}" "$@" > /dev/null 2> err.out || status=$?
    stamp end
    micros=$((end - start))
    kib=$(grep -E '^[0-9]+$' time.out | tail -n 1)
    timed_out=$([[ $status == 124 ]] && echo ">" || echo "")
}

# LABEL FILES: prints and keeps (in results) the per-file time and the peak memory of the command
# that follows.
declare -A per_file peak
measure() {
    local label=$1 files=$2; shift 2
    timed "$@"
    per_file[$label]=$(awk -v t="$micros" -v n="$files" 'BEGIN { printf "%.4f", t / 1000 / n }')
    peak[$label]=$(awk -v k="$kib" 'BEGIN { printf "%.1f", k / 1024 }')
    printf '%-44s %8s%-1s ms/file %8s MiB\n' "$label" "${per_file[$label]}" "$timed_out" \
        "${peak[$label]}"
}

# The many-file commands over FOLDER (NAME for the labels) of FILES files.
many_file_commands() {
    local name=$1 folder=$2 files=$3
    measure "$name encrypt -r" "$files" \
        "$program" encrypt -r "${extra[@]}" --password-file password "$folder"
    measure "$name re-run" "$files" \
        "$program" encrypt -r "${extra[@]}" --password-file password "$folder"
    measure "$name decrypt -r" "$files" \
        "$program" decrypt -r "${extra[@]}" --password-file password "$folder"
    local sealed
    mapfile -t sealed < <(find "$folder" -name '*.Key' | sort)
    measure "$name check --json, password" "$files" \
        "$program" check --json "${extra[@]}" --password-file password "${sealed[@]}"
    measure "$name check --json, stored keys" "$files" \
        "$program" check --json "${extra[@]}" "${sealed[@]}"
    measure "$name rekey" "$files" \
        "$program" rekey "${extra[@]}" --password-file new-password \
        --old-password-file password "${sealed[@]}"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# An editor that changes the copy it is handed.
printf '#!/bin/sh\nprintf "Edited=%%s\\r\\n" "$$" >> "$1"\n' > editor
chmod +x editor
export VISUAL="$work/editor"

# One call of each single-file command in FOLDER, ROUNDS times, the median in ms.
single_calls() {
    local name=$1 folder=$2 start end
    cp "$folder/c0000000.ini" "$folder/single.ini"
    "$program" encrypt --password-file password "$folder/single.ini" "$folder/single.Key" > /dev/null
    local encrypt_times=() set_times=() edit_times=()
    for _ in $(seq "$rounds"); do
        stamp start
        "$program" encrypt --password-file password "$folder/single.ini" "$folder/single.Key" > /dev/null
        stamp end
        encrypt_times+=($((end - start)))
        export VALUE=$RANDOM$RANDOM # a new value each time, so that set writes
        stamp start
        "$program" set --password-file password --value-env VALUE "$folder/single.Key" Terminal0 Port > /dev/null
        stamp end
        set_times+=($((end - start)))
        stamp start
        "$program" edit --password-file password "$folder/single.Key" > /dev/null
        stamp end
        edit_times+=($((end - start)))
    done
    for command in encrypt set edit; do
        local -n times="${command}_times"
        per_file["$name $command"]=$(printf '%s\n' "${times[@]}" | median | awk '{ printf "%.3f", $1 / 1000 }')
        printf '%-44s %8s  ms\n' "one $command $name" "${per_file["$name $command"]}"
    done
}

echo "making $count files in one folder, the same in folders of 100, $base for the base run"
make_files flat "$count" 0
make_files tree "$count" 100
make_files base "$base" 0
make_files small 10 0
echo

echo "per file (wall time / files) and peak memory:"
many_file_commands "$base in one folder," base "$base"
many_file_commands "$count in one folder," flat "$count"
many_file_commands "$count in folders of 100," tree "$count"
echo

echo "single calls, median of $rounds:"
single_calls "beside $((2 * count))" flat
single_calls "beside 10" small
echo

# The sample: the first files of the folder, copied so that neither loop writes beside N files.
mkdir loop
mapfile -t sources < <(find flat -name 'c*.ini' | sort)
cp -t loop "${sources[@]:0:$sample}"
echo "loops over $sample files, ms per file:"
stamp start
for file in loop/*.ini; do
    openssl enc -provider legacy -provider default -bf-ecb -K "$key" -in "$file" -out "${file%.ini}.ossl"
done
stamp end
openssl_loop=$(awk -v t=$((end - start)) -v n="$sample" 'BEGIN { printf "%.4f", t / 1000 / n }')
printf '%-44s %8s  ms/file\n' "loop of openssl enc -bf-ecb" "$openssl_loop"
stamp start
for file in loop/*.ini; do
    "$program" encrypt --password-file password "$file" "${file%.ini}.Key" > /dev/null
done
stamp end
printf '%-44s %8s  ms/file\n' "loop of cryptbf encrypt" \
    "$(awk -v t=$((end - start)) -v n="$sample" 'BEGIN { printf "%.4f", t / 1000 / n }')"
echo

if [[ "$entries" != 0 ]]; then
    echo "trees of empty files in folders of 100, encrypt -r:"
    for size in $((entries / 10)) "$entries"; do
        rm -rf empty
        make_files empty "$size" 100 empty
        measure "$size empty files" "$size" \
            "$program" encrypt -r "${extra[@]}" --password-file password empty
    done
    rm -rf empty
    echo
fi

# LABEL VALUE GOAL: "met" when VALUE is at most GOAL.
goal() {
    awk -v l="$1" -v v="$2" -v g="$3" \
        'BEGIN { printf "%-62s %8.3f  goal <= %-6s %s\n", l, v, g, (v <= g ? "met" : "NOT MET") }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { print (b > 0 ? a / b : 0) }'; }

echo "goals:"
for step in "encrypt -r" "re-run" "decrypt -r" "rekey"; do
    large=${per_file["$count in one folder, $step"]}
    goal "$step, $count in one folder / $base in one folder" \
        "$(ratio "$large" "${per_file["$base in one folder, $step"]}")" 1.2
    goal "$step, $count in one folder / loop of openssl enc" \
        "$(ratio "$large" "$openssl_loop")" 0.05
done
for command in encrypt set edit; do
    goal "one $command beside $((2 * count)) / beside 10" \
        "$(ratio "${per_file["beside $((2 * count)) $command"]}" "${per_file["beside 10 $command"]}")" 1.2
done
for layout in "$count in one folder," "$count in folders of 100,"; do
    goal "check --json, stored keys / password ($layout)" \
        "$(ratio "${per_file["$layout check --json, stored keys"]}" \
            "${per_file["$layout check --json, password"]}")" 1.3
done
highest=0
for label in "${!peak[@]}"; do
    highest=$(awk -v a="$highest" -v b="${peak[$label]}" 'BEGIN { print (b > a ? b : a) }')
done
goal "peak memory of any many-file run, MiB" "$highest" 32
