#!/usr/bin/env python3
"""Checks that the code's layers only lean downward.

The core (core/) needs no display: none of its files may include or name a
Qt Widgets, Qt GUI or OpenGL header or class, nor include anything of the
desktop application (gui/) or the front ends (cli/, python/), nor declare a
drawing function: a function named Draw, or Draw followed by a capitalised
word (DrawMesh, DrawRegions), is the GUI's, declared beside its OpenGL code
in gui/view; names that only begin with the letters (DrawnPosition,
DrawableStyle) and fields (DrawSmooth, DrawOffset) compute values and are
not drawing. Inside the core
the subsystems stack parallel < model < mesh < environment < {fea, sim} <
formats: a subsystem includes only itself and those below it. The front
ends build on the core only.

Usage: check_layers.py SOURCE_DIR QT_HEADER_DIR... ; prints each offence
with its file and line and exits 1 when there is one.
"""
import os
import re
import sys

CORE_ORDER = {
    'parallel': {'parallel'},
    'model': {'parallel', 'model'},
    'mesh': {'parallel', 'model', 'mesh'},
    'environment': {'parallel', 'model', 'mesh', 'environment'},
    'fea': {'parallel', 'model', 'mesh', 'environment', 'fea'},
    'sim': {'parallel', 'model', 'mesh', 'environment', 'sim'},
    'formats': {'parallel', 'model', 'mesh', 'environment', 'fea', 'sim', 'formats'},
}
# what each top-level folder may include of the project
ALLOWED_TOP = {
    'core': {'core'},
    'gui': {'core', 'gui'},
    'cli': {'core', 'cli'},
    'python': {'core', 'python'},
}
SOURCE_EXT = ('.cpp', '.h')
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
# a declaration or definition: a type (word, template close, pointer or
# reference) and then the name and its parenthesis; calls and member
# initialisers have no type before them
DRAWING = re.compile(r'[\w>*&]\s+[*&]*(Draw(?:[A-Z]\w*)?)\s*\(')


def strip_comments(text):
    text = re.sub(r'/\*.*?\*/', lambda m: '\n' * m.group(0).count('\n'), text, flags=re.S)
    text = re.sub(r'//[^\n]*', '', text)
    return re.sub(r'"(\\.|[^"\\\n])*"', '""', text)


def display_names(qt_dirs):
    """Header and class names of the Qt modules that need a display."""
    names = set()
    for d in qt_dirs:
        if os.path.isdir(d):
            names.update(n for n in os.listdir(d) if re.fullmatch(r'Q[A-Za-z0-9]+', n))
    return names


def check_file(root, rel, qt_display):
    parts = rel.split('/')
    top = parts[0]
    offences = []
    with open(os.path.join(root, rel), encoding='utf-8', errors='replace') as f:
        text = f.read()
    for number, line in enumerate(text.splitlines(), 1):
        m = INCLUDE.match(line)
        if not m:
            continue
        bracket, path = m.groups()
        first = path.split('/')[0]
        if bracket == '"' and first in ALLOWED_TOP and first not in ALLOWED_TOP[top]:
            offences.append((number, f'{top}/ includes {path}'))
        elif bracket == '"' and top == 'core' == first and len(path.split('/')) > 2:
            sub, target = parts[1], path.split('/')[1]
            if sub in CORE_ORDER and target in CORE_ORDER and target not in CORE_ORDER[sub]:
                offences.append((number, f'core/{sub} includes the higher {path}'))
        elif bracket == '<' and top == 'core':
            base = path.split('/')[-1]
            if first in ('GL', 'QtWidgets', 'QtGui', 'QtOpenGL') or base in qt_display:
                offences.append((number, f'core/ includes the display header <{path}>'))
    if top == 'core':
        code = strip_comments(text)
        for number, line in enumerate(code.splitlines(), 1):
            if INCLUDE.match(line):
                continue
            for word in re.findall(r'\bQ[A-Za-z0-9]+\b', line):
                if word in qt_display:
                    offences.append((number, f'core/ names the display class {word}'))
            if re.search(r'\bgl[A-Z][A-Za-z0-9]*\s*\(', line):
                offences.append((number, 'core/ calls OpenGL'))
            for name in DRAWING.findall(line):
                offences.append((number, f'core/ declares the drawing function {name}'))
    return offences


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    root, qt_dirs = argv[1], argv[2:]
    qt_display = display_names(qt_dirs)
    if qt_dirs and not qt_display:
        print('no Qt display headers found in', qt_dirs)
        return 2
    found = 0
    for top in ALLOWED_TOP:
        for dirpath, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not name.endswith(SOURCE_EXT):
                    continue
                rel = os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, '/')
                for number, what in check_file(root, rel, qt_display):
                    print(f'{rel}:{number}: {what}')
                    found += 1
    if found:
        print(f'{found} include(s) against the layers')
        return 1
    print('layers hold')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
