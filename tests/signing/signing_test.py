#!/usr/bin/env python3
"""The signed DLL and the signed package the build made with a throw-away certificate authority:
both verify against that authority and no other, one flipped byte fails verification, the signed
DLL's Authenticode digest is the unsigned DLL's, the unsigned DLL with the detached signature gives
the signed DLL back byte for byte, and the package holds the signed DLL."""
import argparse
import hashlib
import pathlib
import re
import struct
import subprocess
import sys

failures = []
checks = 0


def check(condition, what, detail=""):
    global checks
    checks += 1
    print(("ok      " if condition else "FAILED  ") + what)
    if not condition:
        failures.append(what)
        if detail:
            print(detail.rstrip())


def run(*command):
    done = subprocess.run([str(part) for part in command], stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return done.returncode, done.stdout


def verify(tool, ca, path):
    """osslsigncode's verdict: whether it verified, its two digests, and everything it said."""
    status, output = run(tool, "verify", "-CAfile", ca, "-in", path)
    digests = dict(re.findall(r"^(Current|Calculated) message digest\s*: ([0-9A-F]+)", output, re.M))
    verified = (status == 0 and re.search(r"^Signature verification: ok$", output, re.M) is not None
                and output.rstrip().endswith("Succeeded"))
    return verified, digests, output


def pe_layout(data):
    """Offsets of the checksum and of the certificate table's directory entry, and where the
    certificate table starts (the end of the file when there is none)."""
    header = struct.unpack_from("<I", data, 0x3C)[0]
    if data[header:header + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    optional = header + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    certificates = directories + 4 * 8
    table, size = struct.unpack_from("<II", data, certificates)
    return optional + 64, certificates, (table if size else len(data))


def authenticode_digest(data):
    """SHA-256 over the file without its checksum, its certificate table entry and that table."""
    checksum, entry, end = pe_layout(data)
    digest = hashlib.sha256()
    digest.update(data[:checksum])
    digest.update(data[checksum + 4:entry])
    digest.update(data[entry + 8:end])
    return digest.hexdigest().upper()


def flipped(source, offset, target):
    data = bytearray(source.read_bytes())
    data[offset] ^= 0xFF
    target.write_bytes(data)
    return target


def main():
    parser = argparse.ArgumentParser()
    for name in ("osslsigncode", "msiinfo", "make-certificate", "ca", "unsigned-dll", "signed-dll",
                 "signed-package", "work"):
        parser.add_argument("--" + name, required=True, type=pathlib.Path)
    args = parser.parse_args()
    tool, work = args.osslsigncode, args.work
    work.mkdir(parents=True, exist_ok=True)
    unsigned = args.unsigned_dll.read_bytes()
    signed = args.signed_dll.read_bytes()

    for label, path in (("DLL", args.signed_dll), ("package", args.signed_package)):
        verified, _, output = verify(tool, args.ca, path)
        check(verified, f"the signed {label} verifies against the test authority", output)

    status, output = run(args.make_certificate, work / "other", "Corvane Other Test CA")
    check(status == 0, "a second throw-away authority is made", output)
    for label, path in (("DLL", args.signed_dll), ("package", args.signed_package)):
        verified, _, output = verify(tool, work / "other" / "ca.pem", path)
        check(not verified and "Signature verification: failed" in output,
              f"the signed {label} does not verify against another authority", output)
    verified, _, output = verify(tool, args.ca, args.unsigned_dll)
    check(not verified, "the unsigned DLL does not verify", output)

    # One byte in the middle of the code and data the signature covers.
    tampered = flipped(args.signed_dll, len(unsigned) // 2, work / "tampered.dll")
    verified, digests, output = verify(tool, args.ca, tampered)
    check(not verified and "Signature verification: failed" in output
          and digests.get("Current") != digests.get("Calculated"),
          "the DLL with one flipped byte fails verification, its digest no longer the signed one", output)

    # One byte of the DLL inside the package: a stretch of it that lies within one sector of the
    # compound file, found in the package's bytes.
    start = (len(signed) // 2) & ~511
    stretch = signed[start:start + 64]
    package = args.signed_package.read_bytes()
    found = package.find(stretch)
    check(found >= 0 and package.find(stretch, found + 1) < 0,
          "a stretch of the signed DLL stands once in the package's bytes")
    if found >= 0:
        tampered = flipped(args.signed_package, found + 32, work / "tampered.msi")
        verified, _, output = verify(tool, args.ca, tampered)
        check(not verified and "Signature verification: failed" in output,
              "the package with one flipped byte of its DLL fails verification", output)

    verified, digests, output = verify(tool, args.ca, args.signed_dll)
    expected = authenticode_digest(unsigned)
    print(f"        Authenticode SHA-256 of the unsigned DLL: {expected}")
    check(digests.get("Current") == expected and digests.get("Calculated") == expected,
          "the signed DLL's Authenticode digest, as signed and as computed, is the unsigned DLL's", output)
    checksum, entry, _ = pe_layout(unsigned)
    same = (len(signed) > len(unsigned)
            and signed[:checksum] == unsigned[:checksum]
            and signed[checksum + 4:entry] == unsigned[checksum + 4:entry]
            and signed[entry + 8:len(unsigned)] == unsigned[entry + 8:len(unsigned)])
    check(same, "the signed DLL is the unsigned DLL's bytes with a checksum, a certificate entry "
          "and the signature after them")

    # The unsigned hash and a detached signature, published: the reproduced DLL with that
    # signature attached is the signed DLL.
    signature = work / "CorvaneNativeCA.dll.p7s"
    signature.unlink(missing_ok=True)
    status, output = run(tool, "extract-signature", "-in", args.signed_dll, "-out", signature)
    check(status == 0 and signature.is_file(), "the signature is extracted from the signed DLL", output)
    reattached = work / "reattached.dll"
    reattached.unlink(missing_ok=True)
    status, output = run(tool, "attach-signature", "-sigin", signature, "-CAfile", args.ca,
                         "-in", args.unsigned_dll, "-out", reattached)
    check(status == 0 and reattached.is_file() and reattached.read_bytes() == signed,
          "the unsigned DLL with the detached signature attached is the signed DLL, byte for byte",
          output)

    embedded = work / "Binary.CorvaneNativeCA"
    embedded.unlink(missing_ok=True)
    with open(embedded, "wb") as target:
        extracted = subprocess.run([str(args.msiinfo), "extract", str(args.signed_package),
                                    "Binary.CorvaneNativeCA"], stdout=target, stdin=subprocess.DEVNULL)
    check(extracted.returncode == 0 and embedded.read_bytes() == signed,
          "the signed package holds the signed DLL")

    if failures:
        print(f"signing: {len(failures)} of {checks} checks FAILED")
        return 1
    print(f"signing: all {checks} checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
