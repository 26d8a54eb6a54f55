"""The built package's tables: what Windows Installer will do with it,
checked without running it."""

import filecmp
import re
import shutil
import subprocess
import unittest

import msi_tables
from package_paths import (BASE_KEY, MSI, NEWER_VERSION, PRODUCT_NAME, PROGRAM_EXE, TASK_EXE,
                           UPGRADE_CODE, VERSION, WORK_DIR, build_msi, main)

# msidbUpgradeAttributes, msidbComponentAttributes, msidbLocatorType and
# msidbCustomActionType bits.
ONLY_DETECT = 0x2
VERSION_MIN_INCLUSIVE = 0x100
COMPONENT_64BIT = 0x100
LOCATOR_RAW_VALUE = 0x2
LOCATOR_64BIT = 0x10
HKLM = "2"
ACTION_KIND = 0x3F           # source and target: 18 is an exe from the File table
EXE_FROM_FILE = 18
CONTINUE = 0x40              # the exit code is ignored
ROLLBACK = 0x100
COMMIT = 0x200
IN_SCRIPT = 0x400            # deferred: run from the installation script
NO_IMPERSONATE = 0x800       # as SYSTEM, not as the user

TASK_ACTIONS = {"QuorlinkRegisterTask", "QuorlinkRegisterTaskRollback", "QuorlinkUnregisterTask"}

# What an administrator set, the raw data a RegistrySearch reads ("#" and a
# DWORD in decimal), and the package's default where nothing is set yet.
KEPT_DEFAULTS = {"revisionMask": "#2", "revisionOffset": "#96", "doNotFoundWarning": "#1"}

# The installation states the custom actions must tell apart: the
# properties Windows Installer sets in each.
STATES = {
    "first install": {"QUORLINK_STARTUP": "1"},
    "first install without the task": {"QUORLINK_STARTUP": "0"},
    "repair": {"Installed": "00:00:00", "QUORLINK_STARTUP": "1"},
    "removal": {"Installed": "00:00:00", "REMOVE": "ALL", "QUORLINK_STARTUP": "1"},
    "old product removed by an upgrade": {
        "Installed": "00:00:00", "REMOVE": "ALL", "QUORLINK_STARTUP": "1",
        "UPGRADINGPRODUCTCODE": "{00000000-0000-0000-0000-000000000000}"},
    "new product of an upgrade": {"QUORLINK_STARTUP": "1", "QUORLINK_REPLACED": "{old}"},
    "new product of an upgrade without the task": {
        "QUORLINK_STARTUP": "0", "QUORLINK_REPLACED": "{old}"},
}


def long_name(filename):
    """File and Directory names may be "SHORT~1|Long name"."""
    return filename.split("|")[-1]


class PackageTables(unittest.TestCase):
    msi = MSI

    def rows(self, table):
        return msi_tables.export_table(self.msi, table)

    def test_installs_per_machine_as_a_32_bit_package(self):
        self.assertEqual(msi_tables.summary(self.msi)["Template"], "Intel;1033")
        self.assertEqual(msi_tables.properties(self.msi).get("ALLUSERS"), "1")
        for component in self.rows("Component"):
            with self.subTest(component=component["Component"]):
                # A 64-bit component would write the 64-bit registry view.
                self.assertFalse(int(component["Attributes"]) & COMPONENT_64BIT)

    def test_names_the_product_and_keeps_the_upgrade_code(self):
        props = msi_tables.properties(self.msi)
        self.assertEqual(props["ProductName"], PRODUCT_NAME)
        self.assertEqual(props["Manufacturer"], "Vexmoor")
        self.assertEqual(props["ProductVersion"], VERSION)
        self.assertEqual(props["UpgradeCode"], UPGRADE_CODE)
        self.assertRegex(props["ProductCode"], r"^\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\}$")

    def written_values(self):
        """{name: data} of the Registry table as it is written, properties
        put in: "#n" a REG_DWORD, plain text a REG_SZ."""
        props = msi_tables.properties(self.msi)
        out = {}
        for row in self.rows("Registry"):
            self.assertEqual(row["Root"], HKLM)
            self.assertEqual(row["Key"].rstrip("\\"), BASE_KEY)
            out[row["Name"]] = re.sub(r"\[([A-Z_]+)\]",
                                      lambda m: props.get(m.group(1), m.group(0)), row["Value"])
        return out

    def test_writes_the_settings_with_their_types(self):
        # On a machine without them: the defaults. 96 is 0x60: wixl would
        # have turned hex text into 0.
        self.assertEqual(self.written_values(), {
            "InstallDir": "[INSTALLDIR]",
            "revisionMask": "#2",
            "revisionOffset": "#96",
            "doNotFoundWarning": "#1",
        })

    def test_writes_back_what_an_administrator_set(self):
        # Each value read, as raw data, into the property that its Registry
        # row writes, from the 32-bit view where the program reads it.
        searches = {row["Property"]: row["Signature_"] for row in self.rows("AppSearch")}
        locators = {row["Signature_"]: row for row in self.rows("RegLocator")}
        rows = {row["Name"]: row for row in self.rows("Registry")}
        props = msi_tables.properties(self.msi)
        for name, default in KEPT_DEFAULTS.items():
            with self.subTest(value=name):
                match = re.fullmatch(r"\[([A-Z_]+)\]", rows[name]["Value"])
                self.assertIsNotNone(match, "written from a property: " + rows[name]["Value"])
                prop = match.group(1)
                self.assertEqual(props.get(prop), default)
                self.assertIn(prop, searches, "nothing reads the value before it is written")
                locator = locators[searches[prop]]
                self.assertEqual((locator["Root"], locator["Key"].rstrip("\\"), locator["Name"]),
                                 (HKLM, BASE_KEY, name))
                self.assertEqual(int(locator["Type"]), LOCATOR_RAW_VALUE)
                self.assertFalse(int(locator["Type"]) & LOCATOR_64BIT)
        # Read while the old product and its values are still there.
        sequence = msi_tables.sequence(self.msi)
        self.assertLess(sequence["AppSearch"][0], sequence["RemoveExistingProducts"][0])
        # The value in the same component as InstallDir, the key path: a full
        # removal deletes them together.
        components = {row["Component_"] for row in self.rows("Registry")}
        self.assertEqual(components, {"Settings"})
        self.assertEqual(
            {c["Component"]: c["KeyPath"] for c in self.rows("Component")}["Settings"],
            rows["InstallDir"]["Registry"])

    def test_replaces_every_older_or_equal_version_and_refuses_a_newer_one(self):
        props = msi_tables.properties(self.msi)
        version = props["ProductVersion"]
        rows = {row["ActionProperty"]: row for row in self.rows("Upgrade")}
        self.assertEqual(set(rows), {"QUORLINK_REPLACED", "QUORLINK_NEWER"})
        for row in rows.values():
            self.assertEqual(row["UpgradeCode"], UPGRADE_CODE)

        replaced = rows["QUORLINK_REPLACED"]
        self.assertEqual((replaced["VersionMin"], replaced["VersionMax"]), ("0.0.0", ""))
        self.assertEqual(int(replaced["Attributes"]) & (ONLY_DETECT | VERSION_MIN_INCLUSIVE),
                         VERSION_MIN_INCLUSIVE)

        newer = rows["QUORLINK_NEWER"]
        self.assertEqual((newer["VersionMin"], newer["VersionMax"]), (version, ""))
        self.assertEqual(int(newer["Attributes"]) & (ONLY_DETECT | VERSION_MIN_INCLUSIVE),
                         ONLY_DETECT)

        conditions = {row["Condition"] for row in self.rows("LaunchCondition")}
        self.assertIn("NOT QUORLINK_NEWER", conditions)
        # Properties set by FindRelatedProducts must pass to the server side.
        secure = props["SecureCustomProperties"].split(";")
        self.assertTrue({"QUORLINK_REPLACED", "QUORLINK_NEWER"} <= set(secure))

        sequence = {row["Action"]: int(row["Sequence"])
                    for row in self.rows("InstallExecuteSequence")}
        self.assertLess(sequence["FindRelatedProducts"], sequence["LaunchConditions"])
        self.assertLess(sequence["LaunchConditions"], sequence["RemoveExistingProducts"])
        # Inside the transaction, before anything of the new product: a
        # failed upgrade rolls the old product's removal back too.
        self.assertLess(sequence["InstallInitialize"], sequence["RemoveExistingProducts"])
        first_change = min(n for action, n in sequence.items()
                           if action in ("RemoveShortcuts", "RemoveFiles", "InstallFiles",
                                         "WriteRegistryValues", "QuorlinkUnregisterTask",
                                         "QuorlinkRegisterTask", "QuorlinkRegisterTaskRollback"))
        self.assertLess(sequence["RemoveExistingProducts"], first_change)

    def test_holds_the_program_and_its_helper_and_nothing_else(self):
        files = self.rows("File")
        self.assertEqual(sorted(long_name(f["FileName"]) for f in files),
                         ["QuorlinkOptimizer.exe", "QuorlinkTask.exe"])
        self.assertFalse([f for f in files if "quorlinku" in f["FileName"].lower()])

        components = {c["Component"]: c for c in self.rows("Component")}
        for f in files:
            with self.subTest(file=f["FileName"]):
                # Side by side: the helper finds the program beside itself.
                self.assertEqual(components[f["Component_"]]["Directory_"], "INSTALLDIR")
                self.assertEqual(components[f["Component_"]]["KeyPath"], f["File"])
        parents = {d["Directory"]: (d["Directory_Parent"], long_name(d["DefaultDir"]))
                   for d in self.rows("Directory")}
        chain, node = [], "INSTALLDIR"
        while node in parents and parents[node][0]:
            chain.append(parents[node][1])
            node = parents[node][0]
        self.assertEqual(chain, ["Quorlink", "Vexmoor", "."])
        self.assertEqual(node, "TARGETDIR")
        self.assertEqual(parents["ProgramFilesFolder"][0], "TARGETDIR")

    def test_packs_the_program_as_built(self):
        out = WORK_DIR / "extracted"
        shutil.rmtree(out, ignore_errors=True)
        out.mkdir(parents=True)
        subprocess.run(["msiextract", "-C", str(out), str(self.msi)], check=True, timeout=60,
                       stdout=subprocess.DEVNULL)
        for built in (PROGRAM_EXE, TASK_EXE):
            with self.subTest(file=built.name):
                packed = list(out.rglob(built.name))
                self.assertEqual(len(packed), 1)
                self.assertTrue(filecmp.cmp(packed[0], built, shallow=False),
                                "the package holds another build of " + built.name)
        self.assertFalse(list(out.rglob("quorlinku.dll")))

    def test_puts_a_start_menu_shortcut_to_the_program(self):
        [shortcut] = self.rows("Shortcut")
        self.assertEqual(shortcut["Directory_"], "ProgramMenuFolder")
        self.assertEqual(long_name(shortcut["Name"]), PRODUCT_NAME)
        # Not advertised: the target is the file itself, not a feature.
        self.assertEqual(shortcut["Target"], "[#QuorlinkOptimizerExe]")
        self.assertEqual(shortcut["WkDir"], "INSTALLDIR")

    def test_removes_the_run_log_on_uninstall(self):
        # InstallMode 2: on removal.
        [row] = self.rows("RemoveFile")
        self.assertEqual((row["FileName"], row["DirProperty"], row["InstallMode"]),
                         ("quorlink.log", "INSTALLDIR", "2"))


    # -- the boot task ------------------------------------------------------
    def custom_actions(self):
        return {row["Action"]: row for row in self.rows("CustomAction")}

    def test_every_custom_action_in_the_sequence_has_its_row(self):
        standard = set(msi_tables.sequence(self.msi)) - TASK_ACTIONS
        actions = self.custom_actions()
        self.assertEqual(set(actions), TASK_ACTIONS)
        # Every other action of the sequence is one of Windows Installer's.
        self.assertFalse({a for a in standard if a.startswith("Quorlink")}, standard)
        for table in ("InstallExecuteSequence", "InstallUISequence"):
            for action in msi_tables.sequence(self.msi, table):
                if action in actions or not action.startswith("Quorlink"):
                    continue
                self.fail("%s in %s has no CustomAction row" % (action, table))
        self.assertTrue(TASK_ACTIONS <= set(msi_tables.sequence(self.msi)))
        # None in the UI sequence: that runs as the user, before the script.
        self.assertFalse(TASK_ACTIONS & set(msi_tables.sequence(self.msi, "InstallUISequence")))

    def test_runs_the_helper_as_system_from_the_installation_script(self):
        sequence = msi_tables.sequence(self.msi)
        first, last = sequence["InstallInitialize"][0], sequence["InstallFinalize"][0]
        files = {f["File"]: long_name(f["FileName"]) for f in self.rows("File")}
        for name, row in self.custom_actions().items():
            with self.subTest(action=name):
                kind = int(row["Type"])
                self.assertEqual(kind & ACTION_KIND, EXE_FROM_FILE)
                self.assertEqual(files.get(row["Source"]), "QuorlinkTask.exe")
                self.assertTrue(kind & IN_SCRIPT, "not deferred")
                self.assertTrue(kind & NO_IMPERSONATE, "impersonates the user")
                self.assertFalse(kind & COMMIT)
                self.assertLess(first, sequence[name][0])
                self.assertLess(sequence[name][0], last)

    def test_registers_after_the_files_and_unregisters_before_they_go(self):
        sequence = msi_tables.sequence(self.msi)
        actions = self.custom_actions()
        register, rollback = actions["QuorlinkRegisterTask"], actions["QuorlinkRegisterTaskRollback"]
        unregister = actions["QuorlinkUnregisterTask"]
        self.assertEqual((register["Target"], rollback["Target"], unregister["Target"]),
                         ("register", "unregister", "unregister"))

        self.assertLess(sequence["InstallFiles"][0], sequence["QuorlinkRegisterTask"][0])
        # A failed registration fails the install, which is rolled back.
        self.assertFalse(int(register["Type"]) & (CONTINUE | ROLLBACK))
        # The rollback comes first in the script, so it undoes the
        # registration whatever fails from there on.
        self.assertTrue(int(rollback["Type"]) & ROLLBACK)
        self.assertLess(sequence["QuorlinkRegisterTaskRollback"][0],
                        sequence["QuorlinkRegisterTask"][0])
        self.assertEqual(sequence["QuorlinkRegisterTaskRollback"][1],
                         sequence["QuorlinkRegisterTask"][1])

        self.assertLess(sequence["QuorlinkUnregisterTask"][0], sequence["RemoveFiles"][0])
        # A task already gone must not stop a removal.
        self.assertFalse(int(unregister["Type"]) & ROLLBACK)
        self.assertTrue(int(unregister["Type"]) & CONTINUE)

    def test_each_action_runs_where_it_belongs(self):
        sequence = msi_tables.sequence(self.msi)
        props = msi_tables.properties(self.msi)
        expected = {
            "first install": {"QuorlinkRegisterTask"},
            "first install without the task": set(),
            "repair": set(),
            "removal": {"QuorlinkUnregisterTask"},
            "old product removed by an upgrade": {"QuorlinkUnregisterTask"},
            "new product of an upgrade": {"QuorlinkRegisterTask"},
            "new product of an upgrade without the task": set(),
        }
        for state, properties in STATES.items():
            with self.subTest(state=state):
                # The package's defaults, then what the state sets.
                given = dict(props, **properties)
                ran = {name for name in ("QuorlinkRegisterTask", "QuorlinkUnregisterTask")
                       if msi_tables.Condition(sequence[name][1]).holds(given)}
                self.assertEqual(ran, expected[state])
                rollback = msi_tables.Condition(sequence["QuorlinkRegisterTaskRollback"][1])
                self.assertEqual(rollback.holds(given), "QuorlinkRegisterTask" in ran)

    def test_the_task_is_the_default_and_can_be_left_out(self):
        props = msi_tables.properties(self.msi)
        self.assertEqual(props.get("QUORLINK_STARTUP"), "1")
        # Given on a managed install's command line, it must reach the script.
        self.assertIn("QUORLINK_STARTUP", props["SecureCustomProperties"].split(";"))
        [condition] = [row["Condition"] for row in self.rows("LaunchCondition")
                       if "QUORLINK_STARTUP" in row["Condition"]]
        for value, accepted in (("1", True), ("0", True), ("2", False), ("yes", False),
                                ("", False)):
            with self.subTest(value=value):
                self.assertEqual(msi_tables.Condition(condition).holds(
                    {"QUORLINK_STARTUP": value}), accepted)
        # A removal never stops on it.
        self.assertTrue(msi_tables.Condition(condition).holds(
            {"QUORLINK_STARTUP": "2", "Installed": "00:00:00"}))

    def test_runs_nothing_of_the_program_at_install(self):
        # The install tunes nothing: no action starts QuorlinkOptimizer.exe.
        files = {f["File"]: long_name(f["FileName"]) for f in self.rows("File")}
        for row in self.rows("CustomAction"):
            self.assertNotEqual(files.get(row["Source"]), "QuorlinkOptimizer.exe")
            self.assertNotIn("QuorlinkOptimizer", row["Target"] or "")


class TwoBuilds(unittest.TestCase):
    """Rows placed by number, not by wixl's Before/After: every build of the
    same source gives the same sequences."""

    def test_give_identical_sequence_and_action_tables(self):
        builds = [build_msi(VERSION, WORK_DIR / "twice" / str(n) / "QuorlinkOptimizer.msi")
                  for n in (1, 2)]
        for table in ("InstallExecuteSequence", "InstallUISequence", "AdminExecuteSequence",
                      "CustomAction"):
            with self.subTest(table=table):
                first, second, shipped = (msi_tables.export_table(msi, table)
                                          for msi in builds + [MSI])
                self.assertEqual(first, second)
                self.assertEqual(first, shipped)


class VersionDefine(unittest.TestCase):
    """A package built for another version from the same source."""

    def test_version_reaches_the_product_and_the_upgrade_rows(self):
        other = build_msi(NEWER_VERSION,
                          WORK_DIR / "tables" / ("QuorlinkOptimizer-%s.msi" % NEWER_VERSION))
        props = msi_tables.properties(other)
        self.assertEqual(props["ProductVersion"], NEWER_VERSION)
        self.assertEqual(props["UpgradeCode"], UPGRADE_CODE)
        self.assertNotEqual(props["ProductCode"], msi_tables.properties(MSI)["ProductCode"])
        newer = [row for row in msi_tables.export_table(other, "Upgrade")
                 if row["ActionProperty"] == "QUORLINK_NEWER"]
        self.assertEqual([row["VersionMin"] for row in newer], [NEWER_VERSION])
        self.assertIn(NEWER_VERSION, msi_tables.summary(other)["Subject"])


if __name__ == "__main__":
    main(MSI, TASK_EXE)
