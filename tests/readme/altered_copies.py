"""Proves that a check catches drift: each case alters a fresh copy of the tree and names a problem
that the check must then report."""
import pathlib
import tempfile


def prove_each_caught(label, cases, make_copy, problems_of):
    """cases: (name, alter(copy), expected text of a problem); make_copy(folder) fills the empty folder
    with what the check reads; problems_of(copy) is the check's list of problems. Prints a line a
    case and a closing line; answers the exit code."""
    failed = 0
    for name, alter, expected in cases:
        with tempfile.TemporaryDirectory() as scratch:
            copy = pathlib.Path(scratch) / "tree"
            make_copy(copy)
            alter(copy)
            caught = any(expected in problem for problem in problems_of(copy))
            print(("caught" if caught else "MISSED") + f": {name}")
            failed += not caught
    if failed:
        print(f"{label}: {failed} of {len(cases)} cases FAILED to be caught")
        return 1
    print(f"{label}: all {len(cases)} cases caught")
    return 0
