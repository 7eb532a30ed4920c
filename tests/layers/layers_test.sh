#!/usr/bin/env bash
# scripts/check-layers refuses each kind of include against the dependency order, in a planted
# tree, and lets every kind the order allows through; the real tree passes.
# Usage: layers_test.sh SOURCE-ROOT
set -euo pipefail
source_root=$1
check="$source_root/scripts/check-layers"
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
# plant FILE INCLUDE...: a source file of the planted tree with these includes.
plant() {
    local file="$tree/src/$1"
    shift
    mkdir -p "$(dirname "$file")"
    printf '#include "%s"\n' "$@" >>"$file"
}

# Allowed: downward, log from any library above platform, ini from the command line and the C
# library, a header beside the file, platform's parts inside platform.
plant capi/fine.cpp "app/main_form.h" "ini/ini_text.h" "log/logger.h" "protected_access.h"
plant cipher/fine.cpp "log/logger.h" "platform/secure_wipe.h"
plant cli/fine.cpp "ini/ini_lines.h" "keys/key_store.h"
plant gui/qt/fine.cpp "app/main_form.h" "main_window.h"
plant platform/windows/fine.cpp "platform/windows/wide_text.h" "platform/common/stream_copy.h"
plant platform/posix/fine.cpp "platform/common/temporary_name.h" "platform/file_io.h"
"$check" "$tree" >/dev/null || fail "allowed includes were refused"

# Refused, each with the line that says where.
plant keys/up.cpp "app/main_form.h"
plant log/up.cpp "keys/key_store.h"
plant cipher/up.cpp "container/protected_file.h"
plant ini/up.cpp "platform/file_io.h"
plant app/up.cpp "cli/translation.h"
plant capi/up.cpp "cli/commands.h"
plant gui/qt/up.cpp "gui/win32/main_window.h"
plant cli/through.cpp "platform/posix/file_replace.h"
plant app/through.cpp "platform/common/stream_copy.h"
plant platform/posix/across.cpp "platform/windows/wide_text.h"
plant keys/climbs.cpp "../app/main_form.h"
if "$check" "$tree" >/dev/null 2>"$tree/errors"; then
    fail "a planted tree with includes against the order passed"
fi
for where in keys/up.cpp log/up.cpp cipher/up.cpp ini/up.cpp app/up.cpp capi/up.cpp gui/qt/up.cpp \
    cli/through.cpp app/through.cpp platform/posix/across.cpp keys/climbs.cpp; do
    grep -q "^src/$where:1: includes " "$tree/errors" || fail "src/$where not refused: $(cat "$tree/errors")"
done
if grep -q 'fine.cpp' "$tree/errors"; then
    fail "allowed includes refused beside the others: $(cat "$tree/errors")"
fi

"$check" "$source_root" >/dev/null || fail "the source tree itself breaks the order"
echo "layers: planted upward includes refused, allowed ones passed"
