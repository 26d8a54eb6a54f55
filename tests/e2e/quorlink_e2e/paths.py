"""Where things stand: the repository, the Windows binaries, the work area."""

import os
from pathlib import Path

REPO = Path(__file__).resolve().parents[3]
FIXTURES = REPO / "tests" / "fixtures"


def windows_bin() -> Path:
    """Folder of QuorlinkOptimizer.exe, quorlinku.dll and the test tools."""
    return Path(os.environ.get("QUORLINK_WINDOWS_BIN", REPO / "build" / "windows" / "bin"))


def build_root() -> Path:
    """Everything the harness makes goes under here (prefixes, screenshots)."""
    return Path(os.environ.get("QUORLINK_E2E_BUILD", REPO / "build"))


def real_machines() -> Path:
    """Dumps of real machines, in the shared folder beside the repository."""
    return Path(os.environ.get("QUORLINK_REAL_MACHINES",
                               REPO.parent / "shared" / "machines" / "real"))


def catalogue_header() -> Path:
    return REPO / "res" / "catalogue.h"
