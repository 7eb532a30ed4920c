# What the cryptbf command says, made fit for Ansible: its errors without the command line's own
# hints (a play cannot give --password-file), its notes and warnings as Ansible warnings, and the
# names of the sections and keys that differ between two INI texts, never their values. Pure
# functions: the modules, the action plugin and the lookup share them.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

ERROR = "cryptbf: error: "
HINT = "cryptbf: hint: "
NOTICES = ("cryptbf: note: ", "cryptbf: warning: ")


def as_text(data):
    if data is None:
        return ""
    if isinstance(data, bytes):
        return data.decode("utf-8", errors="replace")
    return data


def ini_text(data):
    """An INI file's bytes as text by the rule the terminals read it: UTF-8 after its byte-order
    mark, else code page 1251 (their system code page)."""
    if data is None:
        return None
    if data.startswith(b"\xef\xbb\xbf"):
        return data[3:].decode("utf-8", errors="replace")
    return data.decode("cp1251", errors="replace")


def error_text(err, out=""):
    """The errors cryptbf gave, one sentence; its hints are left out (they name its own options).
    Without an error line, whatever it printed."""
    lines = [line[len(ERROR):] for line in as_text(err).splitlines() if line.startswith(ERROR)]
    if lines:
        return "; ".join(lines)
    return (as_text(err) or as_text(out)).strip()


def notices(err):
    """The notes and warnings cryptbf gave, without their prefix."""
    found = []
    for line in as_text(err).splitlines():
        for prefix in NOTICES:
            if line.startswith(prefix):
                found.append(line[len(prefix):])
    return found


def ini_entries(text):
    """(section, key) -> value of an INI text, first one of a name winning, names compared without
    ASCII letter case and blanks, as the profile functions read them; a line without '=' is a key
    without a value."""
    entries = {}
    section = ""
    for line in as_text(text).splitlines():
        stripped = line.strip().lstrip("\ufeff")
        if not stripped:
            continue
        if stripped.startswith("[") and "]" in stripped:
            section = stripped[1:stripped.index("]")].strip()
            continue
        key, equals, value = stripped.partition("=")
        name = (section.lower(), key.strip().lower())
        if name not in entries:
            entries[name] = ((section, key.strip()), value.strip() if equals else None)
    return entries


def names_diff(before, after, before_key=None, after_key=None):
    """A before and an after text for Ansible's diff that name the sections and keys added, removed
    or changed, and the key a file is sealed under, but hold no value."""
    old = ini_entries(before) if before is not None else {}
    new = ini_entries(after)
    lines_before = []
    lines_after = []
    if before_key or after_key:
        lines_before.append("sealed under %s" % (before_key or "nothing: no protected file"))
        lines_after.append("sealed under %s" % after_key)
    for name in sorted(set(old) | set(new)):
        shown = "[%s] %s" % (new.get(name) or old.get(name))[0]
        if name not in new:
            lines_before.append(shown)
        elif name not in old:
            lines_after.append(shown)
        elif old[name][1] != new[name][1]:
            lines_before.append(shown + " = (old value)")
            lines_after.append(shown + " = (new value)")
        else:
            lines_before.append(shown)
            lines_after.append(shown)
    return "".join(line + "\n" for line in lines_before), "".join(line + "\n" for line in lines_after)


KEY_WORDS = {
    "password": "the given password",
    "server": "the stored server password",
    "terminal": "the terminal password",
    "fallback": "the built-in fallback password",
}


def key_words(opened_by):
    return KEY_WORDS.get(opened_by, "a key the host does not know") if opened_by else None
