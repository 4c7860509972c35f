#!/usr/bin/env python3
"""The shell blocks of README.md and docs/*.md against the tree and the
programs of this build: every program they start is one the build makes, at
the path they give; every option they pass is one that program takes; every
script, benchmark, build target, ctest name and label, and file of the tree
they name exists. A renamed option, program, script or test makes a block
that no longer works, and this test names it with its file and line.

Shell blocks are the fenced blocks marked `sh`; `text` blocks (outputs,
configuration files) are not commands.

Usage: doc_commands_test.py --top DIR --build DIR --program NAME=PATH...
                            [unittest arguments]
"""
import argparse
import glob
import os
import re
import shlex
import subprocess
import sys
import unittest

ARGS = None
SEPARATORS = {";", "&", "&&", "|", "||", "(", ")", ";;", "|&", "\n"}
REDIRECTS = {">", ">>", "<", "2>", "2>>", "&>", ">&", "<<", "<<<"}
# Folders of the tree a command may name a file in.
TREE_FOLDERS = ("scripts/", "tests/", "bench/", "examples/", "cmake/", "docs/", "ui-client/", "lib/", "client/")
OPTION = re.compile(r"--[A-Za-z][\w-]*")
# An option as a word of a command; a synopsis may bracket it: [--socket PATH]
OPTION_WORD = re.compile(r"[\[(]*(--[A-Za-z][\w-]*)")


def shell_blocks(path):
    """(line number, text) of each `sh` block of a Markdown file, the lines
    of a here-document left out (they are input, not commands)."""
    blocks, block, start, heredoc = [], None, 0, None
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            stripped = line.rstrip("\n")
            if block is None:
                if stripped.strip() == "```sh":
                    block, start = [], number + 1
                continue
            if stripped.strip() == "```":
                blocks.append((start, block))
                block = None
                continue
            if heredoc is not None:
                block.append((number, ""))
                if stripped.strip() == heredoc:
                    heredoc = None
                continue
            match = re.search(r"<<-?\s*'?\"?(\w+)'?\"?", stripped)
            if match:
                heredoc = match.group(1)
            block.append((number, stripped))
    if block is not None:
        raise AssertionError("%s:%d: an `sh` block that never ends" % (path, start))
    return blocks


KEYWORDS = {"{", "do", "then", "else", "elif", "if", "while", "until", "!", "time", "exec", "nice"}


def logical_lines(lines):
    """(first line number, text) of each logical line: continuation lines
    joined, and a quoted text across lines (a JSON request) kept whole."""
    joined, text, first = [], "", None
    for number, line in lines:
        if first is None:
            first = number
        text += line
        if text.endswith("\\"):
            text = text[:-1] + " "
            continue
        try:
            shlex.split(text, comments=True)
        except ValueError:  # an open quote: the text goes on below
            text += "\n"
            continue
        joined.append((first, text))
        text, first = "", None
    if text:
        raise AssertionError("line %d: a quote that never closes" % first)
    return joined


def commands(lines):
    """Simple commands of a block: (line number, [words]); comments dropped,
    split at ; & | && || and parentheses; `sh -c TEXT` read as a block of
    its own."""
    found = []
    for first, text in logical_lines(lines):
        lexer = shlex.shlex(text, posix=True, punctuation_chars=";&|()<>")
        lexer.whitespace_split = True
        lexer.commenters = "#"
        words = []
        for token in list(lexer) + [";"]:
            if token in SEPARATORS or set(token) <= set(";&|()"):
                while words and words[0] in KEYWORDS:
                    words = words[1:]
                if words:
                    found.append((first, words))
                    for i, word in enumerate(words[:-2]):
                        if word in ("sh", "bash") and words[i + 1] == "-c":
                            found += [(first, w) for _, w in commands([(first, words[i + 2])])]
                words = []
            else:
                words.append(token)
    return found


def help_options(path):
    """The options a program lists when asked with --help (on standard
    output, or as its usage on standard error); --help itself when it
    answers it with status 0."""
    seen = set()
    # Only --help: with no argument some programs would start their work.
    for argv in ([path, "--help"],):
        try:
            done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60,
                                  env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
        except subprocess.TimeoutExpired:
            continue
        seen |= set(OPTION.findall(done.stdout.decode("utf-8", "replace") +
                                   done.stderr.decode("utf-8", "replace")))
        if done.returncode == 0:
            seen.add("--help")
    return seen


class Checker:
    """Holds what the build and the tree offer, and checks one command."""

    def __init__(self, top, build, programs):
        self.top, self.build, self.programs = top, build, programs
        self._help = {}
        self._probe_listing = None
        self._ctest = {}

    def options_of(self, name):
        if name not in self._help:
            self._help[name] = help_options(self.programs[name])
        return self._help[name]

    def probe_listing(self):
        if self._probe_listing is None:
            done = subprocess.run([self.programs["loftra-desk-probe"]], stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, timeout=60,
                                  env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
            self._probe_listing = done.stdout.decode("utf-8", "replace")
        return self._probe_listing

    def ctest_has(self, flag, value):
        key = (flag, value)
        if key not in self._ctest:
            done = subprocess.run(["ctest", "--test-dir", self.build, "-N", flag, value],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
            match = re.search(r"Total Tests: (\d+)", done.stdout.decode("utf-8", "replace"))
            self._ctest[key] = bool(match) and int(match.group(1)) > 0
        return self._ctest[key]

    def source_literals(self, path, follow=False, seen=None):
        """The quoted option names of a source file; with `follow`, also
        those of the tree's Python modules it imports, and theirs (a suite's
        shared harness parses some of its options, through the shared test
        support)."""
        seen = set() if seen is None else seen
        seen.add(os.path.realpath(path))
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        found = set(re.findall(r"[\"'](--[A-Za-z][\w-]*)", text))
        if follow:
            for module in set(re.findall(r"^\s*(?:from|import)\s+(\w+)", text, re.M)):
                for place in glob.glob(os.path.join(self.top, "tests", "*", module + ".py")) + \
                        glob.glob(os.path.join(self.top, "bench", module + ".py")):
                    if os.path.realpath(place) not in seen:
                        found |= self.source_literals(place, True, seen)
        return found

    def check(self, words):
        """The faults of one command, as texts."""
        faults = []
        while words and re.match(r"^[A-Za-z_]\w*=", words[0]):
            words = words[1:]  # NAME=value before the command
        if words[:1] == ["taskset"]:
            words = words[2:]
        if not words:
            return faults
        program = words[0]
        name = os.path.basename(program)
        args, skip = [], False
        for word in words[1:]:
            if skip or word in REDIRECTS:
                skip = word in REDIRECTS  # the word after a redirection is its file
                continue
            args.append(word)
        if name in self.programs:
            faults += self.check_program(program, name, args)
        elif re.match(r"^bench_\w+$", name) and "/" in program:
            faults += self.check_bench(name, args)
        elif name in ("python3", "bash") and args and not args[0].startswith("-"):
            faults += self.check_script(args[0], args[1:])
            words = [w for w in words if w != args[0]]  # its absence is reported once
        elif name == "ninja":
            for target in [a for a in args if not a.startswith("-")][1:]:
                if not self.target_declared(target):
                    faults.append("no build target %s" % target)
        elif name == "ctest":
            for flag, value in zip(args, args[1:]):
                if flag in ("-R", "-L") and not self.ctest_has(flag, value):
                    faults.append("ctest %s %s finds no test in this build" % (flag, value))
        faults += self.check_tree_paths(words)
        return faults

    def check_program(self, path, name, args):
        faults = []
        if path.startswith("build/"):
            # build/<dir>/<where this build puts it>
            wanted = os.path.relpath(os.path.realpath(self.programs[name]), os.path.realpath(self.build))
            given = path.split("/", 2)[2] if path.count("/") >= 2 else path
            if given != wanted:
                faults.append("%s: the build makes it at build/<dir>/%s" % (path, wanted))
        if name == "loftra-desk-probe":
            listing = self.probe_listing()
            sub = next((a for a in args if not a.startswith("-")), None)
            if sub is None or not re.search(r"(^|[\s|])%s(\s|$)" % re.escape(sub), listing, re.M):
                faults.append("loftra-desk-probe has no subcommand %r" % sub)
            options = set(OPTION.findall(listing))
        else:
            options = self.options_of(name)
        for arg in args:
            match = OPTION_WORD.match(arg)
            if match and match.group(1) not in options:
                faults.append("%s takes no option %s (it offers: %s)" %
                              (name, match.group(1), " ".join(sorted(options)) or "none"))
        return faults

    def check_bench(self, name, args):
        source = os.path.join(self.top, "bench", name[len("bench_"):] + ".cpp")
        if not os.path.exists(source):
            if not self.target_declared(name):
                return ["no benchmark %s (no bench/%s.cpp)" % (name, name[len("bench_"):])]
            return []
        faults = []
        literals = self.source_literals(source)
        with open(source, encoding="utf-8", errors="replace") as f:
            google = "benchmark/benchmark.h" in f.read()
        for arg in args:
            match = OPTION_WORD.match(arg)
            if not match:
                continue
            if google and match.group(1).startswith("--benchmark_"):
                continue
            if match.group(1) not in literals:
                faults.append("%s takes no option %s" % (name, match.group(1)))
        return faults

    def check_script(self, script, args):
        path = os.path.join(self.top, script)
        if "$" in script or script == "-":
            return []
        if not os.path.isfile(path):
            return ["no script %s" % script]
        literals = self.source_literals(path, follow=True)
        faults = []
        for arg in args:
            match = OPTION_WORD.match(arg)
            if match and match.group(1) not in literals:
                faults.append("%s takes no option %s" % (script, match.group(1)))
        return faults

    def target_declared(self, target):
        pattern = re.compile(r"(add_executable|add_library|loftra_\w+)\(\s*%s[\s)]" % re.escape(target))
        for cmake in glob.glob(os.path.join(self.top, "**", "CMakeLists.txt"), recursive=True):
            if "/build/" in cmake:
                continue
            with open(cmake, encoding="utf-8", errors="replace") as f:
                if pattern.search(f.read()):
                    return True
        return False

    def check_tree_paths(self, words):
        faults = []
        for word in words:
            if not word.startswith(TREE_FOLDERS) or "$" in word or "<" in word:
                continue
            if not glob.glob(os.path.join(self.top, word)):
                faults.append("no %s in the tree" % word)
        return faults


class DocCommandsTest(unittest.TestCase):
    def documents(self):
        top = ARGS.top
        return [os.path.join(top, "README.md")] + sorted(glob.glob(os.path.join(top, "docs", "*.md")))

    def test_every_shell_block_names_what_exists(self):
        checker = Checker(ARGS.top, ARGS.build, ARGS.programs)
        faults, seen = [], 0
        for doc in self.documents():
            for start, lines in shell_blocks(doc):
                for line, words in commands(lines):
                    seen += 1
                    for fault in checker.check(words):
                        faults.append("%s:%d: %s" % (os.path.relpath(doc, ARGS.top), line, fault))
        self.assertGreater(seen, 0, "no shell block found: are they still fenced as ```sh?")
        self.assertEqual(faults, [], "\n" + "\n".join(faults))

    def test_every_program_of_the_build_is_documented_with_a_command(self):
        # The reference shows each program started at least once.
        named = set()
        for doc in self.documents():
            for start, lines in shell_blocks(doc):
                for line, words in commands(lines):
                    named |= {os.path.basename(w) for w in words}
        missing = sorted(set(ARGS.programs) - named)
        self.assertEqual(missing, [], "programs no shell block starts: %s" % missing)

    def test_the_checker_catches_what_a_rename_breaks(self):
        # A fixture of the faults this test is for, run through the same
        # checker against the real programs, so a checker that stopped
        # looking would fail here.
        checker = Checker(ARGS.top, ARGS.build, ARGS.programs)
        watch = os.path.relpath(os.path.realpath(ARGS.programs["loftra-watch"]), os.path.realpath(ARGS.build))
        cases = [
            ("build/x/%s --pid-file p" % watch, []),
            ("build/x/%s --pidfile p" % watch, ["takes no option --pidfile"]),
            ("build/x/elsewhere/loftra-watch --pid-file p", ["the build makes it at"]),
            ("python3 tests/engine/random_workload_test.py --seeds 1-3", []),
            ("python3 tests/engine/random_workload_test.py --seed-range 1-3", ["takes no option --seed-range"]),
            ("python3 bench/no_such_bench.py", ["no script bench/no_such_bench.py"]),
            ("cp examples/no-such.conf /tmp", ["no examples/no-such.conf in the tree"]),
        ]
        for text, expected in cases:
            with self.subTest(text):
                (line, words), = commands([(1, text)])
                faults = checker.check(words)
                self.assertEqual(len(faults), len(expected), faults)
                for fault, want in zip(faults, expected):
                    self.assertIn(want, fault)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--top", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--program", action="append", default=[], metavar="NAME=PATH")
    ARGS, rest = parser.parse_known_args()
    ARGS.programs = {}
    for item in ARGS.program:
        name, _, path = item.partition("=")
        if not os.access(path, os.X_OK):
            parser.error("--program %s: %s is not an executable" % (name, path))
        ARGS.programs[name] = path
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
