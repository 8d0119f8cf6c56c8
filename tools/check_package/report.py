"""The check's output: the verdict rows of the table rules and of the scenarios, the README subsection
that says what to do for each failed row, the closing line, and the rows as JUnit XML on request.

usage: report.py [--junit FILE] [--scenarios FILE --scenarios-exit N --scenarios-errors FILE
                  --run-deadline S] TABLE_ROWS
       report.py --check-readme README.md

A scenario program announces its rows first ("plan: NAME ...") and ends with "scenarios: done"; a
planned row it never printed is "not judged", with the reason, so a crash loses no row silently.
Answers 0 when no row failed, 1 when one did. --check-readme answers 0 when every subsection a row
names is a heading of that README.
"""
import argparse
import pathlib
import re
import sys
from xml.sax.saxutils import escape, quoteattr

ROW = re.compile(r"^(PASS|FAIL|SKIP)  ([a-z0-9.]+): (.*)$")

# Where the README says what to do about a failed row: a heading under "For package authors".
WHAT_TO_DO = {
    "tables.product": "Including the actions",
    "tables.types": "The bare tables",
    "tables.order": "The bare tables",
    "tables.secure": "Detecting the earlier Corvane: OLDPRODUCTS",
    "tables.cabinets": "Test your own package",
    "checker": "The checker",
    "planted": "The checker",
    "upgrade.answer": "Before you ship",
    "upgrade.actions": "Detecting the earlier Corvane: OLDPRODUCTS",
    "upgrade.earlier": "Detecting the earlier Corvane: OLDPRODUCTS",
    "upgrade.checker": "The checker",
    "upgrade.location": "ARPINSTALLLOCATION: the next upgrade's fallback",
    "old": "APPDIR: the installation folder",
    "stamp": "What the \".old\" and STAMPUPGRADE_DATA are for",
    "uninstall": "Keep the conditions",
    "refusal": "Including the actions",
    "check": "Test your own package",
}


def WhatToDo(name):
    first, _, last = name.partition(".")
    for key in (name, first, last):
        if key in WHAT_TO_DO:
            return WHAT_TO_DO[key]
    return "Test your own package"


def Anchor(heading):
    """The anchor GitHub gives a heading."""
    return re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-")


def CheckReadme(path):
    headings = {Anchor(match) for match in re.findall(r"^#{1,6} (.*)$", pathlib.Path(path).read_text(encoding="utf-8"),
                                                       re.MULTILINE)}
    missing = sorted({heading for heading in WHAT_TO_DO.values() if Anchor(heading) not in headings})
    for heading in missing:
        print(f"report: the rows send authors to \"{heading}\", which is no heading of {path}")
    if not missing:
        print(f"report: the {len(set(WHAT_TO_DO.values()))} subsections the rows name are headings of {path}")
    return 1 if missing else 0


class Row:
    def __init__(self, verdict, name, summary):
        self.verdict, self.name, self.summary, self.evidence = verdict, name, summary, []


def Read(path):
    """The rows in the file, its planned row names, and whether it ended with its last line."""
    rows, plan, done = [], [], False
    with open(path, encoding="utf-8", errors="replace") as text:
        for line in text.read().replace("\r\n", "\n").split("\n"):
            match = ROW.match(line)
            if match:
                rows.append(Row(*match.groups()))
            elif line.startswith("plan: "):
                plan = line[6:].split()
            elif line == "scenarios: done":
                done = True
            elif line.startswith("        ") and rows:
                rows[-1].evidence.append(line[8:])
    return rows, plan, done


def Errors(path):
    """What Wine said of a crash, from the scenario program's error output."""
    if not path:
        return []
    with open(path, encoding="utf-8", errors="replace") as text:
        lines = [line.strip() for line in text.read().split("\n")]
    return [line for line in lines if line.startswith("wine: ") or "Unhandled exception" in line][:3]


def Junit(path, rows):
    failures = sum(row.verdict == "FAIL" for row in rows)
    skipped = sum(row.verdict == "SKIP" for row in rows)
    cases = []
    for row in rows:
        body = "\n".join([row.summary] + row.evidence)
        inner = ""
        if row.verdict == "FAIL":
            inner = f"<failure message={quoteattr(row.summary)}>{escape(body)}</failure>"
        elif row.verdict == "SKIP":
            inner = f"<skipped message={quoteattr(row.summary)}/>"
        else:
            inner = f"<system-out>{escape(body)}</system-out>"
        cases.append(f'  <testcase classname="check-package" name={quoteattr(row.name)}>{inner}</testcase>')
    with open(path, "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                  f'<testsuite name="check-package" tests="{len(rows)}" failures="{failures}" '
                  f'skipped="{skipped}">\n' + "\n".join(cases) + "\n</testsuite>\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--junit")
    parser.add_argument("--scenarios")
    parser.add_argument("--scenarios-exit", default="0")
    parser.add_argument("--scenarios-errors")
    parser.add_argument("--run-deadline")
    parser.add_argument("--check-readme")
    parser.add_argument("tables", nargs="?")
    arguments = parser.parse_args()
    if arguments.check_readme:
        return CheckReadme(arguments.check_readme)
    rows, _, _ = Read(arguments.tables)
    if arguments.scenarios:
        scenarios, plan, done = Read(arguments.scenarios)
        rows += scenarios
        printed = {row.name for row in scenarios}
        if arguments.scenarios_exit == "124":
            why = f"the scenario program was ended at the whole run's deadline of {arguments.run_deadline} s"
        else:
            why = ("the scenario program ended without its last line (exit " + arguments.scenarios_exit
                   + "; a Windows program that crashes exits 0)")
        if not plan or not done:
            failed = Row("FAIL", "check.scenarios", ("the scenario program did not start: " if not plan else "") + why)
            failed.evidence = Errors(arguments.scenarios_errors)
            rows.append(failed)
        rows += [Row("SKIP", name, "not judged: " + why) for name in plan if name not in printed]
    for row in rows:
        print(f"{row.verdict}  {row.name}: {row.summary}")
        for line in row.evidence:
            print(f"        {line}")
        if row.verdict == "FAIL":
            print(f"        what to do: README.md#{Anchor(WhatToDo(row.name))} (\"{WhatToDo(row.name)}\")")
    failed = sum(row.verdict == "FAIL" for row in rows)
    skipped = sum(row.verdict == "SKIP" for row in rows)
    print(f"check-package: {len(rows)} rows, {len(rows) - failed - skipped} passed, {failed} failed, "
          f"{skipped} not judged")
    if arguments.junit:
        Junit(arguments.junit, rows)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
