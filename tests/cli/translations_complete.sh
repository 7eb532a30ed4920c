#!/usr/bin/env bash
# Fails when a text marked for the catalog has no translation in it: the command line's own,
# Tr(...), and the reasons every front end shows, CatalogText(...), anywhere in src/. xgettext
# lists the marked texts (as scripts/update-translations does), msgcmp names each one a catalog
# lacks or leaves empty.
set -euo pipefail
root="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$root" && find src -name '*.cpp' -o -name '*.h' | sort) >"$work/sources"
(cd "$root" && xgettext --language=C++ --keyword --keyword=Tr --keyword=CatalogText \
    --from-code=UTF-8 --no-location -o "$work/cryptbf.pot" -f "$work/sources")
for catalog in "$root"/po/*.po; do
    msgcmp "$catalog" "$work/cryptbf.pot"
done
