#!/usr/bin/env python3
"""A seeded random workload on the real loftra-watch, loftra-engine and
storage server (the Watched rig of watched_session_test.py): rounds of
file and folder creations, edits, appends, renames, removals and links
under odd names (spaces, "%_[*?", accents, 255 bytes), folders renamed at
birth, an unpacker's temporary names renamed into place, and the loss of
the session folder's volume (run as root: the whole run then goes into a
mount namespace of its own), made in the folder while another client
changes the server at the same time. After each round
both sides must agree byte for byte once the engine is idle, hold exactly
what the workload made, keep no conflict copy unless the round made a true
conflict, and the working folder must be left empty.

Each seed plays one workload, the same every time: the operations are
drawn from the seed alone, and one side never touches, in a round, a path
the other side touches (unless an operation means to: a true conflict).
A failure names the seed, the operations played so far as shell lines and
the command that plays that seed again.

OPS lists the operations, each named for what it does; those that reach
faults of the engine not mended yet are left out unless named:
`--ops +edit_during_download,+move_fresh` adds operations, `--ops -server_rename`
takes one out, `--ops all` plays them all, a list without signs is the
whole set (or the same in LOFTRA_WORKLOAD_OPS).

Usage: random_workload_test.py --engine PATH --watch PATH
           [--seed N | --seeds A-B] [--ops LIST] [unittest options]
Without --seed or --seeds it plays CI_SEEDS (what CTest runs, one shard a
seed). A long run, a few hundred seeds, in shards side by side:
  for k in 0 1 2 3; do python3 tests/engine/random_workload_test.py \\
      --engine build/asan/client/core/main/loftra-engine \\
      --watch build/asan/client/loftra-watch/main/loftra-watch \\
      --seeds 1-300 --shard $k/4 > workload-$k.log 2>&1 & done; wait
  grep -h 'seed [0-9]* failed' workload-*.log   # the seeds that failed
"""

import os
import random
import re
import shlex
import shutil
import subprocess
import sys
import unicodedata
import unittest
from dataclasses import dataclass, field
from typing import Callable, Dict, List, Optional, Set

import harness
import watch_test
from watched_session_test import (CONFLICT, NOT_MOUNTED, WAIT, Watched, agree, differences, local_items,
                                  loop_volume, model, mount_loop_again, nothing_left_working, watched)

# The seeds CTest plays, each a shard of its own: together they play every
# operation played by default but read_only_file_under_server_edit (seeds
# 1-20 play it too).
CI_SEEDS = [1, 3, 35]
ROUNDS = 4
SERVER_BYTES = 30000  # what one model_put carries
LONG = 255            # the longest name a file system takes, in bytes


@dataclass
class Op:
    """One step of the workload: what it does, as shell lines, and on which
    side; `run` does it."""
    name: str
    side: str                 # "local", "server" or "both"
    touched: Set[str]
    lines: List[str]
    run: Callable
    conflict: Optional[str] = None   # a path changed on both sides at once
    set_aside: Optional[str] = None  # a path the engine cannot write


@dataclass
class Model:
    """What the folder and the server must hold: {path: ("dir",),
    ("file", bytes, exec) or ("symlink", target)}. A path whose content
    depends on timing (a true conflict) is frozen: no later step touches it,
    and its item lists every content it may hold."""
    items: Dict[str, tuple] = field(default_factory=dict)
    frozen: Set[str] = field(default_factory=set)
    # Files and links whose last content was written in the folder.
    written: Set[str] = field(default_factory=set)
    names: int = 0

    def subtree(self, path):
        return sorted(p for p in self.items if p == path or p.startswith(path + "/"))

    def kind(self, kind):
        return sorted(p for p, item in self.items.items() if item[0] == kind)

    def folders(self):
        return ["/"] + self.kind("dir")

    def move(self, old, new):
        for p in self.subtree(old):
            self.items[new + p[len(old):]] = self.items.pop(p)
            if p in self.written:
                self.written.remove(p)
                self.written.add(new + p[len(old):])

    def remove(self, path):
        for p in self.subtree(path):
            del self.items[p]
            self.written.discard(p)

    def put(self, path, item, local):
        self.items[path] = item
        (self.written.add if local else self.written.discard)(path)


def related(a, b):
    return a == b or a.startswith(b.rstrip("/") + "/") or b.startswith(a.rstrip("/") + "/")


def join(folder, name):
    return folder.rstrip("/") + "/" + name


def nfc(path):
    return unicodedata.normalize("NFC", path)


def on_server(action, path, **members):
    """Another client's change of the server's item `path`: it names items
    in NFC, as the engine does and the server keeps them, whatever the
    spelling of the item on disk."""
    if "to" in members:
        members["to"] = nfc(members["to"])
    return model(action, nfc(path), **members)


def server_name(path):
    """A path whose last name another client makes: NFC, and so on disk once
    the engine brings it down; the folders above keep their spelling."""
    return join(os.path.dirname(path), nfc(os.path.basename(path)))


def on_disk(root, path):
    """The file under `root` that the NFC path `path` names, each name taken
    as it is spelt on disk."""
    full = root
    for name in path.strip("/").split("/"):
        spelt = [n for n in os.listdir(full) if nfc(n) == nfc(name)]
        full = os.path.join(full, spelt[0] if spelt else name)
    return full


def q(path):
    """A path as a shell line in the session folder names it."""
    return shlex.quote(path.lstrip("/") or ".")


# ---- names -----------------------------------------------------------------------------

def name_styles(ops):
    styles = [lambda stem: stem, lambda stem: "%s with space" % stem, lambda stem: "%s%%_[*?" % stem,
              lambda stem: "\u00e9t\u00e9 " + stem]
    if "nfd_names" in ops:
        styles.append(lambda stem: unicodedata.normalize("NFD", "\u00e9t\u00e9 ") + stem)
    return styles


def new_name(w, prefix, long_ok=True):
    """A name no step used before: the prefix, a counter, and a style drawn
    from the seed; a file's may be 255 bytes long."""
    w.model.names += 1
    stem = "%s%d" % (prefix, w.model.names)
    if long_ok and w.rng.random() < 0.08:
        return stem + "L" * (LONG - len(stem.encode()))
    return w.rng.choice(name_styles(w.ops))(stem)


def content(w, limit):
    size = w.rng.choice([0, 1, 700, 4096, 20000, limit])
    return w.rng.randbytes(w.rng.randint(0, size))


# ---- the steps ---------------------------------------------------------------------------
#
# A step function draws its step from the workload's model (w.model), changes
# the model as the step will change both sides, and returns the Op; None when
# nothing fits. It never looks at the disk or the server.

def pick(w, paths):
    """One of `paths` that no frozen path touches."""
    paths = [p for p in paths if p != "/" and w.free(p)]
    return w.rng.choice(paths) if paths else None


def pick_on_server(w, paths):
    """One of `paths` for another client to change: with nothing below it
    written in the folder, unless server_changes_local_writes is played."""
    if "server_changes_local_writes" not in w.ops:
        paths = [p for p in paths if not any(related(p, x) for x in w.model.written)]
    if "server_moves_links" not in w.ops:
        links = w.model.kind("symlink")
        paths = [p for p in paths if not any(related(p, x) for x in links)]
    return pick(w, paths)


def folder_for(w):
    folders = [f for f in w.model.folders() if f.count("/") < 4 and not any(f == x for x in w.model.frozen)]
    return w.rng.choice(folders)


def write_local(path, data, mode="wb"):
    def run(t, s):
        with open(s.local(path), mode) as f:
            f.write(data)
    return run


def local_create_file(w):
    path = join(folder_for(w), new_name(w, "f"))
    data = content(w, 200000)
    executable = w.rng.random() < 0.2
    w.model.put(path, ("file", data, int(executable)), True)

    def run(t, s):
        write_local(path, data)(t, s)
        if executable:
            os.chmod(s.local(path), 0o755)
    return Op("create_file", "local", {path}, ["head -c %d /dev/urandom > %s%s" % (
        len(data), q(path), " && chmod +x %s" % q(path) if executable else "")], run)


def local_edit_file(w):
    path = pick(w, w.model.kind("file"))
    if path is None:
        return None
    _, old, executable = w.model.items[path]
    if old and w.rng.random() < 0.5:
        # A few bytes changed in place: the upload goes as a delta.
        at = w.rng.randrange(len(old))
        data = old[:at] + w.rng.randbytes(min(64, len(old) - at)) + old[at + 64:]
    else:
        data = content(w, 200000)
    w.model.put(path, ("file", data, executable), True)
    return Op("edit_file", "local", {path}, ["edit %s in place: %d bytes" % (q(path), len(data))],
              write_local(path, data))


def local_append_file(w):
    path = pick(w, w.model.kind("file"))
    if path is None:
        return None
    _, old, executable = w.model.items[path]
    more = w.rng.randbytes(w.rng.randint(1, 5000))
    w.model.put(path, ("file", old + more, executable), True)
    return Op("append_file", "local", {path}, ["head -c %d /dev/urandom >> %s" % (len(more), q(path))],
              write_local(path, more, "ab"))


def local_make_folder(w):
    top = join(folder_for(w), new_name(w, "d", long_ok=False))
    paths = [top]
    if w.rng.random() < 0.4:
        paths.append(join(top, new_name(w, "d", long_ok=False)))
    for p in paths:
        w.model.items[p] = ("dir",)

    def run(t, s):
        os.makedirs(s.local(paths[-1]))
    return Op("make_folder", "local", set(paths), ["mkdir -p %s" % q(paths[-1])], run)


def local_make_symlink(w):
    path = join(folder_for(w), new_name(w, "l", long_ok=False))
    target = w.rng.choice(["missing-%d" % w.model.names, "../up", "plain.txt"] +
                          [os.path.basename(p) for p in w.model.kind("file")[:5]])
    w.model.put(path, ("symlink", target), True)

    def run(t, s):
        os.symlink(target, s.local(path))
    return Op("make_symlink", "local", {path}, ["ln -s %s %s" % (shlex.quote(target), q(path))], run)


def rename_target(w, source, is_folder):
    folders = [f for f in w.model.folders() if f.count("/") < 4 and not related(f, source) or f == "/"]
    folder = w.rng.choice([os.path.dirname(source)] * 2 + folders)
    return join(folder, new_name(w, "r", long_ok=not is_folder))


def local_rename(kind):
    def step(w):
        source = pick(w, w.model.kind(kind) + (w.model.kind("symlink") if kind == "file" else []))
        if source is None or source in w.fresh["local"]:
            return None
        target = rename_target(w, source, kind == "dir")
        w.model.move(source, target)

        def run(t, s):
            os.rename(s.local(source), s.local(target))
        return Op("rename_" + ("folder" if kind == "dir" else "file"), "local", {source, target},
                  ["mv %s %s" % (q(source), q(target))], run)
    return step


def local_remove(kind):
    def step(w):
        path = pick(w, w.model.kind(kind) + (w.model.kind("symlink") if kind == "file" else []))
        if path is None or path in w.fresh["local"]:
            return None
        w.model.remove(path)

        def run(t, s):
            if kind == "dir":
                subprocess.run(["rm", "-r", s.local(path)], check=True, timeout=60)
            else:
                os.remove(s.local(path))
        return Op("remove_" + ("folder" if kind == "dir" else "file"), "local", {path},
                  ["rm %s%s" % ("-r " if kind == "dir" else "", q(path))], run)
    return step


def server_put_file(w):
    path = pick_on_server(w, w.model.kind("file"))
    if path is None or w.rng.random() < 0.5:
        path = server_name(join(folder_for(w), new_name(w, "s")))
    data = content(w, SERVER_BYTES)
    executable = int(w.rng.random() < 0.2)
    w.model.put(path, ("file", data, executable), False)
    return Op("server_put_file", "server", {path}, ["server: put %s (%d bytes, exec %d)" % (
        q(path), len(data), executable)], on_server("model_put", path, content_hex=data.hex(), exec_bit=executable))


def server_make_folder(w):
    path = server_name(join(folder_for(w), new_name(w, "sd", long_ok=False)))
    w.model.items[path] = ("dir",)
    return Op("server_make_folder", "server", {path}, ["server: mkdir %s" % q(path)],
              on_server("model_put", path, file_type="dir"))


def server_make_symlink(w):
    path = server_name(join(folder_for(w), new_name(w, "sl", long_ok=False)))
    target = "target-%d" % w.model.names
    w.model.put(path, ("symlink", target), False)
    return Op("server_make_symlink", "server", {path}, ["server: ln -s %s %s" % (target, q(path))],
              on_server("model_put", path, file_type="symlink", content=target))


def server_rename(w):
    source = pick_on_server(w, sorted(w.model.items))
    if source is None or source in w.fresh["server"]:
        return None
    target = server_name(rename_target(w, source, w.model.items[source][0] == "dir"))
    w.model.move(source, target)
    return Op("server_rename", "server", {source, target}, ["server: mv %s %s" % (q(source), q(target))],
              on_server("model_rename", source, to=target))


def server_remove(w):
    path = pick_on_server(w, sorted(w.model.items))
    if path is None or path in w.fresh["server"]:
        return None
    w.model.remove(path)
    return Op("server_remove", "server", {path}, ["server: rm -r %s" % q(path)], on_server("model_remove", path))


def copy_name_fits_bytes(path):
    """Whether a conflict copy's name (the stem, "__", a date and
    "_Conflict") stays within a name's bytes without shortening."""
    return len(os.path.basename(path).encode()) <= LONG - 40


def copy_name_fits(w, path):
    """copy_name_fits_bytes, or conflict_on_long_names is played."""
    return "conflict_on_long_names" in w.ops or copy_name_fits_bytes(path)


def edit_on_both_sides(w):
    """Another client's edit of a file and a local edit of it at once: a
    true conflict, both versions kept."""
    path = pick(w, [p for p in w.model.kind("file") if copy_name_fits(w, p)])
    if path is None:
        return None
    executable = w.model.items[path][2]
    theirs, mine = content(w, SERVER_BYTES), content(w, 200000) + b"local"
    w.model.items[path] = ("file", {theirs, mine}, executable)
    w.model.frozen.add(path)

    def run(t, s):
        on_server("model_put", path, content_hex=theirs.hex(), exec_bit=executable)(t, s)
        write_local(path, mine)(t, s)
    return Op("edit_on_both_sides", "both", {path}, [
        "server: put %s (%d bytes) && head -c %d /dev/urandom > %s" % (q(path), len(theirs), len(mine), q(path))],
        run, conflict=path)


def edit_then_move(w):
    """A file edited and at once renamed."""
    source = pick(w, w.model.kind("file"))
    if source is None:
        return None
    data = content(w, 200000)
    target = rename_target(w, source, False)
    w.model.put(source, ("file", data, w.model.items[source][2]), True)
    w.model.move(source, target)

    def run(t, s):
        write_local(source, data)(t, s)
        os.rename(s.local(source), s.local(target))
    return Op("edit_then_move", "local", {source, target}, [
        "head -c %d /dev/urandom > %s && mv %s %s" % (len(data), q(source), q(source), q(target))], run)


def folder_replaced_by_file(w):
    """`rm -r d; mv f d`: a folder removed and a file moved to its name."""
    folder, source = pick(w, w.model.kind("dir")), pick(w, w.model.kind("file"))
    if folder is None or source is None or related(folder, source):
        return None
    w.model.remove(folder)
    w.model.move(source, folder)

    def run(t, s):
        subprocess.run(["rm", "-r", s.local(folder)], check=True, timeout=60)
        os.rename(s.local(source), s.local(folder))
    return Op("folder_replaced_by_file", "local", {folder, source}, [
        "rm -r %s && mv %s %s" % (q(folder), q(source), q(folder))], run)


def file_moved_into_removed_folder(w):
    """`mv f d/g; rm -r d`: a file moved into a folder then removed with it."""
    folder, source = pick(w, w.model.kind("dir")), pick(w, w.model.kind("file"))
    if folder is None or source is None or related(folder, source):
        return None
    target = join(folder, new_name(w, "g"))
    w.model.remove(source)
    w.model.remove(folder)

    def run(t, s):
        os.rename(s.local(source), s.local(target))
        subprocess.run(["rm", "-r", s.local(folder)], check=True, timeout=60)
    return Op("file_moved_into_removed_folder", "local", {folder, source}, [
        "mv %s %s && rm -r %s" % (q(source), q(target), q(folder))], run)


def read_only_file_under_server_edit(w):
    """A local file nobody may write (immutable) that another client edits:
    it stays as it is, and the server's other changes still come down."""
    path = pick_on_server(w, w.model.kind("file"))
    if path is None or len(os.path.basename(path).encode()) > LONG - 7:
        return None
    beside = server_name(path + "-beside")
    if beside in w.model.items:
        return None
    executable = w.model.items[path][2]
    data = content(w, SERVER_BYTES)
    w.model.frozen.add(path)
    w.model.items[path] = ("file", {w.model.items[path][1], data}, executable)
    w.model.put(beside, ("file", b"beside", 0), False)

    def run(t, s):
        subprocess.run(["chattr", "+i", s.local(path)], check=True, timeout=60)
        t.addCleanup(subprocess.run, ["chattr", "-i", s.local(path)], timeout=60)
        on_server("model_put", path, content_hex=data.hex(), exec_bit=executable)(t, s)
        # Another change that must come down all the same.
        on_server("model_put", beside, content="beside")(t, s)
    return Op("read_only_file_under_server_edit", "both", {path, beside}, [
        "chattr +i %s && server: put %s (%d bytes) && server: put %s" % (
            q(path), q(path), len(data), q(beside))], run, set_aside=path)


def fill(w, top, most=3):
    """A folder `top` with a sub-folder and files drawn for it, put in the
    model: the paths, folders first."""
    sub = join(top, new_name(w, "d", long_ok=False))
    made = [top, sub]
    for p in made:
        w.model.items[p] = ("dir",)
    for _ in range(w.rng.randint(1, most)):
        path = join(w.rng.choice([top, sub]), new_name(w, "f"))
        w.model.put(path, ("file", content(w, 20000), 0), True)
        made.append(path)
    return made


def write_tree(s, paths, model_items, under=None):
    """Makes `paths` (folders and files of the model) on disk; `under`
    replaces their first folder's path (a temporary name)."""
    top = paths[0]
    for p in paths:
        where = s.local(under + p[len(top):] if under else p)
        if model_items[p][0] == "dir":
            os.makedirs(where, exist_ok=True)
        else:
            with open(where, "wb") as f:
                f.write(model_items[p][1])


def folder_made_and_renamed(w):
    """`mkdir a && mv a b`, then files written in b: a folder renamed at
    birth (mktemp -d and mv) is watched under its new name."""
    parent = folder_for(w)
    temp, final = join(parent, new_name(w, "t", long_ok=False)), join(parent, new_name(w, "n", long_ok=False))
    made = fill(w, final)
    items = dict(w.model.items)

    def run(t, s):
        os.mkdir(s.local(temp))
        os.rename(s.local(temp), s.local(final))
        write_tree(s, made, items)
    return Op("folder_made_and_renamed", "local", {temp, final}, [
        "mkdir %s && mv %s %s && (fill %s: %d items)" % (q(temp), q(temp), q(final), q(final), len(made) - 1)], run)


def unpacked_into_place(fill_first):
    """An unpacker's folder: made under a temporary name, then filled and
    renamed into place, or renamed into place and then filled."""
    def step(w):
        parent = folder_for(w)
        temp = join(parent, "." + new_name(w, "tmp", long_ok=False))
        final = join(parent, new_name(w, "u", long_ok=False))
        made = fill(w, final)
        items = dict(w.model.items)

        def run(t, s):
            if fill_first:
                write_tree(s, made, items, under=temp)
                os.rename(s.local(temp), s.local(final))
            else:
                os.mkdir(s.local(temp))
                os.rename(s.local(temp), s.local(final))
                write_tree(s, made, items)
        lines = (["(fill %s: %d items) && mv %s %s" % (q(temp), len(made) - 1, q(temp), q(final))] if fill_first
                 else ["mkdir %s && mv %s %s && (fill %s: %d items)" % (q(temp), q(temp), q(final), q(final),
                                                                        len(made) - 1)])
        return Op("unpacked_" + ("filled_then_renamed" if fill_first else "renamed_then_filled"), "local",
                  {temp, final}, lines, run)
    return step


def file_renamed_into_place(w):
    """A file written under a temporary name beside its place and renamed
    onto it, replacing the file there or making a new one."""
    path = pick(w, w.model.kind("file"))
    if path is None or path in w.fresh["local"] or w.rng.random() < 0.3:
        path = join(folder_for(w), new_name(w, "p", long_ok=False))
    temp = join(os.path.dirname(path), "." + new_name(w, "part", long_ok=False))
    data = content(w, 100000)
    executable = w.model.items[path][2] if path in w.model.items else 0
    w.model.put(path, ("file", data, executable), True)

    def run(t, s):
        write_local(temp, data)(t, s)
        if executable:
            os.chmod(s.local(temp), 0o755)
        os.rename(s.local(temp), s.local(path))
    return Op("file_renamed_into_place", "local", {temp, path}, [
        "head -c %d /dev/urandom > %s && mv %s %s" % (len(data), q(temp), q(temp), q(path))], run)


def volume_lost(w):
    """The session folder's own volume unmounted under the engine (umount
    -l), and mounted again once the engine stopped the session: nothing is
    removed on either side. A round of its own, from a settled folder."""
    if w.touched["local"] or w.touched["server"]:
        return None

    def run(t, s):
        told = len(s.notices.taken())
        removes = len(s.requests("remove"))
        subprocess.run(["umount", "-l", s.sync], check=True, capture_output=True, timeout=60)
        t.assertTrue(s.wait_until(lambda: any(
            n.get("notify") == "error" and n.get("session_id") == s.id and
            n.get("error_type") % (1 << 64) == NOT_MOUNTED % (1 << 64) for n in s.notices.taken()[told:]), WAIT),
            "the volume's loss never stopped the session\n" + s.diagnostics())
        t.assertTrue(s.wait_until(lambda: s.state() == "pause", WAIT), s.diagnostics())
        t.assertEqual(len(s.requests("remove")), removes, "removals sent for a volume gone")
        mount_loop_again(s.sync)
        s.resume()
    return Op("volume_lost", "both", {"/"}, ["umount -l . && (once stopped) mount it again && resume"], run)


# ---- steps that reach faults not mended yet (left out by default) -------------------------

def edit_during_download(w):
    """Another client's edit of a file, and a local edit of it as soon as
    the engine asks for the server's version: both versions kept."""
    path = pick_on_server(w, [p for p in w.model.kind("file") if copy_name_fits(w, p)])
    if path is None:
        return None
    executable = w.model.items[path][2]
    theirs, mine = content(w, SERVER_BYTES), content(w, 200000) + b"local"
    w.model.items[path] = ("file", {theirs, mine}, executable)
    w.model.frozen.add(path)

    def run(t, s):
        seen = len(s.server.records())
        on_server("model_put", path, content_hex=theirs.hex(), exec_bit=executable)(t, s)
        t.assertTrue(s.wait_until(lambda: any(
            r.get("event") == "request" and r.get("action") in ("download", "resume_download") and
            r["request"].get("path") == s.server_path(nfc(path)) for r in s.server.records()[seen:]), WAIT),
            "%s never asked for\n%s" % (path, s.diagnostics()))
        write_local(path, mine)(t, s)
    return Op("edit_during_download", "both", {path}, [
        "server: put %s (%d bytes); once asked for: head -c %d /dev/urandom > %s" % (
            q(path), len(theirs), len(mine), q(path))], run, conflict=path)


def server_removes_fresh_upload(w):
    """A file written, and removed by another client as soon as the server
    holds it."""
    path = join(folder_for(w), new_name(w, "u"))
    data = content(w, 20000) + b"fresh"

    def run(t, s):
        write_local(path, data)(t, s)

        def stored():
            try:
                with open(s.stored(nfc(path)), "rb") as f:
                    return f.read() == data
            except OSError:
                return False
        t.assertTrue(s.wait_until(stored, WAIT), "%s never reached the server\n%s" % (path, s.diagnostics()))
        on_server("model_remove", path)(t, s)
    return Op("server_removes_fresh_upload", "both", {path}, [
        "head -c %d /dev/urandom > %s; once stored: server: rm %s" % (len(data), q(path), q(path))], run)


# name: (step, weight, played by default)
OPS = {
    "create_file": (local_create_file, 6, True),
    "edit_file": (local_edit_file, 4, True),
    "append_file": (local_append_file, 3, True),
    "make_folder": (local_make_folder, 3, True),
    "make_symlink": (local_make_symlink, 1, True),
    "rename_file": (local_rename("file"), 3, True),
    "rename_folder": (local_rename("dir"), 2, True),
    "remove_file": (local_remove("file"), 2, True),
    "remove_folder": (local_remove("dir"), 1, True),
    "server_put_file": (server_put_file, 3, True),
    "server_make_folder": (server_make_folder, 1, True),
    "server_make_symlink": (server_make_symlink, 1, True),
    "server_rename": (server_rename, 2, True),
    "server_remove": (server_remove, 1, True),
    "edit_on_both_sides": (edit_on_both_sides, 1, True),
    # Names only: NFD spellings among the names drawn.
    "nfd_names": (None, 0, True),
    # Renames and removals, on either side, of what that side has just
    # changed in the round.
    "move_fresh": (None, 0, False),
    # Another client's edits, renames and removals of what was written in
    # the folder (else it changes only what came from the server).
    "server_changes_local_writes": (None, 0, False),
    # Another client's renames and removals of links (or of folders holding
    # them).
    "server_moves_links": (None, 0, True),
    # Both sides' edits of a file whose name leaves no room for a conflict
    # copy's.
    "conflict_on_long_names": (None, 0, True),
    "edit_then_move": (edit_then_move, 2, True),
    "folder_replaced_by_file": (folder_replaced_by_file, 1, True),
    "file_moved_into_removed_folder": (file_moved_into_removed_folder, 1, True),
    "edit_during_download": (edit_during_download, 1, False),
    "server_removes_fresh_upload": (server_removes_fresh_upload, 1, False),
    "read_only_file_under_server_edit": (read_only_file_under_server_edit, 1, True),
    "folder_made_and_renamed": (folder_made_and_renamed, 2, True),
    "unpacked_filled_then_renamed": (unpacked_into_place(True), 1, True),
    "unpacked_renamed_then_filled": (unpacked_into_place(False), 1, True),
    "file_renamed_into_place": (file_renamed_into_place, 2, True),
    # Needs root: the whole run goes into a mount namespace of its own, with
    # the session folder on a loop device.
    "volume_lost": (volume_lost, 5, True),
}


def chosen_ops(text):
    """The set of OPS named by `text`: "+name" adds to the default set,
    "-name" takes out, "all" is every one; a bare list is the whole set."""
    ops = {name for name, (_, _, default) in OPS.items() if default}
    words = [w for w in (text or "").split(",") if w]
    if words and not any(w[0] in "+-" or w == "all" for w in words):
        ops = set()
    for word in words:
        name = word.lstrip("+-")
        if name == "all":
            ops = set(OPS)
        elif name not in OPS:
            raise ValueError("no operation %r; known: %s" % (name, ", ".join(OPS)))
        elif word.startswith("-"):
            ops.discard(name)
        else:
            ops.add(name)
    return ops


class Workload:
    """The seed's rounds of steps, drawn from the seed and the model alone."""

    def __init__(self, seed, ops):
        self.seed = seed
        self.ops = ops
        self.rng = random.Random(seed)
        self.model = Model()
        self.played: List[str] = []
        self.touched = {"local": set(), "server": set()}
        self.fresh: Dict[str, Set[str]] = {"local": set(), "server": set()}

    def free(self, path):
        return not any(related(path, f) for f in self.model.frozen)

    def fits(self, op):
        others = {"local": ["server"], "server": ["local"], "both": ["local", "server"]}[op.side]
        return not any(related(p, o) for side in others for o in self.touched[side] for p in op.touched)

    def round(self):
        """The steps of one round, each drawn until one fits."""
        self.touched = {"local": set(), "server": set()}
        self.fresh = {"local": set(), "server": set()}
        steps = [(name, OPS[name]) for name in sorted(self.ops) if OPS[name][0]]
        out = []
        for _ in range(self.rng.randint(3, 9)):
            for _attempt in range(20):
                _, (step, _, _) = self.rng.choices(steps, [w for _, (_, w, _) in steps])[0]
                m = self.model
                saved = (dict(m.items), set(m.frozen), set(m.written), m.names)
                op = step(self)
                if op is not None and self.fits(op):
                    break
                m.items, m.frozen, m.written, m.names = saved
                op = None
            if op is None:
                continue
            for side in (["local", "server"] if op.side == "both" else [op.side]):
                self.touched[side] |= op.touched
            if op.side != "both" and "move_fresh" not in self.ops:
                self.fresh[op.side] |= {p for t in op.touched for p in self.model.subtree(t)} | {
                    a for t in op.touched for a in ancestors(t)}
            out.append(op)
        return out


def ancestors(path):
    out = []
    while path.count("/") > 1:
        path = os.path.dirname(path)
        out.append(path)
    return out


class RandomWorkloadTest(unittest.TestCase):
    """One test per seed (see main)."""

    def play(self, seed, ops):
        w = Workload(seed, ops)
        rerun = "%s --engine %s --watch %s --seed %d --ops %s" % (
            os.path.abspath(__file__), harness.ENGINE, watch_test.WATCH, seed, ",".join(sorted(ops)))
        try:
            self.play_rounds(w)
        except Exception as e:
            raise self.failureException("seed %d failed; its steps:\n  %s\nagain: %s\n%s" % (
                seed, "\n  ".join(w.played), rerun, e)) from (None if isinstance(e, self.failureException) else e)

    def play_rounds(self, w):
        rig = Watched(self, folder=(lambda sync: loop_volume(self, sync)) if "volume_lost" in w.ops else None)
        s = rig.session
        rig.merge_closed()
        watched(self, s)
        agree(self, s)
        # The watcher's probe files are no part of the workload.
        probes = set(local_items(s.sync))
        conflicts = []
        for number in range(ROUNDS):
            w.played.append("# round %d" % number)
            set_aside = []
            for op in w.round():
                w.played.extend(op.lines)
                op.run(self, s)
                if op.conflict:
                    conflicts.append(op.conflict)
                if op.set_aside:
                    set_aside.append(op.set_aside)
            kept = (CONFLICT,) if conflicts else ()
            if set_aside:
                self.all_but_set_aside_agree(s, kept, set_aside)
            agree(self, s, kept_local=kept, either_side=bool(kept))
            # Agreeing once may be a moment on the way: again once idle.
            self.assertTrue(s.wait_until(lambda: s.idle([]), WAIT), "never idle\n" + s.diagnostics())
            agree(self, s, kept_local=kept, either_side=bool(kept))
            self.holds_the_model(s, w.model, probes, conflicts)
        nothing_left_working(self, s)
        rc, output = s.linked.stop()
        self.assertEqual(rc, 0, output[-20000:])

    def all_but_set_aside_agree(self, s, kept, set_aside):
        """Files the engine cannot write keep what they hold, and every
        other change comes down all the same; then they are made writable
        again, as their user would, and must be brought up to date."""
        last = []

        def agreed():
            named = tuple(nfc(p) for p in set_aside)
            last[:] = [line for line in differences(s, kept + named, either_side=True)
                       if not any(line.startswith(p + ": event database") for p in named)]
            return not last
        self.assertTrue(s.wait_until(agreed, WAIT), "a file that cannot be written held the rest:\n%s\n%s" % (
            "\n".join(last), s.diagnostics()))
        for path in set_aside:
            subprocess.run(["chattr", "-i", s.local(path)], check=True, timeout=60)

    def holds_the_model(self, s, m, probes, conflicts):
        """The folder holds what the workload made, nothing else; a conflict
        copy only beside a file both sides changed, with the other version."""
        local = {p: item for p, item in local_items(s.sync).items() if p not in probes}
        copies = sorted(p for p in local if CONFLICT.search(p))
        for path in copies:
            del local[path]
        got = {p: item[:2] + item[3:] if item[0] == "file" else item for p, item in local.items()}
        # The model keeps names as spelt on disk, the folder's items are read
        # by their NFC names.
        wanted = {nfc(p): item for p, item in m.items.items()}
        wrong = []
        for path in sorted(set(got) | set(wanted)):
            want, have = wanted.get(path), got.get(path)
            if want is not None and want[0] == "file" and isinstance(want[1], set):
                if have is None or have[0] != "file" or have[1] not in want[1]:
                    wrong.append("%s: %s, not one of the versions made" % (path, describe(have)))
            elif want != have:
                wrong.append("%s: want %s, have %s" % (path, describe(want), describe(have)))
        for path in conflicts:
            beside = [c for c in copies if copy_of(c, nfc(path))]
            versions = {read_item(s, path)} | {read_item(s, c) for c in beside}
            if len(beside) != 1 or versions != m.items[path][1]:
                wrong.append("%s: %d conflict copies beside it, versions %s" % (path, len(beside), len(versions)))
        stray = [c for c in copies if not any(copy_of(c, nfc(p)) for p in conflicts)]
        wrong += ["%s: a conflict copy no conflict made" % c for c in stray]
        self.assertEqual(wrong, [], "the folder is not what the workload made\n" + s.diagnostics())


def copy_of(copy, path):
    """Whether `copy` is named as a conflict copy of `path`: its stem, "__"
    and the rest; a name too long for that keeps only the stem's start."""
    stem = os.path.splitext(os.path.basename(path))[0]
    head = os.path.basename(copy).rsplit("__", 1)[0]
    shortened = head != stem and not copy_name_fits_bytes(path) and head and stem.startswith(head)
    return os.path.dirname(copy) == os.path.dirname(path) and (head == stem or bool(shortened))


def describe(item):
    if item is None or item[0] != "file":
        return item
    return "file of %d bytes, exec %d" % (len(item[1]), item[2])


def read_item(s, path):
    with open(on_disk(s.sync, path), "rb") as f:
        return f.read()


def take_option(argv, option):
    if option not in argv:
        return None
    at = argv.index(option)
    if at + 1 >= len(argv):
        raise ValueError("%s needs a value" % option)
    value = argv[at + 1]
    del argv[at:at + 2]
    return value


def own_mounts(argv, ops):
    """The run goes on in a mount namespace of its own when it plays
    volume_lost: the loop device's mounts are seen by it and the programs
    it starts alone. Where none can be had, volume_lost is left out, and
    said so."""
    if "volume_lost" not in ops or os.environ.get("LOFTRA_OWN_MOUNTS") == "1":
        return
    tools = ("unshare", "losetup", "mkfs.ext4")
    if os.geteuid() == 0 and all(shutil.which(p) for p in tools):
        sys.stdout.flush()
        os.execvpe("unshare", ["unshare", "-m", "--propagation", "private", sys.executable,
                               os.path.abspath(argv[0])] + argv[1:], dict(os.environ, LOFTRA_OWN_MOUNTS="1"))
    print("%s: volume_lost left out: it needs root and %s" % (os.path.basename(argv[0]), ", ".join(tools)),
          file=sys.stderr)
    ops.discard("volume_lost")


def main():
    argv = list(sys.argv)
    # What is left of the arguments goes on to harness.main.
    watch_test.WATCH = harness.take_program(sys.argv, "--watch", __doc__)
    if watch_test.WATCH is None:
        return 2
    try:
        seed, span = take_option(sys.argv, "--seed"), take_option(sys.argv, "--seeds")
        seeds = [int(seed)] if seed is not None else CI_SEEDS
        if span is not None:
            match = re.fullmatch(r"(\d+)-(\d+)", span)
            if not match:
                raise ValueError("--seeds takes A-B, not %r" % span)
            seeds = list(range(int(match.group(1)), int(match.group(2)) + 1))
        ops_text = take_option(sys.argv, "--ops")
        ops = chosen_ops(ops_text if ops_text is not None else os.environ.get("LOFTRA_WORKLOAD_OPS"))
    except (ValueError, TypeError) as e:
        print("%s: %s" % (os.path.basename(sys.argv[0]), e), file=sys.stderr)
        return 2
    own_mounts(argv, ops)
    for n in seeds:
        setattr(RandomWorkloadTest, "test_seed_%05d" % n, lambda self, n=n: self.play(n, ops))
    return harness.main(__doc__)


if __name__ == "__main__":
    sys.exit(main())
