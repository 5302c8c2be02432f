#!/usr/bin/env python3
"""Checks that our C++ sources are formatted as the root .clang-format asks.

Formats every .h/.hpp/.cpp/.cc file under core/, app/, tests/, bench/ and tools/ with clang-format 14
(in parallel, without touching the files) and compares the result with the file. Left out: build
folders, hidden folders, node_modules and the layout check's fixture trees. Reports each file that
would change as `file:line: ...`, with the first line that would change.

Usage: check_format.py <project root>. Exit status 0 when every file is formatted, 1 when some file
is not, 2 on a usage error, a missing .clang-format or a missing or other clang-format than 14
(scripts/setup installs it; CLANG_FORMAT names another binary).
"""

import concurrent.futures
import difflib
import os
import re
import shutil
import subprocess
import sys

SCANNED_FOLDERS = ("core", "app", "tests", "bench", "tools")
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
SKIPPED_FOLDERS = ("node_modules",)
SKIPPED_PATHS = ("tests/tools/layout/fixtures",)
CLANG_FORMAT_MAJOR = 14
CLANG_FORMAT_NAMES = ("clang-format-14", "clang-format")


def skipped(path, name):
    return name.startswith((".", "build")) or name in SKIPPED_FOLDERS or path in SKIPPED_PATHS


def source_files(root):
    for top in SCANNED_FOLDERS:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            relative = posix_relpath(folder, root)
            dirs[:] = sorted(d for d in dirs if not skipped(f"{relative}/{d}", d))
            for name in files:
                if name.endswith(SOURCE_SUFFIXES):
                    yield f"{relative}/{name}"


def posix_relpath(path, root):
    return os.path.relpath(path, root).replace(os.sep, "/")


def find_clang_format():
    """(binary, version text), or (None, why not)."""
    named = os.environ.get("CLANG_FORMAT")
    candidates = [named] if named else CLANG_FORMAT_NAMES
    binary = next((shutil.which(name) for name in candidates if shutil.which(name)), None)
    if binary is None:
        return None, f"{' or '.join(candidates)} not found; scripts/setup installs it"
    version = subprocess.run([binary, "--version"], capture_output=True, text=True).stdout.strip()
    match = re.search(r"version (\d+)\.", version)
    if not match or int(match.group(1)) != CLANG_FORMAT_MAJOR:
        return None, f"{binary} is not clang-format {CLANG_FORMAT_MAJOR}: {version or 'no version'}"
    return binary, version


def finding(root, binary, style, path):
    """What is wrong with the formatting of `path`, or None when it is formatted (or gone meanwhile)."""
    try:
        with open(os.path.join(root, path), "rb") as source:
            text = source.read()
    except FileNotFoundError:
        return None
    result = subprocess.run([binary, f"--style=file:{style}", f"--assume-filename={path}"], input=text,
                            capture_output=True)
    if result.returncode != 0:
        return f"{path}:1: clang-format failed: {result.stderr.decode(errors='replace').strip()}"
    if result.stdout == text:
        return None
    before = text.decode("utf-8", errors="replace").splitlines()
    after = result.stdout.decode("utf-8", errors="replace").splitlines()
    changes = [op for op in difflib.SequenceMatcher(None, before, after, autojunk=False).get_opcodes()
               if op[0] != "equal"]
    first = changes[0][1] + 1 if changes else 1
    count = sum(max(i2 - i1, j2 - j1) for _tag, i1, i2, j1, j2 in changes)
    return f"{path}:{first}: not formatted as .clang-format asks ({count} line(s) would change)"


def main(argv):
    if len(argv) != 2 or not os.path.isdir(os.path.join(argv[1], "core")):
        print("usage: check_format.py <project root holding core/>", file=sys.stderr)
        return 2
    root = os.path.abspath(argv[1])
    style = os.path.join(root, ".clang-format")
    if not os.path.isfile(style):
        print(f"format: {style} is missing", file=sys.stderr)
        return 2
    binary, version = find_clang_format()
    if binary is None:
        print(f"format: {version}", file=sys.stderr)
        return 2
    files = sorted(source_files(root))
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 4) as pool:
        findings = [f for f in pool.map(lambda path: finding(root, binary, style, path), files) if f]
    for line in findings:
        print(line)
    if findings:
        print(f"format: {len(findings)} of {len(files)} files not formatted ({version}); "
              "clang-format -i formats them")
        return 1
    print(f"format: {len(files)} files, all formatted as .clang-format asks ({version})")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
