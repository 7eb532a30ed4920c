#!/usr/bin/env bash
# The man page and the completions for bash, zsh and fish know every command and option that
# `cryptbf --help` and each command's --help list (the program's command table), so none falls
# behind the program; and they name no command or option the program does not have, so none is
# left behind when one goes. bash and fish are asked what they offer; zsh must load the script
# through compinit and name every option.
# A shell that is not installed is passed over with a line that says so.
# Usage: docs_agree_test.sh CRYPTBF MAN-PAGE COMPLETIONS-FOLDER
set -euo pipefail
cryptbf=$1
man_page=$2
completion=$3/cryptbf.bash
zsh_completion=$3/_cryptbf
fish_completion=$3/cryptbf.fish
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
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
    grep -oE '^ +-[-a-zA-Z0-9,]+' | tr -d ' ' | tr ',' '\n'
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
has_fish=0
command -v fish >/dev/null && has_fish=1
# What the fish completion offers for a command line (the last word being completed).
# A short option is looked for among the completions of a lone "-": completing "-h" itself,
# fish offers the short options that may follow it in the same word ("-hq"), not "-h".
fish_offers() {
    local wanted=$1
    shift
    local words=("$@")
    if [[ ${words[-1]} =~ ^-[^-]$ ]]; then
        words[-1]=-
    fi
    local line="cryptbf ${words[*]}"
    grep -qxF -- "$wanted" <<<"$(fish --no-config -c 'source $argv[1]; complete -C $argv[2]' \
        "$fish_completion" "$line" | cut -f1)"
}
# Every option in the zsh completion, written as _arguments takes it.
in_zsh_completion() {
    grep -qE -- "(^|[{,)'])$1([[,}]|$)" "$zsh_completion"
}
if command -v zsh >/dev/null; then
    mkdir "$work/functions"
    cp "$zsh_completion" "$work/functions/"
    zsh -f -c 'fpath=("$1" $fpath); autoload -Uz compinit; compinit -u -d "$2/zcompdump"
               [[ $_comps[cryptbf] == _cryptbf ]]' _ "$work/functions" "$work" ||
        fail "zsh's compinit does not take the completion for cryptbf"
else
    echo "zsh is not installed: its completion is checked by its text only"
fi
((has_fish)) || echo "fish is not installed: its completion is not exercised"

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

# Each completion knows option (of the command in the words that follow).
completions_know() {
    local option=$1 where=${*:2}
    offers "$option" "${@:2}" "$option" || fail "bash completion lacks $option ${where:+after '$where'}"
    in_zsh_completion "$option" || fail "zsh completion lacks $option"
    if ((has_fish)); then
        fish_offers "$option" "${@:2}" "$option" ||
            fail "fish completion lacks $option ${where:+after '$where'}"
    fi
}

for option in $("$cryptbf" --help | options); do
    in_man_page "$option" || fail "man page lacks $option"
    completions_know "$option"
done
for command in "${commands[@]}"; do
    read -ra words <<<"$command"
    in_man_page "${words[*]}" || fail "man page lacks the command '$command'"
    prefix=("${words[@]:0:${#words[@]}-1}")
    offers "${words[-1]}" "${prefix[@]}" "" ||
        fail "bash completion does not offer '$command'"
    grep -qE "'${words[-1]}:" "$zsh_completion" || fail "zsh completion does not offer '$command'"
    if ((has_fish)); then
        fish_offers "${words[-1]}" "${prefix[@]}" "" ||
            fail "fish completion does not offer '$command'"
    fi
    for option in $("$cryptbf" "${words[@]}" --help | options); do
        in_man_page "$option" || fail "man page lacks $option (of $command)"
        completions_know "$option" "${words[@]}"
    done
done

# The other way round: nothing offered or described that the program does not have.
known_options=$(
    "$cryptbf" --help | options
    for command in "${commands[@]}"; do
        read -ra words <<<"$command"
        "$cryptbf" "${words[@]}" --help | options
    done
)
known() {
    grep -qxF -- "$1" <<<"$2"
}
groups=()
for command in "${commands[@]}"; do
    read -ra words <<<"$command"
    ((${#words[@]} > 1)) && groups+=("${words[0]}")
done
man_commands=$(awk '/^\.SH COMMANDS/ {on = 1; next} /^\.SH/ {on = 0}
    on && previous == ".TP" && /^\.B / {sub(/^\.B /, ""); print} {previous = $0}' "$man_page")
for command in "${commands[@]}"; do
    # A group is described by its commands.
    [[ " ${groups[*]} " == *" $command "* ]] && continue
    known "$command" "$man_commands" || fail "the man page's COMMANDS lack '$command'"
done
while read -r command; do
    known "$command" "$(printf '%s\n' "${commands[@]}")" ||
        fail "the man page's COMMANDS describe '$command', which cryptbf does not have"
done <<<"$man_commands"
# The synopsis, commands and options (the examples and references name other programs' options).
man_grammar=$(sed '/^\.SH EXIT STATUS/,$d' "$man_page")
for option in $(grep -oE -- '\\-\\-[a-z][a-z0-9\\-]*' <<<"$man_grammar" | sed 's/\\//g' | sort -u); do
    known "$option" "$known_options" || fail "the man page names $option, which cryptbf does not have"
done
for option in $(grep -oE -- "(^|[^a-z])--[a-z][a-z0-9-]*" "$zsh_completion" | grep -oE -- '--[a-z0-9-]+' |
    sort -u); do
    known "$option" "$known_options" || fail "zsh completion offers $option, which cryptbf does not have"
done
# What bash and fish offer: the commands of the program and of each group, and the options after
# each command (its own, and the program's, which every command takes).
for group in "" $(printf '%s\n' "${groups[@]}" | sort -u); do
    read -ra prefix <<<"$group"
    for word in $(completions "${prefix[@]}" ""); do
        known "${prefix[*]}${prefix[*]:+ }$word" "$(printf '%s\n' "${commands[@]}")" ||
            fail "bash completion offers the command '${prefix[*]} $word', which cryptbf does not have"
    done
done
for command in "" "${commands[@]}"; do
    read -ra words <<<"$command"
    help_options=$("$cryptbf" "${words[@]}" --help | options && "$cryptbf" --help | options)
    for option in $(completions "${words[@]}" -); do
        known "$option" "$help_options" ||
            fail "bash completion offers $option ${command:+after '$command' }which its --help lacks"
    done
    if ((has_fish)); then
        for option in $(fish --no-config -c 'source $argv[1]; complete -C $argv[2]' \
            "$fish_completion" "cryptbf ${words[*]} --" | cut -f1); do
            known "$option" "$help_options" ||
                fail "fish completion offers $option ${command:+after '$command' }which its --help lacks"
        done
    fi
done

((failures == 0)) || exit 1
echo "docs agree: ${#commands[@]} commands"
