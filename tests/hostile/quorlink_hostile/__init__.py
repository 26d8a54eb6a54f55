"""The hostile-input table: QuorlinkOptimizer.exe under Wine against wrong
settings, broken bus trees, bad libraries, failing files and a Cancel at
awkward moments. Built on the end-to-end harness quorlink_e2e (imported,
never copied).

Modules:
  model      what a run must do, worked out from the rules (the oracle)
  equipment  what a row sets up beyond the harness: folders, files, a
             tmpfs, libraries in odd places, a Cancel at a given moment
  rows       the table
  row_runner runs one row under Wine and checks it

Run one row: cd tests/hostile && python3 -m quorlink_hostile run NAME
"""

import sys
from pathlib import Path

_E2E = Path(__file__).resolve().parents[2] / "e2e"
if str(_E2E) not in sys.path:
    sys.path.insert(0, str(_E2E))
