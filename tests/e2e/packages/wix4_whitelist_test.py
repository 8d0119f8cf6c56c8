"""Proves that the WiX 4 whitelist refuses what WiX 4 does not have.

usage: wix4_whitelist_test.py XSLTPROC WIX4_TO_WIX3_XSL WIX4_ACTIONS_FILE

Each case edits the WiX 4 authoring in one place and runs the conversion on the result: the file as
it is converts; with WiX 3's BinaryKey, an attribute no WiX has, a condition written the WiX 3 way,
an element or a form of <SetProperty> without a known WiX 3 form, the conversion stops and names
what it refused.
"""
import pathlib
import subprocess
import sys
import tempfile

# name, the text replaced, its replacement, what the refusal must name (None: must convert)
CASES = [
    ("as shipped", "", "", None),
    ("WiX 3 BinaryKey", 'BinaryRef="CorvaneNativeCA"', 'BinaryKey="CorvaneNativeCA"', "BinaryKey"),
    ("invented attribute", 'Sequence="1020"', 'Sequence="1020" Deferred="no"', "Deferred"),
    ("WiX 3 condition as the element's text", 'Condition="NOT Installed"/>', '>NOT Installed</Custom>',
     "inside <Custom>"),
    ("element without a WiX 3 form", "<InstallExecuteSequence>",
     "<InstallExecuteSequence><ScheduleReboot Sequence='6599'/>", "ScheduleReboot"),
    ("SetProperty in both sequences", 'Sequence="execute"', 'Sequence="both"', "SetProperty"),
]


def main(xsltproc, transform, authoring):
    text = pathlib.Path(authoring).read_text(encoding="utf-8")
    wrong = 0
    with tempfile.TemporaryDirectory() as work:
        for name, old, new, refused in CASES:
            if old and old not in text:
                sys.exit(f"wix4_whitelist_test: '{old}' is not in {authoring}")
            edited = pathlib.Path(work) / "edited.wxi"
            edited.write_text(text.replace(old, new, 1) if old else text, encoding="utf-8")
            result = subprocess.run([xsltproc, transform, str(edited)], capture_output=True, text=True)
            message = result.stderr.strip().splitlines()[0] if result.stderr.strip() else ""
            if refused is None:
                right = result.returncode == 0
            else:
                right = result.returncode != 0 and refused in message
            wrong += 0 if right else 1
            shown = f"refused: {message}" if result.returncode != 0 else "converted"
            print(f"{'ok   ' if right else 'WRONG'} {name}: {shown}")
    if wrong:
        sys.exit(f"wix4_whitelist_test: {wrong} cases not as expected")
    print(f"whitelist: {len(CASES)} cases, each as expected")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__.splitlines()[2])
    main(*sys.argv[1:])
