"""Checks that two packages hold the same rows in the tables named, streams by their bytes, and, in
the sequence tables among them, the actions in the same order.

usage: same_tables.py PACKAGE REFERENCE --msiinfo MSIINFO [--except KEY...]
                      [--package-secure WXI] [--reference-secure WXI] --tables TABLE...

Rows whose first key is named after --except are left out on both sides: the rows one way of
authoring has and the other need not.

A package built by wixl from a WiX include lacks the include's <Property Secure="yes"/> names in
SecureCustomProperties, where WiX lists them (wixl 0.101 ignores the attribute): --package-secure
and --reference-secure name the include each side was built from, and its secure names are added
to that side's row. SecureCustomProperties is compared as a set of names, whose order means
nothing to the installer.
"""
import argparse
import subprocess
import sys
import xml.etree.ElementTree as ElementTree


def Export(msiinfo, package, table):
    result = subprocess.run([msiinfo, "export", package, table], capture_output=True, text=True)
    lines = [line for line in result.stdout.replace("\r\n", "\n").split("\n") if line]
    if result.returncode != 0 or len(lines) < 3:
        sys.exit(f"same_tables: {package} has no {table} table")
    return lines[:2], [line.split("\t") for line in lines[3:]]


def SecureNames(include):
    """The Ids of the include's Property elements marked Secure="yes", in any WiX namespace."""
    if include is None:
        return set()
    return {element.get("Id") for element in ElementTree.parse(include).iter()
            if element.tag.endswith("}Property") and element.get("Secure") == "yes"}


def Rows(msiinfo, package, table, excepted, secure):
    """The table's columns and its rows by their first key, each stream column holding the bytes
    of its stream in place of the stream's name, SecureCustomProperties as a sorted list of names
    with the secure names of the include added."""
    header, rows = Export(msiinfo, package, table)
    types = header[1].split("\t")
    if table == "Property" and secure:
        listed = [row for row in rows if row[0] == "SecureCustomProperties"]
        if not listed:
            listed = [["SecureCustomProperties", ""]]
            rows.append(listed[0])
    found = set()
    for row in rows:
        if row[0] in excepted:
            continue
        if table == "Property" and row[0] == "SecureCustomProperties":
            names = {name for name in row[1].split(";") if name} | secure
            row[1] = ";".join(sorted(names))
        for column, kind in enumerate(types):
            if kind == "v0":
                row[column] = subprocess.run([msiinfo, "extract", package, f"{table}.{row[0]}"],
                                             capture_output=True, check=True).stdout
        found.add(tuple(row))
    return header, found


def Order(header, rows):
    """A sequence table's actions from first to last; None for a table without a Sequence column."""
    columns = header[0].split("\t")
    if "Sequence" not in columns:
        return None
    sequence = columns.index("Sequence")
    return [row[0] for row in sorted(rows, key=lambda row: (int(row[sequence] or 0), row[0]))]


def OrderDifference(table, order, referenceOrder):
    """Where the two orders part, naming the first action that stands elsewhere."""
    for index, (action, referenceAction) in enumerate(zip(order, referenceOrder)):
        if action != referenceAction:
            return (f"{table}: order differs at position {index + 1}: {action} against {referenceAction} "
                    f"({', '.join(order)} against {', '.join(referenceOrder)})")
    if len(order) != len(referenceOrder):
        return f"{table}: {len(order)} actions against {len(referenceOrder)}"
    return None


def Shown(row):
    return "\t".join(f"<{len(field)} bytes>" if isinstance(field, bytes) else field for field in row)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--msiinfo", required=True)
    parser.add_argument("--tables", nargs="+", required=True)
    parser.add_argument("--except", dest="excepted", nargs="*", default=[])
    parser.add_argument("--package-secure")
    parser.add_argument("--reference-secure")
    parser.add_argument("package")
    parser.add_argument("reference")
    arguments = parser.parse_args()
    differences = []
    for table in arguments.tables:
        header, rows = Rows(arguments.msiinfo, arguments.package, table, arguments.excepted,
                            SecureNames(arguments.package_secure))
        referenceHeader, referenceRows = Rows(arguments.msiinfo, arguments.reference, table,
                                              arguments.excepted,
                                              SecureNames(arguments.reference_secure))
        if header != referenceHeader:
            differences.append(f"{table}: columns {header} against {referenceHeader}")
            continue
        differences += [f"{table}: only in {arguments.package}: {Shown(row)}"
                        for row in rows if row not in referenceRows]
        differences += [f"{table}: only in {arguments.reference}: {Shown(row)}"
                        for row in referenceRows if row not in rows]
        order, referenceOrder = Order(header, rows), Order(referenceHeader, referenceRows)
        if order is not None and OrderDifference(table, order, referenceOrder):
            differences.append(OrderDifference(table, order, referenceOrder))
    for line in differences:
        print(line)
    if differences:
        sys.exit("same_tables: the packages differ")
    print(f"same rows in {' '.join(arguments.tables)}, the actions in the same order")


if __name__ == "__main__":
    main()
