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

from altered_copies import prove_each_caught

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
    # The healthy run the README shows is the demo's, whose host is at the minimum; the check's refusal
    # runs on a host below it.
    ("the host at the minimum", r"file version " + VERSION + r" \(minimum required", "minimum"),
    ("a host below the minimum", r"(?:against|service on) a " + VERSION + r" host", "below the minimum"),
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


def change_file(name, pattern, new):
    """In the copy, the first match of the pattern in the file replaced by new (a text or a function of
    the match)."""
    def apply(root):
        path = root / name
        text = path.read_text(encoding="utf-8")
        changed, count = re.subn(pattern, new, text, count=1)
        if count == 0:
            raise SystemExit(f"drift case: nothing in {name} matches {pattern}")
        path.write_text(changed, encoding="utf-8")
    return apply


def without_figures(what):
    """In the copy, every figure of that kind in the README spelled so that no pattern reads it."""
    def apply(root):
        path = root / README
        text = path.read_text(encoding="utf-8")
        for kind, pattern, _ in FIGURES:
            if kind == what:
                text = re.sub(pattern.replace(" ", r"\s+"), lambda m: m.group(0).replace(m.group(1), "N"), text)
        path.write_text(text, encoding="utf-8")
    return apply


def drift_cases(facts):
    """Each stale figure, made in a copy of the tree from today's facts: (what is done, how, the text the
    failure must name)."""
    major, minor, build, _ = (int(part) for part in facts["minimum"].split("."))
    newMinimum = f"{major}.{minor}.{build + 1}.0"
    limit = facts["limit seconds"]
    caption = facts["caption"]
    return [
        ("a new minimum the README does not follow",
         change_file(FACTS, r"kMinimumVersion = \{[0-9, ]+\};", "kMinimumVersion = {" + newMinimum.replace(".", ", ") + "};"),
         f"the minimum is {facts['minimum']}, but {FACTS} says {newMinimum}"),
        ("a new time limit the README does not follow",
         change_file(FACTS, r"kCheckerTimeLimitMs = \d+;", f"kCheckerTimeLimitMs = {(limit + 30) * 1000};"),
         f"the checker's time limit is {limit}, but {FACTS} says {limit + 30}"),
        ("a new caption the README does not follow",
         change_file(FACTS, r'kCaption\[\] = L"[^"]*";', f'kCaption[] = L"{caption} Tool";'),
         f"the box's caption is {caption}, but {FACTS} says {caption} Tool"),
        ("a box text the README misquotes", change_file(README, r'"… ([^"]+)\."', r'"… \1 again."'),
         "again.' ends none of"),
        ("a figure the README no longer names in a form read here", without_figures("the checker's time limit"),
         "the checker's time limit is named nowhere"),
    ]


def drift(root):
    def make_copy(copy):
        (copy / FACTS).parent.mkdir(parents=True)
        shutil.copy(root / README, copy / README)
        shutil.copy(root / FACTS, copy / FACTS)
    return prove_each_caught("readme facts drift", drift_cases(read_facts(root)), make_copy,
                             lambda copy: check(copy)[0])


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
