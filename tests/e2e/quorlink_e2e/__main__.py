"""Command line: python3 -m quorlink_e2e (from tests/e2e)

    list                 the scenarios, one per line, with what each shows
    names                the scenario names alone
    run NAME [--keep]    runs one scenario; exit status 0 when it held
    template             makes the template prefix (once; later calls return at once)
"""

import sys

from . import runner, scenarios, wine


def main(argv):
    if len(argv) < 1 or argv[0] not in ("list", "names", "run", "template"):
        print(__doc__, file=sys.stderr)
        return 2
    if argv[0] == "list":
        for s in scenarios.all_scenarios():
            print(f"{s.name}\t{s.doc}")
        return 0
    if argv[0] == "names":
        for s in scenarios.all_scenarios():
            print(s.name)
        return 0
    if argv[0] == "template":
        wine.template().ensure()
        return 0
    table = scenarios.by_name()
    if len(argv) < 2 or argv[1] not in table:
        print("unknown scenario; try: python3 -m quorlink_e2e list", file=sys.stderr)
        return 2
    outcome = runner.run_scenario(table[argv[1]], keep="--keep" in argv)
    for problem in outcome.problems:
        print(f"FAIL {argv[1]}: {problem}")
    print(f"{'FAIL' if outcome.problems else 'ok'} {argv[1]}: {outcome.files}")
    return 1 if outcome.problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
