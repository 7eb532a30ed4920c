#!/usr/bin/python
# Seal a plain file into a protected file, or open a protected file into a plain one, on a managed
# host, through the host's cryptbf command.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
module: protected_file
short_description: Seal or open a protected INI file
description:
  - C(state=sealed) makes I(protected) hold the text of I(source), sealed under I(password). A
    file that holds the same text under another key (the built-in fallback password of an old
    window, a stored server password) is sealed again, so that it ends opening with I(password).
  - Without I(password), C(state=sealed) seals under the stored server password of the host's
    user; with none stored it fails, unless I(allow_fallback=true) asks for the built-in fallback
    password, which every installation knows.
  - C(state=opened) makes I(source) hold the plain text of I(protected), opened with I(password)
    or the keys stored for the host's user (a warning says when another key than I(password)
    opened it). The plain file is created owner-only (C(0600)) unless I(mode) says otherwise.
  - Idempotent on the plain text and the key. Check mode is supported.
  - In diff mode the names of the sections and keys that change are shown, never their values;
    the plain texts only with I(diff_plain_text=true), converted to UTF-8 from their code page.
  - The common file options (I(mode), I(owner), I(group), SELinux) apply to the file written.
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
  allow_fallback:
    description:
      - With C(state=sealed), no I(password) and no stored server password, seal under the
        built-in fallback password, which every installation knows. Off, the task fails instead.
    type: bool
    default: false
  diff_plain_text:
    description: In diff mode, show the plain texts. Off, the diff names the changed sections and
      keys only.
    type: bool
    default: false
  cryptbf:
    description: The cryptbf program (a name on PATH or a path).
    type: str
    default: cryptbf
extends_documentation_fragment:
  - files
"""

EXAMPLES = r"""
- name: Seal the terminal settings under the fleet password
  cryptbf.tools.protected_file:
    state: sealed
    source: /etc/terminal/MyIni.ini
    protected: /etc/terminal/MyIni.Key
    password: "{{ fleet_password }}"
    mode: "0640"
    group: terminal
"""

RETURN = r"""
path:
  description: The file the task writes (protected for sealed, source for opened).
  type: str
  returned: always
opened_by:
  description: Which key opens the protected file now (password, server, terminal, fallback).
  type: str
  returned: success
"""

import os

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.cryptbf.tools.plugins.module_utils.cryptbf_command import (
    check_file, run_cryptbf, stored_server_password)
from ansible_collections.cryptbf.tools.plugins.module_utils.cryptbf_text import (
    as_text, error_text, key_words, names_diff, notices)


class TaskFailed(Exception):
    pass


def read_bytes(path):
    try:
        with open(path, "rb") as handle:
            return handle.read()
    except FileNotFoundError:
        return None


class Host(object):
    """cryptbf on the managed host, for one task."""

    def __init__(self, module):
        self.module = module
        self.password = module.params["password"]

    def run(self, args, password=None, binary=False, fallback=False):
        return run_cryptbf(self.module, args, password, binary=binary, fallback=fallback)

    def check(self, path):
        try:
            return check_file(lambda args, password: self.run(args, password), path, self.password)
        except ValueError as error:
            raise TaskFailed("cannot check %s: %s" % (path, error))

    def text(self, path, utf8=False):
        """The plain text of path (a plain file as it stands), as bytes."""
        status, out, err = self.run(["view", "--utf8", path] if utf8 else ["view", path],
                                    self.password, binary=True)
        if status != 0:
            raise TaskFailed("cannot open %s: %s" % (path, error_text(err, out)))
        return out

    def warn(self, err, leave_out=()):
        for notice in notices(err):
            if not any(words in notice for words in leave_out):
                self.module.warn(notice)


def sealing_key(host):
    """Which key the sealed file must open with, and whether that is the built-in fallback."""
    module = host.module
    if host.password is not None:
        return "password", False
    try:
        stored = stored_server_password(lambda args, password: host.run(args, password))
    except ValueError as error:
        raise TaskFailed("cannot read the stored server password of the host's user: %s" % error)
    if stored:
        return "server", False
    if module.params["allow_fallback"]:
        return "fallback", True
    raise TaskFailed(
        "no password given and no server password is stored for the host's user: give password, "
        "store one with cryptbf.tools.server_password, or set allow_fallback: true to seal under "
        "the built-in fallback password, which every installation knows")


def seal(host, result):
    params = host.module.params
    source, protected = params["source"], params["protected"]
    wanted = read_bytes(source)
    if wanted is None:
        raise TaskFailed("the source file %s does not exist" % source)
    want_key, fallback = sealing_key(host)
    current = None
    current_key = None
    if os.path.lexists(protected):
        entry = host.check(protected)
        if entry.get("damaged"):
            host.module.warn("%s is damaged (cut short): it is sealed anew" % protected)
        elif entry.get("opened_by"):
            current_key = entry["opened_by"]
            current = host.text(protected)
    changed = current_key != want_key or current != wanted
    if host.module._diff:
        before = host.text(protected, utf8=True) if current is not None else None
        result["diff"] = diff_of(host, protected, before, host.text(source, utf8=True),
                                 key_words(current_key), key_words(want_key))
    if changed and not host.module.check_mode:
        status, out, err = host.run(["encrypt", source, protected], host.password,
                                    fallback=fallback)
        if status != 0:
            raise TaskFailed("cannot seal %s into %s: %s" % (source, protected,
                                                             error_text(err, out)))
        host.warn(err)
    result["opened_by"] = want_key
    return changed


def open_file(host, result):
    params = host.module.params
    source, protected = params["source"], params["protected"]
    if not os.path.lexists(protected):
        raise TaskFailed("the protected file %s does not exist" % protected)
    entry = host.check(protected)
    if entry.get("error"):
        raise TaskFailed("cannot read %s: %s" % (protected, entry["error"]))
    if not entry.get("protected"):
        raise TaskFailed("%s is not a protected file (it has no <crypt:bf> signature)" % protected)
    if entry.get("damaged"):
        raise TaskFailed("%s is damaged: it was cut short, and its end is missing" % protected)
    opened_by = entry.get("opened_by")
    if not opened_by:
        raise TaskFailed("no known key opens %s: give password (the one it was sealed under), or "
                         "store the host user's server password with "
                         "cryptbf.tools.server_password" % protected)
    if host.password is not None and opened_by != "password":
        host.module.warn("%s does not open with password; %s opened it" % (protected,
                                                                            key_words(opened_by)))
    wanted = host.text(protected)
    current = read_bytes(source)
    changed = current != wanted
    if host.module._diff:
        before = host.text(source, utf8=True) if current is not None else None
        result["diff"] = diff_of(host, source, before, host.text(protected, utf8=True))
    if changed and not host.module.check_mode:
        write_plain(host, protected, source, current is None)
    result["opened_by"] = opened_by
    return changed


def write_plain(host, protected, source, new):
    # A new plain file starts owner-only, so the text is never readable by others on its way.
    if new:
        os.close(os.open(source, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600))
    status, out, err = host.run(["decrypt", protected, source], host.password)
    if status != 0:
        if new:
            os.remove(source)
        raise TaskFailed("cannot open %s into %s: %s" % (protected, source, error_text(err, out)))
    # The module has said which key opened it already.
    host.warn(err, leave_out=("was opened with",))


def diff_of(host, path, before, after, before_key=None, after_key=None):
    if host.module.params["diff_plain_text"]:
        return dict(before_header=path, after_header=path, before=as_text(before),
                    after=as_text(after))
    shown_before, shown_after = names_diff(before, after, before_key, after_key)
    return dict(before_header=path + " (names only)", after_header=path + " (names only)",
                before=shown_before, after=shown_after)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            state=dict(type="str", required=True, choices=["sealed", "opened"]),
            source=dict(type="path", required=True),
            protected=dict(type="path", required=True),
            password=dict(type="str", no_log=True),
            allow_fallback=dict(type="bool", default=False),
            diff_plain_text=dict(type="bool", default=False),
            cryptbf=dict(type="str", default="cryptbf"),
        ),
        supports_check_mode=True,
        add_file_common_args=True,
    )
    state = module.params["state"]
    target = module.params["protected" if state == "sealed" else "source"]
    result = dict(changed=False, path=target)
    host = Host(module)
    try:
        changed = seal(host, result) if state == "sealed" else open_file(host, result)
    except TaskFailed as failure:
        module.fail_json(msg=str(failure), **result)
    if os.path.lexists(target):
        file_args = module.load_file_common_arguments(module.params, path=target)
        if state == "opened" and file_args.get("mode") is None:
            file_args["mode"] = "0600"
        changed = module.set_fs_attributes_if_different(file_args, changed)
    result["changed"] = changed
    module.exit_json(**result)


if __name__ == "__main__":
    main()
