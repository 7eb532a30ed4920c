#!/usr/bin/env bash
# Makes the Windows installer: wixl builds it from the .wxs (run from the build folder, as wixl
# takes file sources relative to the current folder), and msibuild adds what wixl cannot express:
# the Environment table that puts the install folder on the system PATH when the feature
# CommandLineOnPath is chosen (component "Path"), and the actions that write and remove it.
# Usage: make-msi.sh WXS MSI
set -euo pipefail
wxs=$1
msi=$2
wixl --arch x64 --output "$msi" "$wxs"

tables=$(mktemp -d)
trap 'rm -rf "$tables"' EXIT
# Name: "*" a system variable, "=-" set on install and removed on uninstall; the value "[~];" adds
# the folder at the end of what PATH holds.
printf '%s\r\n' 'Environment	Name	Value	Component_' 's72	l255	L255	s72' 'Environment	Environment' \
    'PathEntry	*=-PATH	[~];[INSTALLDIR]	Path' >"$tables/Environment.idt"
msiinfo export "$msi" InstallExecuteSequence >"$tables/InstallExecuteSequence.idt"
printf '%s\r\n' 'RemoveEnvironmentStrings		3300' 'WriteEnvironmentStrings		5200' \
    >>"$tables/InstallExecuteSequence.idt"
msibuild "$msi" -i "$tables/Environment.idt" -i "$tables/InstallExecuteSequence.idt"
