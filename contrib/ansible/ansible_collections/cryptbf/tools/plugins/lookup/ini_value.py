# One value of a protected (or plain) INI file on the controller, through the controller's cryptbf
# command (cryptbf get).
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
name: ini_value
short_description: Read one value of a protected INI file
description:
  - Returns the value of I(key) in I(section) of each file given, as C(cryptbf get) prints it,
    with names matched as the Windows profile functions match them and the file opened with
    I(password) or the controller user's stored keys.
options:
  _terms:
    description: The protected (or plain) INI files.
    required: true
  section:
    description: The section (an empty string for the keys before the first section).
    type: str
    required: true
  key:
    description: The key.
    type: str
    required: true
  password:
    description: The password; without it, the stored keys.
    type: str
  default:
    description: The value when the section or key does not exist; without it, that is an error.
    type: str
  cryptbf:
    description: The cryptbf program (a name on PATH or a path).
    type: str
    default: cryptbf
"""

EXAMPLES = r"""
- ansible.builtin.debug:
    msg: "{{ lookup('cryptbf.tools.ini_value', 'files/MyIni.Key', section='main', key='server') }}"
"""

RETURN = r"""
_raw:
  description: One value per file.
  type: list
  elements: str
"""

import os
import subprocess

from ansible.errors import AnsibleError, AnsibleLookupError
from ansible.plugins.lookup import LookupBase
from ansible.utils.display import Display
from ansible_collections.cryptbf.tools.plugins.module_utils.cryptbf_text import error_text, notices

PASSWORD_VARIABLE = "CRYPTBF_ANSIBLE_PASSWORD"

display = Display()


class LookupModule(LookupBase):
    def run(self, terms, variables=None, **kwargs):
        self.set_options(var_options=variables, direct=kwargs)
        section = self.get_option("section")
        key = self.get_option("key")
        password = self.get_option("password")
        default = self.get_option("default")
        values = []
        for term in terms:
            path = self.find_file_in_search_path(variables, "files", term, ignore_missing=True)
            command = [self.get_option("cryptbf"), "get", path or term, section, key]
            # The C locale: English lines whatever the controller's language, UTF-8 passed through.
            environ = dict(os.environ, LC_ALL="C")
            if password is not None:
                command += ["--password-env", PASSWORD_VARIABLE]
                environ[PASSWORD_VARIABLE] = password
            try:
                run = subprocess.run(command, env=environ, stdin=subprocess.DEVNULL,
                                     capture_output=True, check=False)
            except OSError as error:
                raise AnsibleError("cannot run cryptbf: %s" % error)
            stderr = run.stderr.decode("utf-8", errors="replace").strip()
            if run.returncode == 1 and default is not None and stderr.startswith(
                    "cryptbf: error: no value "):
                values.append(default)
                continue
            if run.returncode != 0:
                # Said once, in the lookup's own words: cryptbf's hints name its command line.
                raise AnsibleLookupError("ini_value cannot read [%s] %s of %s: %s"
                                         % (section, key, term, error_text(stderr)))
            for notice in notices(stderr):
                display.warning(notice)
            value = run.stdout.decode("utf-8", errors="replace")
            values.append(value[:-1] if value.endswith("\n") else value)
        return values
