"""The rules a package's tables must keep for the four actions to do their job, judged without Wine:
the tables are read with msiinfo (msitools).

usage: table_rules.py MSIINFO PACKAGE

Prints one verdict row per rule ("PASS  name: summary", "FAIL  ...", "SKIP  name: not judged: why",
each followed by its evidence lines, indented); report.py turns them into the check's output.
"""
import os
import subprocess
import sys
import tempfile

ACTIONS = ["VerifyCorvaneMinVersion", "RunDbvetterLaunch", "SetStampUpgradeData", "PreserveHostExeConfig"]
# The standard actions whose places the order rule measures from.
STANDARD = ["FindRelatedProducts", "CostFinalize", "InstallValidate", "InstallFinalize"]
CORVANE_UPGRADE_CODE = "{6F3B2C1D-8E4A-4B5C-9D7E-2A1B3C4D5E6F}"
# The properties the actions read that a package may give by a type-51 action of its own.
READ_BY_THE_ACTIONS = ["AI_DBVETTER.EXE", "AI_PREREQFILES", "AI_PREREQDIRS", "OLDPRODUCTS", "APPDIR"]

# What Windows does with each bit an immediate DLL action of type 1 must not have.
BIT_FAULTS = [
    (0x40, "msidbCustomActionTypeContinue (0x40): its answer is ignored, so a refused upgrade goes on"),
    (0x80, "msidbCustomActionTypeAsync (0x80): the installation does not wait for its answer"),
    (0x400, "msidbCustomActionTypeInScript (0x400): deferred, it runs from the script, where it reads "
            "CustomActionData only, not the properties it needs, after the upgrade was decided"),
    (0x800, "msidbCustomActionTypeNoImpersonate (0x800): documented for deferred actions only; on an "
            "immediate one Windows ignores it and ICE68 reports it"),
    (0x1000, "msidbCustomActionTypeTSAware (0x1000): documented for deferred actions only"),
    (0x2000, "msidbCustomActionTypeHideTarget (0x2000): documented for deferred actions only"),
    (0x4000, "msidbCustomActionType64BitScript (0x4000): documented for script actions only"),
]
SCHEDULING_FAULTS = {
    0x100: "msidbCustomActionTypeFirstSequence (0x100): Windows skips it in the execute sequence whenever "
           "the UI sequence ran, as in every interactive installation",
    0x200: "msidbCustomActionTypeOncePerProcess (0x200): Windows skips it in the execute sequence when the "
           "UI sequence ran in the same process, as in every interactive installation",
    0x300: "msidbCustomActionTypeClientRepeat (0x300): Windows runs it only on the client after the UI "
           "sequence, never in a silent installation's execute sequence",
}


class Unreadable(Exception):
    pass


def Export(msiinfo, package, table):
    """The table's rows as lists of fields; [] when the package has no such table. msiinfo writes a
    table's streams (the Binary table's DLL) into the folder it runs in: a scratch one, never the
    author's."""
    with tempfile.TemporaryDirectory() as scratch:
        result = subprocess.run([msiinfo, "export", os.path.abspath(package), table], capture_output=True,
                                text=True, errors="replace", cwd=scratch)
    if result.returncode != 0:
        tables = subprocess.run([msiinfo, "tables", package], capture_output=True, text=True, errors="replace")
        if tables.returncode != 0:
            raise Unreadable((tables.stderr or tables.stdout).strip().splitlines()[-1:] or ["msiinfo failed"])
        return []
    lines = [line for line in result.stdout.replace("\r\n", "\n").split("\n") if line]
    return [line.split("\t") for line in lines[3:]]


def Row(verdict, name, summary, evidence=()):
    print(f"{verdict:<4}  {name}: {summary}")
    for line in evidence:
        print(f"        {line}")


def Type(text):
    try:
        return int(text)
    except ValueError:
        return -1


def TypeFault(action_type, base):
    if action_type & 0x3F != base:
        return f"base type {action_type & 0x3F}, not {base}" + (
            " (a DLL stored in the Binary table)" if base == 1 else " (a property set from a formatted text)")
    faults = []
    if action_type & 0x300:
        faults.append(SCHEDULING_FAULTS[action_type & 0x300])
    faults += [text for bit, text in BIT_FAULTS if action_type & bit]
    return "; ".join(faults)


def JudgeTypes(tables):
    passed, evidence = True, []
    binaries = {row[0] for row in tables["Binary"]}
    actions = {row[0]: row for row in tables["CustomAction"]}
    for action in ACTIONS:
        if action not in actions:
            passed = False
            evidence.append(f"{action}: no row in the CustomAction table")
            continue
        _, action_type, source, target = (actions[action] + ["", "", ""])[:4]
        fault = TypeFault(Type(action_type), 1)
        if not fault and source not in binaries:
            fault = f"its Source '{source}' is not in the Binary table"
        if not fault and target != action:
            fault = f"its Target '{target}' is not the export {action}"
        passed = passed and not fault
        evidence.append(f"{action}: type {action_type}, Binary '{source}', entry '{target}'"
                        + (f": {fault}" if fault else ""))
    for name, row in sorted(actions.items()):
        action_type = Type(row[1])
        if action_type & 0x3F != 51 or row[2] not in READ_BY_THE_ACTIONS:
            continue
        fault = TypeFault(action_type, 51)
        passed = passed and not fault
        evidence.append(f"{name}: type {action_type}, sets {row[2]}" + (f": {fault}" if fault else ""))
    Row("PASS" if passed else "FAIL", "tables.types",
        "the four actions of type 1 (a DLL from the Binary table, immediate, answer checked), their setters "
        "of type 51" if passed else "an action is missing or not of the type Windows runs as it must",
        evidence)


def Sequenced(tables):
    sequence = {}
    for row in tables["InstallExecuteSequence"]:
        action, condition, number = (row + ["", ""])[:3]
        sequence[action] = (condition, Type(number))
    return sequence


def JudgeOrder(tables):
    sequence = Sequenced(tables)
    missing = [action for action in STANDARD if action not in sequence]
    evidence = []
    if missing:
        evidence.append("not in InstallExecuteSequence: " + ", ".join(missing)
                        + " (their places are what the four actions are measured from)")
    at = {action: sequence[action][1] for action in STANDARD + ["RemoveExistingProducts"] if action in sequence}
    places = [f"{action} {at[action]}" for action in STANDARD if action in at]
    places.append("RemoveExistingProducts " + (str(at["RemoveExistingProducts"]) if "RemoveExistingProducts" in at
                                               else "(not sequenced)"))
    evidence.append(", ".join(places))
    passed = not missing
    for action in ACTIONS:
        fault = ""
        if action not in sequence:
            fault = ": not in InstallExecuteSequence"
        else:
            number = sequence[action][1]
            if "FindRelatedProducts" in at and number <= at["FindRelatedProducts"]:
                fault = ": not after FindRelatedProducts, so OLDPRODUCTS is not set yet"
            elif "CostFinalize" in at and number <= at["CostFinalize"]:
                fault = ": not after CostFinalize, so APPDIR is not resolved yet"
            elif "InstallValidate" in at and number >= at["InstallValidate"]:
                fault = ": not before InstallValidate"
            if (action == "PreserveHostExeConfig" and "RemoveExistingProducts" in at
                    and number >= at["RemoveExistingProducts"]):
                fault += ("; " if fault else ": ") + ("after RemoveExistingProducts, which takes the "
                                                      "configuration away with the earlier product")
        passed = passed and not fault
        condition = sequence.get(action, ("", 0))[0] or "(none)"
        place = str(sequence[action][1]) if action in sequence else "-"
        evidence.append(f"{action} at {place}, condition {condition}{fault}")
    launch = sequence.get("RunDbvetterLaunch", ("", None))[1]
    for row in tables["CustomAction"]:
        if Type(row[1]) & 0x3F != 51 or row[2] != "AI_DBVETTER.EXE":
            continue
        fault = ""
        if row[0] not in sequence:
            fault = ": not in InstallExecuteSequence, so the checker's path never reaches the execute sequence"
        elif launch is not None and sequence[row[0]][1] >= launch:
            fault = ": after RunDbvetterLaunch, which has looked for the checker already"
        passed = passed and not fault
        place = str(sequence[row[0]][1]) if row[0] in sequence else "-"
        evidence.append(f"{row[0]} (sets AI_DBVETTER.EXE) at {place}{fault}")
    Row("PASS" if passed else "FAIL", "tables.order",
        "all four after FindRelatedProducts and CostFinalize and before InstallValidate, PreserveHostExeConfig "
        "before RemoveExistingProducts" if passed
        else "a standard action is missing or an action stands where it cannot do its job", evidence)


def JudgeSecure(tables):
    properties = {row[0]: (row + [""])[1] for row in tables["Property"]}
    secure = [name for name in properties.get("SecureCustomProperties", "").split(";") if name]
    rows = [row for row in tables["Upgrade"] if row[0].upper() == CORVANE_UPGRADE_CODE]
    evidence = [f"SecureCustomProperties: {';'.join(secure) or '(none)'}"]
    if not rows:
        Row("FAIL", "tables.secure", f"no Upgrade row with Corvane's UpgradeCode {CORVANE_UPGRADE_CODE}: "
            "FindRelatedProducts cannot find the earlier Corvane", evidence)
        return
    passed = True
    for row in rows:
        action_property = (row + [""] * 7)[6]
        listed = action_property in secure
        passed = passed and listed
        evidence.append(f"Upgrade row {row[1] or '-'} to {row[2] or '-'}: ActionProperty {action_property}"
                        + ("" if listed else ": not in SecureCustomProperties, so in an elevated installation "
                                             "the installer service never sees what FindRelatedProducts found"))
    Row("PASS" if passed else "FAIL", "tables.secure",
        "each Upgrade row of Corvane's UpgradeCode detects into a secure property" if passed
        else "an Upgrade row's ActionProperty is not in SecureCustomProperties", evidence)


def JudgeProduct(tables):
    properties = {row[0]: (row + [""])[1] for row in tables["Property"]}
    missing = [name for name in ("ProductCode", "ProductVersion") if not properties.get(name)]
    code = properties.get("ProductCode", "")
    shaped = len(code) == 38 and code.startswith("{") and code.endswith("}")
    evidence = [f"ProductCode {code or '(none)'}, ProductVersion {properties.get('ProductVersion') or '(none)'}, "
                f"UpgradeCode {properties.get('UpgradeCode') or '(none)'}"]
    passed = not missing and shaped
    Row("PASS" if passed else "FAIL", "tables.product",
        "the package names its ProductCode and ProductVersion" if passed
        else "no " + " and no ".join(missing) if missing else f"the ProductCode {code} is not a GUID in braces",
        evidence)


def JudgeCabinets(msiinfo, package, tables):
    streams = subprocess.run([msiinfo, "streams", package], capture_output=True, text=True,
                             errors="replace").stdout.split()
    beside = os.path.dirname(os.path.abspath(package))
    passed, evidence = True, []
    for row in tables["Media"]:
        cabinet = (row + [""] * 4)[3]
        if not cabinet:
            continue
        if cabinet.startswith("#"):
            found = cabinet[1:] in streams
            where = "inside the package"
        else:
            found = os.path.isfile(os.path.join(beside, cabinet))
            where = "beside the package"
        passed = passed and found
        evidence.append(f"Media {row[0]}: cabinet {cabinet}, " + (where if found else f"not {where}"))
    if not evidence:
        evidence.append("no Media row names a cabinet (the files, if any, lie uncompressed beside the package)")
    Row("PASS" if passed else "FAIL", "tables.cabinets",
        "every cabinet the Media table names is there" if passed
        else "a cabinet the Media table names is missing: the installation cannot copy its files", evidence)


def main():
    msiinfo, package = sys.argv[1], sys.argv[2]
    try:
        tables = {name: Export(msiinfo, package, name)
                  for name in ("CustomAction", "InstallExecuteSequence", "Property", "Binary", "Upgrade", "Media")}
    except Unreadable as error:
        Row("FAIL", "tables.product", "not an installer database: msiinfo cannot read its tables",
            [f"msiinfo: {line}" for line in error.args[0]])
        for name in ("tables.types", "tables.order", "tables.secure", "tables.cabinets"):
            Row("SKIP", name, "not judged: the package is not an installer database (tables.product)")
        return
    JudgeProduct(tables)
    JudgeTypes(tables)
    JudgeOrder(tables)
    JudgeSecure(tables)
    JudgeCabinets(msiinfo, package, tables)


if __name__ == "__main__":
    main()
