"""The boot task's definition as Task Scheduler reads it: for a table of
install folders, the file the helper hands over is parsed by an XML parser
and read back. Native: the definition's builder through a small tool, no
Windows tree needed."""

import os
import pathlib
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET

TOOL = os.environ.get("QUORLINK_TASK_DEFINITION_TOOL")
NS = {"t": "http://schemas.microsoft.com/windows/2004/02/mit/task"}

PROGRAM = "QuorlinkOptimizer.exe"

# Folders an administrator may install into, and some Windows would refuse
# (<, >, " and : are not allowed in a file name) but the text must still
# carry unharmed.
FOLDERS = {
    "the default": "C:\\Program Files (x86)\\Vexmoor\\Quorlink",
    "an ampersand": "D:\\Tools & Drivers\\Quorlink",
    "markup": "D:\\a<b>c\\Quorlink",
    "quotes": "D:\\\"quoted\" 'and' apostrophes\\Quorlink",
    "an entity's text": "D:\\&amp; &lt;\\Quorlink",
    "non-ASCII": "C:\\Programme\\\u00dcbers\u00e9tzt \u65e5\u672c\u8a9e \u0417\u0430\u043f\u0443\u0441\u043a",
    "beyond the BMP": "C:\\\U0001F600 \U00020000\\Quorlink",
    "a drive's root": "E:",
    "a share": "\\\\server\\share\\Quorlink",
}


def _folder_for(length):
    """Nested folders whose program path is length characters long."""
    folder = ("C:\\" + "Quorlink Sub Folder\\" * 20)[:length - len("\\" + PROGRAM)]
    return folder[:-1] + "x" if folder.endswith(("\\", " ")) else folder


FOLDERS["200 characters"] = _folder_for(200)
assert len(FOLDERS["200 characters"] + "\\" + PROGRAM) == 200


def definition(program):
    """The definition's bytes for the program's full path, passed by a second
    parser of its own (libxml2's) on the way."""
    with tempfile.TemporaryDirectory() as scratch:
        out = pathlib.Path(scratch) / "task.xml"
        done = subprocess.run([TOOL, program, str(out)], timeout=30, stderr=subprocess.PIPE)
        if done.returncode != 0:
            raise AssertionError("task_definition refused %r: %s" % (program, done.stderr))
        lint = subprocess.run(["xmllint", "--noout", str(out)], timeout=30,
                              stderr=subprocess.PIPE, text=True)
        if lint.returncode != 0:
            raise AssertionError("xmllint: " + lint.stderr)
        return out.read_bytes()


def text_of(root, path):
    node = root.find(path, NS)
    return None if node is None else node.text


class TaskDefinition(unittest.TestCase):
    def test_every_folder_reads_back_as_the_task_it_must_be(self):
        for name, folder in FOLDERS.items():
            with self.subTest(folder=name):
                program = folder + "\\" + PROGRAM
                data = definition(program)
                # UTF-16LE behind its byte order mark, and it says so.
                self.assertEqual(data[:2], b"\xff\xfe")
                text = data[2:].decode("utf-16-le")
                self.assertTrue(text.startswith('<?xml version="1.0" encoding="UTF-16"?>\r\n'))
                self.assertNotIn("\n", text.replace("\r\n", ""))
                self.check(ET.fromstring(data), program, folder)

    def check(self, task, program, folder):
        self.assertEqual(task.tag, "{%s}Task" % NS["t"])
        # The command is the path itself, unquoted; the program's folder is
        # where it runs.
        self.assertEqual(text_of(task, "t:Actions/t:Exec/t:Command"), program)
        self.assertEqual(text_of(task, "t:Actions/t:Exec/t:WorkingDirectory"),
                         folder + "\\" if folder.endswith(":") else folder)
        self.assertIsNone(task.find("t:Actions/t:Exec/t:Arguments", NS))
        self.assertEqual(len(task.findall("t:Actions/*", NS)), 1)

        # At every boot, and only then.
        triggers = task.findall("t:Triggers/*", NS)
        self.assertEqual([t.tag for t in triggers], ["{%s}BootTrigger" % NS["t"]])
        self.assertIn(text_of(triggers[0], "t:Enabled"), (None, "true"))

        # SYSTEM, at the highest run level, and the action runs as it.
        [principal] = task.findall("t:Principals/t:Principal", NS)
        self.assertEqual(text_of(principal, "t:UserId"), "S-1-5-18")
        self.assertEqual(text_of(principal, "t:RunLevel"), "HighestAvailable")
        self.assertEqual(task.find("t:Actions", NS).get("Context"), principal.get("id"))

        settings = task.find("t:Settings", NS)
        self.assertEqual(text_of(settings, "t:DisallowStartIfOnBatteries"), "false")
        self.assertEqual(text_of(settings, "t:StopIfGoingOnBatteries"), "false")
        self.assertEqual(text_of(settings, "t:ExecutionTimeLimit"), "PT10M")
        self.assertEqual(text_of(settings, "t:MultipleInstancesPolicy"), "IgnoreNew")
        self.assertEqual(text_of(settings, "t:Enabled"), "true")
        self.assertEqual(text_of(settings, "t:AllowHardTerminate"), "true")

    def test_an_unparsable_path_is_refused_not_cut(self):
        # A control character: no file name has one, and XML would not give
        # it back as it stands.
        done = subprocess.run([TOOL, "C:\\a\x01b\\" + PROGRAM, os.devnull], timeout=30)
        self.assertEqual(done.returncode, 1)


if __name__ == "__main__":
    if not TOOL:
        raise SystemExit("QUORLINK_TASK_DEFINITION_TOOL is not set (run through ctest)")
    unittest.main()
