#!/usr/bin/env python3
"""Checks the lock annotations of the Windows build with clang.

MinGW's g++ builds the Windows layer, the process-event component and the Windows tests, and
ignores the thread-safety attributes. This compiles every source of the Windows build again
with clang for the same target (-fsyntax-only), with the build's own defines, include folders
and language level (from build/windows/compile_commands.json) and the MinGW-w64 headers and
C++ library headers that the build's compiler uses, and fails when the analysis reports
anything.

  scripts/win-lock-check.py [BUILD_DIR [JOBS]]   (default build/windows, scripts/build-jobs.sh)
"""
import concurrent.futures
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Kept from the build's command line: what decides how the code reads.
KEPT_PREFIXES = ("-D", "-I", "-std=", "-U")
KEPT_WITH_VALUE = ("-isystem", "-include", "-D", "-I", "-U")


def cxx_include_dirs(compiler):
    """The C++ library folders of the build's compiler: clang brings its own built-in
    headers and finds the MinGW-w64 C headers itself, but not g++'s libstdc++."""
    out = subprocess.run([compiler, "-x", "c++", "-E", "-v", os.devnull], capture_output=True,
                         text=True, check=True).stderr
    dirs, inside = [], False
    for line in out.splitlines():
        if line.startswith("#include <...> search starts here:"):
            inside = True
        elif line.startswith("End of search list."):
            break
        elif inside and "/include/c++" in line:
            dirs.append(os.path.normpath(line.strip()))
    if not dirs:
        raise SystemExit(f"win-lock-check: no C++ library folder from {compiler}")
    return dirs


def clang_command(entry, cxx_dirs, headers):
    args = shlex.split(entry["command"])
    kept, i = [], 1
    while i < len(args):
        a = args[i]
        if a in KEPT_WITH_VALUE and i + 1 < len(args):
            value = args[i + 1]
            if a == "-include" and value.endswith("cmake_pch.hxx"):
                value = headers(value)
            kept += [a, value]
            i += 2
            continue
        if a.startswith(KEPT_PREFIXES):
            kept.append(a)
        i += 1
    cmd = ["clang++", "--target=x86_64-w64-windows-gnu", "-nostdinc++"]
    for d in cxx_dirs:
        cmd += ["-isystem", d]
    # Only the lock analysis is asked for, the order of locks included (-beta): the build's
    # own warnings are g++'s to report.
    return cmd + kept + ["-fsyntax-only", "-Wno-everything", "-Wthread-safety",
                         "-Wthread-safety-beta", "-Werror=thread-safety", "-ferror-limit=0",
                         entry["file"]]


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "windows")
    if len(sys.argv) > 2:
        jobs = int(sys.argv[2])
    else:
        jobs = int(subprocess.run([os.path.join(ROOT, "scripts", "build-jobs.sh"), "1500"],
                                  capture_output=True, text=True, check=True).stdout)
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    # Sources of the tree only, the tests' included: not the generated ones (embedded files),
    # nor the headers that the build precompiles, nor GoogleTest.
    entries = [e for e in entries if e["file"].startswith(ROOT + os.sep)
               and not e["file"].startswith(os.path.realpath(build) + os.sep)
               and e["file"].endswith(".cpp")]
    if not entries:
        raise SystemExit(f"win-lock-check: no sources in {build}/compile_commands.json")
    cxx_dirs = cxx_include_dirs(shlex.split(entries[0]["command"])[0])
    # The headers that g++ precompiled are included as they are, from a copy: clang would take
    # the g++ precompiled file beside the original for its own and refuse it.
    copies = tempfile.mkdtemp(prefix="win-lock-check.")
    copied = {}

    def headers(path):
        if path not in copied:
            copied[path] = os.path.join(copies, f"pch{len(copied)}.hxx")
            shutil.copyfile(path, copied[path])
        return copied[path]

    for e in entries:  # made before the checks run side by side
        clang_command(e, cxx_dirs, headers)

    def check(entry):
        r = subprocess.run(clang_command(entry, cxx_dirs, headers), cwd=entry["directory"],
                           capture_output=True)
        return entry["file"], r.returncode, r.stderr.decode("utf-8", "replace")

    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max(1, jobs)) as pool:
        for path, status, err in pool.map(check, entries):
            if status != 0 or err.strip():
                failed += 1
                print(f"win-lock-check: {os.path.relpath(path, ROOT)}", file=sys.stderr)
                sys.stderr.write(err)
    shutil.rmtree(copies, ignore_errors=True)
    print(f"win-lock-check: {len(entries)} files, {failed} with findings")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
