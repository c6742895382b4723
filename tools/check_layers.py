#!/usr/bin/env python3
"""Checks the layer table in LAYERS.md against the source tree.

An area may include headers only of the areas the table lets it use, and its
CMake target may link only their libraries. A benchmark or fuzz target links
the highest area its source includes (cmake/OrvantaBuild.cmake,
ov_area_of_sources) and the libraries bench/ or fuzz/CMakeLists.txt adds for
it: the target's source and the local headers it includes may include only
areas that those libraries bring. docs/areas.dot draws what each area's
library links and must match the areas' CMakeLists.txt (--write-dot writes
it). Prints one line per breach, naming the file, the include or library and
the rule, and exits 1 when there is any.

    tools/check_layers.py [--root DIR] [--write-dot]
"""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z0-9_]+)/')
LOCAL_INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z0-9_.]+)"')
TARGET_LINKS = re.compile(r'target_link_libraries\(\s*((?:bench|fuzz)_\w+)\b([^)]*)\)')
DOT_EDGE = re.compile(r'"ov_([a-z0-9]+)"\s*->\s*"ov_([a-z0-9]+)"')
# Libraries a benchmark or fuzz target may add that are not areas, and the
# include folder each brings.
HELPER_LIBRARIES = {'chartmaker': 'chartmaker', 'testsupport': 'support'}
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


def includes_of(path):
    """(line number, area folder) of every include of an area's header."""
    with open(path, encoding='utf-8', errors='replace') as f:
        for n, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                yield n, m.group(1)


def local_headers(path):
    """The headers beside `path` that it includes, and theirs in turn."""
    seen, todo = [], [path]
    while todo:
        with open(todo.pop(), encoding='utf-8', errors='replace') as f:
            for line in f:
                m = LOCAL_INCLUDE.match(line)
                if not m:
                    continue
                header = os.path.join(os.path.dirname(path), m.group(1))
                if os.path.isfile(header) and header not in seen:
                    seen.append(header)
                    todo.append(header)
    return seen


def brought(area, allowed, order):
    """The areas whose headers linking ov_<area> makes available."""
    uses = allowed[area]
    return set(order) if uses is None else uses | {area}


def check_targets(root, folder, prefix, order, allowed, problems):
    """Each <prefix>_*.cpp of `folder` is one target: it links the highest
    area its own source includes, in the order of the table (as CMake's
    ov_area_of_sources picks it), and what the folder's CMakeLists.txt adds.
    Its source and the local headers it includes may include only what
    those bring; a file of the folder that no target includes links no
    area."""
    top = os.path.join(root, folder)
    if not os.path.isdir(top):
        return
    src_areas = library_areas(root, order) or order
    extra_links = {}
    cmake = os.path.join(top, 'CMakeLists.txt')
    if os.path.exists(cmake):
        with open(cmake, encoding='utf-8') as f:
            text = re.sub(r'#[^\n]*', '', f.read())
        for m in TARGET_LINKS.finditer(text):
            extra_links.setdefault(m.group(1), set()).update(LINKED.findall(m.group(2)))
    covered = set()
    for name in sorted(os.listdir(top)):
        if not (name.startswith(prefix + '_') and name.endswith('.cpp')):
            continue
        path = os.path.join(top, name)
        target = name[:-4]
        own = [a for _, a in includes_of(path) if a in src_areas]
        linked = max(own, key=src_areas.index) if own else src_areas[0]
        available = brought(linked, allowed, order)
        libraries = [f'ov_{linked}']
        for lib in sorted(extra_links.get(target, ())):
            if lib in HELPER_LIBRARIES:
                available.add(HELPER_LIBRARIES[lib])
                libraries.append(f'ov_{lib}')
            elif lib == 'all':
                available |= set(order)
                libraries.append('ov_all')
            elif lib in allowed and lib in src_areas:
                available |= brought(lib, allowed, order)
                libraries.append(f'ov_{lib}')
        files = [path] + local_headers(path)
        covered.update(files)
        for f in files:
            for n, other in includes_of(f):
                if other not in available and (other in allowed or other in HELPER_LIBRARIES.values()):
                    rel = os.path.relpath(f, root)
                    problems.append(f'{rel}:{n}: {target} includes "{other}/" but links only '
                                    f'{", ".join(libraries)} ({rule_text(linked, allowed)})')
    for f in source_files(top):
        if f in covered or os.path.basename(f).startswith(prefix + '_'):
            continue
        for n, other in includes_of(f):
            if other in allowed:
                problems.append(f'{os.path.relpath(f, root)}:{n}: includes "{other}/" but no target of '
                                f'{folder}/ that includes it links an area')


def library_areas(root, order):
    """The areas of the table with a library under src/, in table order (the
    QML module's folder builds no area library)."""
    out = []
    for area in order:
        folder = os.path.join(root, 'src', area)
        cmake = os.path.join(folder, 'CMakeLists.txt')
        if not os.path.isdir(folder):
            continue
        if os.path.exists(cmake):
            with open(cmake, encoding='utf-8') as f:
                if 'ov_add_area' not in f.read():
                    continue
        out.append(area)
    return out


def check_area_order(root, order, problems):
    """CMake picks a benchmark's or fuzz target's library by OV_AREAS, which
    must list the areas in the table's order."""
    path = os.path.join(root, 'cmake', 'OrvantaBuild.cmake')
    if not os.path.exists(path):
        return
    with open(path, encoding='utf-8') as f:
        m = re.search(r'set\(OV_AREAS\s+([^)]*)\)', f.read())
    if not m:
        return
    listed = m.group(1).split()
    expected = library_areas(root, order)
    if listed != expected:
        problems.append(f'cmake/OrvantaBuild.cmake: OV_AREAS is {" ".join(listed)}, '
                        f'the table orders the areas {" ".join(expected)}')


def area_links(root, order):
    """For each area with a CMakeLists.txt, the areas its library links."""
    links = {}
    for area in order:
        path = os.path.join(root, 'src', area, 'CMakeLists.txt')
        if not os.path.exists(path):
            continue
        with open(path, encoding='utf-8') as f:
            text = re.sub(r'#[^\n]*', '', f.read())
        linked = set()
        for m in re.finditer(r'(ov_add_area|target_link_libraries)\(([^)]*)\)', text):
            linked.update(a for a in LINKED.findall(m.group(2)) if a in order and a != area)
        links[area] = linked
    return links


def dot_text(links):
    lines = ['// The libraries of the areas and what each links, generated from the',
             '// areas\' CMakeLists.txt by tools/check_layers.py --write-dot (which fails',
             '// while this file differs from them).',
             'digraph areas {',
             '    rankdir = BT;']
    for area in sorted(links):
        for other in sorted(links[area]):
            lines.append(f'    "ov_{area}" -> "ov_{other}";')
    lines.append('}')
    return '\n'.join(lines) + '\n'


def check_dot(root, links, problems):
    path = os.path.join(root, 'docs', 'areas.dot')
    if not os.path.exists(path):
        return
    with open(path, encoding='utf-8') as f:
        drawn = set(DOT_EDGE.findall(f.read()))
    linked = {(a, b) for a, others in links.items() for b in others}
    for a, b in sorted(linked - drawn):
        problems.append(f'docs/areas.dot: lacks "ov_{a}" -> "ov_{b}", which src/{a}/CMakeLists.txt links '
                        f'(tools/check_layers.py --write-dot)')
    for a, b in sorted(drawn - linked):
        problems.append(f'docs/areas.dot: draws "ov_{a}" -> "ov_{b}", which src/{a}/CMakeLists.txt does not link '
                        f'(tools/check_layers.py --write-dot)')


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
    check_area_order(root, order, problems)
    check_targets(root, 'bench', 'bench', order, allowed, problems)
    check_targets(root, 'fuzz', 'fuzz', order, allowed, problems)
    check_dot(root, area_links(root, order), problems)
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--root', default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument('--write-dot', action='store_true', help='write docs/areas.dot from the areas\' CMakeLists.txt')
    args = parser.parse_args()
    if args.write_dot:
        order, _ = read_table(os.path.join(args.root, 'LAYERS.md'))
        with open(os.path.join(args.root, 'docs', 'areas.dot'), 'w', encoding='utf-8') as f:
            f.write(dot_text(area_links(args.root, order)))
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
