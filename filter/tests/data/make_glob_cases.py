#!/usr/bin/env python3
"""Writes glob_cases.tsv: name, '*'-only pattern and whether Python's
fnmatch.fnmatchcase accepts the pair (1) or not (0). Names are lower-case
ASCII; the C++ test also tries them with upper-cased letters, since the
filter glob folds ASCII case. Run from this folder:
    python3 make_glob_cases.py > glob_cases.tsv
"""
import fnmatch
import random

rng = random.Random(20261213)
ALPHABET = "ab.c_-1/"


def random_name(max_len):
    return "".join(rng.choice(ALPHABET) for _ in range(rng.randint(0, max_len)))


def pattern_from(name):
    # Replace a few random spans with stars, so most of these match.
    chars = list(name)
    for _ in range(rng.randint(1, 3)):
        if chars and rng.random() < 0.7:
            start = rng.randrange(len(chars) + 1)
            end = min(len(chars), start + rng.randint(0, 3))
            chars[start:end] = ["*"]
        else:
            chars.insert(rng.randrange(len(chars) + 1), "*")
    # Sometimes break the match by changing one literal byte.
    if rng.random() < 0.25:
        literals = [i for i, c in enumerate(chars) if c != "*"]
        if literals:
            chars[rng.choice(literals)] = rng.choice(ALPHABET.replace("/", ""))
    return "".join(chars)


def random_pattern():
    return "".join(rng.choice(ALPHABET + "**") for _ in range(rng.randint(0, 6)))


pairs = set()
fixed = [("", ""), ("", "*"), ("a", ""), ("", "a"), ("abc", "***"), ("aaa", "a*a*a"),
         ("aa", "a*a*a"), ("thumbs.db", "thumbs*"), ("thumbs.db", "*.db"), ("thumbs.db", "*s"),
         ("a/b", "a*b"), ("abab", "*ab"), ("abab", "a*b*b"), ("ab", "*a*b*")]
pairs.update(fixed)
while len(pairs) < 420:
    name = random_name(9)
    pattern = pattern_from(name) if rng.random() < 0.6 else random_pattern()
    pairs.add((name, pattern))

for name, pattern in sorted(pairs):
    print("%s\t%s\t%d" % (name, pattern, 1 if fnmatch.fnmatchcase(name, pattern) else 0))
