#!/usr/bin/env bash
# The git workflow of docs/git.md in a real repository, for what is easy to miss: the pre-commit
# hook with a link in HEAD turned into a plain file (status T), names in another letter case than
# the pattern's (cryptbf takes plain.key for a .Key file), and what the refusal says when cryptbf
# itself fails; and the diff of a protected file in code page 1251, readable on a UTF-8 terminal.
# Usage: git_cases_test.sh CRYPTBF PRE-COMMIT-HOOK
set -euo pipefail
# shellcheck source=git_scene.sh
source "$(dirname "$0")/git_scene.sh" "$@"
export PW=fleet-password

repo="$work/repo"
git init -q "$repo"
cd "$repo"
git config user.name "Test" && git config user.email test@example.invalid
git config commit.gpgsign false
cp "$hook" .git/hooks/pre-commit
chmod +x .git/hooks/pre-commit
printf '[main]\r\nserver=10.0.0.1\r\n' >plain.txt

# The commit is refused, names the file, says what to do, and HEAD stays.
refused() {
    local what=$1 name=$2 head err
    head=$(git rev-parse -q --verify HEAD || echo none)
    if err=$(git commit -q -m "$what" 2>&1); then
        fail "$what: committed"
        git reset -q --soft HEAD~1
        return
    fi
    grep -qx "$name: not protected" <<<"$err" || fail "$what: $name is not named: $err"
    grep -q 'must be protected before they are committed' <<<"$err" ||
        fail "$what: the refusal does not say why: $err"
    grep -q 'failed (status' <<<"$err" && fail "$what: a refusal reported as a failure: $err"
    [[ $(git rev-parse -q --verify HEAD || echo none) == "$head" ]] || fail "$what: HEAD moved"
}

# A link named like a protected file, in HEAD (committed past the hook), then replaced by the
# plain file it named.
ln -s plain.txt link.Key
git add link.Key plain.txt
git commit -q --no-verify -m "a link"
rm link.Key
cp plain.txt link.Key
git add link.Key
[[ $(git diff --cached --name-status) == $'T\tlink.Key' ]] ||
    fail "the set-up is no type change: $(git diff --cached --name-status)"
refused "a link turned into a plain file" link.Key
cryptbf encrypt --password-env PW plain.txt link.Key >/dev/null
git add link.Key
git commit -q -m "a link turned into a protected file" || fail "a protected file was refused"

# Other letter cases than the pattern's.
for name in plain.key PLAIN.KEY sub/Plain.kEy; do
    mkdir -p "$(dirname "$name")"
    cp plain.txt "$name"
    git add "$name"
    refused "the name $name" "$name"
    git rm -q --cached "$name"
    rm "$name"
done
# Configured patterns too, and only when letter case is to be ignored.
git config --add cryptbf.protect 'secrets/*.ini'
mkdir -p SECRETS
cp plain.txt SECRETS/DB.INI
git add SECRETS/DB.INI
refused "a configured pattern in another case" SECRETS/DB.INI
git config cryptbf.ignoreCase false
git commit -q -m "case kept" || fail "SECRETS/DB.INI was refused though letter case counts"

# cryptbf itself failing is not a refusal of the files, and says its status.
printf '#!/bin/sh\nexit 3\n' >"$work/broken"
chmod +x "$work/broken"
git config cryptbf.program "$work/broken"
git config --unset cryptbf.ignoreCase
mkdir -p secrets
cp plain.txt secrets/again.ini
git add secrets/again.ini
if err=$(git commit -q -m "broken program" 2>&1); then
    fail "committed though the check failed"
fi
grep -q "cryptbf pre-commit: '$work/broken check --require-protected' failed (status 3)." \
    <<<"$err" || fail "the failure does not give the program's status: $err"

git rm -q --cached secrets/again.ini

# Cyrillic in code page 1251, as the terminals keep it: the textconv of docs/git.md prints UTF-8.
git config --unset cryptbf.program
echo '*.Key diff=cryptbf' >.gitattributes
git config diff.cryptbf.textconv 'cryptbf view --utf8'
printf '[\xCA\xE0\xF1\xF1\xE0]\r\n\xC8\xEC\xFF=\xD1\xF2\xE0\xF0\xEE\xE5\r\n' >kassa.ini
cryptbf encrypt --password-env PW kassa.ini kassa.Key >/dev/null
git add .gitattributes kassa.Key
git commit -q -m "kassa" || fail "the protected kassa.Key was refused"
printf '[\xCA\xE0\xF1\xF1\xE0]\r\n\xC8\xEC\xFF=\xCD\xEE\xE2\xEE\xE5\r\n' >kassa.ini
cryptbf encrypt --password-env PW kassa.ini kassa.Key >/dev/null
git add kassa.Key
git commit -q -m "kassa renamed" || fail "the protected kassa.Key was refused"
cryptbf password set --password-env PW
out=$(git diff HEAD~1 HEAD -- kassa.Key | tr -d '\r')
grep -qx -- '-Имя=Старое' <<<"$out" || fail "the old line is not readable UTF-8: $out"
grep -qx -- '+Имя=Новое' <<<"$out" || fail "the new line is not readable UTF-8: $out"
grep -qx -- ' \[Касса\]' <<<"$out" || fail "the section is not readable UTF-8: $out"

if ((failures > 0)); then
    echo "$failures failure(s)" >&2
    exit 1
fi
echo "git cases: all checks passed"
