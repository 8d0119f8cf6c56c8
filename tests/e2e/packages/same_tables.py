"""Checks that a package holds the rows of a reference, table by table, streams by their bytes.

usage: same_tables.py MSIINFO PACKAGE REFERENCE TABLE...

A reference package must have exactly the package's rows in each table named; a reference folder
of .idt files (each stream's file in a folder named after its table) must have every row of its
.idt files in the package, which may hold rows of its own besides.
"""
import pathlib
import subprocess
import sys


def Lines(text):
    return [line for line in text.replace("\r\n", "\n").split("\n") if line]


def Row(line, width):
    fields = line.split("\t")
    return tuple(fields + [""] * (width - len(fields)))


class Tables:
    """The rows of one table as tuples, and the bytes of each stream its rows name."""

    def __init__(self, msiinfo, source):
        self.msiinfo, self.source = msiinfo, pathlib.Path(source)
        self.isPackage = self.source.is_file()

    def Read(self, table):
        if self.isPackage:
            result = subprocess.run([self.msiinfo, "export", str(self.source), table],
                                    capture_output=True, text=True)
            text = result.stdout if result.returncode == 0 else ""
        else:
            idt = self.source / (table + ".idt")
            text = idt.read_text(encoding="utf-8") if idt.is_file() else ""
        lines = Lines(text)
        if len(lines) < 3:
            sys.exit(f"same_tables: {self.source} has no {table} table")
        width = len(lines[0].split("\t"))
        return lines[:3], [Row(line, width) for line in lines[3:]]

    def Streams(self, table, header, rows):
        """The bytes of each row's stream by the row's first key; rows without a stream column
        give none."""
        types = header[1].split("\t")
        if "v0" not in types:
            return {}
        column = types.index("v0")
        return {row[0]: self.Stream(table, row[0], row[column]) for row in rows}

    def Stream(self, table, key, value):
        if self.isPackage:
            return subprocess.run([self.msiinfo, "extract", str(self.source), f"{table}.{key}"],
                                  capture_output=True, check=True).stdout
        return (self.source / table / value).read_bytes()


def WithoutStreams(header, rows):
    """The rows with their stream columns left empty: a package names its stream after the row,
    an .idt file after the file that holds it."""
    types = header[1].split("\t")
    return [tuple("" if kind == "v0" else field for kind, field in zip(types, row)) for row in rows]


def Differences(package, reference, table):
    header, rows = package.Read(table)
    referenceHeader, referenceRows = reference.Read(table)
    if header[:2] != referenceHeader[:2]:
        return [f"{table}: columns {header[:2]} against {referenceHeader[:2]}"]
    own, theirs = WithoutStreams(header, rows), WithoutStreams(header, referenceRows)
    found = [f"{table}: row {row} missing from {package.source.name}" for row in theirs if row not in own]
    if reference.isPackage:
        found += [f"{table}: row {row} missing from {reference.source.name}"
                  for row in own if row not in theirs]
    streams = package.Streams(table, header, rows)
    for key, data in reference.Streams(table, header, referenceRows).items():
        if key in streams and streams[key] != data:
            found.append(f"{table}: the stream of {key} differs")
    return found


def main(msiinfo, package, reference, tables):
    package, reference = Tables(msiinfo, package), Tables(msiinfo, reference)
    found = [line for table in tables for line in Differences(package, reference, table)]
    for line in found:
        print(line)
    if found:
        sys.exit(f"{package.source.name} and {reference.source} differ")
    print(f"{package.source.name} holds the rows of {reference.source.name}: {' '.join(tables)}")


if __name__ == "__main__":
    if len(sys.argv) < 5:
        sys.exit(__doc__.splitlines()[2])
    main(sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:])
