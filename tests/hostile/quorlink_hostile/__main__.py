"""Command line: python3 -m quorlink_hostile (from tests/hostile)

    list                 the rows, one per line, with their documented outcome
    names                the row names alone
    run NAME [--keep]    runs one row; exit status 0 when it held, 77 when it
                         cannot be set up here (skipped)
"""

import sys

from . import rows
from .row_runner import run_row

SKIPPED = 77


def main(argv):
    if not argv or argv[0] not in ("list", "names", "run"):
        print(__doc__, file=sys.stderr)
        return 2
    if argv[0] == "list":
        for r in rows.rows():
            print(f"{r.name}\t{r.doc}")
        return 0
    if argv[0] == "names":
        for name in rows.by_name():
            print(name)
        return 0
    table = rows.by_name()
    if len(argv) < 2 or argv[1] not in table:
        print("unknown row; try: python3 -m quorlink_hostile list", file=sys.stderr)
        return 2
    outcome = run_row(table[argv[1]], keep="--keep" in argv)
    for problem in outcome.problems:
        print(f"FAIL {argv[1]}: {problem}")
    if outcome.problems:
        print(f"FAIL {argv[1]}: {outcome.files}")
        return 1
    if outcome.skipped:
        print(f"SKIP {argv[1]}: {outcome.skipped}")
        return SKIPPED
    print(f"ok {argv[1]} ({outcome.seconds:.1f} s in the program)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
