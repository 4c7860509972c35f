#!/usr/bin/env python3
"""cmake/moc-cache.py against the real moc: a result is reused only when
every file moc read is unchanged, across clones in other folders, and a
failing moc is never hidden."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

MOC = None
SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake", "moc-cache.py")

HEADER_A = """#include <QObject>
#include "b.h"
class A : public QObject {
    Q_OBJECT
signals:
    void changed(int value);
    EXTRA_SIGNALS
};
"""


class MocCacheTest(unittest.TestCase):
    def setUp(self):
        self.base = tempfile.mkdtemp(prefix="moc-cache-test-")
        self.cache = os.path.join(self.base, "cache")
        self.stats = os.path.join(self.base, "stats.log")
        self.top = self.make_tree("one", "")

    def tearDown(self):
        shutil.rmtree(self.base)

    def make_tree(self, name, extra):
        top = os.path.join(self.base, name)
        os.makedirs(os.path.join(top, "src"))
        os.makedirs(os.path.join(top, "build"))
        self.write(os.path.join(top, "src", "a.h"), HEADER_A)
        self.write(os.path.join(top, "src", "b.h"), "#define EXTRA_SIGNALS %s\n" % extra)
        # The predefined macros of a test target name its own folder.
        self.write(os.path.join(top, "build", "predefs.h"), '#define SOURCE_DIR "%s/src"\n' % top)
        return top

    @staticmethod
    def write(path, text):
        with open(path, "w") as f:
            f.write(text)

    @staticmethod
    def read(path):
        with open(path) as f:
            return f.read()

    def args(self, top):
        return ["-DQT_CORE_LIB", "-I" + os.path.join(top, "src"), "--include",
                os.path.join(top, "build", "predefs.h"), "--output-dep-file", "-o",
                os.path.join(top, "build", "moc_a.cpp"), os.path.join(top, "src", "a.h")]

    def run_cached(self, top):
        env = dict(os.environ, LOFTRA_MOC_CACHE_DIR=self.cache, LOFTRA_MOC_STATSLOG=self.stats)
        return subprocess.run([sys.executable, SCRIPT, MOC, top] + self.args(top), env=env,
                              capture_output=True, text=True)

    def plain(self, top):
        """moc's own output and dependency file for the tree as it is now."""
        out = os.path.join(top, "build", "moc_a.cpp")
        subprocess.run([MOC] + self.args(top), check=True)
        result = self.read(out), self.read(out + ".d")
        os.unlink(out)
        os.unlink(out + ".d")
        return result

    def outcomes(self):
        return self.read(self.stats).split() if os.path.exists(self.stats) else []

    def check_same_as_moc(self, top):
        expected = self.plain(top)
        run = self.run_cached(top)
        self.assertEqual(0, run.returncode, run.stderr)
        out = os.path.join(top, "build", "moc_a.cpp")
        self.assertEqual(expected, (self.read(out), self.read(out + ".d")))
        return self.read(out)

    def test_reuse_only_while_every_file_read_is_unchanged(self):
        # (what changes before the run, the run's outcome, a text the output holds)
        steps = [
            (None, "miss", "QMetaType::Int"),
            (None, "hit", "QMetaType::Int"),
            # A header the input includes adds a signal through a macro.
            (("b.h", "#define EXTRA_SIGNALS void extra();\n"), "miss", "A::extra()"),
            (None, "hit", "A::extra()"),
            # Back to the first tree: its result is still there.
            (("b.h", "#define EXTRA_SIGNALS \n"), "hit", "QMetaType::Int"),
            (("a.h", HEADER_A.replace("int value", "qint64 value")), "miss", "QMetaType::LongLong"),
        ]
        for change, outcome, text in steps:
            with self.subTest(change=change):
                if change:
                    self.write(os.path.join(self.top, "src", change[0]), change[1])
                before = len(self.outcomes())
                output = self.check_same_as_moc(self.top)
                self.assertEqual([outcome], self.outcomes()[before:])
                self.assertIn(text, output)

    def test_a_clone_in_another_folder_reuses_the_result_with_its_own_paths(self):
        self.check_same_as_moc(self.top)
        other = self.make_tree("two", "")
        self.check_same_as_moc(other)
        self.assertEqual(["miss", "hit"], self.outcomes())
        dep = self.read(os.path.join(other, "build", "moc_a.cpp.d"))
        self.assertIn(os.path.join(other, "src", "b.h"), dep)
        self.assertNotIn(self.top + "/", dep)

    def test_a_failing_moc_fails_the_run_and_keeps_nothing(self):
        self.write(os.path.join(self.top, "src", "a.h"), "class A : public QObject {\n Q_OBJECT\n Q_PROPERTY(int)\n};\n")
        run = self.run_cached(self.top)
        self.assertNotEqual(0, run.returncode)
        self.assertEqual([], self.outcomes())
        self.assertFalse(os.path.exists(os.path.join(self.cache, "m")))


def main():
    global MOC
    parser = argparse.ArgumentParser()
    parser.add_argument("--moc", required=True)
    args, rest = parser.parse_known_args()
    MOC = args.moc
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
