#!/usr/bin/env python3
"""The README's figures against the tests' expectations (tests/expected/product_facts.h): the minimum
version, the checker's time limit, the box's caption and the box texts, wherever the README names
them. Each figure must be named at least once, so that a reworded README cannot pass unread.

  readme_facts_test.py --root SOURCE_DIR            check the tree
  readme_facts_test.py --root SOURCE_DIR --drift    prove on altered copies that each stale figure fails

Each disagreement is printed with its line and what the header says; the run closes with
"readme facts: ... agree" or fails.
"""
import argparse
import pathlib
import re
import shutil
import sys
import tempfile

FACTS = pathlib.Path("tests") / "expected" / "product_facts.h"
README = "README.md"


def wide_strings(header):
    """name -> text of every `inline const wchar_t NAME[] = L"..." L"...";` of the header."""
    strings = {}
    for name, body in re.findall(r'inline const wchar_t (\w+)\[\] =\s*((?:L"(?:[^"\\]|\\.)*"\s*)+);', header):
        parts = re.findall(r'L"((?:[^"\\]|\\.)*)"', body)
        strings[name] = "".join(parts).encode().decode("unicode_escape")
    return strings


def read_facts(root):
    header = (root / FACTS).read_text(encoding="utf-8")
    strings = wide_strings(header)
    minimum = re.search(r"kMinimumVersion = \{ *(\d+), *(\d+), *(\d+), *(\d+) *\};", header)
    limit = re.search(r"kCheckerTimeLimitMs = (\d+);", header)
    if not minimum or not limit or "kCaption" not in strings:
        raise SystemExit(f"{FACTS}: kMinimumVersion, kCheckerTimeLimitMs or kCaption not found in their one-line form")
    parts = [int(part) for part in minimum.groups()]
    full = ".".join(map(str, parts))
    return {
        "minimum": full,
        # As the box names it: a revision of 0 left out.
        "minimum said": ".".join(map(str, parts[:3])) if parts[3] == 0 else full,
        "limit seconds": int(limit.group(1)) // 1000,
        "caption": strings["kCaption"],
        "box texts": [strings[name] for name in ("kNotInstalledText", "kNoMemoryText", "kUnreadableText",
                                                  "kNotVerifiedText")],
    }


VERSION = r"(\d+\.\d+\.\d+(?:\.\d+)?)"
# (what the figure is, the pattern whose group is the figure, the fact it must agree with); a blank in
# a pattern stands for any white space, a line end included.
FIGURES = [
    ("the minimum", r"below " + VERSION + r"\b", "minimum"),
    ("the minimum", r"minimum required " + VERSION, "minimum"),
    ("the minimum", VERSION + r" or later", "minimum said or minimum"),
    # The healthy run the README shows is the demo's, and the check's upgrade runs on a host at the
    # minimum; its refusal on one below.
    ("the host at the minimum", r"file version " + VERSION + r" \(minimum required", "minimum"),
    ("the host at the minimum", r"service on a " + VERSION + r" host", "minimum"),
    ("a host below the minimum", r"against a " + VERSION + r" host", "below the minimum"),
    ("the checker's time limit", r"(\d+)-second time limit", "limit seconds"),
    ("the checker's time limit", r"under a (\d+) s limit", "limit seconds"),
    ("the checker's time limit", r"for at most (\d+) s\b", "limit seconds"),
    ("the checker's time limit", r"still running after (\d+) s\b", "limit seconds"),
    ("the box's caption", r'caption "([^"]+)"', "caption"),
]


def parts(version):
    return [int(part) for part in version.split(".")] + [0] * (4 - version.count(".") - 1)


def agrees(value, fact, facts):
    if fact == "minimum said or minimum":
        return value in (facts["minimum said"], facts["minimum"])
    if fact == "below the minimum":
        return parts(value) < parts(facts["minimum"])
    return value == str(facts[fact])


def stated(fact, facts):
    if fact == "minimum said or minimum":
        return facts["minimum said"]
    if fact == "below the minimum":
        return "a minimum of " + facts["minimum"]
    return facts[fact]


def check(root):
    facts = read_facts(root)
    problems, named = [], {}
    text = (root / README).read_text(encoding="utf-8")

    def line_of(match):
        return text.count("\n", 0, match.start()) + 1

    for what, pattern, fact in FIGURES:
        for match in re.finditer(pattern.replace(" ", r"\s+"), text):
            named[what] = named.get(what, 0) + 1
            if not agrees(match.group(1), fact, facts):
                problems.append(f"{README} line {line_of(match)}: {what} is {match.group(1)}, but {FACTS} says "
                                f"{stated(fact, facts)}")
    # A box text quoted whole on the check's evidence line "    box: ...", or its end after "… ", is one
    # of the header's.
    for match in re.finditer(r"^\s+box: (.+)$", text, re.MULTILINE):
        named["a box text"] = named.get("a box text", 0) + 1
        if match.group(1).strip() not in facts["box texts"]:
            problems.append(f"{README} line {line_of(match)}: the box text '{match.group(1).strip()}' is none of {FACTS}")
    for match in re.finditer(r'"… ([^"]+)"', text):
        named["a box text"] = named.get("a box text", 0) + 1
        if not any(box.endswith(match.group(1)) for box in facts["box texts"]):
            problems.append(f"{README} line {line_of(match)}: the box text ending '{match.group(1)}' ends none of {FACTS}")
    for what in sorted({what for what, _, _ in FIGURES} | {"a box text"}):
        if what not in named:
            problems.append(f"{README}: {what} is named nowhere in the forms this test reads")
    for problem in problems:
        print("FAILED " + problem)
    return problems, sum(named.values())


def change_readme(old, new):
    def apply(root):
        readme = root / README
        text = readme.read_text(encoding="utf-8")
        if old not in text:
            raise SystemExit(f"drift case: '{old}' is not in {README}")
        readme.write_text(text.replace(old, new, 1), encoding="utf-8")
    return apply


def change_facts(old, new):
    def apply(root):
        header = root / FACTS
        text = header.read_text(encoding="utf-8")
        if old not in text:
            raise SystemExit(f"drift case: '{old}' is not in {FACTS}")
        header.write_text(text.replace(old, new, 1), encoding="utf-8")
    return apply


# Each stale figure, made in a copy of the tree: (what is done, the text the failure must name).
DRIFT_CASES = [
    ("a new minimum the README does not follow", change_facts("{6, 9, 5, 0}", "{6, 9, 6, 0}"),
     "the minimum is 6.9.5.0, but tests/expected/product_facts.h says 6.9.6.0"),
    ("a new time limit the README does not follow", change_facts("kCheckerTimeLimitMs = 120000;", "kCheckerTimeLimitMs = 90000;"),
     "the checker's time limit is 120, but tests/expected/product_facts.h says 90"),
    ("a new caption the README does not follow",
     change_facts('kCaption[] = L"Corvane MongoDB Upgrade";', 'kCaption[] = L"Corvane Upgrade";'),
     "the box's caption is Corvane MongoDB Upgrade, but tests/expected/product_facts.h says Corvane Upgrade"),
    ("a box text the README misquotes",
     change_readme('"… the installed Corvane could not be verified."', '"… the installed Corvane could not be read."'),
     "the box text ending 'the installed Corvane could not be read.'"),
    ("a figure the README no longer names in a form read here",
     lambda root: [change_readme(old, new)(root) for old, new in (
         ("120-second time limit", "two-minute time limit"), ("under a 120 s limit", "under a limit"),
         ("for at most 120 s", "for a while"), ("still running after 120 s", "still running at the end"))],
     "the checker's time limit is named nowhere"),
]


def drift(root):
    failed = 0
    for name, alter, expected in DRIFT_CASES:
        with tempfile.TemporaryDirectory() as scratch:
            copy = pathlib.Path(scratch) / "tree"
            copy.mkdir()
            (copy / FACTS).parent.mkdir(parents=True)
            shutil.copy(root / README, copy / README)
            shutil.copy(root / FACTS, copy / FACTS)
            alter(copy)
            problems, _ = check(copy)
            caught = any(expected in problem for problem in problems)
            print(("caught" if caught else "MISSED") + f": {name}")
            failed += not caught
    if failed:
        print(f"readme facts drift: {failed} of {len(DRIFT_CASES)} cases FAILED to be caught")
        return 1
    print(f"readme facts drift: all {len(DRIFT_CASES)} cases caught")
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True, type=pathlib.Path)
    parser.add_argument("--drift", action="store_true")
    args = parser.parse_args()
    root = args.root.resolve()
    if args.drift:
        return drift(root)
    problems, count = check(root)
    if problems:
        print(f"readme facts: {len(problems)} differences FAILED")
        return 1
    print(f"readme facts: {count} figures agree with {FACTS}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
