#!/usr/bin/env python3
"""Refuses a translation source that would lose text at run time.

lrelease compiles an unfinished message without a word, and a translation
that drops "%1" silently loses the number the caller fills in. The build runs
this on every catalogue before compiling it; any message that is unfinished,
empty, or whose placeholders differ from its source's fails the build,
naming the file and the source text.

Usage: check-catalogue.py FILE.ts...
"""
import re
import sys
import xml.etree.ElementTree as ElementTree

PLACEHOLDER = re.compile(r"%\d+")
CONTEXT = "global"


def placeholders(text):
    return sorted(PLACEHOLDER.findall(text))


def check(path):
    faults = []
    try:
        root = ElementTree.parse(path).getroot()
    except (OSError, ElementTree.ParseError) as error:
        return [f"{path}: cannot read: {error}"]
    if root.tag != "TS":
        return [f"{path}: not a translation source (root <{root.tag}>)"]
    messages = 0
    for context in root.iter("context"):
        name = context.findtext("name", default="")
        if name != CONTEXT:
            faults.append(f'{path}: context "{name}": only "{CONTEXT}" is looked up')
        for message in context.iter("message"):
            messages += 1
            source = message.findtext("source", default="")
            translation = message.find("translation")
            where = f'{path}: "{source}"'
            if translation is None:
                faults.append(f"{where}: no translation")
                continue
            kind = translation.get("type", "")
            text = translation.text or ""
            if kind:
                faults.append(f"{where}: translation is {kind}")
            elif not text:
                faults.append(f"{where}: translation is empty")
            elif placeholders(text) != placeholders(source):
                faults.append(f'{where}: placeholders {" ".join(PLACEHOLDER.findall(text)) or "none"} '
                              f'in "{text}", the source has {" ".join(PLACEHOLDER.findall(source)) or "none"}')
    if messages == 0:
        faults.append(f"{path}: no messages")
    return faults


def main(paths):
    if not paths:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    faults = [fault for path in paths for fault in check(path)]
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
