#!/usr/bin/python
# The stored server password of the host's user, through the host's cryptbf command.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
module: server_password
short_description: Keep or remove the stored server password of the host's user
description:
  - C(state=present) stores I(password) as the server password unless it is already the stored
    one (asked with C(cryptbf password verify), which reveals nothing).
  - C(state=absent) deletes the stored server password when one is stored.
  - The password is never logged and never passed on a command line.
options:
  state:
    choices: [present, absent]
    default: present
    type: str
    description: Whether the password is stored.
  password:
    description: The server password (required with C(state=present)).
    type: str
  cryptbf:
    description: The cryptbf program (a name on PATH or a path).
    type: str
    default: cryptbf
"""

EXAMPLES = r"""
- name: Store the server password for the terminal's user
  become: true
  become_user: terminal
  cryptbf.tools.server_password:
    password: "{{ server_password }}"
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.cryptbf.tools.plugins.module_utils.cryptbf_command import run_cryptbf
from ansible_collections.cryptbf.tools.plugins.module_utils.cryptbf_text import error_text, notices


def main():
    module = AnsibleModule(
        argument_spec=dict(
            state=dict(type="str", default="present", choices=["present", "absent"]),
            password=dict(type="str", no_log=True),
            cryptbf=dict(type="str", default="cryptbf"),
        ),
        required_if=[("state", "present", ("password",))],
        supports_check_mode=True,
    )
    password = module.params["password"]
    if module.params["state"] == "present":
        status, out, err = run_cryptbf(module, ["password", "verify"], password)
        if status not in (0, 1) or (status == 1 and err.strip()):
            module.fail_json(msg="cannot compare password with the stored one: %s"
                             % error_text(err, out))
        changed = status != 0
        action = ["password", "set"]
    else:
        # Exit status 0: one is stored; 1 with nothing on standard error: none is.
        status, out, err = run_cryptbf(module, ["password", "status"])
        if status not in (0, 1) or (status == 1 and err.strip()):
            module.fail_json(msg="cannot tell whether a server password is stored: %s"
                             % error_text(err, out))
        changed = status == 0
        action = ["password", "delete"]
    if changed and not module.check_mode:
        status, out, err = run_cryptbf(module, action,
                                       password if action[1] == "set" else None)
        if status != 0:
            module.fail_json(msg="cannot %s the server password: %s"
                             % ("store" if action[1] == "set" else "delete", error_text(err, out)))
        # Such as a password stored without the machine's identifier, under a key everyone knows.
        for notice in notices(err):
            module.warn(notice)
    module.exit_json(changed=changed)


if __name__ == "__main__":
    main()
