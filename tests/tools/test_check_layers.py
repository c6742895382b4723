#!/usr/bin/env python3
"""The layer check: it finds the breaches planted in a small tree, and none
in the repository."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHECK = os.path.join(ROOT, 'tools', 'check_layers.py')


def run(root):
    r = subprocess.run([sys.executable, CHECK, '--root', root], capture_output=True, text=True)
    return r.returncode, r.stdout.splitlines()


class CheckLayers(unittest.TestCase):
    def test_planted_breaches_are_named(self):
        code, lines = run(os.path.join(ROOT, 'tools', 'check_layers_fixture'))
        self.assertEqual(code, 1)
        self.assertEqual(sorted(lines[:-1]), sorted([
            'src/core/Base.h:3: core includes "charts/" (core may use no other area)',
            'src/extra/: not an area of LAYERS.md',
            'src/ui/CMakeLists.txt:1: ui links ov_charts (ui may use core)',
            'tests/core/tst_Base.cpp:3: core includes "ui/" (core may use no other area)',
            # A benchmark or fuzz target links the highest area it includes
            # and what its CMakeLists.txt adds (bench_chart's local header
            # and bench_rig's test helpers are fine).
            'bench/bench_two.cpp:1: bench_two includes "charts/" but links only ov_maps (maps may use core, ui)',
            'bench/Window.h:2: bench_window includes "app/" but links only ov_ui (ui may use core)',
            'fuzz/fuzz_rig.cpp:2: fuzz_rig includes "support/" but links only ov_core (core may use no other area)',
            'fuzz/replay_main.cpp:1: includes "core/" but no target of fuzz/ that includes it links an area',
            'cmake/OrvantaBuild.cmake: OV_AREAS is core charts ui maps, the table orders the areas core ui charts maps',
            'docs/areas.dot: lacks "ov_charts" -> "ov_ui", which src/charts/CMakeLists.txt links '
            '(tools/check_layers.py --write-dot)',
            'docs/areas.dot: lacks "ov_ui" -> "ov_charts", which src/ui/CMakeLists.txt links '
            '(tools/check_layers.py --write-dot)',
            'docs/areas.dot: draws "ov_ui" -> "ov_maps", which src/ui/CMakeLists.txt does not link '
            '(tools/check_layers.py --write-dot)',
        ]))
        self.assertEqual(lines[-1], '12 breach(es) of the layer table in LAYERS.md')

    def test_written_dot_holds(self):
        """--write-dot draws exactly what the areas link."""
        with tempfile.TemporaryDirectory() as tmp:
            copy = os.path.join(tmp, 'tree')
            shutil.copytree(os.path.join(ROOT, 'tools', 'check_layers_fixture'), copy)
            subprocess.run([sys.executable, CHECK, '--root', copy, '--write-dot'], capture_output=True, check=False)
            _, lines = run(copy)
            self.assertEqual([l for l in lines if l.startswith('docs/')], [])
            self.assertEqual(lines[-1], '9 breach(es) of the layer table in LAYERS.md')

    def test_repository_holds(self):
        code, lines = run(ROOT)
        self.assertEqual(lines, ['The layer table holds.'])
        self.assertEqual(code, 0)


if __name__ == '__main__':
    unittest.main()
