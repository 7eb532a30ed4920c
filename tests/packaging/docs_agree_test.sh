#!/usr/bin/env bash
# The man page and the bash completion know every command and option that `cryptbf --help` and
# each command's --help list, so neither falls behind the program.
# Usage: docs_agree_test.sh CRYPTBF MAN-PAGE COMPLETION
set -euo pipefail
cryptbf=$1
man_page=$2
completion=$3
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# The names under "Subcommands:" in a help text.
subcommands() {
    awk '/^Subcommands:/ {on = 1; next} /^$/ {on = 0} on && $1 ~ /^[a-z]/ {print $1}'
}
# The options of a help text, short and long ("-r,--recursive" gives both).
options() {
    grep -oE '^ +-[-a-zA-Z,]+' | tr -d ' ' | tr ',' '\n'
}
# What the completion offers after the words given (the last one being completed).
completions() {
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _cryptbf
             printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" cryptbf "$@"
}
# Whether the completion offers $1 after the words that follow.
offers() {
    local wanted=$1
    shift
    grep -qxF -- "$wanted" <<<"$(completions "$@")"
}
# Written the way roff source writes it: every "-" as "\-".
in_man_page() {
    grep -qF -- "${1//-/\\-}" "$man_page"
}

commands=()
for command in $("$cryptbf" --help | subcommands); do
    commands+=("$command")
    for sub in $("$cryptbf" "$command" --help | subcommands); do
        commands+=("$command $sub")
    done
done
((${#commands[@]} > 0)) || fail "no commands found in cryptbf --help"

for option in $("$cryptbf" --help | options); do
    in_man_page "$option" || fail "man page lacks $option"
    offers "$option" "$option" || fail "completion lacks $option"
done
for command in "${commands[@]}"; do
    read -ra words <<<"$command"
    in_man_page "${words[*]}" || fail "man page lacks the command '$command'"
    prefix=("${words[@]:0:${#words[@]}-1}")
    offers "${words[-1]}" "${prefix[@]}" "" ||
        fail "completion does not offer '$command'"
    for option in $("$cryptbf" "${words[@]}" --help | options); do
        in_man_page "$option" || fail "man page lacks $option (of $command)"
        offers "$option" "${words[@]}" "$option" ||
            fail "completion lacks $option after '$command'"
    done
done

((failures == 0)) || exit 1
echo "docs agree: ${#commands[@]} commands"
