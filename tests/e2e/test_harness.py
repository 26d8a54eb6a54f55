"""The harness's readers are the oracles of every scenario: a reader that
lets a wrong log or trace through would hide a fault. No Wine here."""

import unittest

from quorlink_e2e import logfile, tracefile
from quorlink_e2e.machine import Machine
from quorlink_e2e.registry import Settings


class LogReader(unittest.TestCase):
    def test_accepts_the_52_byte_line(self):
        line = b"[05 March 2001 14:07:09] Quorlink Utility starting\r\n"
        self.assertEqual(len(line), 52)
        self.assertEqual(logfile.parse(line), (["Quorlink Utility starting"], []))

    def test_keeps_leading_blanks_of_the_text(self):
        texts, problems = logfile.parse(b"[01 July 2001 09:05:03]    TESK device\r\n")
        self.assertEqual((texts, problems), (["   TESK device"], []))

    def test_rejects_broken_lines(self):
        cases = {
            "LF alone": b"[05 March 2001 14:07:09] a\n",
            "no line end": b"[05 March 2001 14:07:09] a",
            "short month": b"[05 Mar 2001 14:07:09] a\r\n",
            "day without its zero": b"[5 March 2001 14:07:09] a\r\n",
            "no blank after the stamp": b"[05 March 2001 14:07:09]a\r\n",
            "no such day": b"[31 April 2001 14:07:09] a\r\n",
            "bare CR inside": b"[05 March 2001 14:07:09] a\rb\r\n",
        }
        for name, data in cases.items():
            with self.subTest(name):
                self.assertTrue(logfile.parse(data)[1], name)


class TraceReader(unittest.TestCase):
    def test_reads_each_kind_and_gives_the_line_back(self):
        lines = ["in32 00:0e.0 000 = 6a523b7d", "in8 01:00.0 00e = 00",
                 "out32 01:00.0 00c = 00004001", "mem32 e0001030 = 00000000",
                 "in32 00:0e.0 1000 = ffffffff"]
        accesses, notes, malformed = tracefile.parse("\n".join(lines) + "\n")
        self.assertEqual(([a.line() for a in accesses], notes, malformed), (lines, [], []))
        self.assertEqual(tracefile.writes(accesses), lines[2:4])

    def test_flags_lines_out_of_format(self):
        for bad in ["in8 01:00.0 00e = 0000", "in32 0:0e.0 000 = 6a523b7d",
                    "in32 00:0e.0 00 = 6a523b7d", "in32 00:0E.0 000 = 6A523B7D",
                    "in32 00:0e.0 000 = 6a523b7d\r", "mem32 e0001030 = 0"]:
            with self.subTest(bad):
                self.assertEqual(tracefile.parse(bad + "\n")[2], [bad])

    def test_keeps_the_library_notes_apart(self):
        _, notes, malformed = tracefile.parse("quorlinku: bad machine file C:\\m: line 3\n")
        self.assertEqual((len(notes), malformed), (1, []))


class MachineReader(unittest.TestCase):
    def test_reads_as_the_library_does(self):
        m = Machine("# note\n0000:00:02.0 x (wrapped=\n"
                    "continued text\n00: 86 80 c0 29\n\n0001:00:02.0 other\n00: 11 11 11 11\n")
        self.assertEqual(m.read32(0, 2, 0, 0), 0x29C08086)
        self.assertEqual(m.read32(0, 2, 0, 2), 0xFFFF29C0)
        self.assertEqual(m.read32(0, 3, 0, 0), 0xFFFFFFFF)


class RegistryText(unittest.TestCase):
    def test_writes_every_kind_of_value_and_clears_first(self):
        text = Settings(base={"InstallDir": "C:\\a \"b\"", "revisionMask": 0x10,
                              "raw": (7, b"\x01\x02")},
                        devices={"12343B7D": {"isTesk": -1}}).reg_text()
        self.assertIn("[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Vexmoor]", text)
        self.assertIn('"InstallDir"="C:\\\\a \\"b\\""', text)
        self.assertIn('"revisionMask"=dword:00000010', text)
        self.assertIn('"raw"=hex(7):01,02', text)
        self.assertIn("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vexmoor\\Quorlink\\12343B7D]", text)
        self.assertIn('"isTesk"=dword:ffffffff', text)

    def test_no_base_key_writes_nothing_but_the_clearing(self):
        self.assertNotIn("[HKEY", Settings(base=None).reg_text())


if __name__ == "__main__":
    unittest.main()
