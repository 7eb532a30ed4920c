#!/usr/bin/env bash
# The Ansible collection of contrib/ansible run by ansible-playbook against localhost (-c local)
# with the freshly built cryptbf and a key store of the test's own: seal, a second run unchanged,
# check mode changing nothing, open, the server password present and absent, the lookup of one
# value, and no password or plain text in the output unless a diff of it was asked for.
# Usage: ansible_test.sh CRYPTBF COLLECTIONS-FOLDER
set -euo pipefail
cryptbf=$(realpath "$1")
collections=$(realpath "$2")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
export CRYPTBF_STORE="$work/store.sqlite3" CRYPTBF_MACHINE_ID_FILE="$work/machine-id"
export ANSIBLE_COLLECTIONS_PATH="$collections" ANSIBLE_LOCAL_TEMP="$work/ansible-tmp"
export ANSIBLE_REMOTE_TEMP="$work/ansible-remote" ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0
export ANSIBLE_PYTHON_INTERPRETER=/usr/bin/python3 ANSIBLE_LOCALHOST_WARNING=0
export ANSIBLE_INVENTORY_UNPARSED_WARNING=0
mkdir -p "$HOME"
echo 0123456789abcdef0123456789abcdef >"$CRYPTBF_MACHINE_ID_FILE"
# Plain text and a password that must never show up in the output.
printf '[main]\r\nserver=10.0.0.1\r\nport=3050\r\nsecret=plain-secret-value\r\n' >"$work/terminal.ini"

cat >"$work/playbook.yml" <<'YAML'
- hosts: localhost
  gather_facts: false
  vars:
    cryptbf: "{{ lookup('env', 'CRYPTBF') }}"
    work: "{{ lookup('env', 'WORK') }}"
    fleet_password: "пароль-флота"
  tasks:
    - name: check mode reports the change and writes nothing
      cryptbf.tools.protected_file:
        state: sealed
        source: "{{ work }}/terminal.ini"
        protected: "{{ work }}/terminal.Key"
        password: "{{ fleet_password }}"
        cryptbf: "{{ cryptbf }}"
      check_mode: true
      register: checked
    - ansible.builtin.stat: {path: "{{ work }}/terminal.Key"}
      register: after_check
    - ansible.builtin.assert:
        that: [checked is changed, not after_check.stat.exists]

    - name: seal
      cryptbf.tools.protected_file: &seal
        state: sealed
        source: "{{ work }}/terminal.ini"
        protected: "{{ work }}/terminal.Key"
        password: "{{ fleet_password }}"
        cryptbf: "{{ cryptbf }}"
      register: sealed
    - name: seal again
      cryptbf.tools.protected_file: *seal
      register: sealed_again
    - name: seal again in check mode, with a diff that hides the plain text
      cryptbf.tools.protected_file: *seal
      check_mode: true
      diff: true
      register: sealed_check
    - ansible.builtin.slurp: {src: "{{ work }}/terminal.Key"}
      register: protected_bytes
    - ansible.builtin.assert:
        that:
          - sealed is changed
          - sealed_again is not changed
          - sealed_check is not changed
          - (protected_bytes.content | b64decode)[:10] == '<crypt:bf>'

    - name: a changed source is sealed again; its diff is shown only when asked
      ansible.builtin.copy:
        dest: "{{ work }}/terminal.ini"
        content: "[main]\r\nserver=10.0.0.2\r\nport=3050\r\nsecret=plain-secret-value\r\n"
    - cryptbf.tools.protected_file: *seal
      diff: true
      check_mode: true
      register: hidden_diff
    - cryptbf.tools.protected_file: *seal
      register: resealed
    - ansible.builtin.assert:
        that:
          - hidden_diff is changed
          - "'10.0.0.2' not in (hidden_diff.diff | to_json)"
          - resealed is changed

    - name: open
      cryptbf.tools.protected_file: &open
        state: opened
        source: "{{ work }}/opened.ini"
        protected: "{{ work }}/terminal.Key"
        password: "{{ fleet_password }}"
        cryptbf: "{{ cryptbf }}"
      register: opened
    - name: open again
      cryptbf.tools.protected_file: *open
      register: opened_again
    - ansible.builtin.slurp: {src: "{{ work }}/opened.ini"}
      register: opened_bytes
    - ansible.builtin.slurp: {src: "{{ work }}/terminal.ini"}
      register: source_bytes
    - ansible.builtin.assert:
        that:
          - opened is changed
          - opened_again is not changed
          - opened_bytes.content == source_bytes.content

    - name: a plain copy of the same text where the protected file belongs is sealed
      ansible.builtin.copy:
        src: "{{ work }}/terminal.ini"
        dest: "{{ work }}/plain-copy.Key"
    - cryptbf.tools.protected_file:
        <<: *seal
        protected: "{{ work }}/plain-copy.Key"
      register: plain_copy
    - ansible.builtin.assert:
        that: [plain_copy is changed]

    - name: a wrong password and no stored key fails
      cryptbf.tools.protected_file:
        <<: *open
        password: wrong
      register: wrong
      ignore_errors: true
    - ansible.builtin.assert:
        that: [wrong is failed]

    - name: store the server password in check mode
      cryptbf.tools.server_password: &present
        password: "{{ fleet_password }}"
        cryptbf: "{{ cryptbf }}"
      check_mode: true
      register: present_check
    - name: store the server password
      cryptbf.tools.server_password: *present
      register: present
    - name: store it again
      cryptbf.tools.server_password: *present
      register: present_again
    - name: a stored server password opens the file without a password
      cryptbf.tools.protected_file:
        state: opened
        source: "{{ work }}/by-store.ini"
        protected: "{{ work }}/terminal.Key"
        cryptbf: "{{ cryptbf }}"
      register: by_store
    - name: a different password replaces it
      cryptbf.tools.server_password:
        password: another-password
        cryptbf: "{{ cryptbf }}"
      register: replaced
    - name: remove it
      cryptbf.tools.server_password: &absent
        state: absent
        cryptbf: "{{ cryptbf }}"
      register: absent
    - name: remove it again
      cryptbf.tools.server_password: *absent
      register: absent_again
    - ansible.builtin.assert:
        that:
          - present_check is changed
          - present is changed
          - present_again is not changed
          - by_store is changed
          - replaced is changed
          - absent is changed
          - absent_again is not changed

    - name: one value through the lookup
      ansible.builtin.assert:
        that:
          - lookup('cryptbf.tools.ini_value', work ~ '/terminal.Key', section='MAIN', key='port', password=fleet_password, cryptbf=cryptbf) == '3050'
          - lookup('cryptbf.tools.ini_value', work ~ '/terminal.Key', section='main', key='missing', default='none', password=fleet_password, cryptbf=cryptbf) == 'none'
YAML
# The plain text's diff, asked for: its output shows the text, so it is kept apart.
cat >"$work/diff-playbook.yml" <<'YAML'
- hosts: localhost
  gather_facts: false
  tasks:
    - ansible.builtin.copy:
        dest: "{{ lookup('env', 'WORK') }}/terminal.ini"
        content: "[main]\r\nserver=10.0.0.3\r\n"
    - cryptbf.tools.protected_file:
        state: sealed
        source: "{{ lookup('env', 'WORK') }}/terminal.ini"
        protected: "{{ lookup('env', 'WORK') }}/terminal.Key"
        password: "пароль-флота"
        cryptbf: "{{ lookup('env', 'CRYPTBF') }}"
        diff_plain_text: true
      diff: true
      register: shown_diff
    - ansible.builtin.assert:
        that:
          - shown_diff is changed
          - "'server=10.0.0.3' in shown_diff.diff.after"
          - "'server=10.0.0.2' in shown_diff.diff.before"
YAML
echo 'localhost ansible_connection=local' >"$work/inventory"

status=0
CRYPTBF="$cryptbf" WORK="$work" ansible-playbook -i "$work/inventory" "$work/playbook.yml" \
    >"$work/output" 2>&1 || status=$?
cat "$work/output"
if ((status != 0)); then
    echo "FAIL: ansible-playbook exited with $status" >&2
    exit 1
fi
# The diff that was asked for shows the plain text; nothing else may: neither the password nor
# the line that no diff ever showed.
for secret in пароль-флота another-password plain-secret-value; do
    if grep -q -- "$secret" "$work/output"; then
        echo "FAIL: $secret appears in the output" >&2
        exit 1
    fi
done
if ! CRYPTBF="$cryptbf" WORK="$work" ansible-playbook -i "$work/inventory" --diff \
    "$work/diff-playbook.yml" >"$work/diff-output" 2>&1; then
    cat "$work/diff-output"
    echo "FAIL: the playbook of the asked-for diff failed" >&2
    exit 1
fi
grep -q '^+server=10.0.0.3' "$work/diff-output" || {
    cat "$work/diff-output"
    echo "FAIL: the asked-for diff does not show the plain line" >&2
    exit 1
}
# The modules hand the password to cryptbf as the UTF-8 it is: the command line opens the file
# with the same characters.
if ! PW=пароль-флота LC_ALL=C.UTF-8 "$cryptbf" view --password-env PW "$work/terminal.Key" |
    grep -q 'server=10.0.0.3'; then
    echo "FAIL: the file sealed by the module does not open with its password" >&2
    exit 1
fi
echo "ansible workflow: all checks passed"
