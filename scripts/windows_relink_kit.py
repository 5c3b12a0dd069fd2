#!/usr/bin/env python3
"""Makes the relink kit of the Windows program (LGPL-3 section 4(d)(0)).

quelt_zalb.exe links Qt statically. So that a user can link it again against
a modified Qt, the kit holds the program's own object files and libraries
exactly as the build linked them, and relink.sh with the build's own link
command, in which every file of the toolchain prefix (Qt and the libraries
built by scripts/windows_toolchain.sh) is taken from $QZ_WINDOWS_TOOLCHAIN.

Usage: windows_relink_kit.py BUILD_DIR PREFIX KIT_DIR
"""
import os
import shlex
import shutil
import subprocess
import sys

build, prefix, kit = (os.path.abspath(p) for p in sys.argv[1:4])
command = subprocess.run(["ninja", "-C", build, "-t", "commands", "bin/quelt_zalb.exe"],
                         check=True, capture_output=True, text=True).stdout.strip().splitlines()[-1]
words = shlex.split(command)
# CMake wraps the link as ": && LINK && :".
while words and words[0] in (":", "&&"):
    words.pop(0)
while words and words[-1] in (":", "&&"):
    words.pop()

os.makedirs(os.path.join(kit, "objects"), exist_ok=True)
linked = []
skip_next = False
for i, word in enumerate(words):
    if skip_next:
        skip_next = False
        continue
    if word == "-o":
        linked += ["-o", "../quelt_zalb.exe"]
        skip_next = True
    elif word.startswith("-Wl,--out-implib,"):
        continue  # an import library of the build tree, of no use here
    elif word.startswith(prefix + "/"):
        linked.append('"$QZ_WINDOWS_TOOLCHAIN"/' + shlex.quote(os.path.relpath(word, prefix)))
    elif not word.startswith("-") and not os.path.isabs(word) and i > 0:
        source = os.path.join(build, word)
        if not os.path.isfile(source):
            sys.exit(f"relink kit: {word} named by the link command is missing")
        target = os.path.join(kit, "objects", word)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(source, target)
        linked.append(shlex.quote(word))
    elif word.startswith("-L") and word[2:].startswith(prefix + "/"):
        linked.append('-L"$QZ_WINDOWS_TOOLCHAIN"/' + shlex.quote(os.path.relpath(word[2:], prefix)))
    else:
        linked.append(shlex.quote(word))

script = os.path.join(kit, "relink.sh")
with open(script, "w") as out:
    out.write("#!/bin/sh\n"
              "# Links quelt_zalb.exe again, beside this script, from the program's\n"
              "# own object files in objects/ and the Qt and libraries in\n"
              "# $QZ_WINDOWS_TOOLCHAIN (made by windows_toolchain.sh, with your changes).\n"
              "set -eu\n"
              ': "${QZ_WINDOWS_TOOLCHAIN:?set QZ_WINDOWS_TOOLCHAIN to the prefix made by windows_toolchain.sh}"\n'
              'cd "$(dirname "$0")/objects"\n'
              + " ".join(linked) + "\n")
os.chmod(script, 0o755)
