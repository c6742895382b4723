#!/usr/bin/env python3
"""The layer check: it finds the breaches planted in a small tree, and none
in the repository."""
import os
import subprocess
import sys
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
        ]))
        self.assertEqual(lines[-1], '4 breach(es) of the layer table in LAYERS.md')

    def test_repository_holds(self):
        code, lines = run(ROOT)
        self.assertEqual(lines, ['The layer table holds.'])
        self.assertEqual(code, 0)


if __name__ == '__main__':
    unittest.main()
