#!/bin/sh
# Builds the package: build_msi.sh PROGRAM_EXE VERSION OUTPUT_MSI
# The boot task's helper, QuorlinkTask.exe, is taken from beside the program.
# The one recipe, used by the Windows build and by the tests that need a
# package of another version.
set -eu
if [ $# -ne 3 ]; then
    echo "usage: $0 PROGRAM_EXE VERSION OUTPUT_MSI" >&2
    exit 2
fi
absolute() { (cd "$(dirname "$1")" && printf '%s/%s' "$(pwd)" "$(basename "$1")"); }
wxs=$(absolute "$(dirname "$0")/QuorlinkOptimizer.wxs")
version=$2
out=$(absolute "$3")

rm -f "$out"
# wixl cannot open a source given by an absolute path: build from the
# program's folder and name the file alone.
# -a x86: a 32-bit package (Template Intel;1033), so its registry values land
# in the 32-bit view that the 32-bit program reads.
cd "$(dirname "$1")"
if [ ! -f QuorlinkTask.exe ]; then
    echo "$0: no QuorlinkTask.exe beside $1" >&2
    exit 1
fi
wixl -a x86 -D "ProgramExe=$(basename "$1")" -D "TaskExe=QuorlinkTask.exe" \
    -D "ProductVersion=$version" -o "$out" "$wxs"

fail() {
    rm -f "$out"
    exit 1
}

# wixl has no RemoveFile element: the row that removes the program's run
# log on removal (InstallMode 2), which would otherwise keep the install
# folder alive.
msibuild "$out" -q "INSERT INTO RemoveFile (FileKey, Component_, FileName, DirProperty, InstallMode) VALUES ('RunLog', 'Program', 'quorlink.log', 'INSTALLDIR', 2)" || fail

# wixl writes Execute="rollback" as an immediate action. The type it is:
# 18 (an installed exe) + 64 (its exit code ignored) + 256 and 1024 (in
# the script, on rollback only) + 2048 (as SYSTEM, no impersonation).
msibuild "$out" -q "UPDATE CustomAction SET Type = 3410 WHERE Action = 'QuorlinkRegisterTaskRollback'" || fail

# wixl ignores Property/@Secure: QUORLINK_STARTUP must reach the
# installation's server side from the command line of a managed install.
secure=$(msiinfo export "$out" Property | awk -F '\t' '$1 == "SecureCustomProperties" { print $2 }' | tr -d '\r')
msibuild "$out" -q "UPDATE Property SET Value = '${secure:+$secure;}QUORLINK_STARTUP' WHERE Property = 'SecureCustomProperties'" || fail
