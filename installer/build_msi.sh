#!/bin/sh
# Builds the package: build_msi.sh PROGRAM_EXE VERSION OUTPUT_MSI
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
wixl -a x86 -D "ProgramExe=$(basename "$1")" -D "ProductVersion=$version" -o "$out" "$wxs"

# wixl has no RemoveFile element: the row that removes the program's run
# log on removal (InstallMode 2), which would otherwise keep the install
# folder alive.
if ! msibuild "$out" -q "INSERT INTO RemoveFile (FileKey, Component_, FileName, DirProperty, InstallMode) VALUES ('RunLog', 'Program', 'quorlink.log', 'INSTALLDIR', 2)"; then
    rm -f "$out"
    exit 1
fi
