"""End-to-end tests of QuorlinkOptimizer.exe under Wine.

Modules, each usable alone:
  scenario   the data types of a scenario: Scenario, Run, Answer, Expect
  scenarios  the table: all_scenarios(), by_name(); the machines and the
             expected logs and traces of each
  machine    machine files: builders (plain, bridge, quorlink_bridge,
             controller, machine_text) and Machine, a reader that serves
             a file as the simulated library does (read32, reachable)
  registry   Settings -> REGEDIT4 text (DWORD, string, binary, raw values)
  logfile    parse(bytes) -> (texts after the stamps, format problems)
  tracefile  parse(text) -> (accesses, library notes, malformed lines);
             Access.line() gives a line back; writes(), scan()
  wine       Template (made once, copied per test) and Prefix (run, start,
             import_reg, query_key, windows_path, start_server/stop_server)
  display    Xvfb (private display), screenshot, crop_colours
  driver     UiDriver: the Win32 UI driver, one command per line
  screens    check_screens: window sizes from dialog units, painted areas
  runner     run_scenario(scenario) -> Outcome (.problems, .results);
             check_run(run, result, scenario) for results got elsewhere;
             run_once(...) for one start in a prefix of your own

Environment: QUORLINK_WINDOWS_BIN (the program, the library and the tools;
default build/windows/bin), QUORLINK_E2E_BUILD (work area; default build/),
QUORLINK_REAL_MACHINES (default ../shared/machines/real beside the repo).

Run one scenario: cd tests/e2e && python3 -m quorlink_e2e run run_example
"""
