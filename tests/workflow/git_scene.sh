# The set-up that the git workflow tests share, sourced by each with its own arguments
# (CRYPTBF PRE-COMMIT-HOOK): the two programs, fail() that counts failures, and a folder of the
# test's own, removed at the end, that holds git's and cryptbf's settings (nothing of the user's)
# and a machine identifier of its own.
cryptbf=$(realpath "$1")
hook=$(realpath "$2")
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" GIT_CONFIG_NOSYSTEM=1
export CRYPTBF_STORE="$work/store.sqlite3" CRYPTBF_MACHINE_ID_FILE="$work/machine-id"
PATH="$(dirname "$cryptbf"):$PATH"
export PATH
mkdir -p "$HOME"
echo 0123456789abcdef0123456789abcdef >"$CRYPTBF_MACHINE_ID_FILE"
