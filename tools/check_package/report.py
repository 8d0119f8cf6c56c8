"""The check's output: the verdict rows of the table rules and of the scenarios, the README subsection
that says what to do for each failed row, the closing line, and the rows as JUnit XML on request.

usage: report.py [--junit FILE] [--scenarios FILE --scenarios-exit N] TABLE_ROWS

A scenario program announces its rows first ("plan: NAME ...") and ends with "scenarios: done"; a
planned row it never printed is "not judged", with the reason, so a crash loses no row silently.
Answers 0 when no row failed, 1 when one did.
"""
import argparse
import re
import sys
from xml.sax.saxutils import escape, quoteattr

ROW = re.compile(r"^(PASS|FAIL|SKIP)  ([a-z0-9.]+): (.*)$")

# Where the README says what to do about a failed row: the subsection of "For package authors".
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
    "upgrade.location": "APPDIR: the installation folder",
    "old": "APPDIR: the installation folder",
    "stamp": "What the \".old\" and STAMPUPGRADE_DATA are for",
    "uninstall": "Keep the conditions",
    "refusal": "When the warning box blocks a deployment",
    "check": "Test your own package",
}


def WhatToDo(name):
    first, _, last = name.partition(".")
    for key in (name, first, last):
        if key in WHAT_TO_DO:
            return WHAT_TO_DO[key]
    return "Test your own package"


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
    parser.add_argument("tables")
    arguments = parser.parse_args()
    rows, _, _ = Read(arguments.tables)
    if arguments.scenarios:
        scenarios, plan, done = Read(arguments.scenarios)
        rows += scenarios
        printed = {row.name for row in scenarios}
        why = ("the scenario program ended without its last line (exit " + arguments.scenarios_exit
               + "; a Windows program that crashes exits 0)")
        if not plan:
            rows.append(Row("FAIL", "check.scenarios", "the scenario program did not start: " + why))
        elif not done:
            rows.append(Row("FAIL", "check.scenarios", why))
        rows += [Row("SKIP", name, "not judged: " + why) for name in plan if name not in printed]
    for row in rows:
        print(f"{row.verdict}  {row.name}: {row.summary}")
        for line in row.evidence:
            print(f"        {line}")
        if row.verdict == "FAIL":
            print(f"        what to do: README.md, \"For package authors\", \"{WhatToDo(row.name)}\"")
    failed = sum(row.verdict == "FAIL" for row in rows)
    skipped = sum(row.verdict == "SKIP" for row in rows)
    print(f"check-package: {len(rows)} rows, {len(rows) - failed - skipped} passed, {failed} failed, "
          f"{skipped} not judged")
    if arguments.junit:
        Junit(arguments.junit, rows)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
