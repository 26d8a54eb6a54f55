"""The tables and summary of an MSI, read with msitools."""

import subprocess

TIMEOUT = 60


def export_table(msi, table):
    """Rows of table as dicts keyed by column name. msiinfo export prints the
    column names, their types, the table's name and key, then one row a line."""
    text = subprocess.run(["msiinfo", "export", str(msi), table], check=True, timeout=TIMEOUT,
                          stdout=subprocess.PIPE, text=True).stdout
    lines = text.split("\r\n") if "\r\n" in text else text.split("\n")
    columns = lines[0].split("\t")
    return [dict(zip(columns, line.split("\t"))) for line in lines[3:] if line]


def table_names(msi):
    text = subprocess.run(["msiinfo", "tables", str(msi)], check=True, timeout=TIMEOUT,
                          stdout=subprocess.PIPE, text=True).stdout
    return set(text.split())


def summary(msi):
    """The summary information stream, {"Template": "Intel;1033", ...}."""
    text = subprocess.run(["msiinfo", "suminfo", str(msi)], check=True, timeout=TIMEOUT,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    fields = {}
    for line in text.splitlines():
        name, sep, value = line.partition(": ")
        if sep:
            fields[name.strip()] = value.strip()
    return fields


def properties(msi):
    return {row["Property"]: row["Value"] for row in export_table(msi, "Property")}
