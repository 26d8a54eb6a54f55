"""Where things stand: the repository, the Windows binaries, the work area."""

import os
import shutil
import tempfile
from pathlib import Path

REPO = Path(__file__).resolve().parents[3]
FIXTURES = REPO / "tests" / "fixtures"


def windows_bin() -> Path:
    """Folder of QuorlinkOptimizer.exe, quorlinku.dll and the test tools."""
    return Path(os.environ.get("QUORLINK_WINDOWS_BIN", REPO / "build" / "windows" / "bin"))


def build_root() -> Path:
    """Everything the harness makes goes under here (prefixes, scratch)."""
    return Path(os.environ.get("QUORLINK_E2E_BUILD", REPO / "build"))


def real_machines() -> Path:
    """Dumps of real machines, with the SOURCES.md that says where each came from."""
    return FIXTURES / "machines" / "real"


def catalogue_header() -> Path:
    return REPO / "res" / "catalogue.h"


class Scratch:
    """A folder of one test's own, build_root()/scratch/<name>-XXXXXXXX, so
    that tests of two runs at once never meet. finish() removes it when the
    test held and keeps it when it failed; what it returns says which."""

    def __init__(self, name: str):
        root = build_root() / "scratch"
        root.mkdir(parents=True, exist_ok=True)
        self.path = Path(tempfile.mkdtemp(prefix=f"{name}-", dir=root))

    def finish(self, held: bool, keep: bool = False) -> str:
        if held and not keep:
            shutil.rmtree(self.path, ignore_errors=True)
            return "its files removed"
        return f"its files kept in {self.path}"
