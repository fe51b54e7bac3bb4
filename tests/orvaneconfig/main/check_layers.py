#!/usr/bin/env python3
"""The program's folders and libraries depend one way.

    common/include <- sfbase <- sfui <- base <- features <- shell

Every quoted or angled include of a file under orvaneconfig/ is resolved the way the
compiler finds it: first beside the including file, then in the include folders (each
folder right below orvaneconfig/, which is its library's public include folder, and the
compatibility, device library and qelproxy headers). The folder the file really lives
in must be one the including folder may include (LAYERS, or what those may include in
turn). An include that two include folders both hold, a folder missing from the table
and a quoted include that resolves nowhere fail too, so the check cannot pass while an
include crosses unseen.

With --links, the libraries' link lists as the build configured them (one line per
library: "name: dep dep ...") are checked as well: no cycle among the program's
libraries (orv_*), and each link one the folder table allows.

Usage: check_layers.py <source root> [--links <build>/orv_library_links.txt]
"""
import os
import re
import sys

SFUI_TOP = ['sfui/lists', 'sfui/playback', 'sfui/video', 'sfui/timer']
BASE = ['base/search', 'base/host']
FEATURES = ['devinit', 'ipconfig', 'devconfig', 'sysconfig', 'pwdreset', 'template', 'upgrade',
            'cloudupgrade', 'othertool', 'excel']

# Folder (below orvaneconfig/) -> the folders it may include directly.
LAYERS = {
    # the framework: tasks, loops, settings, files; then the widgets over Qt
    'sfbase': [],
    'sfui': ['sfbase'],
    'sfui/backend': ['sfui'],
    'sfui/controls': ['sfui/backend'],
    'sfui/pictures': ['sfui/controls'],
    'sfui/lists': ['sfui/pictures'],
    'sfui/playback': ['sfui/controls'],
    'sfui/video': ['sfui/controls'],
    'sfui/timer': ['sfui'],
    # the base every feature builds on: device record and list, helpers, host interfaces
    'base/common': SFUI_TOP,
    'base/search': ['base/common'],
    'base/host': ['base/common'],
    # features, and the few that build on another
    'excel/workbook': ['sfbase'],
    'excel': BASE + ['excel/workbook'],
    'devinit': BASE,
    'ipconfig': BASE,
    'pwdreset': BASE,
    'template': BASE,
    'othertool': BASE,
    'devconfig': BASE + ['pwdreset'],
    'sysconfig': BASE + ['excel', 'pwdreset'],
    'upgrade': BASE + ['excel'],
    'cloudupgrade': BASE + ['upgrade'],
    # the shell: screens on the host interfaces, pages over them, the frame over all,
    # and only the start-up over the frame
    'main/home': BASE + FEATURES,
    'main/toolbar': BASE + FEATURES,
    'main/shell': BASE + FEATURES,
    'main/login': BASE + FEATURES,
    'main/pages': ['main/home', 'main/toolbar', 'main/shell', 'main/login'],
    'main/frame': ['main/pages'],
    'main/startup': ['main/frame'],
    'main': ['main/startup'],
}

# Include folders outside orvaneconfig/ (their files are not checked, only found).
OUTSIDE_ROOTS = ['common/include', 'devsdk/include', 'qelproxy/include']

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def library_of(folder):
    top = folder.split('/')[0]
    return 'orv_' + top


def closure(layers):
    """Everything each folder may include; fails on a cycle in the table itself."""
    done = {}

    def visit(folder, path):
        if folder in done:
            return done[folder]
        if folder in path:
            raise SystemExit('the layer table has a cycle: ' + ' -> '.join(path + [folder]))
        reach = set()
        for below in layers.get(folder, []):
            if below not in layers:
                raise SystemExit('the layer table names an unknown folder: ' + below)
            reach.add(below)
            reach |= visit(below, path + [folder])
        done[folder] = reach
        return reach

    for folder in layers:
        visit(folder, [])
    return done


def include_roots(program):
    # Each library's folder is its public include folder (base/ for orv_base).
    roots = []
    for name in sorted(os.listdir(program)):
        if os.path.isdir(os.path.join(program, name)):
            roots.append(os.path.join(program, name))
    return roots


def check_includes(source, allowed):
    program = os.path.join(source, 'orvaneconfig')
    roots = include_roots(program) + [os.path.join(source, r) for r in OUTSIDE_ROOTS]
    problems = []
    checked = 0
    for top, dirs, files in os.walk(program):
        dirs[:] = sorted(d for d in dirs if d != 'assets')
        folder = os.path.relpath(top, program)
        sources = sorted(f for f in files if f.endswith(('.h', '.cpp')))
        if not sources:
            continue
        if folder not in LAYERS:
            problems.append('%s/ is in no layer: add it to the table in %s' % (folder, os.path.basename(__file__)))
            continue
        for name in sources:
            path = os.path.join(top, name)
            with open(path, encoding='utf-8', errors='replace') as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    quoted, target = m.group(1) == '"', m.group(2)
                    shown = target.join('""' if quoted else '<>')
                    where = '%s:%d: #include %s' % (os.path.relpath(path, source), number, shown)
                    beside = os.path.join(top, target)
                    if quoted and os.path.isfile(beside):
                        found = [beside]
                    else:
                        found = [os.path.join(r, target) for r in roots if os.path.isfile(os.path.join(r, target))]
                    if not found:
                        if quoted:
                            problems.append(where + ' is found in no include folder')
                        continue
                    if len(found) > 1:
                        problems.append(where + ' is found in more than one folder: ' +
                                        ', '.join(os.path.relpath(p, source) for p in found))
                        continue
                    real = os.path.realpath(found[0])
                    if not real.startswith(os.path.realpath(program) + os.sep):
                        continue
                    checked += 1
                    other = os.path.relpath(os.path.dirname(real), os.path.realpath(program))
                    if other != folder and other not in allowed[folder]:
                        problems.append('%s: %s/ must not include %s/' % (where, folder, other))
    return problems, checked


def check_links(links_file, allowed):
    problems = []
    links = {}
    with open(links_file) as f:
        for line in f:
            if ':' not in line:
                continue
            name, deps = line.split(':', 1)
            name = name.strip()
            if name.startswith('orv_'):
                links[name] = [d for d in deps.split() if d.startswith('orv_')]
    folders_of = {}
    for folder in LAYERS:
        folders_of.setdefault(library_of(folder), []).append(folder)
    for lib, deps in sorted(links.items()):
        for dep in deps:
            if lib not in folders_of or dep not in folders_of:
                continue  # helpers outside the program (the compatibility headers)
            if not any(b in allowed[a] for a in folders_of[lib] for b in folders_of[dep]):
                problems.append('library %s must not link %s' % (lib, dep))
    # no cycle among the program's libraries
    state = {}

    def visit(lib, path):
        if state.get(lib) == 'done':
            return
        if state.get(lib) == 'open':
            cycle = path[path.index(lib):] + [lib]
            problems.append('libraries link in a cycle: ' + ' -> '.join(cycle))
            return
        state[lib] = 'open'
        for dep in links.get(lib, []):
            visit(dep, path + [lib])
        state[lib] = 'done'

    for lib in sorted(links):
        visit(lib, [])
    return problems, len(links)


def main(argv):
    if len(argv) not in (2, 4) or (len(argv) == 4 and argv[2] != '--links'):
        print(__doc__.strip().splitlines()[-1])
        return 2
    allowed = closure(LAYERS)
    problems, checked = check_includes(argv[1], allowed)
    libraries = 0
    if len(argv) == 4:
        more, libraries = check_links(argv[3], allowed)
        problems += more
    for p in problems:
        print(p)
    if problems:
        return 1
    print('layers ok: %d includes across %d folders%s' % (checked, len(LAYERS),
          ', %d libraries without a cycle' % libraries if libraries else ''))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
