#!/usr/bin/env bash
# The file(1) magic lines in the command line's guide recognise protected files, in any letter
# case, and nothing else ("<" would otherwise read as a comparison).
# Usage: file_magic_test.sh GUIDE.md
set -euo pipefail
guide=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

awk '/^```$/ {block = !block; next} block && /string\/c/ {found = 1} block && found {print}
     /^```$/ {found = 0}' "$guide" >"$work/magic"
grep -q 'cryptbf protected file' "$work/magic" || { echo "FAIL: no magic lines in $guide" >&2; exit 1; }

failures=0
while IFS='|' read -r content expected; do
    printf '%b' "$content" >"$work/sample"
    type=$(file -b --mime-type -m "$work/magic" "$work/sample")
    recognised=no
    [[ $type == application/x-cryptbf-protected ]] && recognised=yes
    if [[ $recognised != "$expected" ]]; then
        echo "FAIL: '$content' is $type" >&2
        failures=$((failures + 1))
    fi
done <<'CASES'
<crypt:bf>\x01\x02 envelope|yes
<CRYPT:BF>\x01|yes
<Crypt:Bf>|yes
 <crypt:bf>|no
<crypt:b|no
[Main]\nServer=1\n|no
CASES
((failures == 0))
