#!/usr/bin/env bash
# A real git repository with the workflow of docs/git.md: cryptbf view as the textconv driver of
# protected files (git diff, log -p and show print the changed plain line) and the pre-commit hook
# of contrib/git (a plain file that must be protected is refused, a protected one is committed).
# Usage: git_test.sh CRYPTBF PRE-COMMIT-HOOK
set -euo pipefail
# shellcheck source=git_scene.sh
source "$(dirname "$0")/git_scene.sh" "$@"
PW=server-password cryptbf password set --password-env PW

repo="$work/repo"
git init -q "$repo"
cd "$repo"
git config user.name "Test" && git config user.email test@example.invalid
git config commit.gpgsign false
# The two lines docs/git.md gives.
echo '*.Key diff=cryptbf' >.gitattributes
git config diff.cryptbf.textconv 'cryptbf view --utf8'
cp "$hook" .git/hooks/pre-commit
chmod +x .git/hooks/pre-commit

# Two commits of a protected file; the second changes one value.
printf '[main]\r\nserver=10.0.0.1\r\nport=3050\r\n' >terminal.ini
cryptbf encrypt terminal.ini terminal.Key >/dev/null
rm terminal.ini
git add .gitattributes terminal.Key
git commit -q -m "terminal settings" || fail "a protected file was refused"
echo 4000 | cryptbf set --value-stdin terminal.Key main port >/dev/null
git add terminal.Key
git commit -q -m "new port" || fail "a protected file was refused"

# Plain lines in the diff; the ciphertext never reaches the output.
for command in "diff HEAD~1 HEAD" "log -p -1" "show HEAD"; do
    # shellcheck disable=SC2086 # the command's words
    out=$(git $command -- terminal.Key | tr -d '\r')
    grep -qx -- '-port=3050' <<<"$out" || fail "git $command lacks the old plain line: $out"
    grep -qx -- '+port=4000' <<<"$out" || fail "git $command lacks the new plain line: $out"
    grep -q 'Binary files' <<<"$out" && fail "git $command shows the file as binary"
done

# A plain .Key file is refused, and nothing is committed.
printf '[main]\r\nserver=10.0.0.2\r\n' >plain.Key
git add plain.Key
head=$(git rev-parse HEAD)
if err=$(git commit -q -m "plain" 2>&1); then
    fail "a plain .Key file was committed"
fi
grep -qx 'plain.Key: not protected' <<<"$err" || fail "the refusal does not name the file: $err"
[[ $(git rev-parse HEAD) == "$head" ]] || fail "HEAD moved after a refused commit"

# What counts is the staged content: sealing the working-tree file without staging it again
# does not get the plain copy through.
cryptbf encrypt plain.Key sealed.tmp >/dev/null && mv sealed.tmp plain.Key
git commit -q -m "plain" 2>/dev/null && fail "the staged plain copy was committed"
git add plain.Key
git commit -q -m "sealed now" || fail "the sealed file was refused"

# Configured patterns replace the default.
git config --add cryptbf.protect 'secrets/*.ini'
mkdir -p secrets
printf 'x=1\n' >secrets/db.ini
printf 'y=2\n' >other.Key
git add secrets/db.ini other.Key
err=$(git commit -q -m "patterns" 2>&1) && fail "a plain file under a configured pattern was committed"
grep -qx 'secrets/db.ini: not protected' <<<"$err" || fail "secrets/db.ini not named: $err"
grep -q 'other.Key' <<<"$err" && fail "other.Key was checked though *.Key is no longer configured"

if ((failures > 0)); then
    echo "$failures failure(s)" >&2
    exit 1
fi
echo "git workflow: all checks passed"
