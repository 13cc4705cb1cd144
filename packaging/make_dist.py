#!/usr/bin/env python3
"""Builds Palmdex's distribution from the built Windows files.

    make_dist.py --palmdex P --hoistel H --strokewatch S --out-dir D --version V
                 [--objcopy OBJCOPY] [--nsis-target x86-unicode|amd64-unicode] [--no-installer]

Stages the shipped files in D/stage, strips them (their debug information goes to
D/Palmdex-V-symbols.zip, each file linked to its symbols by a .gnu_debuglink), signs them with
tools/sign.sh (a certificate only through its settings: PALMDEX_SIGN_PFX,
PALMDEX_SIGN_PASSWORD_FILE, PALMDEX_SIGN_TIMESTAMP_URL), checks them with tools/check-pe.py
(version V, stripped; when signed, the signature's chain and, with a time-stamping server, the
time stamp, up to the certificate authorities in PALMDEX_SIGN_CA_FILE and
PALMDEX_SIGN_TSA_CA_FILE, by default the system's), and writes D/Palmdex-V-portable.zip and,
with makensis, the installer: D/Palmdex-V-setup.exe when signed, else
D/Palmdex-V-setup-unsigned.exe, which starts Palmdex.exe directly because Windows refuses to
start an unsigned Hoistel.exe.

Text files are converted for Windows on the way: CRLF line ends; the sample settings without a
byte-order mark, which the private-profile functions would take for part of the first line:
Palmdex.ini in ASCII with English comments, which reads the same in every code page, and
Palmdex.ja.ini with Japanese comments in code page 932, for Japanese Windows; the READMEs in
UTF-8 with a byte-order mark, so Notepad recognises them on every Windows version. The READMEs'
picture of the gain curves, gain-curves.png, goes beside them as it is.
"""

import argparse
import os
import shutil
import subprocess
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SIGN = os.path.join(ROOT, "tools", "sign.sh")
CHECK_PE = os.path.join(ROOT, "tools", "check-pe.py")

PROGRAMS = ("Palmdex.exe", "Hoistel.exe", "Strokewatch.dll")
# Drawn from the real gain function by tools/gaincurves (its test keeps it current).
PICTURES = ("gain-curves.png",)
# The vendor's driver library: the user has it with the panel's driver, and we may not ship it.
NEVER_SHIPPED = "xtouch32ex.dll"


def windows_text(source, encoding, bom):
    with open(source, encoding="utf-8") as f:
        text = f.read()
    data = text.replace("\r\n", "\n").replace("\n", "\r\n").encode(encoding)
    return (b"\xef\xbb\xbf" if bom else b"") + data


def run(command, cwd=None):
    print("make_dist: " + " ".join(command), flush=True)
    if subprocess.run(command, check=False, cwd=cwd).returncode != 0:
        sys.exit("make_dist: failed: %s" % os.path.basename(command[0] if command[0] !=
                                                              sys.executable else command[1]))


def nsis_arguments(stage, setup, version, target, signed):
    """makensis's arguments for the installer; the script's charset is named, so the build
    machine's locale never decides how its Japanese texts are read."""
    return (["-V2", "-WX", "-INPUTCHARSET", "UTF8", "-DSTAGE=%s" % stage,
             "-DOUTFILE=%s" % setup, "-DVERSION=%s" % version, "-DSIGN=%s" % SIGN,
             "-DTARGET=%s" % target] + ([] if signed else ["-DUNSIGNED"]) +
            [os.path.join(HERE, "Palmdex.nsi")])


def signature_checks():
    """check-pe.py's options for the signatures this build makes."""
    options = ["--expect-signed"]
    if os.environ.get("PALMDEX_SIGN_TIMESTAMP_URL"):
        options.append("--expect-timestamp")
    for setting, option in (("PALMDEX_SIGN_CA_FILE", "--ca-file"),
                            ("PALMDEX_SIGN_TSA_CA_FILE", "--tsa-ca-file")):
        if os.environ.get(setting):
            options += [option, os.environ[setting]]
    return options


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--palmdex", required=True)
    parser.add_argument("--hoistel", required=True)
    parser.add_argument("--strokewatch", required=True)
    parser.add_argument("--out-dir", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--objcopy", default="i686-w64-mingw32-objcopy")
    parser.add_argument("--nsis-target", default="x86-unicode")
    parser.add_argument("--no-installer", action="store_true")
    parser.add_argument("--stage-only", action="store_true",
                        help="only fill D/stage, unsigned and unchecked (for tests)")
    args = parser.parse_args()

    out = os.path.abspath(args.out_dir)
    stage = os.path.join(out, "stage")
    shutil.rmtree(stage, ignore_errors=True)
    os.makedirs(stage)

    for built, name in zip((args.palmdex, args.hoistel, args.strokewatch), PROGRAMS):
        shutil.copyfile(built, os.path.join(stage, name))
    texts = {
        "Palmdex.ini": ("ascii", False),
        "Palmdex.ja.ini": ("cp932", False),
        "README.ja.txt": ("utf-8", True),
        "README.en.txt": ("utf-8", True),
    }
    for name, (encoding, bom) in texts.items():
        with open(os.path.join(stage, name), "wb") as f:
            f.write(windows_text(os.path.join(HERE, name), encoding, bom))
    for name in PICTURES:
        shutil.copyfile(os.path.join(HERE, name), os.path.join(stage, name))
    if any(f.lower() == NEVER_SHIPPED for f in os.listdir(stage)):
        sys.exit("make_dist: XTouch32EX.dll must never be shipped")

    if args.stage_only:
        return 0

    # Stripped and signed copies: the build's own outputs stay as the linker wrote them. The
    # debug information goes aside first, and each file names its own (.gnu_debuglink), so a
    # debugger given the symbols archive finds them for a crash report.
    symbols_dir = os.path.join(out, "symbols")
    shutil.rmtree(symbols_dir, ignore_errors=True)
    os.makedirs(symbols_dir)
    for name in PROGRAMS:
        program = os.path.join(stage, name)
        debug = os.path.join(symbols_dir, name + ".debug")
        run([args.objcopy, "--only-keep-debug", program, debug])
        run([args.objcopy, "--strip-all", program])
        # Run in the symbols folder, so the link holds the bare file name.
        run([args.objcopy, "--add-gnu-debuglink=%s" % os.path.basename(debug), program],
            cwd=symbols_dir)
    symbols = os.path.join(out, "Palmdex-%s-symbols.zip" % args.version)
    with zipfile.ZipFile(symbols, "w", zipfile.ZIP_DEFLATED) as z:
        for name in PROGRAMS:
            z.write(os.path.join(symbols_dir, name + ".debug"),
                    "Palmdex-%s-symbols/%s.debug" % (args.version, name))
    shutil.rmtree(symbols_dir)
    print("make_dist: wrote %s" % symbols)

    signed = bool(os.environ.get("PALMDEX_SIGN_PFX"))
    run([SIGN] + [os.path.join(stage, name) for name in PROGRAMS])
    check = [sys.executable, CHECK_PE, "--require-all", "--expect-version", args.version,
             "--expect-stripped"]
    if signed:
        check += signature_checks()
    run(check + [os.path.join(stage, name) for name in PROGRAMS])

    folder = "Palmdex-%s" % args.version
    archive = os.path.join(out, "%s-portable.zip" % folder)
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        for name in list(PROGRAMS) + list(texts) + list(PICTURES):
            z.write(os.path.join(stage, name), "%s/%s" % (folder, name))
    print("make_dist: wrote %s" % archive)

    if not args.no_installer:
        for stale in ("%s-setup.exe", "%s-setup-unsigned.exe"):
            if os.path.exists(os.path.join(out, stale % folder)):
                os.remove(os.path.join(out, stale % folder))
        setup = os.path.join(out, ("%s-setup.exe" if signed else "%s-setup-unsigned.exe") % folder)
        run(["makensis"] + nsis_arguments(stage, setup, args.version, args.nsis_target, signed))
        if signed:
            run([sys.executable, CHECK_PE, "--signature-only"] + signature_checks() + [setup])
        print("make_dist: wrote %s" % setup)
    return 0


if __name__ == "__main__":
    sys.exit(main())
