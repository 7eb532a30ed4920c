#!/usr/bin/python
# The documentation of the action plugin cryptbf.tools.sealed_copy, which does all the work on the
# controller: there is no module to run on the host.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
module: sealed_copy
short_description: Seal a file on the controller and copy the sealed bytes to the host
description:
  - Seals I(src), a plain file on the controller, with the controller's cryptbf, and copies the
    sealed bytes to I(dest) on the host with the copy module. The host needs no cryptbf.
  - Idempotent. The host's current I(dest) is fetched and opened on the controller; when it holds
    the plain text of I(src) and opens with the sealing key, nothing is copied (only the file
    options below are applied).
  - With I(password) the file is sealed under it; without, under the stored server password of
    the controller's user, and with none stored the task fails unless I(allow_fallback=true).
  - Check mode and diff mode are supported; the diff names the sections and keys that change,
    never their values.
  - On Windows hosts the copy goes through C(ansible.windows.win_copy) (chosen for a PowerShell
    connection, or named with I(copy_module)). That path is untested, as no Windows host was at
    hand to run it.
options:
  src:
    description: The plain file on the controller (looked up in the role's or play's files).
    required: true
    type: path
  dest:
    description: The protected file on the host.
    required: true
    type: path
  password:
    description: The password to seal under.
    type: str
  allow_fallback:
    description: Without I(password) and a stored server password, seal under the built-in
      fallback password, which every installation knows.
    type: bool
    default: false
  cryptbf:
    description: The controller's cryptbf program.
    type: str
    default: cryptbf
  copy_module:
    description: The copy module for the host (default C(ansible.builtin.copy), or
      C(ansible.windows.win_copy) on a PowerShell connection).
    type: str
extends_documentation_fragment:
  - files
"""

EXAMPLES = r"""
- name: The terminal's settings, sealed on the controller
  cryptbf.tools.sealed_copy:
    src: MyIni.ini
    dest: /srv/terminal/MyIni.Key
    password: "{{ fleet_password }}"
    mode: "0640"
"""
