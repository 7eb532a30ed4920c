#!/usr/bin/python
# Seal a plain file into a protected file, or open a protected file into a plain one, on a managed
# host, through the host's cryptbf command.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
module: protected_file
short_description: Seal or open a protected INI file
description:
  - C(state=sealed) makes I(protected) hold the text of I(source), sealed under I(password) (or,
    without one, the stored server password of the host's user, else the fallback password).
  - C(state=opened) makes I(source) hold the plain text of I(protected), opened with I(password)
    or the keys stored for the host's user.
  - Idempotent on the plain text. When the target already holds the same text, nothing is
    written, whichever key sealed it.
  - The plain text appears in the result only in diff mode and with I(diff_plain_text=true).
options:
  state:
    description: Which way.
    choices: [sealed, opened]
    required: true
    type: str
  source:
    description: The plain file (read when sealing, written when opening).
    required: true
    type: path
  protected:
    description: The protected file (written when sealing, read when opening).
    required: true
    type: path
  password:
    description: The password; without it, the host's stored keys.
    type: str
  diff_plain_text:
    description: In diff mode, show the plain texts. Off, the diff only says that they differ.
    type: bool
    default: false
  cryptbf:
    description: The cryptbf program (a name on PATH or a path).
    type: str
    default: cryptbf
"""

EXAMPLES = r"""
- name: Seal the terminal settings under the fleet password
  cryptbf.tools.protected_file:
    state: sealed
    source: /etc/terminal/MyIni.ini
    protected: /etc/terminal/MyIni.Key
    password: "{{ fleet_password }}"
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.cryptbf.tools.plugins.module_utils.cryptbf_command import run_cryptbf

HIDDEN = "(plain text hidden: set diff_plain_text to show it)\n"


def read_bytes(path):
    try:
        with open(path, "rb") as handle:
            return handle.read()
    except FileNotFoundError:
        return None


SIGNATURE = b"<crypt:bf>"


def plain_text_of(module, path, password):
    """None when there is no file at path; else (True, its plain text) or (False, why not)."""
    content = read_bytes(path)
    if content is None:
        return None
    if content[:len(SIGNATURE)].lower() != SIGNATURE:
        return False, b"not a protected file"
    status, out, err = run_cryptbf(module, ["view", path], password, binary=True)
    if status != 0:
        return False, err
    return True, out


def as_text(data):
    return data.decode("utf-8", errors="replace") if data is not None else ""


def main():
    module = AnsibleModule(
        argument_spec=dict(
            state=dict(type="str", required=True, choices=["sealed", "opened"]),
            source=dict(type="path", required=True),
            protected=dict(type="path", required=True),
            password=dict(type="str", no_log=True),
            diff_plain_text=dict(type="bool", default=False),
            cryptbf=dict(type="str", default="cryptbf"),
        ),
        supports_check_mode=True,
    )
    state = module.params["state"]
    source = module.params["source"]
    protected = module.params["protected"]
    password = module.params["password"]

    if state == "sealed":
        wanted = read_bytes(source)
        if wanted is None:
            module.fail_json(msg="the source %s does not exist" % source)
        opened = plain_text_of(module, protected, password)
        current = None
        if opened is not None:
            ok, data = opened
            # A target that no key opens is replaced, as encrypt would replace it.
            current = data if ok else None
        target = protected
    else:
        opened = plain_text_of(module, protected, password)
        if opened is None:
            module.fail_json(msg="the protected file %s does not exist" % protected)
        ok, data = opened
        if not ok:
            module.fail_json(msg="cryptbf could not open %s: %s" % (protected, as_text(data).strip()))
        wanted = data
        current = read_bytes(source)
        target = source

    changed = current != wanted
    result = dict(changed=changed, path=target)
    if module._diff:
        if module.params["diff_plain_text"]:
            result["diff"] = dict(before_header=target, after_header=target,
                                  before=as_text(current), after=as_text(wanted))
        elif changed:
            result["diff"] = dict(before_header=target, after_header=target,
                                  before=HIDDEN if current is not None else "", after=HIDDEN)
    if not changed or module.check_mode:
        module.exit_json(**result)

    if state == "sealed":
        status, out, err = run_cryptbf(module, ["encrypt", source, protected], password)
    else:
        status, out, err = run_cryptbf(module, ["decrypt", protected, source], password)
    if status != 0:
        module.fail_json(msg="cryptbf %s failed: %s" % ("encrypt" if state == "sealed" else "decrypt",
                                                          (err or out).strip()), **result)
    module.exit_json(**result)


if __name__ == "__main__":
    main()
