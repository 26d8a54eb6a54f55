"""The model is the oracle of every hostile row: it must agree with the
end-to-end table's hand-written expectations where both speak, and its
settings rules must say what the rows rely on. No Wine here."""

import dataclasses
import unittest

import quorlink_hostile  # noqa: F401  (puts the harness on the path)
from quorlink_e2e import scenarios as e2e
from quorlink_e2e import tracefile
from quorlink_e2e.machine import Machine
from quorlink_e2e.registry import Settings, no_base_key

from quorlink_hostile import model


class AgreesWithTheEndToEndTable(unittest.TestCase):
    def test_run_example(self):
        out = model.expected(e2e.RUN_EXAMPLE, Settings())
        self.assertEqual(out.trace, e2e.run_example_trace())
        self.assertEqual(out.log, e2e.RUN_EXAMPLE_LOG)
        self.assertEqual(out.status, e2e.RUN_EXAMPLE_STATUS)
        self.assertEqual(out.flag_after, 1)

    def test_compatibility_stop_deep(self):
        out = model.expected(e2e.DEEP_MACHINE, e2e.DEEP_SETTINGS)
        self.assertEqual(out.log, e2e.DEEP_LOG)
        self.assertTrue(out.warning_due)
        self.assertEqual(out.writes, [])

    def test_demo_machine(self):
        out = model.expected(e2e.fixture("demo.lspci"), Settings())
        self.assertEqual((out.log, out.writes), (e2e.DEMO_LOG, e2e.DEMO_WRITES))

    def test_no_base_key_keeps_the_flag_unwritten(self):
        out = model.expected(e2e.RUN_EXAMPLE, no_base_key())
        self.assertEqual((out.flag_after, out.install_dir), (None, ""))


def _drop_last_walk_read(trace):
    search, walk = tracefile.split_search(trace)
    last = tracefile.identifier_reads(walk)[-1]
    return search + [a for a in walk if a is not last]


def _drop_first_search_read(trace):
    return trace[1:]


def _read_twice_at_the_end(trace):
    return trace + [tracefile.identifier_reads(trace)[-1]]


def _revision_at_60(trace):
    first = tracefile.revision_reads(trace)[0]
    return [dataclasses.replace(a, offset=0x60) if a is first else a for a in trace]


def _drop_first_revision(trace):
    first = tracefile.revision_reads(trace)[0]
    return [a for a in trace if a is not first]


def _read_bar0_of_1_1(trace):
    return trace + [tracefile.Access("in32", 1, 1, 0, 0x10, 0xE0001008)]


class TheTablesTraceChecks(unittest.TestCase):
    """The end-to-end table's own trace checks hold on the model's trace of
    each scenario, and each fails on the fault it is there for."""

    FAULTS = {
        "rev2a": _drop_first_search_read,
        "settings_offset_64_mask_10_rev2a": _revision_at_60,
        "compatibility_stop_deep": _read_twice_at_the_end,
        "two_bridges_second_rev2": _drop_first_revision,
        "walk_guard_loop": _read_twice_at_the_end,
        "device_switches": _read_bar0_of_1_1,
    }

    def test_each_check_holds_and_catches_its_fault(self):
        seen = set()
        for s in e2e.all_scenarios():
            run = s.runs[0]
            if not run.expect.trace_checks:
                continue
            fault = self.FAULTS.get(s.name, _drop_last_walk_read)
            out = model.expected(s.machine, run.settings)
            trace = tracefile.parse("".join(line + "\n" for line in out.trace))[0]
            machine = Machine(s.machine)
            with self.subTest(s.name):
                for check in run.expect.trace_checks:
                    self.assertEqual(check(trace, machine), [])
                    self.assertNotEqual(check(fault(trace), machine), [], fault.__name__)
                seen.add(s.name)
        # Every fault above belongs to a scenario with trace checks.
        self.assertLessEqual(set(self.FAULTS), seen)


class SettingsAsTheQueriesSeeThem(unittest.TestCase):
    def globals_of(self, **base):
        run = model.Run("", Settings(base=base))
        run.read_globals()
        return run.mask, run.offset, run.out.install_dir

    def test_short_values_replace_the_low_bytes_only(self):
        self.assertEqual(self.globals_of(revisionMask=b"\x10\x00")[0], 0x10)
        self.assertEqual(self.globals_of(revisionMask=b"\x10")[0], 0x10)
        self.assertEqual(self.globals_of(revisionOffset=b"\x64")[1], 0x64)

    def test_a_string_lands_as_its_ansi_bytes(self):
        self.assertEqual(self.globals_of(revisionMask="1")[0], 0x31)
        self.assertEqual(self.globals_of(revisionMask="abc")[0], 0x00636261)

    def test_values_too_long_keep_the_defaults(self):
        self.assertEqual(self.globals_of(revisionMask=b"\0" * 8, revisionOffset="abcd")[:2],
                         (2, 0x60))

    def test_install_dir_must_fit_with_its_end(self):
        self.assertEqual(len(self.globals_of(InstallDir="C:\\" + "a" * 252)[2]), 255)
        self.assertEqual(self.globals_of(InstallDir="C:\\" + "a" * 253)[2], "")
        # Bytes that fill the buffer without a zero are no directory either.
        self.assertEqual(self.globals_of(InstallDir=b"C" * 256)[2], "")

    def test_device_values_start_from_all_ones(self):
        run = model.Run("", Settings(devices={"12343B7D": {
            "isTesk": "0", "doCacheLine": b"\x00", "doSTOCR": (model.REG_QWORD, b"\0" * 8),
            "doCompatibilityCheck": 0xFFFFFFFF}}))
        ident = 0x12343B7D
        self.assertEqual(run.device_setting(ident, "isTesk"), model.signed(0xFFFF0030))
        self.assertEqual(run.device_setting(ident, "doCacheLine"), model.signed(0xFFFFFF00))
        self.assertEqual(run.device_setting(ident, "doSTOCR"), -1)
        self.assertEqual(run.device_setting(ident, "doCompatibilityCheck"), -1)
        self.assertEqual(run.device_setting(0x00013B7D, "isTesk"), -1)


class StocrWindow(unittest.TestCase):
    def test_cases(self):
        cases = [  # bar, upper half, reachable
            (0xE0001008, 0, True), (0xE000000C, 0, True), (0xE000000C, 1, False),
            (0xE0000004, 0, True), (0x0000E001, 0, False), (0xFFFFFFFF, 0, False),
            (0x00000008, 0, False), (0x0000000C, 0, False), (0xFFFFFFC0, 0, True),
            (0xFFFFFFD0, 0, False)]
        for bar, upper, want in cases:
            with self.subTest(bar=hex(bar), upper=upper):
                self.assertEqual(model.reachable_window(bar, upper), want)


if __name__ == "__main__":
    unittest.main()
