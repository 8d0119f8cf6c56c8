#!/usr/bin/env python3
"""The signed DLL and the signed package the build made with a throw-away certificate authority:
both verify against that authority and no other, one flipped byte fails verification, the signed
DLL's Authenticode digest is the unsigned DLL's, the unsigned DLL with the detached signature gives
the signed DLL back byte for byte, the package holds the signed DLL, and both signatures carry
their description and web page. Then the signing script with a timestamp from a throw-away RFC 3161
server here: that signature still verifies after the certificate has expired, one without a
timestamp no longer does; the script refuses to sign without a timestamp unless told so, and so
does the configuration with a certificate of its own."""
import argparse
import datetime
import hashlib
import http.server
import os
import pathlib
import re
import struct
import subprocess
import sys
import tempfile
import threading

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


def run(*command, env=None):
    done = subprocess.run([str(part) for part in command], stdin=subprocess.DEVNULL, env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return done.returncode, done.stdout


def verify(tool, ca, path, *more):
    """osslsigncode's verdict: whether it verified, its two digests, and everything it said."""
    status, output = run(tool, "verify", "-CAfile", ca, *more, "-in", path)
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


def timestamp_authority(make_certificate, folder):
    """A throw-away RFC 3161 server on this machine, answering with openssl ts; its URL, its
    authority's certificate and the server to shut down."""
    status, output = run(make_certificate, folder, "Corvane Test Timestamp CA", "timeStamping")
    if status != 0:
        raise RuntimeError(output)
    status, output = run("openssl", "pkcs12", "-in", folder / "signer.p12", "-nodes",
                         "-passin", "file:" + str(folder / "password.txt"), "-out", folder / "tsa.pem")
    if status != 0:
        raise RuntimeError(output)
    (folder / "serial").write_text("01\n")
    (folder / "tsa.cnf").write_text(
        "[ tsa ]\ndefault_tsa = here\n[ here ]\n"
        f"serial = {folder / 'serial'}\nsigner_cert = {folder / 'tsa.pem'}\n"
        f"signer_key = {folder / 'tsa.pem'}\ncerts = {folder / 'ca.pem'}\nsigner_digest = sha256\n"
        "default_policy = 1.3.6.1.4.1.4146.2.3\ndigests = sha256, sha384, sha512\n"
        "ess_cert_id_alg = sha256\n")

    class Reply(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            query = self.rfile.read(int(self.headers["Content-Length"]))
            with tempfile.TemporaryDirectory() as scratch:
                request, response = pathlib.Path(scratch, "query.tsq"), pathlib.Path(scratch, "reply.tsr")
                request.write_bytes(query)
                status, _ = run("openssl", "ts", "-reply", "-config", folder / "tsa.cnf",
                                "-queryfile", request, "-out", response)
                reply = response.read_bytes() if status == 0 else b""
            self.send_response(200 if reply else 500)
            self.send_header("Content-Type", "application/timestamp-reply")
            self.send_header("Content-Length", str(len(reply)))
            self.end_headers()
            self.wfile.write(reply)

        def log_message(self, *_):
            pass

    server = http.server.HTTPServer(("127.0.0.1", 0), Reply)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return f"http://127.0.0.1:{server.server_address[1]}/", folder / "ca.pem", server


def expiry(certificate):
    """The Unix time at which the certificate expires."""
    status, output = run("openssl", "x509", "-noout", "-enddate", "-in", certificate)
    when = datetime.datetime.strptime(output.strip().split("=", 1)[1], "%b %d %H:%M:%S %Y %Z")
    return int(when.replace(tzinfo=datetime.timezone.utc).timestamp())


def check_timestamp(args, tool, work):
    url, tsaCa, server = timestamp_authority(args.make_certificate, work / "timestamp")
    try:
        # The password from an environment variable this time; the script's private copy of it
        # goes into this TMPDIR and must be gone afterwards.
        private = work / "private"
        private.mkdir(exist_ok=True)
        environment = dict(os.environ, TMPDIR=str(private),
                           CORVANE_TEST_SIGNING_PASSWORD=(args.ca.parent / "password.txt").read_text().strip())
        stamped = work / "timestamped.dll"
        stamped.unlink(missing_ok=True)
        status, output = run(args.sign, "--osslsigncode", tool, "--pkcs12", args.ca.parent / "signer.p12",
                             "--password-env", "CORVANE_TEST_SIGNING_PASSWORD", "--timestamp", url,
                             args.unsigned_dll, stamped, env=environment)
        check(status == 0 and stamped.is_file(), "the script signs with the password from the environment "
              "and a timestamp", output)
        check(not any(private.iterdir()), "the password's private file is gone")
    finally:
        server.shutdown()
    verified, _, output = verify(tool, args.ca, stamped, "-TSA-CAfile", tsaCa)
    check(verified and "Timestamp Server Signature verification: ok" in output,
          "the timestamped DLL verifies, its timestamp too", output)

    expired = str(expiry(args.ca.parent / "signer.pem") + 86400)
    verified, _, output = verify(tool, args.ca, stamped, "-TSA-CAfile", tsaCa, "-time", expired)
    check(verified, "a day after the certificate expired, the timestamped DLL still verifies", output)
    verified, _, output = verify(tool, args.ca, args.signed_dll, "-time", expired)
    check(not verified and "certificate has expired" in output,
          "a day after the certificate expired, the DLL signed without a timestamp fails", output)


def configure(args, folder, *options):
    """The project configured in a folder of its own with the test certificate as the real one."""
    return run(args.cmake, "-S", args.source, "-B", folder, "--preset", "mingw", "-DBUILD_TESTING=OFF",
               "-DCORVANE_MSVC_MODE_BUILD=OFF", "-DCORVANE_SIGNING_PKCS12=" + str(args.ca.parent / "signer.p12"),
               "-DCORVANE_SIGNING_PASSWORD_FILE=" + str(args.ca.parent / "password.txt"), *options)


def check_timestamp_required(args, tool, work):
    unstamped = work / "unstamped.dll"
    unstamped.unlink(missing_ok=True)
    status, output = run(args.sign, "--osslsigncode", tool, "--pkcs12", args.ca.parent / "signer.p12",
                         "--password-file", args.ca.parent / "password.txt", args.unsigned_dll, unstamped)
    check(status == 2 and "no timestamp server" in output and not unstamped.exists(),
          "the script signs nothing without a timestamp server or --no-timestamp", output)

    status, output = configure(args, work / "configure-without-choice")
    check(status != 0 and "signing: no timestamp server" in output
          and "-DCORVANE_SIGNING_WITHOUT_TIMESTAMP=ON" in output,
          "a configuration with a certificate and no timestamp server stops, and says how to go on", output)
    status, output = configure(args, work / "configure-without-timestamp", "-DCORVANE_SIGNING_WITHOUT_TIMESTAMP=ON")
    check(status == 0 and "signing without a timestamp" in output,
          "asked for explicitly, it configures, with a warning", output)
    status, output = configure(args, work / "configure-with-timestamp",
                               "-DCORVANE_SIGNING_TIMESTAMP_URL=http://timestamp.corvane.example")
    check(status == 0 and "signing without a timestamp" not in output,
          "with a timestamp server it configures without a warning", output)
    status, output = configure(args, work / "configure-with-both", "-DCORVANE_SIGNING_WITHOUT_TIMESTAMP=ON",
                               "-DCORVANE_SIGNING_TIMESTAMP_URL=http://timestamp.corvane.example")
    check(status != 0 and "both given" in output, "a timestamp server and going without one stop it", output)


def main():
    parser = argparse.ArgumentParser()
    for name in ("osslsigncode", "msiinfo", "sign", "make-certificate", "ca", "unsigned-dll", "signed-dll",
                 "signed-package", "cmake", "source", "work"):
        parser.add_argument("--" + name, required=True, type=pathlib.Path)
    parser.add_argument("--url", required=True)
    args = parser.parse_args()
    tool, work = args.osslsigncode, args.work
    work.mkdir(parents=True, exist_ok=True)
    unsigned = args.unsigned_dll.read_bytes()
    signed = args.signed_dll.read_bytes()

    for label, path in (("DLL", args.signed_dll), ("package", args.signed_package)):
        verified, _, output = verify(tool, args.ca, path)
        check(verified and re.search(r"^Message digest algorithm\s*: SHA256$", output, re.M) is not None,
              f"the signed {label} verifies against the test authority, its digest SHA-256", output)

    # What the signatures say the files are, as osslsigncode shows it: the package is named in the
    # elevation prompt by its description.
    for label, path, description in (("DLL", args.signed_dll, "Corvane MongoDB Upgrade custom actions"),
                                      ("package", args.signed_package, "Corvane MongoDB Upgrade")):
        _, _, output = verify(tool, args.ca, path)
        shown = re.findall(r"^\s*((?:Text|URL) description: .*?)\s*$", output, re.M)
        for line in shown:
            print(f"        {label}: {line}")
        check(shown == [f"URL description: {args.url}", f"Text description: {description}"],
              f"the signed {label}'s signature carries its description and web page", output)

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

    check_timestamp(args, tool, work)
    check_timestamp_required(args, tool, work)

    if failures:
        print(f"signing: {len(failures)} of {checks} checks FAILED")
        return 1
    print(f"signing: all {checks} checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
