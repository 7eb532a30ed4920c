#!/usr/bin/env bash
# The command-line package as an operator installs it on a fleet host that has nothing yet: run as
# root inside a new Debian root (scripts/fresh-root-test makes one), it installs cryptbf alone with
# apt, as the README says, and checks that no graphical toolkit came with it; then it uses the
# program and the packaged Ansible collection, which ansible-core must find by itself.
# Usage: fresh_install_test.sh FOLDER-WITH-THE-DEBS
set -euo pipefail
debs=$(cd "$1" && pwd)
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
export DEBIAN_FRONTEND=noninteractive
apt_options=(-y -q -o DPkg::Lock::Timeout=600)

apt-get update -q >/dev/null
cd "$debs"
apt-get install "${apt_options[@]}" ./cryptbf_*.deb >/tmp/apt.log 2>&1 ||
    fail "apt-get install ./cryptbf_*.deb: $(tail -20 /tmp/apt.log)"
toolkit=$(dpkg-query -W -f '${Package}\n' | grep -iE '^(libqt|qt6-|libx11|libwayland)' || true)
[[ -z $toolkit ]] || fail "installing cryptbf brought a toolkit: $toolkit"
echo "cryptbf installed with $(dpkg-query -W -f '${Package}\n' | wc -l) packages in the root"

version=$(cryptbf --version)
[[ $version == "cryptbf $(dpkg-deb -f "$debs"/cryptbf_*.deb Version)" ]] || fail "--version: $version"

work=$(mktemp -d)
export CRYPTBF_STORE="$work/store.sqlite3" CRYPTBF_MACHINE_ID_FILE="$work/machine-id"
echo 0123456789abcdef0123456789abcdef >"$CRYPTBF_MACHINE_ID_FILE"
printf 'fleet-password\n' >"$work/pw"
printf '[Main]\r\nServer=10.0.0.1\r\nPort=3050\r\n' >"$work/app.ini"
cryptbf encrypt --password-file "$work/pw" "$work/app.ini" >/dev/null
[[ $(head -c 10 "$work/app.Key") == '<crypt:bf>' ]] || fail "encrypt wrote no protected file"
cryptbf decrypt --password-file "$work/pw" "$work/app.Key" "$work/opened.ini" >/dev/null
cmp -s "$work/app.ini" "$work/opened.ini" || fail "decrypt does not give the text back"

# The collection where ansible-core looks without being told: no ANSIBLE_COLLECTIONS_PATH.
apt-get install "${apt_options[@]}" --no-install-recommends ansible-core >/tmp/apt.log 2>&1 ||
    fail "apt-get install ansible-core: $(tail -20 /tmp/apt.log)"
unset ANSIBLE_COLLECTIONS_PATH ANSIBLE_COLLECTIONS_PATHS
cat >"$work/play.yml" <<'YAML'
- hosts: localhost
  gather_facts: false
  vars:
    work: "{{ lookup('env', 'WORK') }}"
  tasks:
    - name: seal the terminal's settings
      cryptbf.tools.protected_file: &seal
        state: sealed
        source: "{{ work }}/terminal.ini"
        protected: "{{ work }}/terminal.Key"
        password: fleet-password
      register: sealed
    - name: again, which changes nothing
      cryptbf.tools.protected_file: *seal
      register: again
    - ansible.builtin.assert:
        that: [sealed is changed, again is not changed]
YAML
printf '[Main]\r\nServer=10.0.0.2\r\n' >"$work/terminal.ini"
WORK=$work ANSIBLE_NOCOLOR=1 ANSIBLE_LOCALHOST_WARNING=0 ANSIBLE_INVENTORY_UNPARSED_WARNING=0 \
    ansible-playbook -c local -i localhost, "$work/play.yml" >"$work/play.log" 2>&1 ||
    fail "the play with the packaged collection: $(cat "$work/play.log")"
cryptbf decrypt --password-file "$work/pw" "$work/terminal.Key" "$work/terminal-opened.ini" >/dev/null
cmp -s "$work/terminal.ini" "$work/terminal-opened.ini" || fail "the play did not seal the file"

# The window's package on top, to show it installs beside the command line.
if [[ -e $(echo "$debs"/cryptbf-gui_*.deb) ]]; then
    apt-get install "${apt_options[@]}" --no-install-recommends ./cryptbf-gui_*.deb ./libcryptbf0_*.deb \
        ./libcryptbf-dev_*.deb >/tmp/apt.log 2>&1 ||
        fail "apt-get install of the other packages: $(tail -20 /tmp/apt.log)"
    [[ -x /usr/bin/cryptbf-gui ]] || fail "cryptbf-gui is not installed"
fi
rm -rf "$work"
echo "fresh install: cryptbf alone, its collection and the other packages work"
