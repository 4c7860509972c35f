"""A private copy of the desk's bundle for the desktop programs' process
tests and benchmarks: the programs in R/Loftra.app/Contents/MacOS, the staged
resources, a level file of the test's own, and the fake engine of tests/peers
standing in for loftra-engine."""

import json
import os
import shutil
import sys

FAKE_ENGINE = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "peers", "fake_engine.py")


def mark_data_root(root):
    """Marks `root` as a data root of its own, as the launcher's install
    does: a bundle in an unmarked folder takes the per-user root instead."""
    with open(os.path.join(root, ".loftra-data-root"), "w") as f:
        f.write("test data root\n")


def copy_bundle(root, programs, levels):
    """R/Loftra.app below `root` holding copies of `programs` (paths, the
    desk's first) and the resources staged beside the desk, with a level
    file saying `levels` ("component=level" lines). The MacOS folder."""
    macos = os.path.join(root, "Loftra.app", "Contents", "MacOS")
    os.makedirs(macos)
    mark_data_root(root)
    for program in programs:
        shutil.copy2(program, macos)
    staged = os.path.join(os.path.dirname(os.path.realpath(programs[0])), "..", "Resources")
    resources = os.path.join(root, "Loftra.app", "Contents", "Resources")
    shutil.copytree(staged, resources, symlinks=True)
    level = os.path.join(resources, "log_template", "syncfolder_c.debug")
    os.unlink(level)  # a copy, never the staged file
    with open(level, "w") as f:
        f.write(levels)
    return macos


def install_fake_engine(macos, script, script_file):
    """The bundle's engine is the fake one, playing `script` (kept in
    `script_file`)."""
    with open(script_file, "w") as f:
        json.dump(script, f)
    engine = os.path.join(macos, "loftra-engine")
    with open(engine, "w") as f:
        f.write("#!/bin/sh\nLOFTRA_FAKE_ENGINE_SCRIPT='%s' exec '%s' '%s' \"$@\"\n"
                % (script_file, sys.executable, FAKE_ENGINE))
    os.chmod(engine, 0o700)
