#!/usr/bin/env bash
# The demo machine once more, through the native Linux build: the same run,
# with its settings in a .reg file and the bus served from the machine file.
set -euo pipefail
cd "$(dirname "$0")/.."

demo="$PWD/build/demo-linux"
rm -rf "$demo" && mkdir -p "$demo"
cat >"$demo/quorlink.reg" <<REG
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vexmoor\\Quorlink]
"InstallDir"="$demo"
"revisionMask"=dword:00000002
"revisionOffset"=dword:00000060
"doNotFoundWarning"=dword:00000001
REG

build/native/bin/quorlink-optimizer --settings "$demo/quorlink.reg" \
    --machine "$PWD/tests/fixtures/machines/demo.lspci" --trace "$demo/trace.txt" \
    </dev/null 2>"$demo/status.txt"

echo "Linux build: $demo/quorlink.log"
tr -d '\r' <"$demo/quorlink.log"
echo "Linux build: bus writes"
grep -E '^(out32|mem32) ' "$demo/trace.txt" | sed 's/^/  /' || echo "  (none)"
deb=$(ls build/native/quorlink-optimizer_*.deb 2>/dev/null | head -n 1)
[[ -n "$deb" ]] && echo "Linux build: the package is $deb (see README, \"Linux\")"
exit 0
