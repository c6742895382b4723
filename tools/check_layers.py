#!/usr/bin/env python3
"""Checks the layer table in LAYERS.md against the source tree.

An area may include headers only of the areas the table lets it use, and its
CMake target may link only their libraries. Prints one line per breach,
naming the file, the include or library and the rule, and exits 1 when there
is any.

    tools/check_layers.py [--root DIR]
"""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z0-9_]+)/')
LINKED = re.compile(r'\bov_([a-z0-9]+)\b')
SOURCE_SUFFIXES = ('.h', '.hpp', '.cpp', '.cc')


def read_table(path):
    """Returns (order, allowed): the areas in table order, and for each the set
    of areas it may use (None: every area)."""
    order, allowed, earlier = [], {}, []
    with open(path, encoding='utf-8') as f:
        for line in f:
            if not line.startswith('|'):
                continue
            cells = [c.strip() for c in line.strip().strip('|').split('|')]
            if len(cells) < 4:
                continue
            areas = re.findall(r'`([^`]+)`', cells[1])
            if not areas:
                continue
            uses = cells[3]
            for a in areas:
                order.append(a)
                if 'nothing' in uses:
                    allowed[a] = set()
                elif 'everything above' in uses:
                    allowed[a] = set(earlier)
                elif uses in ('everything',):
                    allowed[a] = None
                elif uses in ('—', '-', ''):
                    allowed[a] = None
                else:
                    allowed[a] = {u.strip().strip('`') for u in uses.split(',')}
            earlier += areas
    return order, allowed


def rule_text(area, allowed):
    uses = allowed[area]
    if uses is None:
        return f'{area} may use every area'
    return f'{area} may use ' + (', '.join(sorted(uses)) if uses else 'no other area')


def source_files(folder):
    for top, dirs, files in os.walk(folder):
        dirs.sort()
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(top, name)


def check_includes(root, folder, area, areas, allowed, extra, problems):
    """Every include of an area's header in `folder` must be of `area`, of an
    area it may use, or of one of `extra` (test helpers and tools)."""
    uses = allowed[area]
    for path in source_files(os.path.join(root, folder)):
        with open(path, encoding='utf-8', errors='replace') as f:
            for n, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                other = m.group(1)
                if other == area or other in extra or other not in areas:
                    continue
                if uses is not None and other not in uses:
                    rel = os.path.relpath(path, root)
                    problems.append(f'{rel}:{n}: {area} includes "{other}/" ({rule_text(area, allowed)})')


def check_links(root, cmake_file, area, areas, allowed, extra, problems):
    """Every ov_<area> library that `cmake_file` links must be allowed."""
    path = os.path.join(root, cmake_file)
    if not os.path.exists(path):
        return
    uses = allowed[area]
    with open(path, encoding='utf-8') as f:
        for n, line in enumerate(f, 1):
            code = line.split('#', 1)[0]
            if 'ov_add_area' not in code and 'target_link_libraries' not in code:
                continue
            for other in LINKED.findall(code):
                if other == area or other in extra or other not in areas or other == 'all':
                    continue
                if uses is not None and other not in uses:
                    problems.append(f'{cmake_file}:{n}: {area} links ov_{other} ({rule_text(area, allowed)})')
            if uses is not None and re.search(r'\bov_all\b', code) and area != 'app':
                problems.append(f'{cmake_file}:{n}: {area} links ov_all, the whole program ({rule_text(area, allowed)})')


def check(root):
    table = os.path.join(root, 'LAYERS.md')
    order, allowed = read_table(table)
    areas = set(order)
    problems = []
    src = os.path.join(root, 'src')
    if os.path.isdir(src):
        for name in sorted(os.listdir(src)):
            if not os.path.isdir(os.path.join(src, name)):
                continue
            if name not in areas:
                problems.append(f'src/{name}/: not an area of LAYERS.md')
                continue
            check_includes(root, f'src/{name}', name, areas, allowed, set(), problems)
            check_links(root, f'src/{name}/CMakeLists.txt', name, areas, allowed, set(), problems)
    tool = os.path.join(root, 'tools', 'chartmaker')
    if os.path.isdir(tool) and 'chartmaker' in areas:
        check_includes(root, 'tools/chartmaker', 'chartmaker', areas, allowed, set(), problems)
        check_links(root, 'tools/chartmaker/CMakeLists.txt', 'chartmaker', areas, allowed, set(), problems)
    tests = os.path.join(root, 'tests')
    if os.path.isdir(tests):
        # Tests may use the shared helpers (which use only core) and the
        # chart maker when their area may use charts.
        for name in sorted(os.listdir(tests)):
            area = 'chartmaker' if name == 'tools' else name
            if area not in areas or not os.path.isdir(os.path.join(tests, name)):
                continue
            extra = {'support'}
            uses = allowed[area]
            if uses is None or 'charts' in uses or area == 'charts':
                extra.add('chartmaker')
            check_includes(root, f'tests/{name}', area, areas, allowed, extra, problems)
            check_links(root, f'tests/{name}/CMakeLists.txt', area, areas, allowed, extra | {'testsupport'},
                        problems)
        support = os.path.join(tests, 'support')
        if os.path.isdir(support):
            check_includes(root, 'tests/support', 'core', areas, allowed, {'support'}, problems)
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--root', default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    args = parser.parse_args()
    problems = check(args.root)
    for p in problems:
        print(p)
    if problems:
        print(f'{len(problems)} breach(es) of the layer table in LAYERS.md')
        return 1
    print('The layer table holds.')
    return 0


if __name__ == '__main__':
    sys.exit(main())
