# Seal a plain file on the controller and copy the sealed bytes to the host: the host needs no
# cryptbf at all. The controller's cryptbf seals, and opens the host's current file (fetched with
# slurp) to compare its plain text and key with what is wanted, so a second run changes nothing.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

import base64
import os
import shutil
import subprocess
import tempfile

from ansible import constants as C
from ansible.errors import AnsibleActionFail
from ansible.module_utils.common.text.converters import to_bytes, to_text
from ansible.plugins.action import ActionBase
from ansible_collections.cryptbf.tools.plugins.module_utils.cryptbf_command import (
    check_file, command_line, stored_server_password)
from ansible_collections.cryptbf.tools.plugins.module_utils.cryptbf_text import (
    error_text, ini_text, key_words, names_diff, notices)

# Not passed on to the copy module: what only this plugin takes.
OWN_OPTIONS = ("src", "password", "allow_fallback", "cryptbf", "copy_module")


class ActionModule(ActionBase):
    TRANSFERS_FILES = True

    def run(self, tmp=None, task_vars=None):
        result = super(ActionModule, self).run(tmp, task_vars)
        del tmp
        args = self._task.args
        try:
            result.update(self._sealed_copy(args, task_vars or {}))
        except AnsibleActionFail as failure:
            result.update(failed=True, changed=False, msg=to_text(failure))
        finally:
            self._remove_tmp_path(self._connection._shell.tmpdir)
        return result

    def _cryptbf(self, arguments, password=None, fallback=False):
        program = self._task.args.get("cryptbf") or "cryptbf"
        command, environ = command_line(program, arguments, password, fallback)
        try:
            run = subprocess.run(command, env=dict(os.environ, **environ),
                                 stdin=subprocess.DEVNULL, capture_output=True, check=False)
        except OSError as error:
            raise AnsibleActionFail("cannot run cryptbf on the controller: %s" % error)
        return run.returncode, run.stdout, run.stderr

    def _sealed_copy(self, args, task_vars):
        src = args.get("src")
        dest = args.get("dest")
        if not src or not dest:
            raise AnsibleActionFail("src and dest are required")
        try:
            src = self._find_needle("files", src)
        except Exception as error:
            raise AnsibleActionFail(to_text(error))
        password = args.get("password")
        want_key, fallback = self._sealing_key(password, args)
        work = tempfile.mkdtemp(dir=C.DEFAULT_LOCAL_TMP)
        try:
            os.chmod(work, 0o700)
            with open(src, "rb") as handle:
                wanted = handle.read()
            current, current_key = self._host_file(dest, password, work, task_vars)
            changed = current_key != want_key or current != wanted
            result = dict(changed=changed, dest=dest, opened_by=want_key)
            if self._task.diff:
                before, after = names_diff(ini_text(current), ini_text(wanted),
                                           key_words(current_key), key_words(want_key))
                result["diff"] = dict(before_header=dest + " (names only)",
                                      after_header=dest + " (names only)", before=before,
                                      after=after)
            if not changed:
                # The bytes are right; the file's attributes may still not be.
                result.update(self._run_file_module(dest, args, task_vars))
                result["changed"] = result.get("changed", False)
                return result
            if self._play_context.check_mode:
                return result
            sealed = os.path.join(work, "sealed.Key")
            status, out, err = self._cryptbf(["encrypt", src, sealed], password, fallback)
            if status != 0:
                raise AnsibleActionFail("cannot seal %s on the controller: %s"
                                        % (src, error_text(err, out)))
            warnings = notices(err)
            copied = self._run_copy(sealed, dest, args, task_vars)
            if copied.get("failed"):
                copied["changed"] = False
                return copied
            result.update(copied)
            result["changed"] = True
            if warnings:
                result["warnings"] = result.get("warnings", []) + warnings
            return result
        finally:
            shutil.rmtree(to_bytes(work, errors="surrogate_or_strict"), ignore_errors=True)

    def _sealing_key(self, password, args):
        if password is not None:
            return "password", False
        run = lambda arguments, given: self._cryptbf(arguments, given)  # noqa: E731
        try:
            if stored_server_password(run):
                return "server", False
        except ValueError as error:
            raise AnsibleActionFail("cannot read the stored server password of the controller's "
                                    "user: %s" % error)
        if args.get("allow_fallback"):
            return "fallback", True
        raise AnsibleActionFail(
            "no password given and no server password is stored for the controller's user: give "
            "password, store one with cryptbf password set on the controller, or set "
            "allow_fallback: true to seal under the built-in fallback password, which every "
            "installation knows")

    def _host_file(self, dest, password, work, task_vars):
        """The plain text of the host's dest and the key that opens it, opened on the
        controller; (None, None) when there is none or no key opens it."""
        fetched = self._execute_module(module_name="ansible.legacy.slurp",
                                       module_args=dict(src=dest), task_vars=task_vars)
        if fetched.get("failed"):
            if "not found" in fetched.get("msg", ""):
                return None, None
            raise AnsibleActionFail("cannot read %s on the host: %s" % (dest, fetched.get("msg")))
        copy = os.path.join(work, "current.Key")
        with open(copy, "wb") as handle:
            handle.write(base64.b64decode(fetched["content"]))
        run = lambda arguments, given: self._cryptbf(arguments, given)  # noqa: E731
        try:
            entry = check_file(run, copy, password)
        except ValueError as error:
            raise AnsibleActionFail("cannot check %s: %s" % (dest, error))
        if not entry.get("opened_by"):
            return None, None
        status, out, err = self._cryptbf(["view", copy], password)
        if status != 0:
            return None, None
        return out, entry["opened_by"]

    def _copy_args(self, args):
        return dict((name, value) for name, value in args.items() if name not in OWN_OPTIONS)

    def _copy_module(self, args):
        if args.get("copy_module"):
            return args["copy_module"]
        # Windows hosts take their own copy module (not tested here: no Windows host at hand).
        if getattr(self._connection._shell, "SHELL_FAMILY", "") == "powershell":
            return "ansible.windows.win_copy"
        return "ansible.legacy.copy"

    def _run_copy(self, sealed, dest, args, task_vars):
        new_task = self._task.copy()
        new_task.args = self._copy_args(args)
        new_task.args.update(src=sealed, dest=dest)
        # The diff of a copy would be of sealed bytes: this plugin gives its own.
        new_task.diff = False
        copy_action = self._shared_loader_obj.action_loader.get(
            self._copy_module(args), task=new_task, connection=self._connection,
            play_context=self._play_context, loader=self._loader, templar=self._templar,
            shared_loader_obj=self._shared_loader_obj)
        return copy_action.run(task_vars=task_vars)

    def _run_file_module(self, dest, args, task_vars):
        file_args = dict((name, value) for name, value in self._copy_args(args).items()
                         if name in ("mode", "owner", "group", "seuser", "serole", "setype",
                                     "selevel", "attributes", "unsafe_writes"))
        if not file_args:
            return {}
        file_args.update(path=dest, state="file")
        return self._execute_module(module_name="ansible.legacy.file", module_args=file_args,
                                    task_vars=task_vars)
