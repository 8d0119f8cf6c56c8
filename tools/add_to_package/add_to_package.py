"""Writes a copy of a finished installer database with the CorvaneNativeCA actions added.

usage: add_to_package.py --dll DLL --package-dir PACKAGE_DIR --msiinfo MSIINFO --msibuild MSIBUILD
                         IN.msi OUT.msi [--folder ID]

The rows come from the project's own authoring: the bare tables (PACKAGE_DIR/tables/*.idt) and the
<MajorUpgrade> setter of the WiX 3 actions (PACKAGE_DIR/CorvaneNativeCA.actions.wxi). Everything IN
holds is kept: rows are only inserted, one by one (msibuild's import replaces a whole table, so it is
used only for a table IN does not have), and SecureCustomProperties only has names appended;
afterwards every row and stream of IN is checked to be in OUT unchanged. IN is never written. A row
IN already holds with other values (an action of the same name, a sequence number taken) stops it
with a message naming the row, and nothing is written.

The earlier Corvane is found the way the package already finds it: its own Upgrade row into
OLDPRODUCTS needs nothing; one into another property gets a type-51 copy into OLDPRODUCTS before the
actions; none gets an Upgrade row into OLDPRODUCTS up to the package's own ProductVersion. --folder
names the package's installation folder when its Directory Id is not APPDIR: a type-51 action then
gives APPDIR that folder's value after CostFinalize, before the actions read it. ARPINSTALLLOCATION,
which the next upgrade falls back on, is set from the installation folder as the bare tables set it,
unless the package sets it itself.
"""
import argparse
import hashlib
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

CORVANE_UPGRADE_CODE = "{6F3B2C1D-8E4A-4B5C-9D7E-2A1B3C4D5E6F}"
ONLY_DETECT = 0x002  # msidbUpgradeAttributesOnlyDetect: a row that finds a product without removing it
# Standard actions the package may already schedule where it likes; the tables' numbers are used only
# when it has none.
STANDARD_ACTIONS = {"FindRelatedProducts", "RemoveExistingProducts"}
# The two setters of this tool, after CostFinalize (1000) and before the first action (1010).
APPDIR_SETTER = ("CorvaneAppDirFromFolder", 1003)
DETECTION_COPY = ("CorvaneOldProductsFromPackage", 1008)
LAST_ACTION = 1040  # PreserveHostExeConfig, the last action
SHOWN_FIRST = ["Binary", "CustomAction"]
WIX3 = "{http://schemas.microsoft.com/wix/2006/wi}"


class Refusal(Exception):
    pass


def Lines(text):
    return [line for line in text.replace("\r\n", "\n").split("\n") if line]


def RowsOf(columns, lines):
    rows = []
    for line in lines:
        fields = line.split("\t")
        rows.append(dict(zip(columns, fields + [""] * (len(columns) - len(fields)))))
    return rows


class Table:
    def __init__(self, lines):
        self.columns, self.types = lines[0].split("\t"), lines[1].split("\t")
        self.name, self.keys = lines[2].split("\t")[0], lines[2].split("\t")[1:]
        self.header = lines[:3]
        self.rows = RowsOf(self.columns, lines[3:])

    def Key(self, row):
        return tuple(row.get(key, "") for key in self.keys)


class Database:
    """A package's tables and streams as msiinfo reads them. msiinfo runs in a scratch folder: its
    export of a table with a stream column writes each stream there as a file."""

    def __init__(self, msiinfo, path, scratch):
        self.msiinfo, self.path, self.scratch = msiinfo, str(path), scratch
        scratch.mkdir(parents=True, exist_ok=True)
        listed = self.Run("tables")
        if listed.returncode != 0:
            raise Refusal(f"{path} cannot be read as an installer database")
        self.tables = set(Lines(listed.stdout.decode("utf-8")))
        self.cache = {}

    def Run(self, *arguments):
        return subprocess.run([self.msiinfo, arguments[0], self.path, *arguments[1:]], capture_output=True,
                              cwd=self.scratch)

    def Table(self, name):
        """The table, or None when the package has no such table."""
        if name not in self.tables:
            return None
        if name not in self.cache:
            export = self.Run("export", name)
            lines = Lines(export.stdout.decode("utf-8"))
            if export.returncode != 0 or len(lines) < 3:
                raise Refusal(f"{self.path}: its {name} table cannot be exported")
            self.cache[name] = Table(lines)
        return self.cache[name]

    def Rows(self, name):
        table = self.Table(name)
        return table.rows if table else []

    def Stream(self, name):
        extract = self.Run("extract", name)
        return extract.stdout if extract.returncode == 0 else None

    def Streams(self):
        return Lines(self.Run("streams").stdout.decode("utf-8"))


def MajorUpgradeSetter(actionsFile):
    """The setter of the WiX 3 actions and its sequence row, as the include and the fragment build them."""
    root = ElementTree.parse(actionsFile).getroot()
    for action in root.iter(WIX3 + "CustomAction"):
        if action.get("Property") == "OLDPRODUCTS":
            for custom in root.iter(WIX3 + "Custom"):
                if custom.get("Action") == action.get("Id"):
                    return {"Action": action.get("Id"), "Type": "51", "Source": "OLDPRODUCTS",
                            "Target": action.get("Value")}, \
                           {"Action": action.get("Id"), "Condition": (custom.text or "").strip(),
                            "Sequence": custom.get("Sequence")}
    raise Refusal(f"{actionsFile} has no setter of OLDPRODUCTS")


class Plan:
    """The rows to insert, table by table, and the notes that say what of the package's own was kept."""

    def __init__(self, package, idts):
        self.package, self.idts = package, idts
        self.rows = {}
        self.secure, self.appended = [], []  # SecureCustomProperties as the copy holds it, and what is new
        self.notes = []

    def Add(self, name, row):
        """A row, unless the package holds it already; one the package holds with other values stops it."""
        table = self.package.Table(name)
        for own in table.rows if table else []:
            if table.Key(own) != table.Key(row):
                continue
            differ = [(column, own[column], row.get(column, "")) for column, kind in zip(table.columns, table.types)
                      if not kind.startswith("v") and own[column] != row.get(column, "")]
            if differ:
                raise Refusal(f"{name} row {' '.join(table.Key(row))}: the package holds "
                              + ", ".join(f"{column} '{theirs}' where add-to-package adds '{mine}'"
                                          for column, theirs, mine in differ))
            return
        self.rows.setdefault(name, []).append(row)

    def Schedule(self, name, row):
        own = [each for each in self.package.Rows(name) if each["Action"] == row["Action"]]
        if own and row["Action"] in STANDARD_ACTIONS:
            self.notes.append(f"kept the package's {row['Action']} at {own[0]['Sequence']} in {name}")
            return
        taken = [each for each in self.package.Rows(name)
                 if each["Sequence"] == row["Sequence"] and each["Action"] != row["Action"]]
        if taken:
            raise Refusal(f"{name} row {taken[0]['Action']}: the package's action holds sequence "
                          f"{row['Sequence']}, where add-to-package puts {row['Action']}")
        self.Add(name, row)

    def AddAction(self, definition, sequenceRow):
        self.Add("CustomAction", definition)
        self.Schedule("InstallExecuteSequence", sequenceRow)


def SequenceOf(package, action):
    for row in package.Rows("InstallExecuteSequence"):
        if row["Action"] == action:
            return int(row["Sequence"])
    return None


def PlanFolder(plan, folder):
    """The folder the actions read as APPDIR: the package's own APPDIR, or the one --folder names."""
    directories = {row["Directory"] for row in plan.package.Rows("Directory")}
    if not folder:
        if "APPDIR" not in directories:
            raise Refusal("the package has no folder APPDIR, which the actions read: name its installation "
                          "folder with --folder ID")
        return "APPDIR"
    if folder not in directories:
        raise Refusal(f"--folder {folder}: the package's Directory table has no row {folder}")
    if "APPDIR" in directories:
        raise Refusal(f"--folder {folder}: the package already has a folder APPDIR, which the actions read")
    plan.AddAction({"Action": APPDIR_SETTER[0], "Type": "51", "Source": "APPDIR", "Target": f"[{folder}]"},
                   {"Action": APPDIR_SETTER[0], "Condition": "NOT Installed", "Sequence": str(APPDIR_SETTER[1])})
    return folder


def PlanDetection(plan, properties):
    """How the earlier Corvane reaches OLDPRODUCTS; answers the package's own property it is copied from."""
    detecting = [row for row in plan.package.Rows("Upgrade")
                 if row["UpgradeCode"].upper() == CORVANE_UPGRADE_CODE and not int(row["Attributes"] or 0) & ONLY_DETECT]
    into = sorted({row["ActionProperty"] for row in detecting} - {"OLDPRODUCTS", "WIX_UPGRADE_DETECTED"})
    if len(into) > 1:
        raise Refusal(f"Upgrade rows: the package finds Corvane into {', '.join(into)}; add-to-package copies one")
    if into:
        plan.AddAction({"Action": DETECTION_COPY[0], "Type": "51", "Source": "OLDPRODUCTS", "Target": f"[{into[0]}]"},
                       {"Action": DETECTION_COPY[0], "Condition": f"NOT Installed AND NOT OLDPRODUCTS AND {into[0]}",
                        "Sequence": str(DETECTION_COPY[1])})
        plan.notes.append(f"kept the package's Upgrade row into {into[0]}, copied into OLDPRODUCTS")
        return into[0]
    if detecting:
        plan.notes.append("kept the package's Upgrade row of Corvane's UpgradeCode")
        return None
    version = properties.get("ProductVersion")
    if not version:
        raise Refusal("the package's Property table has no ProductVersion")
    for row in plan.idts["Upgrade"].rows:
        plan.Add("Upgrade", dict(row, VersionMax=version))
    return None


def PlanRows(package, dll, packageDir, folder):
    idts = {}
    for path in sorted((packageDir / "tables").glob("*.idt")):
        table = Table(Lines(path.read_text(encoding="utf-8")))
        idts[table.name] = table
    plan = Plan(package, idts)
    properties = {row["Property"]: row["Value"] for row in package.Rows("Property")}

    appDir = PlanFolder(plan, folder)
    costFinalize, installValidate = SequenceOf(package, "CostFinalize"), SequenceOf(package, "InstallValidate")
    if costFinalize is None or installValidate is None:
        raise Refusal("the package's InstallExecuteSequence has no CostFinalize or no InstallValidate")
    if not costFinalize < APPDIR_SETTER[1] or not installValidate > LAST_ACTION:
        raise Refusal(f"InstallExecuteSequence rows CostFinalize ({costFinalize}) and InstallValidate "
                      f"({installValidate}): the actions need {APPDIR_SETTER[1]} to {LAST_ACTION} between them")

    ownBinary = [row for row in package.Rows("Binary") if row["Name"] == "CorvaneNativeCA"]
    if ownBinary and package.Stream("Binary.CorvaneNativeCA") != dll.read_bytes():
        raise Refusal(f"Binary row CorvaneNativeCA: the package holds other bytes than {dll}")
    if not ownBinary:
        plan.rows["Binary"] = [{"Name": "CorvaneNativeCA", "Data": str(dll)}]

    # The actions and their places as the bare tables hold them. Their setter of ARPINSTALLLOCATION
    # takes the installation folder's own name (APPDIR is set only after it), and only where the
    # package sets ARPINSTALLLOCATION in no way of its own.
    definitions = {row["Action"]: row for row in idts["CustomAction"].rows}
    setsInstallLocation = "ARPINSTALLLOCATION" in properties or any(
        row["Source"] == "ARPINSTALLLOCATION" and int(row["Type"]) & 0x3F == 51
        for row in package.Rows("CustomAction"))
    for row in idts["InstallExecuteSequence"].rows:
        action = row["Action"]
        if action not in definitions:
            plan.Schedule("InstallExecuteSequence", row)
        elif definitions[action]["Source"] != "ARPINSTALLLOCATION":
            plan.AddAction(definitions[action], row)
        elif setsInstallLocation:
            plan.notes.append("kept the package's own ARPINSTALLLOCATION")
        else:
            plan.AddAction(dict(definitions[action], Target=f"[{appDir}]"), row)
    for row in idts["InstallUISequence"].rows:
        plan.Schedule("InstallUISequence", row)
    plan.AddAction(*MajorUpgradeSetter(packageDir / "CorvaneNativeCA.actions.wxi"))
    copiedFrom = PlanDetection(plan, properties)

    # OLDPRODUCTS, the deployments' names and the property it is copied from secure, after the
    # package's own.
    own = [name for name in properties.get("SecureCustomProperties", "").split(";") if name]
    wanted = ([copiedFrom] if copiedFrom else []) + [
        name for row in idts["Property"].rows if row["Property"] == "SecureCustomProperties"
        for name in row["Value"].split(";")]
    plan.appended = [name for name in dict.fromkeys(wanted) if name not in own]
    plan.secure = own + plan.appended
    return plan


def Quoted(value):
    if "'" in value:
        raise Refusal(f"the value {value!r} holds a quote, which msibuild's queries cannot carry")
    return f"'{value}'"


def Insert(name, table, row):
    named = [column for column in table.columns if row.get(column, "")]
    values = [row[column] if table.types[table.columns.index(column)][0] in "iI" else Quoted(row[column])
              for column in named]
    return (f"INSERT INTO `{name}` ({', '.join(f'`{column}`' for column in named)}) "
            f"VALUES ({', '.join(values)})")


def Write(plan, msibuild, work, output):
    """msibuild's commands on the copy: a table the package lacks imported with only the new rows,
    every other row inserted, the DLL's stream added under the name its Binary row gives it."""
    commands = []
    for name, rows in plan.rows.items():
        own = plan.package.Table(name)
        if own is None:
            idt = plan.idts[name]
            lines = list(idt.header)
            for row in rows:
                if name == "Binary":
                    # A stream column's file lies in a folder named after the table, beside the .idt file.
                    (work / "Binary").mkdir(exist_ok=True)
                    shutil.copyfile(row["Data"], work / "Binary" / "CorvaneNativeCA.dll")
                    row = dict(row, Data="CorvaneNativeCA.dll")
                lines.append("\t".join(row.get(column, "") for column in idt.columns))
            (work / f"{name}.idt").write_text("\r\n".join(lines) + "\r\n", encoding="utf-8", newline="")
            commands += ["-i", f"{name}.idt"]
            continue
        for row in rows:
            if name == "Binary":
                # The row's stream is the storage's stream named after the table and the row's key.
                commands += ["-q", Insert(name, own, {"Name": row["Name"]}), "-a", f"Binary.{row['Name']}", row["Data"]]
            else:
                commands += ["-q", Insert(name, own, row)]
    if plan.appended:
        value = Quoted(";".join(plan.secure))
        if len(plan.secure) > len(plan.appended):
            commands += ["-q", f"UPDATE `Property` SET `Value` = {value} WHERE `Property` = 'SecureCustomProperties'"]
        else:
            commands += ["-q", f"INSERT INTO `Property` (`Property`, `Value`) VALUES ('SecureCustomProperties', {value})"]
    if not commands:
        return
    result = subprocess.run([msibuild, str(output), *commands], cwd=work, capture_output=True, text=True)
    if result.returncode != 0:
        raise Refusal(f"msibuild could not add the rows: {result.stderr.strip() or result.stdout.strip()}")


def Verify(before, after, plan, dll):
    """Every row and stream of IN in OUT unchanged (SecureCustomProperties only lengthened), and every
    planned row there."""
    for name in sorted(before.tables - {"_SummaryInformation", "_ForceCodepage"}):
        kept = {tuple(sorted(row.items())) for row in after.Rows(name)}
        for row in before.Rows(name):
            if name == "Property" and row["Property"] == "SecureCustomProperties":
                continue
            if tuple(sorted(row.items())) not in kept:
                raise Refusal(f"verification: {name} row {row} of the package is not in the copy")
    for stream in before.Streams():
        if before.Stream(stream) != after.Stream(stream):
            raise Refusal(f"verification: the stream {stream} changed")
    for name, rows in plan.rows.items():
        for row in rows:
            expected = {column: value for column, value in row.items() if column != "Data"}
            if not any(all(each.get(column) == value for column, value in expected.items())
                       for each in after.Rows(name)):
                raise Refusal(f"verification: the {name} row {expected} is missing from the copy")
    secure = {row["Property"]: row["Value"] for row in after.Rows("Property")}.get("SecureCustomProperties", "")
    if secure != ";".join(plan.secure):
        raise Refusal(f"verification: SecureCustomProperties is '{secure}'")
    if after.Stream("Binary.CorvaneNativeCA") != dll.read_bytes():
        raise Refusal("verification: the stream of the Binary row CorvaneNativeCA is not the DLL")


def Digest(data):
    return hashlib.sha256(data).hexdigest()


def Shown(name, row):
    if name == "Binary":
        data = pathlib.Path(row["Data"]).read_bytes()
        return f"{row['Name']} | {row['Data']} ({len(data)} bytes, SHA-256 {Digest(data)})"
    fields = list(row.values())
    while fields and not fields[-1]:
        fields.pop()
    return " | ".join(value or "-" for value in fields)


def main():
    parser = argparse.ArgumentParser(prog="add-to-package", description=__doc__.splitlines()[0])
    parser.add_argument("--dll", required=True, type=pathlib.Path)
    parser.add_argument("--package-dir", required=True, type=pathlib.Path)
    parser.add_argument("--msiinfo", required=True)
    parser.add_argument("--msibuild", required=True)
    parser.add_argument("--folder")
    parser.add_argument("input", type=pathlib.Path, metavar="IN.msi")
    parser.add_argument("output", type=pathlib.Path, metavar="OUT.msi")
    arguments = parser.parse_args()
    inputPath, outputPath, dll = arguments.input.resolve(), arguments.output.resolve(), arguments.dll.resolve()
    try:
        if not inputPath.is_file():
            raise Refusal(f"{arguments.input} is not a file")
        if outputPath == inputPath:
            raise Refusal("OUT must be another file than IN, which is never changed")
        if not outputPath.parent.is_dir():
            raise Refusal(f"{arguments.output}: its folder does not exist")
        if not dll.is_file():
            raise Refusal(f"{arguments.dll} is missing: build the DLL first")
        inputDigest = Digest(inputPath.read_bytes())
        # Everything is made in a temporary folder beside OUT, so that OUT appears whole or not at all.
        with tempfile.TemporaryDirectory(prefix=".add-to-package-", dir=outputPath.parent) as work:
            work = pathlib.Path(work)
            copy = work / "package.msi"
            shutil.copyfile(inputPath, copy)
            package = Database(arguments.msiinfo, copy, work / "read")
            plan = PlanRows(package, dll, arguments.package_dir, arguments.folder)
            Write(plan, arguments.msibuild, work, copy)
            Verify(Database(arguments.msiinfo, inputPath, work / "read-in"),
                   Database(arguments.msiinfo, copy, work / "read-out"), plan, dll)
            if Digest(inputPath.read_bytes()) != inputDigest:
                raise Refusal(f"{inputPath} changed while it was read")
            os.replace(copy, outputPath)
    except Refusal as refusal:
        sys.exit(f"add-to-package: {refusal}; nothing written, {arguments.input} unchanged")
    for name in [name for name in SHOWN_FIRST if name in plan.rows] + sorted(set(plan.rows) - set(SHOWN_FIRST)):
        for row in sorted(plan.rows[name], key=lambda row: int(row.get("Sequence") or 0)):
            print(f"added {name}: {Shown(name, row)}")
    if plan.appended:
        print(f"appended to SecureCustomProperties: {';'.join(plan.appended)} (now {';'.join(plan.secure)})")
    for note in plan.notes:
        print(note)
    added = sum(len(rows) for rows in plan.rows.values())
    print(f"add-to-package: {arguments.output} written, {added} rows added, {len(plan.appended)} names "
          f"appended to SecureCustomProperties, every row and stream of {arguments.input} kept")


if __name__ == "__main__":
    main()
