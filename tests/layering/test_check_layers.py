#!/usr/bin/env python3
"""The layering check finds each kind of offence in a small tree, and passes
a tree whose includes all lean downward."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402

QT_DISPLAY = {'QWidget', 'QGLWidget', 'QColor', 'QMessageBox'}

CLEAN = {
    'core/model/A.h': '#include <QString>\n#include <vector>\n// draws in a QWidget elsewhere\n',
    'core/parallel/P.h': '#include <thread>\n',
    'core/mesh/K.h': ('class K {\n    Vec3D<> DrawnPosition() const;\n    int DrawableStyle(const F& f) const;\n'
                      '    bool DrawSmooth = true;\n    // void Draw(bool Shaded);\n};\n'),
    'core/mesh/K.cpp': 'K::K(const K& m) : Size(m.Size), DrawSmooth(m.DrawSmooth) {}\n',
    'core/mesh/B.h': '#include "core/model/A.h"\n#include "core/parallel/P.h"\n',
    'core/environment/C.h': '#include "core/mesh/B.h"\n#include "core/model/A.h"\n',
    'core/fea/D.cpp': '#include "core/environment/C.h"\nconst char* s = "QWidget";\n',
    'core/sim/E.cpp': '#include "core/environment/C.h"\n',
    'core/formats/J.cpp': '#include "core/sim/E.h"\n#include "core/fea/D.h"\n#include "core/model/A.h"\n',
    'gui/app/F.cpp': '#include "core/sim/E.h"\n#include "gui/view/G.h"\n#include <QWidget>\n',
    'cli/H.cpp': '#include "core/fea/D.h"\n',
    'python/I.cpp': '#include "core/sim/E.h"\n',
}

OFFENCES = [
    ('core/model/X.cpp', '#include "gui/app/Kubrix.h"\n', 'includes gui/app/Kubrix.h'),
    ('core/model/X.cpp', '#include "core/mesh/Mesh.h"\n', 'higher core/mesh/Mesh.h'),
    ('core/parallel/X.cpp', '#include "core/model/VX_Object.h"\n', 'higher core/model'),
    ('core/mesh/X.cpp', '#include "core/environment/VX_Environment.h"\n', 'higher'),
    ('core/fea/X.cpp', '#include "core/sim/VX_Sim.h"\n', 'higher core/sim'),
    ('core/sim/X.cpp', '#include "core/fea/VX_FEA.h"\n', 'higher core/fea'),
    ('core/fea/X.cpp', '#include "core/formats/Formats.h"\n', 'higher core/formats'),
    ('core/sim/X.h', '#include <QWidget>\n', 'display header <QWidget>'),
    ('core/sim/X.h', '#include <QtWidgets/QMessageBox>\n', 'display header'),
    ('core/sim/X.h', '#include <GL/gl.h>\n', 'display header <GL/gl.h>'),
    ('core/sim/X.h', 'class QGLWidget;\n', 'display class QGLWidget'),
    ('core/sim/X.cpp', 'void f() { glVertex3d(0, 0, 0); }\n', 'calls OpenGL'),
    ('core/mesh/X.h', 'class X {\n    void Draw(bool Shaded = true) const;\n};\n', 'drawing function Draw'),
    ('core/environment/X.h', 'class X {\n    void DrawRegions(int SelectedName);\n};\n', 'drawing function DrawRegions'),
    ('core/model/X.h', 'void DrawVoxelRange(const CVX_Object& o, int x0);\n', 'drawing function DrawVoxelRange'),
    ('cli/X.cpp', '#include "gui/app/Kubrix.h"\n', 'cli/ includes gui/app/Kubrix.h'),
    ('python/X.cpp', '#include "cli/CliCommon.h"\n', 'python/ includes cli/CliCommon.h'),
]


def make_tree(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'w') as f:
            f.write(text)


def offences(root):
    found = []
    for top in check_layers.ALLOWED_TOP:
        for dirpath, _, names in os.walk(os.path.join(root, top)):
            for name in names:
                rel = os.path.relpath(os.path.join(dirpath, name), root)
                found += [w for _, w in check_layers.check_file(root, rel, QT_DISPLAY)]
    return found


class LayeringCheck(unittest.TestCase):
    def test_a_downward_tree_passes(self):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, CLEAN)
            self.assertEqual(offences(root), [])

    def test_each_offence_is_found(self):
        for rel, text, expected in OFFENCES:
            with self.subTest(file=rel, text=text), tempfile.TemporaryDirectory() as root:
                make_tree(root, dict(CLEAN, **{rel: text}))
                found = offences(root)
                self.assertEqual(len(found), 1, found)
                self.assertIn(expected, found[0])


if __name__ == '__main__':
    unittest.main()
