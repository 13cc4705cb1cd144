#!/usr/bin/env python3
"""Checks the built Windows files of Palmdex before they ship.

    tools/check-pe.py [--require-all] [--expect-signed] [--expect-timestamp]
                      [--ca-file PEM] [--tsa-ca-file PEM] [--expect-version X.Y.Z]
                      [--expect-stripped] PATH...
    tools/check-pe.py --signature-only [--expect-timestamp] [--ca-file PEM]
                      [--tsa-ca-file PEM] FILE...

Each PATH is a file or a folder; folders are searched for Palmdex.exe, Hoistel.exe and
Strokewatch.dll (names compared without case). A file not found is reported and skipped,
unless --require-all is given, so the check runs on whatever has been built so far.

For each file:
- a PE32 image for i386 with the Windows GUI subsystem; Strokewatch.dll a DLL, the programs not;
- imports only from the system's DLLs, plus what each file is meant to import: Palmdex.exe takes
  exactly ordinals 19, 20, 22, 23, 37, 38, 39, 40, 44 and `_UnRegisterHookCmd@8` from
  XTouch32EX.dll and exactly HookStart and HookEnd from Strokewatch.dll; no compiler runtime DLL;
- Strokewatch.dll exports exactly HookStart and HookEnd; Hoistel.exe imports the token and
  process calls it makes;
- resources: the manifest (id 1) asks for asInvoker, with uiAccess "true" in Hoistel.exe and
  "false" in Palmdex.exe; Palmdex.exe holds string 100 "Palmdex", icons 102-104, menu 105 in
  Japanese (language 1041) and English (1033) and no other, each with its items (the mode items,
  then Settings, Start at logon and About) and UTF-16 texts, cursors 108 and 110-117 and the animated cursor 109;
- a version resource (id 1): fixed information with the signature 0xFEEF04BD, and the strings
  ProductName "Palmdex", FileVersion and ProductVersion equal to the fixed version,
  OriginalFilename the file's own name, a FileDescription and a LegalCopyright; with
  --expect-version X.Y.Z, that version is X.Y.Z (X.Y.Z.0 in the fixed information);
- with --expect-stripped, no debug sections and no symbol table;
- with --expect-signed, an Authenticode signature whose certificate chain osslsigncode verifies
  up to a root in --ca-file (default: osslsigncode's, the system's certificate authorities);
- with --expect-timestamp as well, a time stamp in that signature whose own signature verifies
  up to a root in --tsa-ca-file (the same default). osslsigncode's exit status alone says
  neither: it succeeds when only the time stamp fails, so its report is read line by line.

--signature-only checks just the signature (and, with --expect-timestamp, its time stamp) of
each FILE, whatever its name: the installer, its uninstaller, UserSetup.exe.

The import table is also read by the mingw objdump, when one is installed, and the two readings
must agree. Exit status 0 when every file found passes, 1 otherwise, 2 on bad usage.
"""

import argparse
import os
import re
import shutil
import struct
import subprocess
import sys

MACHINE_I386 = 0x14C
PE32_MAGIC = 0x10B
SUBSYSTEM_WINDOWS_GUI = 2
FILE_DLL = 0x2000

RT_CURSOR, RT_ICON, RT_MENU, RT_STRING = 1, 3, 4, 6
RT_GROUP_CURSOR, RT_GROUP_ICON, RT_VERSION, RT_ANICURSOR, RT_MANIFEST = 12, 14, 16, 21, 24
VS_FIXEDFILEINFO_SIGNATURE = 0xFEEF04BD

LANG_JAPANESE = 1041
LANG_ENGLISH_US = 1033

SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "shell32.dll", "advapi32.dll",
               "msvcrt.dll", "comctl32.dll", "ole32.dll", "shlwapi.dll"}
RUNTIME_DLL = re.compile(r"^(libgcc_s|libstdc\+\+|libwinpthread)", re.IGNORECASE)

XTOUCH_IMPORTS = {19, 20, 22, 23, 37, 38, 39, 40, 44, "_UnRegisterHookCmd@8"}
HOOK_FUNCTIONS = {"HookStart", "HookEnd"}
HOISTEL_CALLS = {"OpenProcessToken", "DuplicateTokenEx", "CreateProcessAsUserA"}

MF_POPUP, MF_END, MF_SEPARATOR_FLAGS, MF_CHECKED = 0x10, 0x80, 0x800, 0x08
# (flags, id or None for a popup, text); the separator has id 0 and no text.
PALMDEX_MENU = [
    (MF_POPUP | MF_END, None, "ファイル(&F)"),
    (0, 101, "アプリケーションの終了(&X)"),
    (MF_SEPARATOR_FLAGS, 0, ""),
    (0, 107, "タッチパネル"),
    (MF_CHECKED, 106, "タッチパッド"),
    (MF_SEPARATOR_FLAGS, 0, ""),
    (0, 120, "設定(&S)..."),
    (MF_CHECKED, 121, "ログオン時に起動(&L)"),
    (MF_END, 122, "Palmdex のバージョン情報(&A)"),
]
PALMDEX_MENU_ENGLISH = [
    (MF_POPUP | MF_END, None, "&File"),
    (0, 101, "E&xit"),
    (MF_SEPARATOR_FLAGS, 0, ""),
    (0, 107, "Touch panel"),
    (MF_CHECKED, 106, "Touchpad"),
    (MF_SEPARATOR_FLAGS, 0, ""),
    (0, 120, "&Settings..."),
    (MF_CHECKED, 121, "Start at &logon"),
    (MF_END, 122, "&About Palmdex"),
]

KNOWN = {"palmdex.exe": "Palmdex.exe", "hoistel.exe": "Hoistel.exe",
         "strokewatch.dll": "Strokewatch.dll"}


class PeError(Exception):
    pass


class Pe:
    """Just enough of a PE image: headers, sections, imports, exports, resources."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        d = self.data
        if d[:2] != b"MZ":
            raise PeError("no MZ header")
        pe = self.u32(0x3C)
        if d[pe:pe + 4] != b"PE\0\0":
            raise PeError("no PE signature")
        (self.machine, sections, _, self.symbol_table, self.symbols, opt_size,
         self.characteristics) = struct.unpack_from("<HHIIIHH", d, pe + 4)
        opt = pe + 24
        self.magic = self.u16(opt)
        if self.magic != PE32_MAGIC:
            raise PeError("optional header magic 0x%x, not PE32" % self.magic)
        self.subsystem = self.u16(opt + 68)
        count = self.u32(opt + 92)
        self.dirs = [struct.unpack_from("<II", d, opt + 96 + 8 * i) for i in range(count)]
        self.sections = []
        self.section_names = []
        for i in range(sections):
            s = opt + opt_size + 40 * i
            vsize, va, raw_size, raw = struct.unpack_from("<IIII", d, s + 8)
            self.sections.append((va, max(vsize, raw_size), raw))
            self.section_names.append(self.section_name(d[s:s + 8]))

    def section_name(self, raw):
        """A long name is "/offset" into the COFF string table after the symbols."""
        name = raw.rstrip(b"\0").decode("ascii", "replace")
        if name.startswith("/") and name[1:].isdigit() and self.symbol_table:
            o = self.symbol_table + 18 * self.symbols + int(name[1:])
            if o < len(self.data):
                end = self.data.find(b"\0", o)
                name = self.data[o:end if end >= 0 else len(self.data)].decode("ascii",
                                                                                 "replace")
        return name

    def u16(self, off):
        return struct.unpack_from("<H", self.data, off)[0]

    def u32(self, off):
        return struct.unpack_from("<I", self.data, off)[0]

    def off(self, rva):
        for va, size, raw in self.sections:
            if va <= rva < va + size:
                return raw + rva - va
        raise PeError("address 0x%x is in no section" % rva)

    def cstr(self, rva):
        o = self.off(rva)
        return self.data[o:self.data.index(b"\0", o)].decode("ascii")

    def directory(self, index):
        return self.dirs[index] if index < len(self.dirs) else (0, 0)

    def imports(self):
        """{dll name: set of names and ordinals}"""
        rva, _ = self.directory(1)
        result = {}
        while rva:
            lookup, _, _, name, first = struct.unpack_from("<IIIII", self.data, self.off(rva))
            if name == 0:
                break
            entries = set()
            thunk = lookup or first
            while True:
                value = self.u32(self.off(thunk))
                if value == 0:
                    break
                if value & 0x80000000:
                    entries.add(value & 0xFFFF)
                else:
                    entries.add(self.cstr(value + 2))
                thunk += 4
            result.setdefault(self.cstr(name), set()).update(entries)
            rva += 20
        return result

    def exports(self):
        rva, _ = self.directory(0)
        if not rva:
            return set()
        o = self.off(rva)
        names, names_rva = self.u32(o + 24), self.u32(o + 32)
        return {self.cstr(self.u32(self.off(names_rva + 4 * i))) for i in range(names)}

    def signed(self):
        # The certificate table's address is a file offset, not an RVA.
        offset, size = self.directory(4)
        return offset != 0 and size != 0

    def resources(self):
        """{(type, id, language): bytes}; named types or ids are kept as strings."""
        base_rva, _ = self.directory(2)
        if not base_rva:
            return {}
        base = self.off(base_rva)
        found = {}

        def entries(table):
            named, ids = struct.unpack_from("<HH", self.data, base + table + 12)
            for i in range(named + ids):
                name, target = struct.unpack_from("<II", self.data, base + table + 16 + 8 * i)
                if name & 0x80000000:
                    o = base + (name & 0x7FFFFFFF)
                    length = self.u16(o)
                    name = self.data[o + 2:o + 2 + 2 * length].decode("utf-16-le")
                yield name, target

        for rtype, t in entries(0):
            for rid, r in entries(t & 0x7FFFFFFF):
                for lang, leaf in entries(r & 0x7FFFFFFF):
                    if leaf & 0x80000000:
                        raise PeError("resource tree deeper than three levels")
                    data_rva, size = struct.unpack_from("<II", self.data, base + leaf)
                    o = self.off(data_rva)
                    found[(rtype, rid, lang)] = self.data[o:o + size]
        return found


def parse_menu(blob):
    """Items of a standard menu template as (flags, id or None, text), depth first."""
    version, header = struct.unpack_from("<HH", blob, 0)
    if version != 0:
        raise PeError("menu template version %d" % version)
    pos = 4 + header
    items = []

    def level():
        nonlocal pos
        while True:
            flags = struct.unpack_from("<H", blob, pos)[0]
            pos += 2
            item_id = None
            if not flags & MF_POPUP:
                item_id = struct.unpack_from("<H", blob, pos)[0]
                pos += 2
            end = pos
            while blob[end:end + 2] != b"\0\0":
                end += 2
            items.append((flags, item_id, blob[pos:end].decode("utf-16-le")))
            pos = end + 2
            if flags & MF_POPUP:
                level()
            if flags & MF_END:
                return

    level()
    return items


def same_menu(items, expected):
    """Equal item by item, a separator written either way that Windows loads as one: with
    MF_SEPARATOR, or as resource compilers write MENUITEM SEPARATOR (flags 0, id 0, no text)."""
    if not isinstance(items, list) or len(items) != len(expected):
        return False
    for got, want in zip(items, expected):
        if want[0] & MF_SEPARATOR_FLAGS:
            flags = got[0] & ~MF_END
            if got[1:] != (0, "") or flags not in (0, MF_SEPARATOR_FLAGS) or \
                    (got[0] & MF_END) != (want[0] & MF_END):
                return False
        elif got != want:
            return False
    return True


def string_resource(resources, string_id):
    """The text of one string-table entry, from whichever language holds it."""
    block, index = string_id // 16 + 1, string_id % 16
    for (rtype, rid, _), blob in resources.items():
        if rtype == RT_STRING and rid == block:
            pos = 0
            for i in range(16):
                length = struct.unpack_from("<H", blob, pos)[0]
                if i == index:
                    return blob[pos + 2:pos + 2 + 2 * length].decode("utf-16-le")
                pos += 2 + 2 * length
    return None


def parse_version(blob):
    """(file version tuple, {string name: value}) of a VS_VERSIONINFO block."""
    def node(pos):
        length, value_length, value_type = struct.unpack_from("<HHH", blob, pos)
        end = pos + 6
        while blob[end:end + 2] != b"\0\0":
            end += 2
        key = blob[pos + 6:end].decode("utf-16-le")
        value = (end + 2 + 3) & ~3
        size = value_length * 2 if value_type == 1 else value_length
        children = (value + size + 3) & ~3
        return key, blob[value:value + size], children, pos + length

    key, fixed, children, end = node(0)
    if key != "VS_VERSION_INFO" or len(fixed) < 52:
        raise PeError("no VS_VERSION_INFO block")
    signature, _, ms, ls = struct.unpack_from("<IIII", fixed, 0)
    if signature != VS_FIXEDFILEINFO_SIGNATURE:
        raise PeError("fixed file information signature 0x%x" % signature)
    version = (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    strings = {}

    def walk(pos, stop, depth):
        while pos < stop:
            name, value, inner, after = node(pos)
            if depth == 2:
                strings[name] = value.decode("utf-16-le").rstrip("\0")
            elif name == "StringFileInfo" or depth == 1:
                walk(inner, after, depth + 1)
            if after <= pos:
                raise PeError("version block of length 0")
            pos = (after + 3) & ~3

    walk(children, end, 0)
    return version, strings


def manifest_values(resources):
    blobs = [b for (t, i, _), b in resources.items() if t == RT_MANIFEST and i == 1]
    if len(blobs) != 1:
        return None
    text = blobs[0].decode("utf-8", "replace")
    level = re.search(r'level\s*=\s*["\']([^"\']*)["\']', text)
    ui = re.search(r'uiAccess\s*=\s*["\']([^"\']*)["\']', text)
    return (level.group(1) if level else None, ui.group(1) if ui else None)


def objdump_dlls(path):
    tool = shutil.which("i686-w64-mingw32-objdump")
    if tool is None:
        return None
    out = subprocess.run([tool, "-p", path], capture_output=True, text=True, check=False).stdout
    return {m.lower() for m in re.findall(r"DLL Name:\s*(\S+)", out)}


def signature_problems(path, ca_file=None, tsa_ca_file=None, expect_timestamp=False):
    """What is wrong with the Authenticode signature of path, as osslsigncode verifies it."""
    try:
        if not Pe(path).signed():
            return ["carries no Authenticode signature"]
    except (PeError, struct.error, OSError) as error:
        return ["not a readable PE32 image: %s" % error]
    tool = shutil.which("osslsigncode")
    if tool is None:
        return ["osslsigncode is not installed (tools/install-deps.sh): the signature is unchecked"]
    command = [tool, "verify", "-in", path]
    if ca_file:
        command += ["-CAfile", ca_file]
    if tsa_ca_file:
        command += ["-TSA-CAfile", tsa_ca_file]
    run = subprocess.run(command, capture_output=True, text=True, check=False)
    report = run.stdout + run.stderr
    problems = []
    if run.returncode != 0 or not re.search(r"^Signature verification: ok$", report, re.M):
        problems.append("the signature does not verify up to %s" %
                        (ca_file or "the system's certificate authorities"))
    if expect_timestamp and not re.search(r"^Timestamp Server Signature verification: ok$",
                                          report, re.M):
        problems.append("no time stamp that verifies up to %s" %
                        (tsa_ca_file or "the system's certificate authorities"))
    return problems


def check_file(path, role, expect_signed, expect_version=None, expect_stripped=False,
               signature=None):
    problems = []

    def expect(ok, message):
        if not ok:
            problems.append(message)

    try:
        pe = Pe(path)
        imports = pe.imports()
        resources = pe.resources()
        exports = pe.exports()
    except (PeError, struct.error, ValueError, IndexError) as error:
        return ["not a readable PE32 image: %s" % error]

    is_dll = bool(pe.characteristics & FILE_DLL)
    expect(pe.machine == MACHINE_I386, "machine 0x%x, not i386" % pe.machine)
    expect(pe.subsystem == SUBSYSTEM_WINDOWS_GUI,
           "subsystem %d, not Windows GUI" % pe.subsystem)
    expect(is_dll == (role == "Strokewatch.dll"),
           "is a DLL" if is_dll else "is not a DLL")

    by_dll = {name.lower(): entries for name, entries in imports.items()}
    allowed = set(SYSTEM_DLLS)
    if role == "Palmdex.exe":
        allowed |= {"xtouch32ex.dll", "strokewatch.dll"}
        expect(by_dll.get("xtouch32ex.dll") == XTOUCH_IMPORTS,
               "imports from XTouch32EX.dll %s, not %s" % (
                   sorted(map(str, by_dll.get("xtouch32ex.dll", set()))),
                   sorted(map(str, XTOUCH_IMPORTS))))
        expect(by_dll.get("strokewatch.dll") == HOOK_FUNCTIONS,
               "imports from Strokewatch.dll %s, not HookEnd and HookStart" %
               sorted(map(str, by_dll.get("strokewatch.dll", set()))))
    if role == "Hoistel.exe":
        allowed = {"kernel32.dll", "advapi32.dll", "msvcrt.dll"}
        missing = HOISTEL_CALLS - set().union(*by_dll.values()) if by_dll else HOISTEL_CALLS
        expect(not missing, "does not import %s" % ", ".join(sorted(missing)))
    for dll in sorted(by_dll):
        if RUNTIME_DLL.match(dll):
            problems.append("depends on the compiler runtime DLL %s" % dll)
        elif dll not in allowed:
            problems.append("imports from %s, which is not expected" % dll)
    seen_by_objdump = objdump_dlls(path)
    if seen_by_objdump is not None:
        expect(seen_by_objdump == set(by_dll),
               "objdump reads the imported DLLs as %s, this reader as %s" % (
                   sorted(seen_by_objdump), sorted(by_dll)))

    if role == "Strokewatch.dll":
        expect(exports == HOOK_FUNCTIONS, "exports %s, not HookEnd and HookStart" %
               sorted(exports))

    if role in ("Palmdex.exe", "Hoistel.exe"):
        wanted = ("asInvoker", "true" if role == "Hoistel.exe" else "false")
        got = manifest_values(resources)
        expect(got == wanted, "manifest 1 asks for level/uiAccess %s, not %s" % (got, wanted))

    if role == "Palmdex.exe":
        keys = set(resources)
        ids = lambda rtype: {i for (t, i, _) in keys if t == rtype}
        name = string_resource(resources, 100)
        expect(name == "Palmdex", "string 100 is %r, not 'Palmdex'" % name)
        expect({102, 103, 104} <= ids(RT_GROUP_ICON),
               "icons %s, not 102-104" % sorted(map(str, ids(RT_GROUP_ICON))))
        expect({108, 110, 111, 112, 113, 114, 115, 116, 117} <= ids(RT_GROUP_CURSOR),
               "cursors %s, not 108 and 110-117" % sorted(map(str, ids(RT_GROUP_CURSOR))))
        anis = [b for (t, i, _), b in resources.items() if t == RT_ANICURSOR and i == 109]
        expect(len(anis) == 1 and anis[0][:4] == b"RIFF" and anis[0][8:12] == b"ACON",
               "animated cursor 109 missing or not a RIFF ACON form")
        menus = {(i, lang): b for (t, i, lang), b in resources.items() if t == RT_MENU}
        expect(set(menus) == {(105, LANG_JAPANESE), (105, LANG_ENGLISH_US)},
               "menus %s, not 105 in languages 1041 and 1033" % sorted(menus))
        for language, expected in ((LANG_JAPANESE, PALMDEX_MENU),
                                   (LANG_ENGLISH_US, PALMDEX_MENU_ENGLISH)):
            if (105, language) not in menus:
                continue
            try:
                items = parse_menu(menus[(105, language)])
            except (PeError, struct.error, UnicodeDecodeError) as error:
                items = "unreadable (%s)" % error
            expect(same_menu(items, expected),
                   "menu 105 holds %s, not %s (language %d)" % (items, expected, language))

    versions = [b for (t, i, _), b in resources.items() if t == RT_VERSION and i == 1]
    if len(versions) != 1:
        problems.append("%d version resources with id 1, not 1" % len(versions))
    else:
        try:
            fixed, strings = parse_version(versions[0])
        except (PeError, struct.error, UnicodeDecodeError) as error:
            fixed, strings = None, {}
            problems.append("version resource unreadable: %s" % error)
        if fixed is not None:
            dotted = "%d.%d.%d" % fixed[:3]
            expect(strings.get("ProductName") == "Palmdex",
                   "version ProductName %r" % strings.get("ProductName"))
            expect(strings.get("OriginalFilename") == role,
                   "version OriginalFilename %r" % strings.get("OriginalFilename"))
            for name in ("FileVersion", "ProductVersion"):
                expect(strings.get(name) == dotted and fixed[3] == 0,
                       "version %s %r, fixed version %s" % (
                           name, strings.get(name), ".".join(map(str, fixed))))
            for name in ("FileDescription", "LegalCopyright"):
                expect(bool(strings.get(name)), "version %s missing" % name)
            if expect_version is not None:
                expect(dotted == expect_version,
                       "version %s, not %s" % (dotted, expect_version))

    if expect_stripped:
        debug = [n for n in pe.section_names if n.startswith(".debug") or n.startswith("/")]
        expect(not debug, "debug sections %s" % debug)
        expect(pe.symbols == 0, "a symbol table of %d entries" % pe.symbols)

    if expect_signed:
        problems += signature_problems(path, **(signature or {}))
    return problems


def find_files(paths):
    found = {}
    for path in paths:
        if os.path.isfile(path):
            role = KNOWN.get(os.path.basename(path).lower())
            if role is None:
                raise SystemExit("check-pe: %s is none of %s" % (path, ", ".join(KNOWN.values())))
            found.setdefault(role, []).append(path)
            continue
        for folder, dirs, files in os.walk(path):
            dirs[:] = [d for d in dirs if d != "CMakeFiles"]
            for f in files:
                role = KNOWN.get(f.lower())
                if role:
                    found.setdefault(role, []).append(os.path.join(folder, f))
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("paths", nargs="+")
    parser.add_argument("--require-all", action="store_true")
    parser.add_argument("--expect-signed", action="store_true")
    parser.add_argument("--expect-timestamp", action="store_true")
    parser.add_argument("--ca-file", metavar="PEM")
    parser.add_argument("--tsa-ca-file", metavar="PEM")
    parser.add_argument("--signature-only", action="store_true")
    parser.add_argument("--expect-version", metavar="X.Y.Z")
    parser.add_argument("--expect-stripped", action="store_true")
    args = parser.parse_args()
    signature = {"ca_file": args.ca_file, "tsa_ca_file": args.tsa_ca_file,
                 "expect_timestamp": args.expect_timestamp}

    failed = False
    if args.signature_only:
        for path in args.paths:
            problems = signature_problems(path, **signature)
            print("check-pe: %s %s" % ("FAIL" if problems else "ok  ", path))
            for p in problems:
                print("  - %s" % p)
            failed |= bool(problems)
        return 1 if failed else 0

    found = find_files(args.paths)
    for role in KNOWN.values():
        files = found.get(role, [])
        if not files:
            print("check-pe: %s not found%s" % (role, "" if args.require_all else ", skipped"))
            failed |= args.require_all
        for path in sorted(files):
            problems = check_file(path, role, args.expect_signed or args.expect_timestamp,
                                  args.expect_version, args.expect_stripped, signature)
            if problems:
                failed = True
                print("check-pe: FAIL %s" % path)
                for p in problems:
                    print("  - %s" % p)
            else:
                print("check-pe: ok   %s" % path)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
