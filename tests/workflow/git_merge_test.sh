#!/usr/bin/env bash
# git merges protected files through cryptbf's merge driver, as docs/git.md sets it up: two
# branches that change different keys merge cleanly into a sealed file holding both; two that
# change one key two ways stop with a conflict, the file sealed with git's markers inside, which
# the pre-commit hook refuses to commit until they are resolved.
# Usage: git_merge_test.sh CRYPTBF PRE-COMMIT-HOOK
set -euo pipefail
# shellcheck source=git_scene.sh
source "$(dirname "$0")/git_scene.sh" "$@"
PW=server-password cryptbf password set --password-env PW

repo="$work/repo"
git init -q -b main "$repo"
cd "$repo"
git config user.name "Test" && git config user.email test@example.invalid
git config commit.gpgsign false
# The lines docs/git.md gives.
printf '*.Key diff=cryptbf merge=cryptbf\n' >.gitattributes
git config diff.cryptbf.textconv 'cryptbf view'
git config merge.cryptbf.name 'protected INI files'
git config merge.cryptbf.driver 'cryptbf merge %O %A %B'
cp "$hook" .git/hooks/pre-commit
chmod +x .git/hooks/pre-commit

set_value() { # FILE KEY VALUE: one value, sealed again
    printf '%s\n' "$3" | cryptbf set --value-stdin "$1" main "$2" >/dev/null
}
signature() { head -c 10 "$1"; }

printf '[main]\r\nserver=10.0.0.1\r\nport=3050\r\n' >terminal.ini
cryptbf encrypt terminal.ini terminal.Key >/dev/null
rm terminal.ini
git add .gitattributes terminal.Key
git commit -q -m "terminal settings"

# Different keys on the two branches: a clean merge, sealed, with both values.
git checkout -q -b other
set_value terminal.Key port 4000
git commit -q -am "new port"
git checkout -q main
set_value terminal.Key server 10.0.0.2
git commit -q -am "new server"
if ! out=$(git merge -q --no-edit other 2>&1); then
    fail "different keys did not merge cleanly: $out"
fi
[[ $(signature terminal.Key) == '<crypt:bf>' ]] || fail "the merged file is not sealed"
text=$(cryptbf view terminal.Key)
[[ $text == $'[main]\r\nserver=10.0.0.2\r\nport=4000\r' ]] || fail "the merged text: $text"

# One key two ways: a conflict, the file sealed with the markers in its text.
git checkout -q -b third
set_value terminal.Key port 5000
git commit -q -am "port 5000"
git checkout -q main
set_value terminal.Key port 6000
git commit -q -am "port 6000"
if out=$(git merge -q --no-edit third 2>&1); then
    fail "a key changed two ways merged without a conflict"
fi
grep -q 'conflict at \[main\] port' <<<"$out" || fail "the conflict is not named: $out"
[[ $(signature terminal.Key) == '<crypt:bf>' ]] || fail "the conflicted file is not sealed"
text=$(cryptbf view terminal.Key | tr -d '\r')
expected=$'[main]\nserver=10.0.0.2\n<<<<<<< ours\nport=6000\n=======\nport=5000\n>>>>>>> theirs'
[[ $text == "$expected" ]] || fail "the conflicted text: $text"

# The markers must not be committed, though the file is sealed.
git add terminal.Key
if err=$(git commit -q --no-edit 2>&1); then
    fail "a sealed file with conflict markers was committed"
fi
grep -q 'terminal.Key: conflict markers' <<<"$err" || fail "the refusal does not say why: $err"

# Resolved (as cryptbf edit would leave it), it is committed.
printf '[main]\r\nserver=10.0.0.2\r\nport=6000\r\n' >resolved.ini
cryptbf encrypt resolved.ini resolved.Key >/dev/null && mv resolved.Key terminal.Key
rm resolved.ini
git add terminal.Key
git commit -q --no-edit || fail "the resolved file was refused"

# A version that no key here opens leaves ours byte for byte as it was.
printf '[main]\r\nport=1\r\n' >plain.ini
cryptbf encrypt plain.ini ours.Key >/dev/null
PW=unknown-password cryptbf encrypt --password-env PW plain.ini theirs.Key >/dev/null
cp ours.Key ours.before
if cryptbf merge ours.Key ours.Key theirs.Key 2>/dev/null; then
    fail "a version that no key opens was merged"
fi
cmp -s ours.Key ours.before || fail "ours changed though theirs did not open"

exit "$failures"
