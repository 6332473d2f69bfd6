#!/usr/bin/env python3
"""make layer-check: the layers hold because the build gives each part only the headers of what
it stands on (target_link_libraries, and the PUBLIC or PRIVATE of target_include_directories).
What each part may see is read from the targets themselves, through the build's compile database
(compile_commands.json), so that a new header, source, folder or target is covered as it comes:

1. Arrows point down, and only to public faces: every include directory a part's source is
   compiled with belongs to that part, or to a part below it (LAYERS) and is then one that a
   library target of that part hands on to what links it (its INTERFACE_INCLUDE_DIRECTORIES,
   written by cmake/LayerCheck.cmake), never a part's insides nor a part beside or above it.
2. Nothing else is reachable: one source of each target, preprocessed with the build's own
   command and each header of the tree that lies outside its include directories forced in front
   (-include), fails for want of that header or reads another file of its name (a system one).

Usage: scripts/layer_check.py BUILD_DIR [JOBS]   (BUILD_DIR: a configured build)
"""
import json
import os
import re
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

# The parts, from the ground up; the parts of one row stand beside each other. A folder below a
# part (remote/link/, platform/os2/include/) is that part's. tests/, bench/ and fuzz/ stand on
# everything and are no layer.
LAYERS = [
    ["base"],
    ["platform/os2", "platform/x11"],
    ["platform/pm"],
    ["include"],
    ["link"],
    ["fmbridge", "snapview", "host"],
    ["remote"],
    ["support"],
]
NO_LAYER = ["tests", "bench", "fuzz", "cmake", "scripts", "docs", "man"]

ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), ".."))


def part_of(path):
    """The part a path in the tree belongs to, its row in LAYERS (None for no layer)."""
    rel = os.path.relpath(os.path.realpath(path), ROOT)
    if rel == ".":
        return ".", None  # the project's own targets (vidora_flags) are no part
    for rank, row in enumerate(LAYERS):
        for part in row:
            if rel == part or rel.startswith(part + "/"):
                return part, rank
    for other in NO_LAYER:
        if rel == other or rel.startswith(other + "/"):
            return other, None
    raise SystemExit(f"layer-check: {rel} is in no part: give its folder a row in LAYERS")


def in_tree(path):
    real = os.path.realpath(path)
    return real.startswith(ROOT + "/") and not os.path.relpath(real, ROOT).startswith("build")


def include_dirs(args, directory):
    dirs = []
    for i, arg in enumerate(args):
        for flag in ("-I", "-isystem", "-iquote"):
            if arg == flag and i + 1 < len(args):
                dirs.append(args[i + 1])
            elif arg.startswith(flag) and len(arg) > len(flag) and flag == "-I":
                dirs.append(arg[2:])
    return [os.path.realpath(os.path.join(directory, d)) for d in dirs]


def target_of(args):
    out = args[args.index("-o") + 1]
    match = re.search(r"CMakeFiles/([^/]+)\.dir/", out)
    return match.group(1) if match else out


def tree_headers():
    found = []
    for top, dirs, files in os.walk(ROOT):
        rel = os.path.relpath(top, ROOT)
        dirs[:] = [d for d in dirs if not d.startswith((".", "build"))]
        here = [os.path.join(top, f) for f in files if f.endswith(".h")]
        if not here:
            continue  # no header: nothing to probe (packaging/, a folder that holds parts)
        if part_of(top)[1] is None and not rel.startswith("tests/support"):
            continue  # the suites' own headers are theirs; tests/support is probed as a part would be
        found += here
    return found


def probe_command(entry, args, header):
    args = list(args)
    o = args.index("-o")
    args[o : o + 2] = ["-M"]  # the headers it reads, nothing compiled
    for flag in ("-MD", "-MMD"):
        while flag in args:
            args.remove(flag)
    for flag in ("-MT", "-MF"):
        while flag in args:
            i = args.index(flag)
            del args[i : i + 2]
    return args + ["-include", os.path.basename(header)]


def probe(entry, args, header):
    """True when the source cannot reach `header`: the name is found nowhere, or it names another
    file (a system header of the same name, glibc's link.h for fmbridge/link.h)."""
    command = probe_command(entry, args, header)
    run = subprocess.run(command, cwd=entry["directory"], capture_output=True, text=True)
    if run.returncode != 0:
        return f"{os.path.basename(header)}: No such file or directory" in run.stderr
    read = {os.path.realpath(os.path.join(entry["directory"], path))
            for path in run.stdout.replace("\\\n", " ").split() if path.endswith(".h")}
    return os.path.realpath(header) not in read


def public_faces(build):
    """Each part's public include directories: what its library targets hand on."""
    faces = {}
    with open(os.path.join(build, "layer_targets.txt")) as listing:
        for line in listing:
            name, source_dir, dirs = line.rstrip("\n").split("|")
            part, rank = part_of(source_dir)
            if rank is None:
                continue
            for d in filter(None, dirs.split(";")):
                if in_tree(d) and part_of(d)[0] == part:
                    faces.setdefault(part, set()).add(os.path.realpath(d))
    return faces


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    jobs = int(sys.argv[2]) if len(sys.argv) > 2 else os.cpu_count()
    with open(os.path.join(build, "compile_commands.json")) as db:
        entries = json.load(db)
    headers = tree_headers()
    faces = public_faces(build)
    failed = 0
    targets = {}
    for entry in entries:
        args = entry.get("arguments") or shlex.split(entry["command"])
        source = os.path.join(entry["directory"], entry["file"])
        part, rank = part_of(source)
        if rank is None:
            continue
        dirs = [d for d in include_dirs(args, entry["directory"]) if in_tree(d)]
        for d in dirs:  # 1. arrows point down
            seen, seen_rank = part_of(d)
            if seen == part:
                continue
            if seen_rank is None or seen_rank >= rank:
                print(f"REACHED {os.path.relpath(source, ROOT)} sees {os.path.relpath(d, ROOT)}, "
                      f"which is not below {part}")
                failed = 1
            elif d not in faces.get(seen, set()):
                print(f"REACHED {os.path.relpath(source, ROOT)} sees {os.path.relpath(d, ROOT)}, "
                      f"the insides of {seen}")
                failed = 1
        targets.setdefault(target_of(args), (entry, args, source, dirs))
    work = []
    for name, (entry, args, source, dirs) in sorted(targets.items()):
        visible = set(dirs) | {os.path.dirname(os.path.realpath(source))}
        names = {os.path.basename(h) for h in headers if os.path.dirname(h) in visible}
        # A header named as a visible one is that one to the compiler: nothing to probe by name.
        out_of_reach = [h for h in headers
                        if os.path.dirname(h) not in visible and os.path.basename(h) not in names]
        work += [(name, entry, args, source, h) for h in out_of_reach]
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        held = list(pool.map(lambda w: probe(w[1], w[2], w[4]), work))
    counts = {}
    for (name, entry, args, source, header), ok in zip(work, held):
        counts.setdefault(name, [0, os.path.relpath(source, ROOT)])
        if ok:
            counts[name][0] += 1
        else:
            print(f"REACHED {os.path.relpath(source, ROOT)} ({name}) sees "
                  f"{os.path.relpath(header, ROOT)}")
            failed = 1
    for name, (count, source) in sorted(counts.items()):
        print(f"held    {name:<24} {source}: {count} headers out of its reach")
    return failed


if __name__ == "__main__":
    sys.exit(main())
