#!/usr/bin/env python3
"""Checks that the core links no Qt: no file of the core library, and no project header such a
file reaches through its includes, includes a Qt header (<Q...>, <qt...>) or a header of a Qt
file (the header beside a source of the Qt library).

The sides come from the build, not from folder names, since a folder may hold both: the core
library's sources and the Qt library's sources are listed one path per line in two files that
CMake writes.

Usage: check_layering.py SOURCE_ROOT CORE_LIST QT_LIST [INCLUDE_DIR...]
Prints every violation with the chain of includes that leads to it; exit status 1 when there
is one, 0 when there is none.
"""
import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)
QT_HEADER = re.compile(r'^(Q|qt)')
CODE_SUFFIXES = {'.cpp', '.hpp', '.h'}


def read_list(path):
    text = Path(path).read_text(encoding='utf-8')
    return [Path(line.strip()) for line in text.splitlines() if line.strip()]


def includes(file):
    """The file's includes as (is_angle_bracketed, name)."""
    text = file.read_text(encoding='utf-8', errors='replace')
    return [(kind == '<', name) for kind, name in INCLUDE.findall(text)]


def resolve(name, including_file, include_dirs):
    """The project file an include names, or None when it is not one of ours."""
    for folder in [including_file.parent, *include_dirs]:
        candidate = folder / name
        if candidate.is_file():
            return candidate.resolve()
    return None


def violations(source_root, core_sources, qt_sources, include_dirs):
    source_root = source_root.resolve()
    include_dirs = [source_root, *[d.resolve() for d in include_dirs]]
    qt_files = set()
    for source in qt_sources:
        source = source.resolve()
        qt_files.add(source)
        for suffix in ('.hpp', '.h'):
            qt_files.add(source.with_suffix(suffix))

    found = []
    reported = set()
    # Depth-first walk from each core source; `chain` is how the walk reached a file.
    for start in sorted(s.resolve() for s in core_sources if s.suffix in CODE_SUFFIXES):
        stack = [(start, [start])]
        visited = set()
        while stack:
            file, chain = stack.pop()
            if file in visited:
                continue
            visited.add(file)
            for angled, name in includes(file):
                problem = None
                target = None
                if angled and QT_HEADER.match(name):
                    problem = f'Qt header <{name}>'
                else:
                    target = resolve(name, file, include_dirs)
                    if target is not None and target in qt_files:
                        problem = f'Qt-side header "{name}"'
                if problem:
                    key = (file, name)
                    if key not in reported:
                        reported.add(key)
                        path = ' -> '.join(str(relative(f, source_root)) for f in chain)
                        found.append(f'{path} includes {problem}')
                elif target is not None:
                    stack.append((target, [*chain, target]))
    return found


def relative(file, root):
    try:
        return file.relative_to(root)
    except ValueError:
        return file


def main(argv):
    if len(argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    source_root = Path(argv[1])
    core = read_list(argv[2])
    qt = read_list(argv[3])
    include_dirs = [Path(d) for d in argv[4:]]
    if not core:
        print('the list of core sources is empty', file=sys.stderr)
        return 2
    found = violations(source_root, core, qt, include_dirs)
    for line in found:
        print(line)
    if found:
        print(f'{len(found)} include(s) cross from the core into Qt', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
