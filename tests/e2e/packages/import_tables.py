"""Adds the rows of every .idt file in a folder to a package's tables, with msibuild.

usage: import_tables.py MSIINFO MSIBUILD PACKAGE TABLE_FOLDER

msibuild's import replaces a whole table, so each table the package already has is exported, the
folder's rows are added to its own and the whole table is imported again: the result is what
merging the rows in with the SDK's tools gives. A row whose key the package already holds with
other values is a conflict and stops the build, as it stops a merge. A stream column's file lies
in a folder named after the table, beside the .idt file, as the SDK's import expects.
"""
import pathlib
import shutil
import subprocess
import sys
import tempfile


def Fail(message):
    sys.exit("import_tables: " + message)


def Lines(text):
    return [line for line in text.replace("\r\n", "\n").split("\n") if line]


def KeyOf(row, columns, keys):
    fields = row.split("\t")
    fields += [""] * (len(columns) - len(fields))
    return tuple(fields[columns.index(key)] for key in keys)


def MergedTable(msiinfo, package, idt):
    """The package's rows of the table followed by the file's new ones, as .idt lines."""
    added = Lines(idt.read_text(encoding="utf-8"))
    if len(added) < 3:
        Fail(f"{idt}: an .idt file starts with three header lines")
    table = added[2].split("\t")[0]
    export = subprocess.run([msiinfo, "export", package, table], capture_output=True, text=True)
    if export.returncode != 0:
        return added  # a table the package does not have yet
    own = Lines(export.stdout)
    if own[:2] != added[:2]:
        Fail(f"{idt}: the package's {table} table has other columns: {own[:2]}")
    columns, keys = added[0].split("\t"), added[2].split("\t")[1:]
    if "v0" in added[1].split("\t") and len(own) > 3:
        Fail(f"{table}: the package's own streams cannot be carried through an export")
    ownRows = {KeyOf(row, columns, keys): row for row in own[3:]}
    merged = list(own)
    for row in added[3:]:
        key = KeyOf(row, columns, keys)
        if key not in ownRows:
            merged.append(row)
        elif ownRows[key].rstrip("\t") != row.rstrip("\t"):
            Fail(f"{table}: the package already holds {key} as {ownRows[key]!r}, not {row!r}")
    return merged


def main(msiinfo, msibuild, package, folder):
    folder = pathlib.Path(folder)
    tables = sorted(folder.glob("*.idt"))
    if not tables:
        Fail(f"no .idt files in {folder}")
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        arguments = []
        for idt in tables:
            (work / idt.name).write_text("\r\n".join(MergedTable(msiinfo, package, idt)) + "\r\n",
                                         encoding="utf-8", newline="")
            streams = folder / idt.stem
            if streams.is_dir():
                shutil.copytree(streams, work / idt.stem)
            arguments += ["-i", idt.name]
        subprocess.run([msibuild, str(pathlib.Path(package).resolve())] + arguments, cwd=work,
                       check=True)


if __name__ == "__main__":
    if len(sys.argv) != 5:
        Fail(__doc__.splitlines()[2])
    main(*sys.argv[1:])
