"""Runs a suite's tests as one entry of the test runner or as one of N
shards side by side (`--shard K/N`)."""
import os
import re
import sys
import unittest


def run_tests(argv):
    """Runs the tests of the __main__ module that argv names (all without
    names) and returns the exit status. `--shard K/N` runs every N-th of
    them from the K-th on (K counted from 0), so that a long suite can be N
    entries of the test runner that run side by side and together run every
    test: the shards are cut from the sorted list of test ids."""
    argv = list(argv)
    shard = None
    if "--shard" in argv:
        at = argv.index("--shard")
        match = re.fullmatch(r"(\d+)/(\d+)", argv[at + 1] if at + 1 < len(argv) else "")
        if not match or int(match.group(1)) >= int(match.group(2)):
            print("%s: --shard takes K/N with 0 <= K < N" % os.path.basename(argv[0]), file=sys.stderr)
            return 2
        shard = int(match.group(1)), int(match.group(2))
        del argv[at:at + 2]
    if shard is None:
        program = unittest.main(argv=argv, exit=False, verbosity=2)
        return 0 if program.result.wasSuccessful() else 1
    module = sys.modules["__main__"]
    loader = unittest.defaultTestLoader
    suite = loader.loadTestsFromNames(argv[1:], module) if len(argv) > 1 else loader.loadTestsFromModule(module)

    def flat(s):
        for item in s:
            if isinstance(item, unittest.TestSuite):
                yield from flat(item)
            else:
                yield item
    cases = sorted(flat(suite), key=lambda case: case.id())
    mine = unittest.TestSuite(cases[shard[0]::shard[1]])
    print("shard %d/%d: %d of %d tests" % (shard[0], shard[1], mine.countTestCases(), len(cases)), flush=True)
    result = unittest.TextTestRunner(verbosity=2).run(mine)
    return 0 if result.wasSuccessful() else 1
