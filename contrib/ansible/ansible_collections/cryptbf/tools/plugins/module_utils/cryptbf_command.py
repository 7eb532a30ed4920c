# Running the cryptbf command from a module. A password travels to it in an environment variable
# of the child process only: never on its command line (other users can read that), never in a
# file.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

# The variable the child reads its password from (cryptbf --password-env NAME).
PASSWORD_VARIABLE = "CRYPTBF_ANSIBLE_PASSWORD"
# The C locale: cryptbf's lines in English whatever the host's language (the modules read them),
# and text passed through as the UTF-8 it is on both sides.
PLAIN_LOCALE = "C"


def run_cryptbf(module, args, password=None, binary=False):
    """Runs cryptbf with args (the command's words first); returns (status, stdout, stderr).
    With a password, the command gets --password-env and the password in that variable."""
    command = [find_cryptbf(module)] + list(args)
    environ = {"LC_ALL": PLAIN_LOCALE}
    if password is not None:
        command += ["--password-env", PASSWORD_VARIABLE]
        environ[PASSWORD_VARIABLE] = password
    kwargs = {"environ_update": environ, "check_rc": False}
    if binary:
        # Plain text is bytes in the file's own code page: never decoded here.
        kwargs["encoding"] = None
    return module.run_command(command, **kwargs)


def find_cryptbf(module):
    """The cryptbf program: the option as given when it names a path, else found on PATH."""
    name = module.params["cryptbf"]
    if "/" in name or "\\" in name:
        return name
    return module.get_bin_path(name, required=True)
