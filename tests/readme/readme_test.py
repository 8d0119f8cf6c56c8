#!/usr/bin/env python3
"""The README against the tree: its table of bare rows against package/tables/*.idt, row for row,
and every relative link of the project's Markdown pages against the files and headings it names.

  readme_test.py --root SOURCE_DIR            check the tree
  readme_test.py --root SOURCE_DIR --drift    prove on altered copies that each kind of drift fails

Each difference is printed with what differs; the run closes with "readme: ... agree" or fails.
"""
import argparse
import pathlib
import re
import shutil
import sys

from altered_copies import prove_each_caught

BARE_TABLES_HEADING = "### The bare tables"
PAGES = ["README.md", "tests/e2e/README.md", "tests/platform/README.md"]
PAGE_FOLDERS = ["docs"]


def read_idt(path):
    """(table name, column names, rows as {column: value}) of one .idt file."""
    lines = path.read_text(encoding="cp1252").replace("\r\n", "\n").split("\n")
    columns = lines[0].split("\t")
    table = lines[2].split("\t")[0]
    rows = []
    for line in lines[3:]:
        if line == "":
            continue
        values = line.split("\t")
        values += [""] * (len(columns) - len(values))
        rows.append(dict(zip(columns, values)))
    return table, columns, rows


def row_text(table, row):
    return table + ": " + ", ".join(f"{column}={value!r}" for column, value in row.items() if value != "")


def readme_rows(readme, columnsOf):
    """The bare-rows table's rows as (table, {column: value}, line number), from the cells' `Column` `value`
    pairs; a column that the cell does not name is empty."""
    lines = readme.split("\n")
    try:
        start = lines.index(BARE_TABLES_HEADING)
    except ValueError:
        return None, [f"README.md has no heading '{BARE_TABLES_HEADING}'"]
    rows, problems, inTable = [], [], False
    for number, line in enumerate(lines[start + 1:], start + 2):
        if line.startswith("#"):
            break
        if not line.startswith("|"):
            if inTable:
                break
            continue
        inTable = True
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if cells[0] in ("Table", "") or set(cells[0]) <= set("-: "):
            continue
        table = cells[0]
        if table not in columnsOf:
            problems.append(f"README.md line {number}: the table '{table}' has no .idt file in package/tables")
            continue
        row = {column: "" for column in columnsOf[table]}
        for column, value in re.findall(r"(\w+) `([^`]*)`", cells[1] if len(cells) > 1 else ""):
            if column in row:
                row[column] = value
        rows.append((table, row, number))
    if not rows:
        problems.append(f"README.md: no rows in the table under '{BARE_TABLES_HEADING}'")
    return rows, problems


def check_bare_rows(root):
    tables = {}
    for path in sorted((root / "package" / "tables").glob("*.idt")):
        table, columns, rows = read_idt(path)
        tables[table] = (columns, rows)
    columnsOf = {table: columns for table, (columns, _) in tables.items()}
    documented, problems = readme_rows((root / "README.md").read_text(encoding="utf-8"), columnsOf)
    if documented is None:
        return problems, 0
    remaining = [(table, row) for table, (_, rows) in tables.items() for row in rows]
    for table, row, number in documented:
        if (table, row) in remaining:
            remaining.remove((table, row))
        else:
            problems.append(f"README.md line {number}: this row is in no .idt file: {row_text(table, row)}")
    for table, row in remaining:
        problems.append(f"package/tables/{table}.idt: this row is not in the README's table: {row_text(table, row)}")
    return problems, len(documented)


def slug(heading):
    """The anchor GitHub gives a heading."""
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", heading).strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(page):
    names, seen, inFence = set(), {}, False
    for line in page.split("\n"):
        if line.startswith("```"):
            inFence = not inFence
            continue
        if inFence:
            continue
        heading = re.match(r"#{1,6} (.*)", line)
        if heading:
            name = slug(heading.group(1))
            count = seen.get(name, 0)
            seen[name] = count + 1
            names.add(name if count == 0 else f"{name}-{count}")
        names.update(re.findall(r'<a id="([^"]+)"></a>', line))
    return names


def links(page):
    """(line number, target) of every Markdown link and image outside code."""
    found, inFence = [], False
    for number, line in enumerate(page.split("\n"), 1):
        if line.startswith("```"):
            inFence = not inFence
            continue
        if inFence:
            continue
        line = re.sub(r"`[^`]*`", "", line)
        found += [(number, target) for target in re.findall(r"\]\(([^)\s]+)\)", line)]
    return found


def pages(root):
    found = [root / name for name in PAGES if (root / name).is_file()]
    for folder in PAGE_FOLDERS:
        found += sorted((root / folder).rglob("*.md"))
    return found


def check_links(root):
    problems, count = [], 0
    for page in pages(root):
        text = page.read_text(encoding="utf-8")
        name = page.relative_to(root)
        for number, target in links(text):
            if re.match(r"[a-z]+:", target):
                continue
            count += 1
            path, _, anchor = target.partition("#")
            file = (page.parent / path).resolve() if path else page
            if not file.exists():
                problems.append(f"{name} line {number}: the link {target} names no file")
            elif anchor and file.suffix == ".md" and anchor not in anchors(file.read_text(encoding="utf-8")):
                problems.append(f"{name} line {number}: the link {target} names no heading or anchor there")
    return problems, count


def check(root):
    rowProblems, rowCount = check_bare_rows(root)
    linkProblems, linkCount = check_links(root)
    problems = rowProblems + linkProblems
    for problem in problems:
        print("FAILED " + problem)
    return problems, rowCount, linkCount


# Each kind of drift, made in a copy of the tree: (what is done, the text the failure must name).
def change_readme(old, new):
    def apply(root):
        readme = root / "README.md"
        text = readme.read_text(encoding="utf-8")
        if old not in text:
            raise SystemExit(f"drift case: '{old}' is not in README.md")
        readme.write_text(text.replace(old, new, 1), encoding="utf-8")
    return apply


def append_idt_row(table, line):
    def apply(root):
        with open(root / "package" / "tables" / f"{table}.idt", "a", encoding="cp1252", newline="") as idt:
            idt.write(line + "\r\n")
    return apply


DRIFT_CASES = [
    ("a sequence number changed in the README",
     change_readme("Action `RunDbvetterLaunch`, Condition `NOT Installed`, Sequence `1020`",
                   "Action `RunDbvetterLaunch`, Condition `NOT Installed`, Sequence `1021`"),
     "README.md line"),
    ("a row added to an .idt file",
     append_idt_row("InstallExecuteSequence", "CorvaneExtra\tNOT Installed\t1045"),
     "InstallExecuteSequence.idt: this row is not in the README's table"),
    ("a link to a file that is not there",
     change_readme("(docs/signing.md)", "(docs/signing-gone.md)"),
     "names no file"),
    ("a link to a heading that is not there",
     change_readme("(#test-your-own-package)", "(#test-your-package)"),
     "names no heading or anchor there"),
    ("a link to a check-package row that is not there",
     change_readme("(#row-tables.order)", "(#row-tables.sequence)"),
     "names no heading or anchor there"),
]


def drift(root):
    def make_copy(copy):
        shutil.copytree(root, copy, ignore=shutil.ignore_patterns(".git", "build"))
    return prove_each_caught("readme drift", DRIFT_CASES, make_copy, lambda copy: check(copy)[0])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True, type=pathlib.Path)
    parser.add_argument("--drift", action="store_true")
    args = parser.parse_args()
    root = args.root.resolve()
    if args.drift:
        return drift(root)
    problems, rowCount, linkCount = check(root)
    if problems:
        print(f"readme: {len(problems)} differences FAILED")
        return 1
    print(f"readme: {rowCount} bare rows and {linkCount} relative links agree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
