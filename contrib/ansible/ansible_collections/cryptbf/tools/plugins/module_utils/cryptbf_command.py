# Running the cryptbf command from a module. A password travels to it in an environment variable
# of the child process only: never on its command line (other users can read that), never in a
# file.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json

from ansible_collections.cryptbf.tools.plugins.module_utils.cryptbf_text import error_text

# The variable the child reads its password from (cryptbf --password-env NAME).
PASSWORD_VARIABLE = "CRYPTBF_ANSIBLE_PASSWORD"
# The C locale: cryptbf's lines in English whatever the host's language (the modules read them),
# and text passed through as the UTF-8 it is on both sides.
PLAIN_LOCALE = "C"


def command_line(program, args, password=None, fallback=False):
    """The words and the environment of one cryptbf run: args (the command's words first), then
    --password-env with the password in that variable, or --fallback-password."""
    command = [program] + list(args)
    environ = {"LC_ALL": PLAIN_LOCALE}
    if password is not None:
        command += ["--password-env", PASSWORD_VARIABLE]
        environ[PASSWORD_VARIABLE] = password
    elif fallback:
        command.append("--fallback-password")
    return command, environ


def run_cryptbf(module, args, password=None, binary=False, fallback=False):
    """Runs cryptbf with args on the host; returns (status, stdout, stderr)."""
    command, environ = command_line(find_cryptbf(module), args, password, fallback)
    kwargs = {"environ_update": environ, "check_rc": False}
    if binary:
        # Plain text is bytes in the file's own code page: never decoded here.
        kwargs["encoding"] = None
    return module.run_command(command, **kwargs)


def check_file(run, path, password=None):
    """What cryptbf check --json says of path: a dict with protected, opened_by and perhaps
    damaged or error. run(args, password) runs cryptbf and returns (status, out, err). Raises
    ValueError with cryptbf's error when it gives no answer."""
    status, out, err = run(["check", "--json", path], password)
    try:
        entries = json.loads(out)
    except ValueError:
        raise ValueError(error_text(err, out))
    if status not in (0, 1) or not isinstance(entries, list) or len(entries) != 1:
        raise ValueError(error_text(err, out))
    return entries[0]


def stored_server_password(run):
    """Whether the user has a stored server password that opens on this machine. Raises
    ValueError with cryptbf's error when the store cannot be read."""
    status, out, err = run(["password", "status"], None)
    if status == 0:
        return True
    if status == 1 and not err.strip():
        return False
    raise ValueError(error_text(err, out))


def find_cryptbf(module):
    """The cryptbf program: the option as given when it names a path, else found on PATH."""
    name = module.params["cryptbf"]
    if "/" in name or "\\" in name:
        return name
    return module.get_bin_path(name, required=True)
