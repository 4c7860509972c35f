#!/usr/bin/env python3
"""moc through a cache of its outputs, as ccache serves the compiles.

usage: moc-cache.py <moc> <source top> <moc arguments>...

Every build from a fresh clone runs moc on every header of every Qt target
again; each run reads about 800 headers (Qt's and the C++ library's) and
costs over a second, and the outputs rarely change. A result is reused when
moc itself, its arguments, the input, the predefined macros and every file
that run read are what they were; paths below the source top are compared
relative to it, so a clone in another folder finds the results of this one.

The cache is LOFTRA_MOC_CACHE_DIR (scripts/ccache-env.sh sets it); without
it, or when anything about the cache fails, moc simply runs.
"""
import hashlib
import json
import os
import random
import subprocess
import sys
import tempfile

# Kept entries of one key (different header trees behind the same input),
# and the outputs kept in all before the oldest go.
MAX_VARIANTS = 8
MAX_OUTPUTS = 20000
TOP_MARK = "@LOFTRA_TOP@"


def run_moc(moc, args):
    return subprocess.call([moc] + args)


def note(outcome):
    """One line a run in LOFTRA_MOC_STATSLOG, for the build's report."""
    log = os.environ.get("LOFTRA_MOC_STATSLOG")
    if log:
        try:
            with open(log, "a") as f:
                f.write(outcome + "\n")
        except OSError:
            pass


def sha(data):
    return hashlib.sha256(data).hexdigest()


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write_atomic(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    fd, tmp = tempfile.mkstemp(dir=os.path.dirname(path), prefix=".tmp-")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.replace(tmp, path)
    except BaseException:
        os.unlink(tmp)
        raise


def parse_dep_file(text):
    """The prerequisites of a make rule as moc writes it (spaces escaped)."""
    text = text.replace("\\\n", " ")
    _, _, rest = text.partition(": ")
    deps, cur, i = [], "", 0
    while i < len(rest):
        c = rest[i]
        if c == "\\" and i + 1 < len(rest) and rest[i + 1] == " ":
            cur += " "
            i += 2
            continue
        if c.isspace():
            if cur:
                deps.append(cur)
            cur = ""
        else:
            cur += c
        i += 1
    if cur:
        deps.append(cur)
    return deps


class Cache:
    def __init__(self, root, top):
        self.root = root
        self.top = top.rstrip("/") + "/"

    def norm(self, text):
        return text.replace(self.top, TOP_MARK + "/")

    def local(self, text):
        return text.replace(TOP_MARK + "/", self.top)

    def norm_bytes(self, data):
        return data.replace(self.top.encode(), (TOP_MARK + "/").encode())

    def signature(self, path):
        """Our own files by content (a clone's are all new), the clone's own
        folder left out (the predefined macros of a test name it); the
        system's headers by size and time, which a package update changes."""
        try:
            if path.startswith(self.top):
                return sha(self.norm_bytes(read(path)))
            st = os.stat(path)
            return "%d:%d" % (st.st_size, st.st_mtime_ns)
        except OSError:
            return None

    def manifest_path(self, key):
        return os.path.join(self.root, "m", key[:2], key + ".json")

    def output_path(self, name):
        return os.path.join(self.root, "o", name[:2], name)

    def lookup(self, key):
        try:
            variants = json.loads(read(self.manifest_path(key)))
        except (OSError, ValueError):
            return None
        for v in variants:
            if all(self.signature(self.local(p)) == s for p, s in v["deps"].items()):
                try:
                    return read(self.output_path(v["out"])), read(self.output_path(v["dep"]))
                except OSError:
                    return None
        return None

    def store(self, key, out_data, dep_data, deps):
        sigs = {}
        for d in deps:
            s = self.signature(d)
            if s is None:
                return  # a file moc read is gone already: nothing safe to keep
            sigs[self.norm(d)] = s
        out_norm = self.norm(out_data.decode("utf-8", "surrogateescape")).encode("utf-8", "surrogateescape")
        dep_norm = self.norm(dep_data.decode("utf-8", "surrogateescape")).encode("utf-8", "surrogateescape")
        out_name, dep_name = sha(out_norm), sha(dep_norm)
        write_atomic(self.output_path(out_name), out_norm)
        write_atomic(self.output_path(dep_name), dep_norm)
        try:
            variants = json.loads(read(self.manifest_path(key)))
        except (OSError, ValueError):
            variants = []
        variants = [v for v in variants if v["deps"] != sigs][-(MAX_VARIANTS - 1):]
        variants.append({"deps": sigs, "out": out_name, "dep": dep_name})
        write_atomic(self.manifest_path(key), json.dumps(variants).encode())
        if random.random() < 0.01:
            self.trim()

    def trim(self):
        outputs = []
        for dirpath, _, files in os.walk(os.path.join(self.root, "o")):
            for f in files:
                p = os.path.join(dirpath, f)
                try:
                    outputs.append((os.stat(p).st_mtime, p))
                except OSError:
                    pass
        if len(outputs) <= MAX_OUTPUTS:
            return
        outputs.sort()
        # A manifest naming a removed output is a miss, never a wrong hit.
        for _, p in outputs[: len(outputs) - MAX_OUTPUTS]:
            try:
                os.unlink(p)
            except OSError:
                pass


def main(argv):
    if len(argv) < 3:
        print("moc-cache.py: usage: moc-cache.py <moc> <source top> <moc arguments>...", file=sys.stderr)
        return 2
    moc, top, args = argv[0], argv[1], argv[2:]
    root = os.environ.get("LOFTRA_MOC_CACHE_DIR", "")
    # Only the form the build uses is cached: one input, one output, a
    # dependency file beside it, and the predefined macros.
    try:
        out = args[args.index("-o") + 1]
        predefs = args[args.index("--include") + 1]
    except (ValueError, IndexError):
        return run_moc(moc, args)
    source = args[-1]
    if not root or "--output-dep-file" not in args or source.startswith("-") or source == out:
        return run_moc(moc, args)

    cache = Cache(root, top)
    try:
        st = os.stat(moc)
        ident = "\0".join(["moc", moc, str(st.st_size), str(st.st_mtime_ns)] + [cache.norm(a) for a in args])
        key = sha(ident.encode() + b"\0" + cache.norm_bytes(read(source)) + b"\0" + cache.norm_bytes(read(predefs)))
        hit = cache.lookup(key)
    except OSError:
        return run_moc(moc, args)
    if hit:
        out_data, dep_data = hit
        write_atomic(out, cache.local(out_data.decode("utf-8", "surrogateescape")).encode("utf-8", "surrogateescape"))
        write_atomic(out + ".d", cache.local(dep_data.decode("utf-8", "surrogateescape")).encode("utf-8", "surrogateescape"))
        note("hit")
        return 0

    code = run_moc(moc, args)
    if code != 0:
        return code
    note("miss")
    try:
        out_data, dep_data = read(out), read(out + ".d")
        cache.store(key, out_data, dep_data, parse_dep_file(dep_data.decode("utf-8", "surrogateescape")))
    except OSError as e:
        print("moc-cache.py: result not kept: %s" % e, file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
