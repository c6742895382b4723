#!/usr/bin/env python3
"""Runs qmllint over every QML file of the program's module and fails on any
warning. The module's type information comes from the build folder, laid out
under its URI in a temporary import folder.

usage: run_qmllint.py QMLLINT MODULE_BUILD_DIR QML_SOURCE_DIR [IMPORT_DIR...]

IMPORT_DIR: further import folders, such as the build tree's folder of the
program's QML plugins (the 3D page's "com.orvane.ov.threed").
"""
import glob
import os
import subprocess
import sys
import tempfile


def main():
    qmllint, module_dir, source_dir = sys.argv[1:4]
    extra = [arg for folder in sys.argv[4:] for arg in ("-I", folder)]
    if not os.path.exists(os.path.join(module_dir, "qmldir")):
        print(f"no qmldir in {module_dir}: build the QML module first")
        return 1
    files = sorted(glob.glob(os.path.join(source_dir, "*.qml")))
    if not files:
        print(f"no QML files in {source_dir}")
        return 1
    with tempfile.TemporaryDirectory() as imports:
        os.makedirs(os.path.join(imports, "com", "orvane"))
        os.symlink(os.path.abspath(module_dir), os.path.join(imports, "com", "orvane", "ov"))
        result = subprocess.run([qmllint, "-I", imports] + extra + files, capture_output=True, text=True)
    output = result.stdout + result.stderr
    warnings = [line for line in output.splitlines() if line.startswith(("Warning", "Error"))]
    print(output, end="")
    if result.returncode != 0 or warnings:
        print(f"qmllint: {len(warnings)} warnings in {len(files)} files")
        return 1
    print(f"qmllint: {len(files)} files, no warnings")
    return 0


if __name__ == "__main__":
    sys.exit(main())
