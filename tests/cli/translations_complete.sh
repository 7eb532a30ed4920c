#!/usr/bin/env bash
# Fails when a text of the command line marked with Tr(...) has no translation in a catalog:
# xgettext lists the marked texts, msgcmp names each one a catalog lacks or leaves empty.
set -euo pipefail
root="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
xgettext --language=C++ --keyword=Tr --from-code=UTF-8 --no-location \
    -o "$work/cryptbf.pot" "$root"/src/cli/*.cpp
for catalog in "$root"/po/*.po; do
    msgcmp "$catalog" "$work/cryptbf.pot"
done
