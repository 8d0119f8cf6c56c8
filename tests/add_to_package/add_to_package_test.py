"""add-to-package on the packages an author brings, and on those it must refuse.

usage: add_to_package_test.py --tool TOOL --dll DLL --package-dir DIR --msiinfo MSIINFO
                              --msibuild MSIBUILD --plain PLAIN.msi --finished FINISHED.msi --out FOLDER

Each case runs the tool on a copy of its input (changed first by msibuild queries, for some) into
FOLDER/<case>/<case>.msi; the input must stay byte for byte as it was. A written package must hold
every row and stream of its input and the rows named for the case, exactly, and a second run on it
must add nothing; a refused one must write nothing and name the row that stopped it.
"""
import argparse
import hashlib
import pathlib
import shutil
import subprocess
import sys
import tempfile

CORVANE = "{6F3B2C1D-8E4A-4B5C-9D7E-2A1B3C4D5E6F}"
# The rows every written package holds, as Microsoft documents them for immediate actions: type 1, a
# DLL from the Binary table with its answer checked; type 51, a property set from formatted text.
LIBRARY_ROWS = [
    ("CustomAction", ("VerifyCorvaneMinVersion", "1", "CorvaneNativeCA", "VerifyCorvaneMinVersion")),
    ("CustomAction", ("RunDbvetterLaunch", "1", "CorvaneNativeCA", "RunDbvetterLaunch")),
    ("CustomAction", ("SetStampUpgradeData", "1", "CorvaneNativeCA", "SetStampUpgradeData")),
    ("CustomAction", ("PreserveHostExeConfig", "1", "CorvaneNativeCA", "PreserveHostExeConfig")),
    ("CustomAction", ("CorvaneOldProductsFromMajorUpgrade", "51", "OLDPRODUCTS", "[WIX_UPGRADE_DETECTED]")),
    ("InstallExecuteSequence", ("CorvaneOldProductsFromMajorUpgrade",
                                "NOT Installed AND NOT OLDPRODUCTS AND WIX_UPGRADE_DETECTED", "1009")),
    ("InstallExecuteSequence", ("VerifyCorvaneMinVersion", "NOT Installed", "1010")),
    ("InstallExecuteSequence", ("RunDbvetterLaunch", "NOT Installed", "1020")),
    ("InstallExecuteSequence", ("SetStampUpgradeData", "NOT Installed", "1030")),
    ("InstallExecuteSequence", ("PreserveHostExeConfig", "NOT Installed AND OLDPRODUCTS", "1040")),
    ("Binary", ("CorvaneNativeCA", "Binary.CorvaneNativeCA")),
]

PLAIN_ROWS = LIBRARY_ROWS + [
    # No Upgrade row of its own: one into OLDPRODUCTS, up to its own version.
    ("Upgrade", (CORVANE, "0.0.1", "7.0.0.0", "", "256", "", "OLDPRODUCTS")),
    ("InstallExecuteSequence", ("FindRelatedProducts", "", "25")),
    ("InstallExecuteSequence", ("RemoveExistingProducts", "", "1401")),
    ("InstallUISequence", ("FindRelatedProducts", "", "25")),
    ("Property", ("SecureCustomProperties", "CORVANE_NO_BOX;OLDPRODUCTS")),
    # Its own ARPINSTALLLOCATION setter, kept as it was.
    ("CustomAction", ("SetArpInstallLocation", "51", "ARPINSTALLLOCATION", "[APPDIR]")),
    ("InstallExecuteSequence", ("SetArpInstallLocation", "", "1001")),
]
PLAIN_ABSENT = [("CustomAction", lambda row: row[0] in ("CorvaneAppDirFromFolder", "CorvaneOldProductsFromPackage"))]

FINISHED_ROWS = LIBRARY_ROWS + [
    # Its own Upgrade row into PREVIOUSFOUND, copied into OLDPRODUCTS before the first action.
    ("Upgrade", (CORVANE, "0.0.1", "7.0.0.0", "", "256", "", "PREVIOUSFOUND")),
    ("CustomAction", ("CorvaneOldProductsFromPackage", "51", "OLDPRODUCTS", "[PREVIOUSFOUND]")),
    ("InstallExecuteSequence", ("CorvaneOldProductsFromPackage",
                                "NOT Installed AND NOT OLDPRODUCTS AND PREVIOUSFOUND", "1008")),
    # APPDIR given its folder's value after CostFinalize (1000), before the first action, and
    # ARPINSTALLLOCATION, which it did not set, from the same folder.
    ("CustomAction", ("CorvaneAppDirFromFolder", "51", "APPDIR", "[INSTALLDIR]")),
    ("InstallExecuteSequence", ("CorvaneAppDirFromFolder", "NOT Installed", "1003")),
    ("CustomAction", ("SetArpInstallLocation", "51", "ARPINSTALLLOCATION", "[INSTALLDIR]")),
    ("InstallExecuteSequence", ("SetArpInstallLocation", "", "1001")),
    # Its own RemoveExistingProducts after InstallInitialize, kept where it was.
    ("InstallExecuteSequence", ("RemoveExistingProducts", "", "1501")),
    ("Property", ("SecureCustomProperties", "PREVIOUSFOUND;CORVANE_NO_BOX;OLDPRODUCTS")),
    ("Property", ("ARPHELPLINK", "https://support.corvane.invalid/")),
    ("Binary", ("SupportNotice", "Binary.SupportNotice")),
]
# Rows a written finished package must not hold: an Upgrade row beside its own, a second
# RemoveExistingProducts.
FINISHED_ABSENT = [("Upgrade", lambda row: row[-1] == "OLDPRODUCTS"),
                   ("InstallExecuteSequence", lambda row: row[0] == "RemoveExistingProducts" and row[-1] != "1501")]


def Insert(table, columns, values):
    shown = ", ".join(value if value.isdigit() else f"'{value}'" for value in values)
    return f"INSERT INTO `{table}` ({', '.join(f'`{column}`' for column in columns)}) VALUES ({shown})"


def OwnAction(name, sequence):
    return [Insert("CustomAction", ["Action", "Type", "Source", "Target"], [name, "51", "OWNPROPERTY", "own"]),
            Insert("InstallExecuteSequence", ["Action", "Condition", "Sequence"], [name, "NOT Installed", sequence])]


# name, input, tool arguments, msibuild queries made on the input first, rows it must hold, rows it
# must not hold
WRITTEN = [
    ("Plain", "plain", [], [], PLAIN_ROWS, PLAIN_ABSENT),
    # Neither a Binary nor an Upgrade table: both made, with only the rows it needs.
    ("PlainWithoutTables", "plain", [], ["DROP TABLE `Binary`", "DROP TABLE `Upgrade`"], PLAIN_ROWS, PLAIN_ABSENT),
    ("Finished", "finished", ["--folder", "INSTALLDIR"], [], FINISHED_ROWS, FINISHED_ABSENT),
]

# name, input, tool arguments, msibuild queries made on the input first, what the refusal must name
REFUSED = [
    ("VerifyOfAnotherType", "plain", [],
     [Insert("CustomAction", ["Action", "Type", "Source", "Target"],
             ["VerifyCorvaneMinVersion", "2049", "CorvaneNativeCA", "VerifyCorvaneMinVersion"])],
     "CustomAction row VerifyCorvaneMinVersion: the package holds Type '2049' where add-to-package adds '1'"),
    ("SequenceTaken", "plain", [], OwnAction("OwnCheck", "1020"),
     "InstallExecuteSequence row OwnCheck: the package's action holds sequence 1020"),
    ("ActionElsewhere", "plain", [],
     [Insert("CustomAction", ["Action", "Type", "Source", "Target"],
             ["PreserveHostExeConfig", "1", "CorvaneNativeCA", "PreserveHostExeConfig"]),
      Insert("InstallExecuteSequence", ["Action", "Condition", "Sequence"],
             ["PreserveHostExeConfig", "NOT Installed AND OLDPRODUCTS", "1450"])],
     "InstallExecuteSequence row PreserveHostExeConfig: the package holds Sequence '1450' where add-to-package adds '1040'"),
    ("NoAppDirNoFolder", "finished", [], [], "has no folder APPDIR"),
    ("FolderUnknown", "finished", ["--folder", "INSTALLFOLDER"], [], "has no row INSTALLFOLDER"),
    ("FolderBesideAppDir", "plain", ["--folder", "ProgramFiles64Folder"], [], "already has a folder APPDIR"),
]


class Package:
    def __init__(self, msiinfo, path):
        self.msiinfo, self.path = msiinfo, str(path)

    def Run(self, *arguments):
        # msiinfo writes the streams of an exported table into its working folder.
        with tempfile.TemporaryDirectory() as scratch:
            return subprocess.run([self.msiinfo, arguments[0], self.path, *arguments[1:]], capture_output=True,
                                  cwd=scratch)

    def Rows(self, table):
        export = self.Run("export", table)
        lines = [line for line in export.stdout.decode().replace("\r\n", "\n").split("\n") if line]
        return [Stripped(line.split("\t")) for line in lines[3:]] if export.returncode == 0 else []

    def Tables(self):
        return [name for name in self.Run("tables").stdout.decode().split() if not name.startswith("_")]

    def Streams(self):
        return self.Run("streams").stdout.decode().split()

    def Stream(self, name):
        return self.Run("extract", name).stdout


def Stripped(row):
    row = list(row)
    while row and not row[-1]:
        row.pop()
    return tuple(row)


def WrittenFaults(arguments, source, output, expected, absent):
    """The faults of a written package: input rows or streams lost, expected rows missing, rows it
    must not hold, the DLL not stored."""
    faults = []
    before, after = Package(arguments.msiinfo, source), Package(arguments.msiinfo, output)
    for table in before.Tables():
        kept = set(after.Rows(table))
        faults += [f"{table}: the input's row {row} is gone" for row in before.Rows(table)
                   if row[0] != "SecureCustomProperties" and row not in kept]
    faults += [f"the input's stream {name} changed" for name in before.Streams() if before.Stream(name) != after.Stream(name)]
    for table, row in expected:
        if Stripped(row) not in after.Rows(table):
            faults.append(f"{table}: no row {row}")
    for table, forbidden in absent:
        faults += [f"{table}: a row it must not hold: {row}" for row in after.Rows(table) if forbidden(row)]
    if after.Stream("Binary.CorvaneNativeCA") != pathlib.Path(arguments.dll).read_bytes():
        faults.append("Binary: the stream CorvaneNativeCA is not the DLL")
    return faults


def Run(arguments, source, output, extra):
    return subprocess.run([sys.executable, arguments.tool, "--dll", arguments.dll, "--package-dir",
                           arguments.package_dir, "--msiinfo", arguments.msiinfo, "--msibuild", arguments.msibuild,
                           str(source), str(output), *extra], capture_output=True, text=True)


def Input(arguments, inputs, folder, name, source, queries):
    folder.mkdir(parents=True)
    package = folder / f"{name}.in.msi"
    shutil.copyfile(inputs[source], package)
    if queries:
        subprocess.run([arguments.msibuild, str(package)] + [part for query in queries for part in ("-q", query)],
                       check=True)
    return package


def Digest(path):
    return hashlib.sha256(path.read_bytes()).hexdigest()


def Report(name, faults, shown):
    print(f"{'ok   ' if not faults else 'WRONG'} {name}: {shown}")
    for fault in faults:
        print(f"        {fault}")
    return 1 if faults else 0


def main():
    parser = argparse.ArgumentParser()
    for option in ["tool", "dll", "package-dir", "msiinfo", "msibuild", "plain", "finished", "out"]:
        parser.add_argument(f"--{option}", required=True)
    arguments = parser.parse_args()
    out = pathlib.Path(arguments.out)
    shutil.rmtree(out, ignore_errors=True)
    inputs = {"plain": pathlib.Path(arguments.plain), "finished": pathlib.Path(arguments.finished)}
    wrong = 0

    for name, source, extra, queries, expected, absent in WRITTEN:
        folder = out / name
        package = Input(arguments, inputs, folder, name, source, queries)
        digest = Digest(package)
        output = folder / f"{name}.msi"
        result = Run(arguments, package, output, extra)
        faults = [f"refused: {result.stderr.strip()}"] if result.returncode != 0 else \
            WrittenFaults(arguments, package, output, expected, absent)
        if Digest(package) != digest:
            faults.append("the input changed")
        if not faults:
            again = Run(arguments, output, folder / "again.msi", extra)
            if again.returncode != 0 or ", 0 rows added, 0 names appended" not in again.stdout:
                faults.append("a second run on what it wrote added or refused: "
                              + (again.stderr.strip() or again.stdout.strip().splitlines()[-1]))
            (folder / "again.msi").unlink(missing_ok=True)
        lines = result.stdout.strip().splitlines()
        wrong += Report(name, faults, lines[-1] if lines else "")

    for name, source, extra, queries, named in REFUSED:
        folder = out / name
        package = Input(arguments, inputs, folder, name, source, queries)
        digest = Digest(package)
        output = folder / f"{name}.msi"
        result = Run(arguments, package, output, extra)
        faults = []
        if result.returncode == 0:
            faults.append("written, not refused")
        if named not in result.stderr:
            faults.append(f"the message does not name '{named}'")
        if Digest(package) != digest:
            faults.append("the input changed")
        if output.exists() or len(list(folder.iterdir())) != 1:
            faults.append(f"something was written: {sorted(path.name for path in folder.iterdir())}")
        wrong += Report(name, faults, result.stderr.strip())

    if wrong:
        sys.exit(f"add_to_package_test: {wrong} cases wrong")
    print(f"add-to-package test: {len(WRITTEN) + len(REFUSED)} cases, each as expected")


if __name__ == "__main__":
    main()
