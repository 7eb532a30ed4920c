#!/usr/bin/env bash
# libcryptbf exports the C interface and nothing else, under its SONAME, and does not carry the
# command line's replacement of the C++ runtime's throw entry into applications.
# Usage: exports_test.sh LIBRARY
set -euo pipefail
library=$1
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

exported=$(nm -D --defined-only "$library" | awk '$2 ~ /^[A-Z]$/ && $2 != "A" {print $3}')
[[ -n $exported ]] || fail "nothing exported"
strays=$(grep -v '^cryptbf_[a-z_]*@@CRYPTBF_0$' <<<"$exported" || true)
[[ -z $strays ]] || fail "exported beyond the interface: $strays"
for name in cryptbf_version cryptbf_strerror cryptbf_open_file cryptbf_seal_file \
    cryptbf_check_file cryptbf_free cryptbf_get_value cryptbf_set_value; do
    grep -q "^$name@@CRYPTBF_0$" <<<"$exported" || fail "$name is not exported"
done

soname=$(objdump -p "$library" | awk '$1 == "SONAME" {print $2}')
[[ $soname == libcryptbf.so.0 ]] || fail "SONAME is '$soname'"

# A definition of __cxa_throw (even a local one) would take every throw inside the library
# through the command line's exception tracking.
# The symbol table is captured whole: under pipefail a `grep -q` that stops reading early would
# break nm's pipe and hide a match.
symbols=$(nm "$library")
if grep -q ' [tT] __cxa_throw$' <<<"$symbols"; then
    fail "the library defines __cxa_throw"
fi
echo "exports: $(wc -l <<<"$exported") functions, SONAME $soname"
