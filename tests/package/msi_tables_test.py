"""The built package's tables: what Windows Installer will do with it,
checked without running it."""

import filecmp
import shutil
import subprocess
import unittest

import msi_tables
from package_paths import (BASE_KEY, MSI, NEWER_VERSION, PRODUCT_NAME, PROGRAM_EXE, UPGRADE_CODE,
                           VERSION, WORK_DIR, build_msi, main)

# msidbUpgradeAttributes, msidbComponentAttributes and msidbLocatorType bits.
ONLY_DETECT = 0x2
VERSION_MIN_INCLUSIVE = 0x100
COMPONENT_64BIT = 0x100
LOCATOR_RAW_VALUE = 0x2
LOCATOR_64BIT = 0x10
HKLM = "2"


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

    def test_writes_the_settings_with_their_types(self):
        # "#n" is a REG_DWORD, plain text a REG_SZ. 96 is 0x60: wixl would
        # have turned hex text into 0.
        expected = {
            "InstallDir": "[INSTALLDIR]",
            "revisionMask": "#2",
            "revisionOffset": "#96",
            "doNotFoundWarning": "#1",
        }
        rows = self.rows("Registry")
        written = {row["Name"]: row["Value"] for row in rows}
        self.assertEqual(written, expected)
        for row in rows:
            with self.subTest(value=row["Name"]):
                self.assertEqual(row["Root"], HKLM)
                self.assertEqual(row["Key"].rstrip("\\"), BASE_KEY)

    def test_finds_an_installed_copys_folder_in_the_32_bit_view(self):
        [search] = self.rows("AppSearch")
        self.assertEqual(search["Property"], "INSTALLDIR")
        [locator] = [row for row in self.rows("RegLocator")
                     if row["Signature_"] == search["Signature_"]]
        self.assertEqual((locator["Root"], locator["Key"].rstrip("\\"), locator["Name"]),
                         (HKLM, BASE_KEY, "InstallDir"))
        self.assertEqual(int(locator["Type"]), LOCATOR_RAW_VALUE)
        self.assertFalse(int(locator["Type"]) & LOCATOR_64BIT)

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
        self.assertLess(sequence["InstallValidate"], sequence["RemoveExistingProducts"])
        self.assertLess(sequence["RemoveExistingProducts"], sequence["InstallInitialize"])

    def test_holds_the_program_and_nothing_else(self):
        files = self.rows("File")
        self.assertEqual([long_name(f["FileName"]) for f in files], ["QuorlinkOptimizer.exe"])
        self.assertFalse([f for f in files if "quorlinku" in f["FileName"].lower()])

        components = {c["Component"]: c for c in self.rows("Component")}
        self.assertEqual(components[files[0]["Component_"]]["Directory_"], "INSTALLDIR")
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
        packed = list(out.rglob("QuorlinkOptimizer.exe"))
        self.assertEqual(len(packed), 1)
        self.assertTrue(filecmp.cmp(packed[0], PROGRAM_EXE, shallow=False),
                        "the package holds another build of the program")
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
    main(MSI)
