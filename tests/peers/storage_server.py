#!/usr/bin/env python3
"""Storage server for the tests (standard library only).

Speaks the server packet header and the stream encoding of message values
(the codec is pstream_peer.py beside this file) on 127.0.0.1, switches a
connection to TLS after "encrypt_channel", answers each request from a
scenario and writes every request it receives to a log of JSON lines.

Run (--help describes the options):
  python3 tests/peers/storage_server.py --scenario FILE --log FILE \
      [--cert CERT --key KEY] [--port N] [--recv-dir DIR]
prints "READY <port>" once it listens, then serves until it is killed or its
parent process ends. `selftest` instead of the options runs its own checks.

Scenario (JSON object; every key optional):
  "database_id", "server_id", "proto_version"   identity in the connection test
  "accounts": {"alice": {"password": "pw", "otp": "123456"}}
  "sessions": ["s1"]                   sessions accepted without a sign-in
  "test_conn": {"command": 11, "result": 1, "magic": N, "cut": true,
                "delay": s}
                                       overrides of the connection test reply
  "server_info", "user_info"           replies of query_server_info and
                                       query_user_info (defaults below)
  "server_build"                       the build the default server_info
                                       reports (4350)
  "protected": {"/root": code}         remove and rename at or below the
                                       root are refused with the code (see
                                       "removals and renames of the engine")
  "actions": {"<action>" or "*": STEP or [STEP, ...]}
      The n-th request of an action takes the n-th STEP (the last repeats).
      STEP keys: "keep_alive": N (keep-alive values before the reply),
      "keep_alive_interval": s, "delay": s (before the reply), "reply": V
      (instead of the handler's reply), "merge": {..} (added to it),
      "error": {"code": N, "reason": "..."}, "raw_hex": "..." (bytes instead
      of a reply), "cut": "before_reply" | "mid_reply" (close the connection),
      "tls": false (encrypt_channel: answer but stay plain), "close": true
      (with "raw_hex": close the connection after the bytes), "pace": N
      (the reply goes out at N bytes a second, in pieces of a twentieth),
      "hold_until": path (the reply waits until that file exists, at most
      "hold" s, default 600).
  The engine's framing (requests carrying "@proto") is answered in kind;
  see serve_engine_request for its STEP keys ("alive", "body", "hold").
  "alive"                              seconds a channel stays open after an
                                       engine reply (default 30)
  "changes", "idle_hold", "profile_changed", "profile_digest"
                                       the long_poll reply (handle_long_poll;
                                       "changes": "journal" follows the model)
  "pull_batch"                         records per pull_event reply (200)
  "profile_dir"                        the account's profile files: the
                                       files of its "profiles" and
                                       "on-write-profile" folders, in name
                                       order, hashed by MD5 (see
                                       handle_get_profile)
  Values in replies are JSON: strings become strings, true/false 1/0,
  negative numbers 64-bit two's complement, {"$buffer": "hex"} a byte buffer.

The model (class Model): a tree of items per view ("view_id" of the
request, 0 without one), "/" always a folder. Each item keeps the node
fields of a listing (file_type, file_size, file_hash (MD4), mtime, exec_bit,
mac_attribute_size/hash, unix_perm_uid/gid/mode, vant_acl, vant_acl_hash,
share_priv_hash and the share lists) with its "sync_id" and "max_id". Every
change takes the next sync id (101 first) and goes into the change journal.
  "tree": {"<view>": {"/path": {"file_type", "content" | "content_hex" |
           "content_file", field: value, ...}}}
                                       items made at start, as another client
                                       ("/": the root's node fields only)
  "state_file"                         the model's items, journal and sync
                                       ids are kept there, rewritten whole
                                       at each change; a server started
                                       with the file present takes its
                                       state from it (not from "tree"), as
                                       a server restarted on its own data
  "user": {"uid", "gid", "is_admin_group", "group_set", "user_profiles",
           "view_profiles", "session_profiles"}   the account query_user_info
                                       answers for (unless "user_info")
Time: every change keeps a version of each item it touches (sync id,
size, hash, mtime, "ctime" = the server's time, the uploader's
"client_id"), a removal a removed version; an item keeps its node id, also
when made again at the same path. "clock": N (scenario) or "model_clock"
{"time": N} fixes the server's time (0: the real clock again).
"list" with "search_criteria", "node_id" or "list_removed" answers as of
"version_ctime_upper_bound" (0: now) by path or node id: removed entries
only with "list_removed"; "keyword" (in the name, any case), "file_type"
("file", "folder"; "list_dir_only"), mtime and size bounds (0: none),
"sort_by" ("name", "mtime", "v_file_size", "file_type") and
"sort_direction", "offset" and "limit" (0: all), with "total_count" the
matches of every page. "list" with "list_activity" counts the changes at
or below the folder per bucket "activity_start_date" + k x
"activity_interval" (a change at server time t counted at t + 60 x
"activity_tz_offset"), non-empty buckets ascending. "list_version" gives
an item's versions, oldest first. Both answer an empty list for an item
the model never had.
Answered from the model: "list" (direct entries of "path"), "query_node"
(with "get_super_node": the folders above "path" as "super_node"),
"get_max_sync_id" ({"max_sync_id"}), "pull_event" (the journal after
"sync_id" as event records), and the engine's uploads change it.
Tests change it as another client with "model_put" (the "tree" fields plus
"path" and "view_id"), "model_remove" ("path"), "model_rename" ("path",
"to"), "model_user" (sets "user" fields: "group_set", "is_admin_group",
"uid"), "model_profiles" ("profiles" and "on_write": lists of file texts
that replace the profile files), and read it with "model_journal" ({"journal", "tree",
"max_sync_id"}; "since" leaves out older changes). A path with a "." or
".." component or a NUL is refused.

Uploads of the engine ("upload", "resume_get_token", "resume_upload",
"resume_get_status"): with "store_dir" (and "recv_dir" for incoming bodies,
when --recv-dir is not given) the server keeps each uploaded path's content
as store_dir + path, applying deltas with `rdiff patch`, so tests compare
bytes. A body of at most 1 MiB is held in memory and written to recv_dir
only when a file is needed (a delta), under the path the log names for it
either way. Extra scenario keys: "dry_run_file": {..} (the "file" member of a
dry-run reply, default {"file_id": 0}); STEP key "cut_body_after": N (close
the connection after N bytes of the request's body messages; what arrived
is kept for the resume token and reported by "resume_get_status");
"pause_body_after": N with "pause": s (after N body bytes, log
{"event": "body_paused"} and stop reading for s seconds, then go on) or
"pause_until": path (until a test makes that file, at most "pause" s,
default 600); "hold_until": path (the reply waits until that file exists,
at most "hold" s, default 600: a test opens the gate when its turn comes);
"hold_reply": s (the action is done, e.g. the upload kept, then
{"event": "reply_held"} is logged and the reply waits s seconds);
"pause_reply_after": N with "pause": s (N bytes of the reply, then
{"event": "reply_paused"} and the rest after s seconds).
"verify_hash": true makes an upload whose content (or patched result) does
not have the request's MD4 "hash" fail with 0x7000 and keep nothing, as a
server that checks what it receives. "check_sync_id": true refuses an
upload whose nonzero "sync_id" is not the latest the server gave the path
(by an upload or a download reply) with the conflict code 0x6004.
"query_node" answers {"node": {..}} from the model; for an item that is
only a file a test put in the store, with its "file_type", "file_size",
"file_hash" (MD4), "mtime" and the latest "sync_id" a reply stated.

Downloads of the engine ("download", "resume_download"): the item is
store_dir + path. Only the parts the request asks for ("file", "mtime",
"mac_attribute", "exec_bit") are sent. Extra scenario key "items": {path:
{"sync_id": N, "mtime": N, "exec_bit": 0|1, "link": target (sent as its
link file), "signature": engine's signature file (the content goes as an
`rdiff delta` against it), "hash": MD4 text sent instead of the real one,
"mac_attribute": AppleDouble file, "unix_perm": {..}, "vantrel_acl": {..},
"error": {"code": N, "reason": ".."}, "size": N sent instead of the real
one}}. A "file"."offset" sends the content
from that byte on (a resumed download).

Restores and downloads of the desktop application (command 24, no engine
framing): "restore" ("node_id", "sync_id", "view_id") sends that version of
the node: "file_type", "sync_id", "mtime"."mtime", "exec_bit"."exec_bit",
"mac_attribute"."size"/"hash"/"data" (the AppleDouble file "items" names
for the path, else size 0) and, for a file, "file" ("size", "hash",
"data"); "download" ("target_node_id", "target_sync_id") sends "file_type",
"sync_id", "mtime" and the whole "file". A version's bytes are the store's
file while it is the item's latest (a test may put a big file there after
the start), else the bytes another client put. An unknown node or version
gets 0x8001. Both replies go out streamed, never whole in memory.

Log records (one JSON object per line, appended and flushed as they happen):
  {"event": "request", "seq", "conn", "tls", "command", "version",
   "action", "request"}          every request header and its value
  {"event": "tls", "conn", "ok", "error"?}   outcome of each TLS upgrade
  {"event": "closed", "conn", "reason"}      end of each connection
  {"event": "download_body", "conn", "path", "offset", "length", "is_delta"}
                                 the content part of each download reply
  {"event": "body_cut", "conn", "action", "path", "bytes"}
                                 a request whose body the engine broke off
                                 (its connection closed), with the body
                                 bytes that had come

Extending: add a handler to HANDLERS (action name -> function(server, ctx,
request) returning the reply value) or to COMMANDS (header command ->
function(server, ctx, version) for commands whose body is not one request
value). Handlers see requests with text keys and text strings.
"""

import argparse
import bisect
import errno
import hashlib
import itertools
import json
import os
import shutil
import socket
import subprocess
import ssl
import struct
import sys
import tempfile
import threading
import time
import traceback

# Tests leave nothing behind in the source tree, not even a bytecode cache.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pstream_peer as codec  # noqa: E402

MAGIC = 0x4C465450
# Uploads up to this size are kept and hashed from memory, and the engine's
# request bodies up to it are held there rather than written to recv_dir.
SMALL_UPLOAD = 1 << 20
PROTO_VERSION = 70

SCMD_REQUEST = 1
SCMD_TEST_CONN = 11
SCMD_LIST_VIEW = 17
SCMD_AUTH_2 = 18
SCMD_REQUEST_SSL_2 = 22

SPROTO_ID_RES = 1
SPROTO_ID_SERIAL_NUMBER = 27
SPROTO_ID_PROTO_VERSION = 28
SPROTO_ID_SERVER_ID = 29

# Server result codes the default handlers answer with.
ERR_INVALID_USER = 0x1001
ERR_PASSWORD_MISMATCH = 0x1004
ERR_AUTH_FAILED = 0x1005
ERR_OTP_REQUIRED = 0x1008
ERR_INVALID_OTP = 0x1009
ERR_SYSTEM = 0x7000
ERR_NO_SUCH_OBJECT = 0x8001
# An upload against a version of the item that is no longer the latest.
CONFLICT_STALE_VERSION = 0x6004

KEEP_ALIVE = {"type": "keep_alive"}


# json.dumps(record, sort_keys=True) without making an encoder per record
# (the log's records hold no cycles to look for).
_log_json = json.JSONEncoder(sort_keys=True, check_circular=False).encode


class ConnectionClosed(Exception):
    pass


# ---- values between JSON and the wire ------------------------------------------

def to_wire(value):
    """JSON-like value -> the codec's value (bytes strings, unsigned ints)."""
    # As in from_wire: a map's plain members converted in place, and the
    # common kinds tested first.
    if isinstance(value, dict):
        if len(value) == 1 and "$buffer" in value:
            return codec.Buffer(bytes.fromhex(value["$buffer"]))
        out = {}
        for k, v in value.items():
            k = k.encode("utf-8")
            kind = type(v)
            if kind is str:
                v = v.encode("utf-8")
            elif kind is int:
                v &= 0xFFFFFFFFFFFFFFFF
            else:
                v = to_wire(v)
            out[k] = v
        return out
    if isinstance(value, str):
        return value.encode("utf-8")
    if isinstance(value, bool):
        return 1 if value else 0
    if isinstance(value, int):
        return value & 0xFFFFFFFFFFFFFFFF
    if value is None:
        return None
    if isinstance(value, list):
        return [to_wire(v) for v in value]
    if isinstance(value, codec.Binary):
        return value
    raise TypeError(type(value))


# Map keys come from a small set of names: each is decoded once.
_key_texts = {}


def _key_text(key):
    text = key.decode("utf-8", "backslashreplace")
    if len(_key_texts) < 4096:  # a peer sending ever new names must not grow it
        _key_texts[key] = text
    return text


def from_wire(value):
    """The codec's value -> JSON-like value for handlers and the log."""
    # Maps, strings and numbers make up nearly all of a request: tested by
    # their exact type first, and a map's plain members converted in place
    # rather than by a call each.
    kind = type(value)
    if kind is dict:
        out = {}
        for k, v in value.items():
            name = _key_texts.get(k)
            if name is None:
                name = _key_text(k)
            kind = type(v)
            if kind is bytes:
                v = v.decode("utf-8", "backslashreplace")
            elif kind is not int:
                v = from_wire(v)
            out[name] = v
        return out
    if kind is bytes:
        return value.decode("utf-8", "backslashreplace")
    if kind is int:
        return value
    if isinstance(value, bytes):
        return value.decode("utf-8", "backslashreplace")
    if isinstance(value, list):
        return [from_wire(v) for v in value]
    if isinstance(value, dict):
        return {k.decode("utf-8", "backslashreplace"): from_wire(v) for k, v in value.items()}
    if isinstance(value, codec.Buffer):
        return {"$buffer": value.data.hex()}
    if isinstance(value, codec.BinaryEx):
        return {"$binary_ex": {"path": value.path.decode("utf-8", "backslashreplace"), "length": value.length}}
    if isinstance(value, codec.Binary):
        return {"$binary": {"path": value.path.decode("utf-8", "backslashreplace"), "length": value.length}}
    return value


# ---- the model: a tree of items per view and the change journal ---------------
#
# Every change (an upload the server keeps, a removal, a rename, or a change
# a test makes as another client) takes the next sync id, is written to the
# item (its "sync_id", and the "max_id" of the item and of every folder above
# it) and appended to the journal. File content lives in store_dir + path
# (all views share the store: tests give each view its own paths).

# The node fields a listing carries, as the model keeps them (one flat map
# per item, in the names of the wire).
NODE_DEFAULTS = {
    "file_type": "file", "file_size": 0, "file_hash": "", "mtime": 0, "exec_bit": 0,
    "mac_attribute_size": 0, "mac_attribute_hash": "", "unix_perm_uid": 0, "unix_perm_gid": 0,
    "unix_perm_mode": 0, "vant_acl": "", "vant_acl_hash": "", "share_priv_hash": "",
    "share_priv_deny_list": "", "share_priv_ro_list": "", "share_priv_rw_list": "", "share_priv_disabled": 0,
}


# What a kept version of an item holds of its node fields.
VERSION_FIELDS = ("file_type", "file_size", "file_hash", "mtime", "exec_bit", "unix_perm_uid", "unix_perm_gid",
                  "unix_perm_mode", "mac_attribute_size", "mac_attribute_hash")


def _norm_path(path):
    """"/a/b" for any spelling with extra slashes; None for a path with "."
    or ".." components or a NUL."""
    if not isinstance(path, str) or "\0" in path:
        return None
    parts = [p for p in path.split("/") if p]
    if any(p in (".", "..") for p in parts):
        return None
    return "/" + "/".join(parts)


def _parent(path):
    return "/" if path.count("/") <= 1 else path.rsplit("/", 1)[0]


def _sync_id_of(record):
    return record["sync_id"]


class _Tree(dict):
    """A view's items by path, with each folder's direct entries kept
    beside them, so that a listing or a change of a subtree does not scan
    every item of the view. Changed by item assignment, del and pop only
    (the other ways would pass the index by, and are refused)."""

    def __init__(self, items=(), view_id=0):
        dict.__init__(self)
        self.view_id = view_id
        self.entries = {}  # folder path -> the paths of its direct entries
        for path, item in dict(items).items():
            self[path] = item

    def __setitem__(self, path, item):
        if path != "/" and path not in self:
            self.entries.setdefault(_parent(path), set()).add(path)
        dict.__setitem__(self, path, item)

    def __delitem__(self, path):
        dict.__delitem__(self, path)
        self._forget(path)

    def pop(self, path, *default):
        present = path in self
        item = dict.pop(self, path, *default)
        if present:
            self._forget(path)
        return item

    def _forget(self, path):
        folder = _parent(path)
        siblings = self.entries.get(folder)
        if siblings is not None:
            siblings.discard(path)
            if not siblings:
                del self.entries[folder]

    def _refused(self, *args, **kwargs):
        raise TypeError("a view's items change by assignment, del and pop only")

    update = setdefault = popitem = clear = __ior__ = _refused

    def subtree(self, path):
        """`path` and every item below it (none when it is missing)."""
        if path not in self:
            return []
        found, left = [], [path]
        while left:
            p = left.pop()
            found.append(p)
            left.extend(self.entries.get(p, ()))
        return found


class Model:
    """Items per view: {view_id: {path: item}}, "/" always present as a
    folder; the journal is a list of {"sync_id", "view_id", "op" ("put",
    "remove", "rename"), "path", "to"?, "by", "item"?}. Thread-safe."""

    def __init__(self, first_sync_id=100):
        self.state_path = None  # where save() keeps the state, when it is kept
        self.lock = threading.RLock()
        self.grown = threading.Condition(self.lock)  # notified on every change
        self.sync_id = first_sync_id
        self.views = {}
        self.journal = []
        self.stated = {}  # (view, path) -> a version a reply stated for a store-only item
        self.node_ids = 5000  # the last node id given to an item
        # The server's time as a test set it ("model_clock"); None: the real clock.
        self.clock = None
        # Every version of every item, oldest first: (view, path) -> [version];
        # a removal leaves a version with "is_removed" set. The listings as of
        # a point in time, the activity counts and "list_version" read these.
        self.history = {}
        self.ever = {}  # (view, folder) -> the paths ever made directly in it
        self.node_paths = {}  # (view, node id) -> the item's path

    def now(self):
        return int(time.time()) if self.clock is None else self.clock

    def _record(self, view, path, item, sync_id, removed=False):
        """Keeps a version of the item at `path` as of now (the clock)."""
        key = (int(view), path)
        hist = self.history.setdefault(key, [])
        base = hist[-1] if removed and hist else item
        version = {k: base.get(k, NODE_DEFAULTS[k]) for k in VERSION_FIELDS}
        version.update(sync_id=sync_id, node_id=item.get("node_id", base.get("node_id", 0)), ctime=self.now(),
                       client_id=item.get("client_id", base.get("client_id", "")) if not removed else
                       base.get("client_id", ""), is_removed=removed)
        hist.append(version)
        if path != "/":
            self.ever.setdefault((int(view), _parent(path)), set()).add(path)
        if version["node_id"]:
            self.node_paths[(int(view), version["node_id"])] = path

    def _index_history(self):
        self.ever, self.node_paths = {}, {}
        for (view, path), hist in self.history.items():
            if path != "/":
                self.ever.setdefault((view, _parent(path)), set()).add(path)
            for version in hist:
                if version.get("node_id"):
                    self.node_paths[(view, version["node_id"])] = path

    def path_of_node(self, view, node_id):
        """The path of the item with that node id (0: the root); None when unknown."""
        if not node_id:
            return "/"
        with self.lock:
            return self.node_paths.get((int(view), int(node_id)))

    def as_of(self, view, path, bound):
        """The item's latest version made at or before `bound` (0: its latest)."""
        hist = self.history.get((int(view), path))
        if not hist:
            return None
        if not bound:
            return hist[-1]
        for version in reversed(hist):
            if version["ctime"] <= bound:
                return version
        return None

    def known(self, view, path):
        with self.lock:
            return path == "/" or (int(view), path) in self.history or path in self.tree(view)

    def listing_as_of(self, view, folder, bound):
        """[(path, version)] of the entries of `folder` as they stood at
        `bound`, removed ones included, by path."""
        with self.lock:
            found = []
            for p in sorted(self.ever.get((int(view), folder), ())):
                version = self.as_of(view, p, bound)
                if version is not None:
                    found.append((p, dict(version)))
            return found

    def versions(self, view, path):
        with self.lock:
            return [dict(v) for v in self.history.get((int(view), path), [])]

    def activity(self, view, folder, start, end, interval, tz_offset):
        """Changes at or below `folder` per bucket start + k * interval, a
        change at server time t counted at t + 60 * tz_offset; the
        non-empty buckets, ascending."""
        counts = {}
        with self.lock:
            for (v, p), hist in self.history.items():
                if v != int(view) or not (folder == "/" or p == folder or p.startswith(folder + "/")):
                    continue
                for version in hist:
                    t = version["ctime"] + 60 * tz_offset
                    if start <= t <= end and interval > 0:
                        k = (t - start) // interval
                        counts[k] = counts.get(k, 0) + 1
        return [{"timestamp": start + k * interval, "activity_count": n} for k, n in sorted(counts.items())]

    def save(self):
        """Writes the items, journal and versions to `state_path` (when
        set), whole or not at all: a server killed mid-write and started
        again reads the state before the change or after it."""
        if self.state_path is None:
            return
        with self.lock:
            state = {"sync_id": self.sync_id, "node_ids": self.node_ids, "journal": self.journal,
                     "views": {str(v): tree for v, tree in self.views.items()},
                     "stated": [[v, p, s] for (v, p), s in self.stated.items()],
                     "history": [[v, p, h] for (v, p), h in self.history.items()], "clock": self.clock}
            temp = self.state_path + ".new"
            with open(temp, "w", encoding="utf-8") as f:
                json.dump(state, f)
            os.replace(temp, self.state_path)

    def load(self, path):
        """The state save() wrote to `path`."""
        with open(path, encoding="utf-8") as f:
            state = json.load(f)
        with self.lock:
            self.sync_id, self.node_ids, self.journal = state["sync_id"], state["node_ids"], state["journal"]
            self.views = {int(v): _Tree(tree, int(v)) for v, tree in state["views"].items()}
            self.stated = {(v, p): s for v, p, s in state["stated"]}
            self.history = {(v, p): h for v, p, h in state.get("history", [])}
            self.clock = state.get("clock")
            self._index_history()

    def tree(self, view):
        with self.lock:
            tree = self.views.get(int(view))
            if tree is None:
                tree = self.views[int(view)] = _Tree({"/": dict(NODE_DEFAULTS, file_type="dir", sync_id=0,
                                                                max_id=0)}, int(view))
            return tree

    def item(self, view, path):
        with self.lock:
            item = self.tree(view).get(path)
            return dict(item) if item is not None else None

    def _next(self, view, op, path, by, **extra):
        self.sync_id += 1
        record = dict({"sync_id": self.sync_id, "view_id": int(view), "op": op, "path": path, "by": by}, **extra)
        self.journal.append(record)
        self.grown.notify_all()
        return self.sync_id

    def _raise_parents(self, tree, path, sync_id):
        while path != "/":
            path = _parent(path)
            if path not in tree:
                tree[path] = dict(NODE_DEFAULTS, file_type="dir", sync_id=sync_id, max_id=sync_id,
                                  node_id=self._node_id_for(tree, path))
                self._record(tree.view_id, path, tree[path], sync_id)
            folder = tree[path]
            folder["max_id"] = max(folder.get("max_id", 0), sync_id)

    def _node_id_for(self, tree, path):
        """The node id an item made at `path` gets: the one the path had
        before a removal, else a new one."""
        hist = self.history.get((tree.view_id, path))
        if hist and hist[-1].get("node_id"):
            return hist[-1]["node_id"]
        self.node_ids += 1
        return self.node_ids

    def put(self, view, path, fields, by, committer="", client_id=""):
        """Adds or changes the item at path (missing folders above it are
        made); the new sync id. `committer` is the login session that made
        the change (the journal's "committer", "" for another client);
        `client_id` the uploading computer's name its version keeps."""
        with self.lock:
            tree = self.tree(view)
            item = dict(tree.get(path) or NODE_DEFAULTS)
            item.update({k: v for k, v in fields.items() if k in NODE_DEFAULTS})
            # Every item keeps the node id it got when it was made.
            if "node_id" not in item:
                item["node_id"] = self._node_id_for(tree, path)
            sync_id = self._next(view, "put", path, by, item=dict(item), committer=committer)
            item["sync_id"] = sync_id
            item["max_id"] = max(sync_id, item.get("max_id", 0))
            tree[path] = item
            self._record(view, path, dict(item, client_id=client_id), sync_id)
            self._raise_parents(tree, path, sync_id)
            self.save()
            return sync_id

    def remove(self, view, path, by, committer=""):
        """Removes the item and everything below it; the sync id, or None
        when there is no such item. `committer` as for put."""
        with self.lock:
            tree = self.tree(view)
            if path == "/" or path not in tree:
                return None
            # The journal keeps the removed item's type, which the change
            # feed reports with the removal as a server does.
            file_type = tree[path].get("file_type", "file")
            gone = tree.subtree(path)
            items = {p: tree[p] for p in gone}
            for p in gone:
                del tree[p]
            sync_id = self._next(view, "remove", path, by, item={"file_type": file_type}, committer=committer)
            for p in gone:
                self._record(view, p, items[p], sync_id, removed=True)
            self._raise_parents(tree, path, sync_id)
            self.save()
            return sync_id

    def rename(self, view, path, to, by, committer="", keep_versions=False):
        """Moves the item and its subtree to `to`; the sync id, or None when
        the source is missing or the target taken. With `keep_versions` the
        moved items keep their sync ids (the engine's own rename: its
        records keep theirs), else the item takes the rename's."""
        with self.lock:
            tree = self.tree(view)
            if path == "/" or path not in tree or to in tree or to.startswith(path + "/"):
                return None
            sync_id = self._next(view, "rename", path, by, to=to, committer=committer,
                                 item={"file_type": tree[path].get("file_type", "file")})
            for p in tree.subtree(path):
                moved = tree.pop(p)
                moved["max_id"] = sync_id
                tree[to + p[len(path):]] = moved
                # The old place keeps its versions, ending removed; the item
                # goes on at the new place with its node id.
                self._record(view, p, moved, sync_id, removed=True)
                self._record(view, to + p[len(path):], moved, sync_id)
            if not keep_versions:
                tree[to]["sync_id"] = sync_id
            self._raise_parents(tree, path, sync_id)
            self._raise_parents(tree, to, sync_id)
            self.save()
            return sync_id

    def note_version(self, view, path, sync_id):
        """A version a reply stated for the item (a download): the item's
        latest, no change of its own, unless the item has a newer one (a
        download of a version another client has changed since)."""
        with self.lock:
            item = self.tree(view).get(path)
            if item is not None:
                item["sync_id"] = max(item.get("sync_id", 0), sync_id)
                item["max_id"] = max(item.get("max_id", 0), sync_id)
            else:
                self.stated[(int(view), path)] = sync_id
            self.save()

    def version(self, view, path):
        """The item's latest sync id; None for an item never versioned."""
        with self.lock:
            item = self.tree(view).get(path)
            if item is not None:
                return item.get("sync_id")
            return self.stated.get((int(view), path))

    def children(self, view, path):
        with self.lock:
            tree = self.tree(view)
            return sorted((p, dict(tree[p])) for p in tree.entries.get(path, ()))

    def changes(self, view, root, since):
        """The journal records of `view` after `since` that touch `root` or
        what lies below it, oldest first."""
        def under(p):
            return p is not None and (root == "/" or p == root or p.startswith(root + "/"))
        with self.lock:
            # The journal is in sync id order: what is older is not looked at.
            start = bisect.bisect_right(self.journal, since, key=_sync_id_of)
            return [dict(r) for r in self.journal[start:]
                    if r["view_id"] == int(view) and (under(r["path"]) or under(r.get("to")))]

    def max_sync_id(self, view, path):
        with self.lock:
            item = self.tree(view).get(path)
            return None if item is None else item.get("max_id", 0)


def node_of(path, item):
    """The wire form of one item as "list" and "query_node" send it."""
    node = {k: item.get(k, v) for k, v in NODE_DEFAULTS.items()}
    node.update({"path": path, "name": "" if path == "/" else path.rsplit("/", 1)[1],
                 "is_dir": item.get("file_type") == "dir", "sync_id": item.get("sync_id", 0),
                 "max_id": item.get("max_id", 0)})
    if "node_id" in item:
        node["node_id"] = item["node_id"]
    return node


# ---- one connection --------------------------------------------------------------

class Connection:
    """A client connection with its own read buffer, so nothing is read past
    the request before the TLS upgrade."""

    _ids = itertools.count(1)

    def __init__(self, sock):
        self.sock = sock
        self.id = next(Connection._ids)
        self.tls = False
        # Taken from by position: a value's many small reads each copy
        # only their own bytes, and a value received whole is decoded at once.
        self.buffer = codec.BufferedSource(self._recv)
        # The bytes of the current request's file bodies the decoder held in
        # memory, by the path it stored each at: a handler need not read
        # back what was just written.
        self.held = {}
        # Those of them not written to their path yet (see write_held).
        self.unwritten = set()
        # Copies a handler made for the current reply, removed once it is sent.
        self.after_reply = []

    def _recv(self):
        try:
            chunk = self.sock.recv(65536)
        except (OSError, ssl.SSLError) as e:
            raise ConnectionClosed(str(e))
        if not chunk:
            raise ConnectionClosed("peer closed")
        return chunk

    @property
    def pending(self):
        """What was received and not read yet."""
        return self.buffer.rest()

    def read_exact(self, n):
        return self.buffer.read_exact(n)

    def reader(self):
        return codec.Reader(self.read_exact, self.buffer)

    def send(self, data):
        self.sock.sendall(data)

    def write_held(self, path):
        """Writes the body of the current request named `path` to that file,
        when the decoder held it in memory only."""
        if path in self.unwritten:
            self.unwritten.discard(path)
            codec._write_new(path, self.held[path])

    def send_value(self, value):
        self.send(codec.encode_bytes(to_wire(value)))

    def close(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()


# ---- the server ------------------------------------------------------------------

class StorageServer:
    def __init__(self, scenario, log_path, cert=None, key=None, recv_dir=None):
        self.scenario = scenario
        self.log_path = log_path
        self.log_file = None
        self.recv_dir = recv_dir or scenario.get("recv_dir")
        self.resumes = {}  # server resume token -> {"data": partial file, "received": bytes}
        self.model = Model()  # items, their versions and the change journal
        # (view, path, sync id) -> (content, mtime, exec bit) of each file
        # version another client put: a download asks for the version its
        # event told of, which may be older than the item by then.
        self.kept_versions = {}
        self.lock = threading.Lock()
        self.seq = itertools.count(1)
        self.calls = {}
        self.sessions = set(scenario.get("sessions", []))
        # The computer name each signed-in session gave ("client"): a
        # version keeps the name of the computer whose session uploaded it.
        self.session_clients = {}
        self.next_node_id = 1000
        self.tls_context = None
        if cert and key:
            self.tls_context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self.tls_context.load_cert_chain(cert, key)
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        # "clock": the server's time at start, as "model_clock" sets it.
        self.model.clock = scenario.get("clock")
        state = scenario.get("state_file")
        if state and os.path.exists(state):
            # Started again: the model as the server before it left it.
            self.model.load(state)
        else:
            for view, items in sorted(scenario.get("tree", {}).items()):
                for path, fields in sorted(items.items()):
                    if path == "/":
                        # The share's own node fields (its owner and mode):
                        # the folder is there from the start, not a change.
                        self.model.tree(view)["/"].update({k: v for k, v in fields.items() if k in NODE_DEFAULTS})
                        continue
                    failure = self.client_put(dict(fields, view_id=int(view), path=path))
                    if failure is not None:
                        raise ValueError("scenario tree %s %s: %s" % (view, path, failure["error"]["reason"]))
        self.model.state_path = state
        self.model.save()

    # -- logging

    def log(self, record):
        line = _log_json(record) + "\n"
        with self.lock:
            if self.log_path:
                # Opened once: an open and a close per request cost the
                # server more than many requests' own work. Still one
                # flushed line per record, as readers of the log expect.
                if self.log_file is None:
                    self.log_file = open(self.log_path, "a", encoding="utf-8")
                self.log_file.write(line)
                self.log_file.flush()

    # -- scenario

    def step_for(self, action):
        steps = self.scenario.get("actions", {})
        entry = steps.get(action, steps.get("*"))
        with self.lock:
            n = self.calls.get(action, 0)
            self.calls[action] = n + 1
        if entry is None:
            return {}
        if isinstance(entry, list):
            return entry[min(n, len(entry) - 1)] if entry else {}
        return entry

    # -- serving

    def listen(self, port=0):
        self.listener.bind(("127.0.0.1", port))
        self.listener.listen(16)
        return self.listener.getsockname()[1]

    def serve_forever(self):
        while True:
            try:
                sock, _ = self.listener.accept()
            except OSError as e:
                if e.errno in (errno.EBADF, errno.EINVAL):
                    return  # the listener was closed
                # A connection reset before it was taken or a passing lack of
                # descriptors: the server keeps serving, and says so.
                print("storage_server: accept failed: %s" % e, file=sys.stderr, flush=True)
                self.log({"event": "accept_failed", "error": str(e)})
                time.sleep(0.05)
                continue
            # A reply goes out in several writes: with Nagle's algorithm each
            # one after the first waits for the client's delayed
            # acknowledgement (40 ms), a wait no real server adds.
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            threading.Thread(target=self.serve_connection, args=(Connection(sock),), daemon=True).start()

    def serve_connection(self, conn):
        reason = "peer closed"
        try:
            while True:
                header = conn.read_exact(8)
                magic, version, command, _length = struct.unpack(">IBBH", header)
                if magic != MAGIC:
                    reason = "bad magic 0x%08x" % magic
                    break
                handler = COMMANDS.get(command, serve_request)
                if handler(self, conn, command, version) is False:
                    reason = "cut by scenario"
                    break
        except ConnectionClosed as e:
            reason = str(e) or reason
        except codec.ProtocolError as e:
            reason = "malformed request: %s" % e
        except (OSError, ssl.SSLError) as e:
            reason = "socket error: %s" % e
        except Exception as e:  # a scenario the server cannot follow shows in the log
            reason = "server error: %r" % e
            # and on stderr: a fault of the server itself must not pass for
            # the engine's.
            traceback.print_exc()
        finally:
            self.log({"event": "closed", "conn": conn.id, "reason": reason})
            conn.close()

    # -- uploads of the engine

    def keep_partial(self, header, body_file):
        """Adds the bytes of a cut body to its resume token's content."""
        token = header.get("resume_token") if isinstance(header, dict) else None
        with self.lock:
            entry = self.resumes.get(token)
        if entry is not None:
            _append(entry, body_file)
        try:
            os.remove(body_file)
        except OSError:
            pass

    def store_path(self, path):
        store = self.scenario.get("store_dir")
        if store is None or _norm_path(path) is None:
            return None
        parts = [p for p in path.split("/") if p]
        return os.path.join(store, *parts) if parts else store

    # -- item versions: what a real server refuses and tells about an item

    def check_version(self, msg):
        """With "check_sync_id", an upload naming a version of the path
        other than the server's latest is refused with the conflict code,
        as a real server does. An upload without a version (sync_id 0)
        passes: the engine sends one for a path it has no record of."""
        if not self.scenario.get("check_sync_id"):
            return None
        sent = msg.get("sync_id", 0)
        latest = self.model.version(msg.get("view_id", 0), _norm_path(msg.get("path", "")))
        if sent and latest is not None and sent != latest:
            return error_reply(CONFLICT_STALE_VERSION, "sync_id %d is not the latest (%d)" % (sent, latest))
        return None

    def set_version(self, path, sync_id, view=0):
        """The sync id a reply stated for an item is its latest version."""
        path = _norm_path(path)
        if sync_id and path is not None:
            self.model.note_version(view, path, sync_id)

    def store_upload(self, msg, data_path, data=None):
        """Keeps an uploaded path (whole, patched by its delta, or as it was
        for a reference) and answers like the server. `data`: the content
        of `data_path`, when the caller holds it."""
        target = self.store_path(msg.get("path", ""))
        if target is None:
            return error_reply(ERR_SYSTEM, "no store for this path")
        stale = self.check_version(msg)
        if stale is not None:
            return stale
        ftype = msg.get("file_type") or ("dir" if msg.get("is_dir") else "file")
        f = msg.get("file", {}) if isinstance(msg.get("file"), dict) else {}
        known = None
        if ftype == "dir":
            os.makedirs(target, exist_ok=True)
        elif f.get("refer") and not f.get("file_id") and not os.path.lexists(target):
            # A reference to the item's own content, which the server no
            # longer holds (it was removed meanwhile), names nothing: refused
            # like a delta without its base, so the client sends the whole
            # item. One to a file the dry run named (its file id) stands.
            return error_reply(0x6002, "nothing to refer to")
        elif not f.get("refer"):
            if data_path is None:
                return error_reply(ERR_SYSTEM, "no data")
            verify = self.scenario.get("verify_hash") and f.get("hash")
            if f.get("is_delta"):
                os.makedirs(os.path.dirname(target), exist_ok=True)
                patched = target + ".patched"
                done = subprocess.run(["rdiff", "patch", target, data_path, patched],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                if done.returncode != 0:
                    return error_reply(0x6002, "delta does not apply")
                if verify and _md4_hex(patched) != f["hash"]:
                    os.remove(patched)
                    return error_reply(ERR_SYSTEM, "checksum mismatch")
                os.replace(patched, target)
            elif data is not None or os.path.getsize(data_path) <= SMALL_UPLOAD:
                # A small file (or one the caller holds) is kept and hashed
                # from memory, not copied and then read back for its hash.
                if data is None:
                    with open(data_path, "rb") as source:
                        data = source.read()
                digest = _md4_of_bytes(data)
                if verify and digest != f["hash"]:
                    return error_reply(ERR_SYSTEM, "checksum mismatch")
                _write_file(target, data)
                known = {"file_size": len(data), "file_hash": digest}
            else:
                os.makedirs(os.path.dirname(target), exist_ok=True)
                if verify and _md4_hex(data_path) != f["hash"]:
                    return error_reply(ERR_SYSTEM, "checksum mismatch")
                shutil.copyfile(data_path, target)
        sync_id = self.model.put(msg.get("view_id", 0), _norm_path(msg.get("path", "")),
                                 self.fields_of(target, ftype, msg, known), "engine", msg.get("session", ""),
                                 client_id=self.session_clients.get(msg.get("session", ""), ""))
        reply = {"sync_id": sync_id, "max_id": sync_id, "file_type": ftype}
        if ftype != "dir":
            reply["file"] = {"refer": bool(f.get("refer")), "file_id": f.get("file_id", 0)}
        exec_bit = msg.get("exec_bit", {})
        if isinstance(exec_bit, dict) and "exec_bit" in exec_bit:
            reply["exec_bit"] = {"exec_bit": exec_bit["exec_bit"]}
        return reply

    def fields_of(self, target, ftype, msg, known=None):
        """The model's fields of an item kept at `target`, with what the
        upload request states of it; `known`: its size and hash, when the
        caller has them."""
        fields = {"file_type": ftype}
        if known is not None:
            fields.update(known)
        elif ftype != "dir" and os.path.lexists(target):
            fields.update(file_size=os.path.getsize(target), file_hash=_md4_hex(target))
        for key, name in (("mtime", "mtime"), ("exec_bit", "exec_bit")):
            value = msg.get(key)
            if isinstance(value, dict):
                value = value.get(name)
            if isinstance(value, int):
                fields[name] = value
        perm = msg.get("unix_perm")
        if isinstance(perm, dict):
            for key in ("uid", "gid", "mode"):
                if isinstance(perm.get(key), int):
                    fields["unix_perm_" + key] = perm[key]
        return fields

    # -- changes by another client (tests), through the peer's own actions

    def client_put(self, request):
        """Adds or changes an item as another client: "path", "view_id",
        "file_type" ("file", "dir", "symlink"), "content" (text),
        "content_hex" or "content_file" (a file holding the bytes) for a
        file (or the link target of a symlink), and any
        node field ("mtime", "exec_bit", "unix_perm_mode", "vant_acl_hash",
        ...). None, or an error reply."""
        path = _norm_path(request.get("path"))
        if path is None or path == "/":
            return error_reply(ERR_SYSTEM, "bad path")
        ftype = request.get("file_type", "file")
        fields = {k: v for k, v in request.items() if k in NODE_DEFAULTS}
        target = self.store_path(path)
        if ftype == "dir":
            if target is not None:
                os.makedirs(target, exist_ok=True)
        else:
            if "content_file" in request:
                # A big content a benchmark made: read from its file, not
                # carried in the scenario as text.
                with open(request["content_file"], "rb") as f:
                    data = f.read()
            elif "content_hex" in request:
                data = bytes.fromhex(request["content_hex"])
            else:
                data = request.get("content", "").encode("utf-8")
            if ftype == "symlink":
                # Kept, hashed and sent as its link file, as the engine uploads one.
                data = link_file(data.decode("utf-8"))
            fields.update(file_size=len(data), file_hash=_md4_of_bytes(data))
            if target is not None:
                os.makedirs(os.path.dirname(target), exist_ok=True)
                with open(target, "wb") as f:
                    f.write(data)
        fields.setdefault("mtime", int(time.time()))
        view = request.get("view_id", 0)
        sync_id = self.model.put(view, path, dict(fields, file_type=ftype), "client",
                                 client_id=request.get("client_id", ""))
        if ftype != "dir":
            self.kept_versions[(int(view), path, sync_id)] = (data, fields["mtime"], fields.get("exec_bit", 0))
        return None

    def log_request(self, conn, command, version, action, request):
        self.log({"event": "request", "seq": next(self.seq), "conn": conn.id, "tls": conn.tls,
                  "command": command, "version": version, "action": action, "request": request})

    # -- authentication of account requests

    def check_credentials(self, request):
        """None when the request may proceed, else the error member."""
        if "session" in request:
            if request["session"] in self.sessions:
                return None
            return {"code": ERR_AUTH_FAILED, "reason": "invalid session"}
        accounts = self.scenario.get("accounts", {})
        user = request.get("username")
        if user is None or user not in accounts:
            return {"code": ERR_INVALID_USER, "reason": "invalid user"}
        account = accounts[user]
        if request.get("password") != account.get("password"):
            return {"code": ERR_PASSWORD_MISMATCH, "reason": "password mismatch"}
        if account.get("otp"):
            if "otp" not in request:
                return {"code": ERR_OTP_REQUIRED, "reason": "otp required"}
            if request["otp"] != account["otp"]:
                return {"code": ERR_INVALID_OTP, "reason": "invalid otp"}
        return None

    def new_session(self, client=""):
        with self.lock:
            session = "session-%d-%s" % (len(self.sessions) + 1, os.urandom(6).hex())
            self.sessions.add(session)
            self.session_clients[session] = client
        return session


# ---- header commands -------------------------------------------------------------

def _section_string(section_id, text):
    data = text.encode("utf-8") if isinstance(text, str) else text
    return bytes([section_id]) + struct.pack(">H", len(data)) + data


def serve_test_connection(server, conn, command, version):
    server.log_request(conn, command, version, None, None)
    s = server.scenario
    t = s.get("test_conn", {})
    if t.get("cut"):
        return False
    if t.get("delay"):
        time.sleep(t["delay"])
    reply = struct.pack(">IBBH", t.get("magic", MAGIC), PROTO_VERSION, t.get("command", SCMD_TEST_CONN), 0)
    reply += bytes([SPROTO_ID_RES, t.get("result", 1)])
    reply += bytes([SPROTO_ID_PROTO_VERSION, t.get("proto_version", s.get("proto_version", PROTO_VERSION))])
    reply += _section_string(SPROTO_ID_SERIAL_NUMBER, t.get("database_id", s.get("database_id", "db-serial")))
    reply += _section_string(SPROTO_ID_SERVER_ID, t.get("server_id", s.get("server_id", "server-id")))
    conn.send(reply)
    return True


def serve_request(server, conn, command, version):
    """Every command whose body is one request value answered by one reply
    value, with keep-alives, delays and cuts from the scenario."""
    raw = codec.Decoder(server.recv_dir).value(conn.reader())
    request = from_wire(raw)
    action = request.get("action") if isinstance(request, dict) else None
    if isinstance(request, dict) and "@proto" in request:
        return serve_engine_request(server, conn, command, version, action, request)
    server.log_request(conn, command, version, action, request)
    step = server.step_for(action)
    if step.get("cut") == "before_reply":
        return False
    if step.get("hold_until"):
        wait_for_file(step["hold_until"], step.get("hold", 600))
    for _ in range(step.get("keep_alive", 0)):
        conn.send_value(KEEP_ALIVE)
        time.sleep(step.get("keep_alive_interval", 0))
    time.sleep(step.get("delay", 0))
    if "raw_hex" in step:
        conn.send(bytes.fromhex(step["raw_hex"]))
        return True
    if "error" in step:
        reply = {"error": step["error"]}
    elif "reply" in step:
        reply = step["reply"]
    else:
        handler = HANDLERS.get(action, handle_unknown)
        reply = handler(server, conn, request if isinstance(request, dict) else {})
    if "merge" in step and isinstance(reply, dict):
        reply = dict(reply, **step["merge"])
    try:
        if step.get("cut") == "mid_reply":
            data = codec.encode_bytes(to_wire(reply))
            conn.send(data[:max(1, len(data) // 2)])
            return False
        if step.get("pace") or action in STREAMED_ACTIONS:
            _send_streamed(conn, reply, step.get("pace"))
        else:
            conn.send_value(reply)
    finally:
        for path in conn.after_reply:
            try:
                os.remove(path)
            except OSError:
                pass
        conn.after_reply = []
    if command == SCMD_REQUEST_SSL_2 and action == "encrypt_channel" and step.get("tls", True):
        return upgrade_to_tls(server, conn)
    return True


def upgrade_to_tls(server, conn):
    if server.tls_context is None:
        server.log({"event": "tls", "conn": conn.id, "ok": False, "error": "no certificate configured"})
        return False
    if conn.pending:
        server.log({"event": "tls", "conn": conn.id, "ok": False, "error": "bytes before the handshake"})
        return False
    try:
        conn.sock = server.tls_context.wrap_socket(conn.sock, server_side=True)
    except (OSError, ssl.SSLError) as e:
        server.log({"event": "tls", "conn": conn.id, "ok": False, "error": str(e)})
        return False
    conn.tls = True
    server.log({"event": "tls", "conn": conn.id, "ok": True})
    return True


COMMANDS = {
    SCMD_TEST_CONN: serve_test_connection,
}

# Replies carrying a file's content: written to the socket as they are
# encoded, never whole in memory.
STREAMED_ACTIONS = ("restore", "download")


class _SocketWriter:
    """The encoder's output straight onto the connection, in pieces; with
    `rate` (bytes a second) each piece waits for its turn."""

    def __init__(self, conn, rate=None):
        self.conn, self.rate = conn, rate
        self.piece = max(1, rate // 20) if rate else 1 << 18
        self.parts, self.held = [], 0
        self.start, self.sent = time.monotonic(), 0

    def write(self, data):
        self.parts.append(data)
        self.held += len(data)
        if self.held >= self.piece:
            self.flush()

    def flush(self):
        data = b"".join(self.parts)
        self.parts, self.held = [], 0
        for at in range(0, len(data), self.piece):
            piece = data[at:at + self.piece]
            self.conn.send(piece)
            self.sent += len(piece)
            if self.rate:
                ahead = self.start + self.sent / self.rate - time.monotonic()
                if ahead > 0:
                    time.sleep(ahead)


def _send_streamed(conn, reply, rate=None):
    out = _SocketWriter(conn, rate)
    codec.encode(to_wire(reply), out)
    out.flush()


# ---- the engine's framing --------------------------------------------------------
#
# The engine's request client sends a header message carrying "@proto"
# {"type": "header", "body-continue": 0|1, ...}, then body messages while
# "body-continue" is 1. Replies go back the same way: one header (the reply
# with "@proto" and "alive", the seconds the channel may stay open), then
# the step's "body" values if any. Extra STEP keys here: "alive": N (default
# the scenario's "alive", else 30), "body": [V, ...], "hold": s (held reply:
# nothing is sent for s seconds, after the keep-alives).

class _CountingDecoder(codec.Decoder):
    """Remembers the file each body goes to, so a cut body's bytes can be
    found; `limit` bytes read in all end the connection."""

    def __init__(self, recv_dir, conn, limit, pause_at=None, on_pause=None):
        codec.Decoder.__init__(self, recv_dir)
        self.held = {}
        self.unwritten = set()
        self.current = None
        self.read = 0
        self.conn = conn
        self.limit = limit
        self.pause_at = pause_at
        self.on_pause = on_pause

    def buffered(self):
        # A cut or a pause falls at a byte count: counted read by read.
        return self.limit is None and self.pause_at is None

    def took(self, n):
        self.read += n

    def read_exact(self, n):
        if self.pause_at is not None and self.read + n > self.pause_at:
            first = max(0, self.pause_at - self.read)
            self.pause_at = None
            head = self.read_exact(first) if first else b""
            self.on_pause(self.read)
            return head + self.read_exact(n - first)
        if self.limit is not None and self.read + n > self.limit:
            n = max(0, self.limit - self.read)
            if n:
                self.read += n
                self._last = self.conn.read_exact(n)
                self.partial(self._last)
            raise ConnectionClosed("cut by scenario after %d body bytes" % self.limit)
        self.read += n
        return self.conn.read_exact(n)

    def received(self, body):
        self.held[body.path.decode("utf-8", "backslashreplace")] = body.data

    def keep(self, body, data):
        # A body of at most SMALL_UPLOAD bytes stays in memory only, under
        # the name it would have, and is written there when a handler wants
        # its file (Connection.write_held), which a whole small upload never
        # does: file creations were the costliest part of a small upload. A
        # larger body is written at once, its file a small part of its cost.
        path = self.body_path()
        if len(data) > SMALL_UPLOAD:
            codec._write_new(path, data)
        else:
            self.unwritten.add(path)
        body.path, body.length, body.data = path.encode(), len(data), data
        self.received(body)

    def partial(self, data):
        if self.current is not None:
            with open(self.current, "ab") as f:
                f.write(data)

    def binary_body(self, r):
        n = r.num(8)
        if self.recv_dir is None:
            return codec.Decoder.binary_body(self, _Prefixed(r, n))
        self.current = self.body_path()
        # One handle for the whole body, flushed per chunk so that a cut's
        # partial() append lands after what it wrote.
        with open(self.current, "xb") as out:
            left = n
            while left:
                chunk = r.read_exact(min(codec.CHUNK, left))
                out.write(chunk)
                out.flush()
                left -= len(chunk)
        path, self.current = self.current, None
        return codec.Binary(path.encode(), 0, n)


class _Prefixed:
    """A reader whose next 8-byte number is already known."""

    def __init__(self, r, n):
        self.r, self.n = r, n

    def num(self, width):
        n, self.n = self.n, None
        return n if n is not None else self.r.num(width)

    def read_exact(self, n):
        return self.r.read_exact(n)


def read_engine_bodies(server, conn, request, limit=None, pause_at=None, on_pause=None):
    bodies = []
    more = request.get("@proto", {}).get("body-continue", 0)
    decoder = _CountingDecoder(server.recv_dir, conn, limit, pause_at, on_pause)
    reader = codec.Reader(decoder.read_exact, conn.buffer)
    conn.held, conn.unwritten = decoder.held, decoder.unwritten
    while more:
        try:
            body = from_wire(decoder.value(reader))
        except ConnectionClosed as closed:
            if decoder.current is not None:
                server.keep_partial(request, decoder.current)
            closed.body_bytes = decoder.read
            raise
        bodies.append(body)
        more = body.get("@proto", {}).get("body-continue", 0) if isinstance(body, dict) else 0
    return bodies


def wait_for_file(path, limit):
    """Until `path` exists, at most `limit` seconds: a gate the test opens."""
    deadline = time.monotonic() + limit
    while not os.path.exists(path) and time.monotonic() < deadline:
        time.sleep(0.02)


def serve_engine_request(server, conn, command, version, action, request):
    # Taken when the header arrives, so a request held or paused on its way
    # does not hand its step to the next one of the same action.
    step = server.step_for(action)
    limit = step.get("cut_body_after")

    def paused(count):
        server.log({"event": "body_paused", "conn": conn.id, "action": action, "bytes": count})
        if step.get("pause_until"):
            wait_for_file(step["pause_until"], step.get("pause", 600))
        else:
            time.sleep(step.get("pause", 30))

    try:
        bodies = read_engine_bodies(server, conn, request, limit, step.get("pause_body_after"), paused)
    except ConnectionClosed as closed:
        if limit is not None:
            server.log_request(conn, command, version, action, dict(request, **{"@cut": limit}))
        else:
            server.log({"event": "body_cut", "conn": conn.id, "action": action, "path": request.get("path"),
                        "bytes": getattr(closed, "body_bytes", 0)})
        raise
    logged = dict(request, **({"@bodies": bodies} if bodies else {}))
    server.log_request(conn, command, version, action, logged)
    if step.get("cut") == "before_reply":
        return False
    for _ in range(step.get("keep_alive", 0)):
        conn.send_value(KEEP_ALIVE)
        time.sleep(step.get("keep_alive_interval", 0))
    # A sleep of 0 still yields the interpreter: skipped on the hot path.
    if step.get("hold_until"):
        wait_for_file(step["hold_until"], step.get("hold", 600))
    elif step.get("hold"):
        time.sleep(step["hold"])
    if step.get("delay"):
        time.sleep(step["delay"])
    if "raw_hex" in step:
        conn.send(bytes.fromhex(step["raw_hex"]))
        return not step.get("close")
    if "error" in step:
        reply = {"error": step["error"]}
    elif "reply" in step:
        reply = step["reply"]
    else:
        handler = HANDLERS.get(action, handle_unknown)
        reply = handler(server, conn, logged)
    conn.held, conn.unwritten = {}, set()
    if step.get("hold_reply"):
        server.log({"event": "reply_held", "conn": conn.id, "action": action})
        time.sleep(step["hold_reply"])
    if "merge" in step and isinstance(reply, dict):
        reply = dict(reply, **step["merge"])
    out_bodies = step.get("body", [])
    if isinstance(reply, dict):
        reply = dict(reply)
        reply.setdefault("alive", step.get("alive", server.scenario.get("alive", 30)))
        reply["@proto"] = {"type": "header", "body-continue": 1 if out_bodies else 0}
    data = codec.encode_bytes(to_wire(reply))
    for i, body in enumerate(out_bodies):
        framed = dict(body, **{"@proto": {"type": "body", "body-continue": 1 if i + 1 < len(out_bodies) else 0}})
        data += codec.encode_bytes(to_wire(framed))
    if step.get("cut") == "mid_reply":
        conn.send(data[:max(1, len(data) // 2)])
        return False
    if step.get("pause_reply_after") is not None:
        at = min(step["pause_reply_after"], len(data))
        conn.send(data[:at])
        server.log({"event": "reply_paused", "conn": conn.id, "action": action, "bytes": at})
        time.sleep(step.get("pause", 30))
        data = data[at:]
    conn.send(data)
    if action == "encrypt_channel" and step.get("tls", True):
        return upgrade_to_tls(server, conn)
    return True


# ---- actions ---------------------------------------------------------------------

def error_reply(code, reason):
    return {"error": {"code": code, "reason": reason}}


def account_action(fn):
    """Checks the request's session or user name and password first."""

    def wrapped(server, conn, request):
        failure = server.check_credentials(request)
        if failure is not None:
            return {"error": failure}
        return fn(server, conn, request)

    return wrapped


def handle_unknown(server, conn, request):
    return error_reply(ERR_SYSTEM, "unknown action")


def handle_encrypt_channel(server, conn, request):
    return {}


def handle_auth(server, conn, request):
    failure = server.check_credentials(request)
    if failure is not None:
        return {"error": failure}
    if request.get("dry_run"):
        return {}
    return {"session": server.new_session(request.get("client", ""))}


def handle_query_server_info(server, conn, request):
    s = server.scenario
    return s.get("server_info", {
        "database_serial": s.get("database_id", "db-serial"),
        "server_id": s.get("server_id", "server-id"),
        "package_version": {"major": 6, "minor": 2, "build": s.get("server_build", 4350)},
        "hbm": {"major": 7, "minor": 1, "build": 42962, "fix": 3, "unique": "hbm-unique"},
        "server_alias": "test-server",
    })


@account_action
def handle_query_user_info(server, conn, request):
    """The scenario's "user_info" as it is, else the account of "user"
    (defaults below): the group set when asked ("get_groupset"), and the
    profiles when asked ("get_profile"), per view only for the views of
    "get_profile_view_filter"."""
    s = server.scenario
    if "user_info" in s:
        return s["user_info"]
    user = dict({"uid": 1026, "gid": 100, "is_admin_group": 1, "group_set": [100],
                 "user_profiles": [], "view_profiles": [], "session_profiles": []}, **s.get("user", {}))
    reply = {"uid": user["uid"], "gid": user["gid"], "is_admin_group": user["is_admin_group"],
             "view_list": [{"view_id": 1, "node_id": 11, "name": "home", "privilege": "read-write", "version": 3}]}
    if request.get("get_groupset"):
        reply["group_set"] = user["group_set"]
    if request.get("get_profile"):
        views = request.get("get_profile_view_filter")
        keep = (lambda r: True) if not isinstance(views, list) else (lambda r: r.get("view_id") in views)
        reply["user_profiles"] = user["user_profiles"]
        reply["view_profiles"] = [r for r in user["view_profiles"] if keep(r)]
        reply["session_profiles"] = [r for r in user["session_profiles"] if keep(r)]
        if s.get("profile_dir"):  # the profile files: the user's, and the on-write ones per view
            reply["user_profiles"] = [{"hash": h} for h, _ in _profile_files(server, "profiles")]
            on_write = [{"hash": h} for h, _ in _profile_files(server, "on-write-profile")]
            reply["view_profiles"] = []
            reply["session_profiles"] = [{"view_id": v, "profiles": on_write}
                                         for v in (views if isinstance(views, list) else [1])]
    return reply


@account_action
def handle_connect(server, conn, request):
    info = handle_query_server_info(server, conn, request)
    return {"server": {"package_version": info.get("package_version", {})}}


@account_action
def handle_long_poll(server, conn, request):
    """The scenario's "changes" (default none); with "changes": "subscribed"
    the views of the request's subscriptions, and a poll without any is
    held for "idle_hold" seconds (default 0) as a server holds it while
    nothing changes."""
    s = server.scenario
    changes = s.get("changes", [])
    if changes == "journal":
        return _journal_poll(server, request)
    if changes == "subscribed":
        subscribed = request.get("subscribe", [])
        if not subscribed:
            time.sleep(s.get("idle_hold", 0))
        changes = [e.get("view_id") for e in subscribed if isinstance(e, dict)]
    return {"changes": changes, "profile_changed": _profile_changed(server, request),
            "profile_digest": _profile_digest(server)}


def _profile_changed(server, request):
    """The scenario's "profile_changed"; with "profile_dir", whether the
    request's digest is not the profile files' own."""
    if not server.scenario.get("profile_dir"):
        return server.scenario.get("profile_changed", False)
    return request.get("profile_digest", "") != _profile_digest(server)


def _journal_poll(server, request):
    """"changes": "journal": the views of the subscriptions whose folder has
    a journal record after the subscription's sync id; with none the poll
    is held until the journal grows, or "idle_hold" seconds (default 5) or
    the request's timeout pass, then answered with no change."""
    s = server.scenario
    subscribed = [e for e in request.get("subscribe", []) if isinstance(e, dict)]
    hold = min(s.get("idle_hold", 5), request.get("timeout", 400))
    deadline = time.monotonic() + hold
    model = server.model
    with model.lock:
        while True:
            changed = [e.get("view_id") for e in subscribed
                       if model.changes(e.get("view_id", 0), _norm_path(e.get("path", "/")) or "/",
                                        e.get("sync_id", 0))]
            profiles = _profile_changed(server, request)
            left = deadline - time.monotonic()
            if changed or profiles or left <= 0:
                break
            model.grown.wait(left)
    return {"changes": sorted(set(changed)), "profile_changed": profiles,
            "profile_digest": _profile_digest(server)}


def _pull_record(path, item, sync_id, removed, committer):
    """One "event_list" record of pull_event."""
    record = {"path": path, "is_removed": removed, "sync_id": sync_id, "max_id": sync_id}
    if committer:
        record["committer"] = {"session_id": committer}
    if removed:
        if item.get("file_type"):
            record["file_type"] = item["file_type"]
        return record
    record.update(file_type=item.get("file_type", "file"), max_id=max(sync_id, item.get("max_id", 0)),
                  mtime={"mtime": item.get("mtime", 0)}, exec_bit={"exec_bit": item.get("exec_bit", 0)})
    if item.get("unix_perm_mode"):  # an item without permissions of its own sends none
        record["unix_perm"] = {"uid": item.get("unix_perm_uid", 0), "gid": item.get("unix_perm_gid", 0),
                               "mode": item["unix_perm_mode"]}
    if item.get("file_type", "file") != "dir":
        record["file"] = {"hash": item.get("file_hash", ""), "size": item.get("file_size", 0)}
    return record


@account_action
def handle_pull_event(server, conn, request):
    """The changes of the request's folder ("path") after "sync_id", from
    the journal, at most "pull_batch" (scenario, default 200) records a
    reply, each with its path relative to that folder. A put is the item as
    the journal kept it; a rename the removal of the old path and the
    subtree at the new one as the tree holds it now. "next_sync_id" is the
    last journal record sent, the request's own when nothing changed."""
    view, root = _model_path(request)
    if root is None:
        return error_reply(ERR_SYSTEM, "bad path")
    since = request.get("sync_id", 0)
    if not isinstance(since, int):
        return error_reply(ERR_SYSTEM, "bad sync_id")

    def rel(p):
        return p if root == "/" else (p[len(root):] or "/")

    def inside(p):
        return p is not None and (root == "/" or p == root or p.startswith(root + "/"))

    records, next_id = [], since
    with server.model.lock:
        tree = server.model.tree(view)
        for r in server.model.changes(view, root, since)[:server.scenario.get("pull_batch", 200)]:
            next_id, who = r["sync_id"], r.get("committer", "")
            if r["op"] == "put" and inside(r["path"]):
                records.append(_pull_record(rel(r["path"]), r.get("item", {}), r["sync_id"], False, who))
            elif r["op"] == "remove" and inside(r["path"]):
                records.append(_pull_record(rel(r["path"]), r.get("item", {}), r["sync_id"], True, who))
            elif r["op"] == "rename":
                if inside(r["path"]):
                    # The old path's removal names what was there, as a removal does.
                    records.append(_pull_record(rel(r["path"]), r.get("item", {}), r["sync_id"], True, who))
                if inside(r["to"]):
                    for p in sorted(tree.subtree(r["to"])):
                        # Each moved item with the version the tree keeps
                        # for it, as a listing would name it.
                        item = tree[p]
                        records.append(_pull_record(rel(p), item, item.get("sync_id", r["sync_id"]), False, who))
    reply = {"next_sync_id": next_id, "event_list": records}
    if "user" in server.scenario:  # who the user is, as every reply of a real server says
        user = server.scenario["user"]
        reply.update(is_admin=bool(user.get("is_admin_group", 1)), uid=user.get("uid", 1026),
                     group=user.get("group_set", [100]))
    if server.scenario.get("profile_dir"):
        reply["profile_list"] = [{"hash": h} for h, _ in _profile_files(server, "profiles")]
        reply["on_write_profile_list"] = [{"hash": h} for h, _ in _profile_files(server, "on-write-profile")]
    return reply


def _profile_files(server, kind):
    """(MD5, path) of each file of the profile folder `kind`, in name order."""
    folder = os.path.join(server.scenario["profile_dir"], kind)
    out = []
    for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
        path = os.path.join(folder, name)
        with open(path, "rb") as f:
            out.append((hashlib.md5(f.read()).hexdigest(), path))
    return out


def _profile_digest(server):
    """What long polls compare: "" without profile files, else the MD5 of
    their hashes."""
    if not server.scenario.get("profile_dir"):
        return server.scenario.get("profile_digest", "")
    hashes = [h for h, _ in _profile_files(server, "profiles")] + [","] + \
        [h for h, _ in _profile_files(server, "on-write-profile")]
    return "" if hashes == [","] else hashlib.md5("".join(hashes).encode()).hexdigest()


@account_action
def handle_get_profile(server, conn, request):
    """Every profile file with its MD5 "hash" and its bytes ("file")."""
    def records(kind):
        return [{"hash": h, "file": codec.Binary(p.encode(), 0, os.path.getsize(p))}
                for h, p in _profile_files(server, kind)]
    return {"profile_list": records("profiles"), "on_write_profile_list": records("on-write-profile")}


def handle_model_user(server, conn, request):
    """Changes the account as an administrator would (groups, admin, uid)."""
    with server.model.lock:
        user = server.scenario.setdefault("user", {})
        user.update({k: request[k] for k in ("group_set", "is_admin_group", "uid") if k in request})
        server.model.grown.notify_all()
    return {}


def handle_model_profiles(server, conn, request):
    """Replaces the profile files: "profiles" and "on_write" are lists of
    file texts (named 0, 1, ...); a long poll then reports profile_changed."""
    if not server.scenario.get("profile_dir"):
        return error_reply(ERR_SYSTEM, "no profile_dir")
    with server.model.lock:
        for key, kind in (("profiles", "profiles"), ("on_write", "on-write-profile")):
            if key not in request:
                continue
            folder = os.path.join(server.scenario["profile_dir"], kind)
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
            for i, text in enumerate(request[key]):
                with open(os.path.join(folder, str(i)), "w", encoding="utf-8") as f:
                    f.write(text)
        server.model.grown.notify_all()
    return {"profile_digest": _profile_digest(server)}


def _model_path(request):
    """The request's view and path (default "/"); path None when hostile."""
    return request.get("view_id", 0), _norm_path(request.get("path", "/"))


def _listed_folder(server, request):
    """The view and the folder a listing names by "node_id" or "path";
    (view, None, error reply) when it names none the model knows."""
    view = request.get("view_id", 0)
    if "node_id" in request:
        path = server.model.path_of_node(view, request["node_id"])
    else:
        path = _norm_path(request.get("path", "/"))
        if path is None:
            return view, None, error_reply(ERR_SYSTEM, "bad path")
    if path is None or not server.model.known(view, path):
        return view, None, error_reply(ERR_NO_SUCH_OBJECT, "no such object")
    return view, path, None


def _sort_key(sort_by):
    name = lambda e: e[0].rsplit("/", 1)[1]  # noqa: E731
    if sort_by == "mtime":
        return lambda e: (e[1].get("mtime", 0), name(e))
    if sort_by == "v_file_size":
        return lambda e: (e[1].get("file_size", 0), name(e))
    if sort_by == "file_type":
        return lambda e: (e[1].get("file_type", ""), name(e))
    return name


def _matches(path, version, request, criteria):
    """Whether an entry as of the listed time passes the search criteria."""
    is_dir = version.get("file_type") == "dir"
    if version.get("is_removed") and not request.get("list_removed"):
        return False
    kind = criteria.get("file_type", "")
    if (request.get("list_dir_only") or kind == "folder") and not is_dir:
        return False
    if kind == "file" and is_dir:
        return False
    keyword = criteria.get("keyword", "")
    if keyword and keyword.lower() not in path.rsplit("/", 1)[1].lower():
        return False
    for field, low, high in (("mtime", "version_mtime_lower_bound", "version_mtime_upper_bound"),
                             ("file_size", "version_file_size_lower_bound", "version_file_size_upper_bound")):
        value = version.get(field, 0)
        if criteria.get(low) and value < criteria[low]:
            return False
        if criteria.get(high) and value > criteria[high]:
            return False
    return True


def _timed_listing(server, request):
    """A listing as of "version_ctime_upper_bound" (0: now), by path or
    node id, with removed entries on "list_removed", the search criteria,
    sorting and paging ("limit" 0: all); "total_count" counts every match."""
    view, path, failure = _listed_folder(server, request)
    if failure is not None:
        return failure
    criteria = request.get("search_criteria") or {}
    bound = criteria.get("version_ctime_upper_bound", 0)
    entries = [e for e in server.model.listing_as_of(view, path, bound) if _matches(e[0], e[1], request, criteria)]
    entries.sort(key=_sort_key(criteria.get("sort_by", "")), reverse=criteria.get("sort_direction") == "desc")
    offset, limit = criteria.get("offset", 0), criteria.get("limit", 0)
    page = entries[offset:offset + limit] if limit else entries[offset:]
    nodes = [dict(node_of(p, v), is_removed=1 if v.get("is_removed") else 0) for p, v in page]
    return {"node_list": nodes, "total_count": len(entries)}


@account_action
def handle_list(server, conn, request):
    """The direct entries of "path" in the request's view, from the model;
    "list_dir_only" keeps only folders. With "list_activity" the change
    counts per time bucket (Model.activity); with search criteria, a node
    id or "list_removed" the listing as of a point in time (_timed_listing)."""
    if request.get("list_activity"):
        # An item the model never had has had no changes.
        view, path, failure = _listed_folder(server, request)
        if failure is not None:
            return {"activity_list": []}
        return {"activity_list": server.model.activity(
            view, path, request.get("activity_start_date", 0), request.get("activity_end_date", 0),
            request.get("activity_interval", 0), request.get("activity_tz_offset", 0))}
    if any(k in request for k in ("search_criteria", "node_id", "list_removed")):
        return _timed_listing(server, request)
    view, path = _model_path(request)
    if path is None:
        return error_reply(ERR_SYSTEM, "bad path")
    if server.model.item(view, path) is None:
        return error_reply(ERR_NO_SUCH_OBJECT, "no such object")
    nodes = [node_of(p, i) for p, i in server.model.children(view, path)
             if not request.get("list_dir_only") or i.get("file_type") == "dir"]
    return {"node_list": nodes, "total_count": len(nodes)}


@account_action
def handle_query_node(server, conn, request):
    """The item of "path" from the model; an item that is only a file in
    the store (put there by a test) as the store holds it, with the latest
    version a reply stated for it. With "get_super_node" also its super
    node: the folders above it, from the root down ("node_list");
    "get_node_info" false leaves the node out."""
    view, path = _model_path(request)
    item = server.model.item(view, path) if path is not None else None
    if item is None:
        target = server.store_path(path) if path is not None else None
        if target is None or not os.path.lexists(target):
            return error_reply(ERR_NO_SUCH_OBJECT, "no such object")
        st = os.lstat(target)
        is_dir = os.path.isdir(target)
        fields = {"file_type": "dir" if is_dir else "file", "mtime": int(st.st_mtime)}
        if not is_dir:
            fields.update(file_size=st.st_size, file_hash=_md4_hex(target))
        sync_id = server.model.version(view, path) or 0
        item = dict(fields, sync_id=sync_id, max_id=sync_id)
    reply = {}
    if request.get("get_node_info", True):
        reply["node"] = node_of(path, item)
    if request.get("get_super_node"):
        above, p = [], path
        while p != "/":
            p = _parent(p)
            above.insert(0, node_of(p, server.model.item(view, p) or {}))
        reply["super_node"] = {"node_list": above}
    return reply


@account_action
def handle_get_max_sync_id(server, conn, request):
    """The highest sync id within "path" of the view."""
    view, path = _model_path(request)
    max_id = server.model.max_sync_id(view, path) if path is not None else None
    if max_id is None:
        return error_reply(ERR_NO_SUCH_OBJECT, "no such object")
    return {"max_sync_id": max_id}


def handle_model_put(server, conn, request):
    return server.client_put(request) or {"sync_id": server.model.sync_id}


def handle_model_remove(server, conn, request):
    """Removes an item and its subtree as another client (content too)."""
    view, path = _model_path(request)
    sync_id = server.model.remove(view, path, "client") if path not in (None, "/") else None
    if sync_id is None:
        return error_reply(ERR_NO_SUCH_OBJECT, "no such object")
    _drop_stored(server, path)
    return {"sync_id": sync_id}


def _drop_stored(server, path):
    """Removes the store's copy of `path` (a folder with its content)."""
    target = server.store_path(path)
    if target is not None and os.path.isdir(target) and not os.path.islink(target):
        shutil.rmtree(target)
    elif target is not None and os.path.lexists(target):
        os.remove(target)


def _move_stored(server, path, to):
    source, target = server.store_path(path), server.store_path(to)
    if source is not None and target is not None and os.path.lexists(source):
        os.makedirs(os.path.dirname(target), exist_ok=True)
        os.replace(source, target)


def handle_model_rename(server, conn, request):
    """Moves an item and its subtree to "to" as another client."""
    view, path = _model_path(request)
    to = _norm_path(request.get("to"))
    sync_id = None
    if path not in (None, "/") and to not in (None, "/"):
        sync_id = server.model.rename(view, path, to, "client")
    if sync_id is None:
        return error_reply(ERR_SYSTEM, "cannot rename")
    _move_stored(server, path, to)
    return {"sync_id": sync_id}


def handle_model_journal(server, conn, request):
    """The change journal after "since" (default 0) and the view's tree."""
    view = request.get("view_id", 0)
    with server.model.lock:
        journal = [r for r in server.model.journal if r["sync_id"] > request.get("since", 0)]
        tree = {p: dict(i) for p, i in server.model.tree(view).items()}
    return {"journal": json.loads(json.dumps(journal)), "tree": tree, "max_sync_id": server.model.sync_id}


@account_action
def handle_list_version(server, conn, request):
    """Every kept version of the item named by "node_id" or "path", oldest
    first, a removal included; none for an item the model never had."""
    view, path, failure = _listed_folder(server, request)
    if failure is not None:
        return {"items": []}
    items = []
    for v in server.model.versions(view, path):
        items.append({"file": {"hash": v.get("file_hash", ""), "size": v.get("file_size", 0)},
                      "mac_attribute": {"hash": v.get("mac_attribute_hash", ""),
                                        "size": v.get("mac_attribute_size", 0)},
                      "mtime": {"mtime": v.get("mtime", 0)}, "ctime": v["ctime"], "sync_id": v["sync_id"],
                      "unix_perm": {"uid": v.get("unix_perm_uid", 0), "gid": v.get("unix_perm_gid", 0)},
                      "exec_bit": {"exec_bit": v.get("exec_bit", 0)}, "file_type": v.get("file_type", "file"),
                      "is_removed": 1 if v.get("is_removed") else 0, "path": path,
                      "client_id": v.get("client_id", "")})
    return {"items": items}


def handle_model_clock(server, conn, request):
    """Sets the server's time to "time" (seconds); 0 or none: the real clock."""
    with server.model.lock:
        server.model.clock = request.get("time") or None
    return {"time": server.model.now()}


@account_action
def handle_get_link(server, conn, request):
    return {"link_id": "link-1", "sharing_url": "https://share.example/link-1",
            "link_well": {"redirect_server": "relay.example", "host_id": "host-1"},
            "host": {"external_ip": "203.0.113.5", "external_port": "5001", "use_https": 1}}


@account_action
def handle_upload(server, conn, request):
    # The desktop application's new empty folder joins the model, so that a
    # listing after it shows the folder with the node id answered here.
    if request.get("file_type") == "dir" and "path" in request and "@proto" not in request:
        failure = server.check_credentials(request)
        if failure is not None:
            return {"error": failure}
        view, path = _model_path(request)
        if path is None or path == "/":
            return error_reply(ERR_SYSTEM, "bad path")
        if server.model.item(view, _parent(path)) is None:
            return error_reply(ERR_NO_SUCH_OBJECT, "no such object")
        server.model.put(view, path, {"file_type": "dir", "mtime": int(time.time())}, "client")
        return {"node_id": server.model.item(view, path)["node_id"]}
    with server.lock:
        server.next_node_id += 1
        node_id = server.next_node_id
    return {"node_id": node_id}


@account_action
def handle_empty_ok(server, conn, request):
    return {}


@account_action
def handle_query_backup_task(server, conn, request):
    return {"task_list": []}


def _write_file(path, data):
    """Writes `data` to the file `path` (made, or emptied first), making
    the folders above it when they are missing: with plain descriptor
    calls, and no stat or mkdir of the folders while they exist (open()
    and makedirs() would add five system calls to every small upload)."""
    flags = os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_CLOEXEC
    try:
        fd = os.open(path, flags, 0o666)
    except FileNotFoundError:
        os.makedirs(os.path.dirname(path), exist_ok=True)
        fd = os.open(path, flags, 0o666)
    try:
        codec.write_all(fd, data)
    finally:
        os.close(fd)


def _append(entry, source, data=None):
    """Adds the body file `source` (`data`: its bytes, when held) to the
    content of the resume token's `entry`."""
    if data is None:
        with open(source, "rb") as src:
            data = src.read()
    with open(entry["data"], "ab") as dst:
        dst.write(data)
    entry["received"] += len(data)


def _data_path(f):
    data = f.get("data") if isinstance(f, dict) else None
    if isinstance(data, dict):
        for kind in ("$binary", "$binary_ex"):
            if kind in data and data[kind].get("path"):
                return data[kind]["path"]
    return None


def _engine_message(request):
    """The complete upload request: the body after a header, else itself."""
    bodies = request.get("@bodies") or []
    return bodies[0] if bodies and isinstance(bodies[0], dict) else request


def handle_engine_upload(server, conn, request):
    msg = _engine_message(request)
    # Without a store the scenario plays the desktop application's server,
    # whose empty-folder upload only wants a node id back; with one, the
    # desktop application's upload (no engine framing) is still that one:
    # a desk and an engine share the server on a user's road.
    if ("file_type" not in msg and "is_dir" not in msg) or server.scenario.get("store_dir") is None \
            or "@proto" not in request:
        return handle_upload(server, conn, request)
    failure = server.check_credentials(msg)
    if failure is not None:
        return {"error": failure}
    if msg.get("dry_run"):
        return {"file": dict(server.scenario.get("dry_run_file", {"file_id": 0}))}
    data_path = _data_path(msg.get("file"))
    if data_path is not None and msg["file"].get("is_delta"):
        conn.write_held(data_path)  # rdiff reads the delta from its file
    return server.store_upload(msg, data_path, conn.held.get(data_path))


@account_action
def handle_resume_get_token(server, conn, request):
    store = server.recv_dir or server.scenario.get("store_dir") or "."
    with server.lock:
        token = "rt-%d-%s" % (len(server.resumes) + 1, os.urandom(4).hex())
        path = os.path.join(store, "resume-%s" % token)
        server.resumes[token] = {"data": path, "received": 0}
    open(path, "wb").close()
    return {"resume_token": token}


@account_action
def handle_resume_get_status(server, conn, request):
    with server.lock:
        entry = server.resumes.get(request.get("resume_token"))
    if entry is None:
        return error_reply(0xB001, "unknown resume token")
    return {"file": {"offset": entry["received"]}}


def handle_resume_upload(server, conn, request):
    msg = _engine_message(request)
    failure = server.check_credentials(msg)
    if failure is not None:
        return {"error": failure}
    f = msg.get("file", {}) if isinstance(msg.get("file"), dict) else {}
    if f.get("refer"):
        return server.store_upload(msg, None)
    with server.lock:
        entry = server.resumes.get(msg.get("resume_token"))
    if entry is None:
        return error_reply(0xB001, "unknown resume token")
    data = _data_path(f)
    if data is not None:
        _append(entry, data, conn.held.get(data))
    if entry["received"] != f.get("real_size", -1):
        return error_reply(ERR_SYSTEM, "incomplete: %d of %s" % (entry["received"], f.get("real_size")))
    reply = server.store_upload(msg, entry["data"])
    with server.lock:
        server.resumes.pop(msg.get("resume_token"), None)
    return reply


def _load_legacy_digests():
    """Lets hashlib make MD4 in this process: OpenSSL 3 keeps it in its
    legacy provider, which Python does not load. Without it every upload
    would cost an `openssl dgst` process (~7 ms against ~15 us)."""
    try:
        import ctypes
        crypto = ctypes.CDLL("libcrypto.so.3")
        crypto.OSSL_PROVIDER_load.restype = ctypes.c_void_p
        crypto.OSSL_PROVIDER_load.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
        # Loading one provider by hand stops the implicit default: load both.
        for name in (b"legacy", b"default"):
            crypto.OSSL_PROVIDER_load(None, name)
    except (OSError, AttributeError):
        pass


_load_legacy_digests()


def _md4_hex(path):
    try:
        h = hashlib.new("md4")
    except ValueError:
        done = subprocess.run(["openssl", "dgst", "-md4", "-provider", "legacy", "-provider", "default", "-r",
                               path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True)
        return done.stdout.split()[0].decode()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def link_file(target):
    """A link's link file, byte for byte as a client writes and the server
    keeps it: {"path":"<target>"}, UTF-8 unescaped, and a newline."""
    return (json.dumps({"path": target}, separators=(",", ":"), ensure_ascii=False) + "\n").encode("utf-8")


def _md4_of_bytes(data):
    """MD4 of a small content in this process (RFC 1320): hashlib's OpenSSL
    3 lacks it without the legacy provider, and a process per item is too
    slow for trees of many items."""
    try:
        return hashlib.new("md4", data).hexdigest()
    except ValueError:
        pass
    mask = 0xFFFFFFFF

    def rotl(x, n):
        return ((x << n) | (x >> (32 - n))) & mask

    msg = data + b"\x80" + b"\0" * ((55 - len(data)) % 64) + struct.pack("<Q", (len(data) * 8) & (2 ** 64 - 1))
    h = [0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476]
    for at in range(0, len(msg), 64):
        x = struct.unpack("<16I", msg[at:at + 64])
        a, b, c, d = h
        for i in range(16):
            k, r = i, (3, 7, 11, 19)[i % 4]
            a, b, c, d = d, rotl((a + ((b & c) | (~b & d)) + x[k]) & mask, r), b, c
        for i in range(16):
            k, r = (0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15)[i], (3, 5, 9, 13)[i % 4]
            a, b, c, d = d, rotl((a + ((b & c) | (b & d) | (c & d)) + x[k] + 0x5A827999) & mask, r), b, c
        for i in range(16):
            k, r = (0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15)[i], (3, 9, 11, 15)[i % 4]
            a, b, c, d = d, rotl((a + (b ^ c ^ d) + x[k] + 0x6ED9EBA1) & mask, r), b, c
        h = [(v + w) & mask for v, w in zip(h, (a, b, c, d))]
    return struct.pack("<4I", *h).hex()


def _out_file(server, suffix):
    folder = server.recv_dir or server.scenario.get("store_dir") or "."
    with server.lock:
        server.next_node_id += 1
        n = server.next_node_id
    return os.path.join(folder, "download-%d-%s%s" % (n, os.urandom(4).hex(), suffix))


def handle_engine_download(server, conn, request):
    failure = server.check_credentials(request)
    if failure is not None:
        return {"error": failure}
    path = request.get("path", "")
    item = server.scenario.get("items", {}).get(path, {})
    if "error" in item:
        return {"error": item["error"]}
    target = server.store_path(path)
    if target is None or (not os.path.lexists(target) and "link" not in item):
        return error_reply(0x8001, "no such object")
    ftype = "symlink" if "link" in item else ("dir" if os.path.isdir(target) else "file")
    node = server.model.item(request.get("view_id", 0), _norm_path(path) or "/")
    # A link another client made: the store holds its link file.
    model_link = "link" not in item and node is not None and node.get("file_type") == "symlink"
    if model_link:
        ftype = "symlink"
    st = os.stat(target) if os.path.exists(target) else None
    reply = {"sync_id": item.get("sync_id", request.get("target_sync_id", 0)),
             "max_id": item.get("sync_id", request.get("target_sync_id", 0)), "file_type": ftype}
    # The version asked for, when the item has changed since: its own bytes,
    # time and exec bit, as a server that keeps versions sends them.
    asked = request.get("target_sync_id", 0)
    older = None
    if "sync_id" not in item and node is not None and node.get("sync_id", 0) > asked:
        older = server.kept_versions.get((int(request.get("view_id", 0)), _norm_path(path), asked))
    if isinstance(request.get("file"), dict) and ftype != "dir":
        if older is not None:
            content = _out_file(server, ".version")
            with open(content, "wb") as f:
                f.write(older[0])
        elif model_link:
            content = target
        elif ftype == "symlink":
            content = _out_file(server, ".link")
            with open(content, "wb") as f:
                f.write(link_file(item["link"]))
        else:
            content = target
        size = os.path.getsize(content)
        f = {"size": item.get("size", size), "hash": item.get("hash", _md4_hex(content)), "is_delta": False}
        data = content
        if item.get("signature") and ftype == "file":
            data = _out_file(server, ".delta")
            subprocess.run(["rdiff", "delta", item["signature"], content, data], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            f["is_delta"] = True
        offset = request["file"].get("offset", 0) if not f["is_delta"] else 0
        length = max(0, os.path.getsize(data) - offset)
        f["data"] = codec.Binary(data.encode(), offset, length)
        server.log({"event": "download_body", "conn": conn.id, "path": path, "offset": offset,
                    "length": length, "is_delta": f["is_delta"]})
        reply["file"] = f
    if isinstance(request.get("mtime"), dict):
        reply["mtime"] = {"mtime": older[1] if older else item.get("mtime", int(st.st_mtime) if st else 0)}
    if isinstance(request.get("exec_bit"), dict):
        reply["exec_bit"] = {"exec_bit": older[2] if older else
                             item.get("exec_bit", 1 if st and st.st_mode & 0o111 else 0)}
    if isinstance(request.get("mac_attribute"), dict):
        mac = item.get("mac_attribute")
        if mac:
            reply["mac_attribute"] = {"size": os.path.getsize(mac), "hash": _md4_hex(mac),
                                      "data": codec.Binary(mac.encode(), 0, os.path.getsize(mac))}
        else:
            reply["mac_attribute"] = {"size": 0, "hash": ""}
    for key in ("unix_perm", "vantrel_acl", "share_priv"):
        if key in item:
            reply[key] = item[key]
    if older is None:
        server.set_version(path, reply["sync_id"], request.get("view_id", 0))
    return reply


# ---- restores and downloads of the desktop application ------------------------------

def _desktop_version(server, request, node_key, sync_key):
    """((view, path, version), None) of the version a desktop restore or
    download names by node id and sync id, or (None, error reply)."""
    view = int(request.get("view_id", 0))
    path = server.model.path_of_node(view, request.get(node_key, 0))
    if path is None:
        return None, error_reply(ERR_NO_SUCH_OBJECT, "no such node")
    asked = request.get(sync_key, 0)
    for version in server.model.versions(view, path):
        if version["sync_id"] == asked:
            return (view, path, version), None
    return None, error_reply(ERR_NO_SUCH_OBJECT, "no such version")


def _desktop_file(server, conn, view, path, version):
    """The "file" member carrying the version's bytes, or None when the
    server has no bytes of that version."""
    item = server.model.item(view, path)
    store = server.store_path(path)
    if item is not None and item.get("sync_id") == version["sync_id"] and store and os.path.isfile(store):
        content = store
    else:
        kept = server.kept_versions.get((view, path, version["sync_id"]))
        if kept is None:
            return None
        fd, content = tempfile.mkstemp(prefix="version-", dir=server.recv_dir)
        with os.fdopen(fd, "wb") as f:
            f.write(kept[0])
        conn.after_reply.append(content)
    size = os.path.getsize(content)
    return {"size": size, "hash": version.get("file_hash", ""), "data": codec.Binary(content.encode(), 0, size)}


@account_action
def handle_restore(server, conn, request):
    found, failure = _desktop_version(server, request, "node_id", "sync_id")
    if failure is not None:
        return failure
    view, path, version = found
    ftype = version.get("file_type", "file")
    reply = {"file_type": ftype, "sync_id": version["sync_id"], "mtime": {"mtime": version.get("mtime", 0)},
             "exec_bit": {"exec_bit": version.get("exec_bit", 0)}}
    if ftype != "dir":
        f = _desktop_file(server, conn, view, path, version)
        if f is None:
            return error_reply(ERR_NO_SUCH_OBJECT, "no content of this version")
        reply["file"] = f
    mac = server.scenario.get("items", {}).get(path, {}).get("mac_attribute")
    if mac:
        size = os.path.getsize(mac)
        reply["mac_attribute"] = {"size": size, "hash": _md4_hex(mac), "data": codec.Binary(mac.encode(), 0, size)}
    else:
        reply["mac_attribute"] = {"size": 0, "hash": ""}
    return reply


@account_action
def handle_desktop_download(server, conn, request):
    found, failure = _desktop_version(server, request, "target_node_id", "target_sync_id")
    if failure is not None:
        return failure
    view, path, version = found
    f = _desktop_file(server, conn, view, path, version)
    if f is None:
        return error_reply(ERR_NO_SUCH_OBJECT, "no content of this version")
    return {"file_type": version.get("file_type", "file"), "sync_id": version["sync_id"], "file": f,
            "mtime": {"mtime": version.get("mtime", 0)}}


def handle_download(server, conn, request):
    # The desktop names a version by node id; the engine names a path.
    if "@proto" not in request and "target_node_id" in request:
        return handle_desktop_download(server, conn, request)
    return handle_engine_download(server, conn, request)


HANDLERS = {
    "encrypt_channel": handle_encrypt_channel,
    "auth": handle_auth,
    "query_server_info": handle_query_server_info,
    "query_user_info": handle_query_user_info,
    "list": handle_list,
    "list_version": handle_list_version,
    "get_link": handle_get_link,
    "upload": handle_upload,
    "register_session": handle_empty_ok,
    "unlink_connection": handle_empty_ok,
    "query_backup_task": handle_query_backup_task,
    "connect": handle_connect,
    "long_poll": handle_long_poll,
    "pull_event": handle_pull_event,
    "query_node": handle_query_node,
    "get_max_sync_id": handle_get_max_sync_id,
    # Another client's changes, made by tests.
    "model_put": handle_model_put,
    "model_clock": handle_model_clock,
    "model_remove": handle_model_remove,
    "model_rename": handle_model_rename,
    "model_journal": handle_model_journal,
    "get_profile": handle_get_profile,
    "model_user": handle_model_user,
    "model_profiles": handle_model_profiles,
}
HANDLERS.update({
    "upload": handle_engine_upload,
    "resume_get_token": handle_resume_get_token,
    "resume_get_status": handle_resume_get_status,
    "resume_upload": handle_resume_upload,
    "download": handle_download,
    "resume_download": handle_engine_download,
    "restore": handle_restore,
})


# ---- removals and renames of the engine --------------------------------------------
#
# "remove" ("path", "sync_id", "max_id") and "rename" ("src_path",
# "dst_path", "sync_id", "max_id") change the model and the store as the
# engine's own changes (the journal's "committer" is the request's session).
# Refusals, by the codes a server answers with:
#   0xA001  no such item
#   0xA002  the item (a folder: anything below it) took a version after the
#           one the request knows ("sync_id" of a file, "max_id" of a folder)
#   code    the path (or a rename's destination) lies at or below a root of
#           the scenario's "protected": {"/root": code}, e.g. 0xA004 for a
#           read-only share or 0xA005 for the server's filter rules
# A rename onto a taken destination is refused with 0x7000.

NO_SUCH_ITEM = 0xA001
ITEM_MODIFIED = 0xA002


def _protection(server, path):
    """The code of the first "protected" root holding `path`, or None."""
    for root, code in sorted(server.scenario.get("protected", {}).items()):
        root = _norm_path(root)
        if root is not None and (root == "/" or path == root or path.startswith(root + "/")):
            return code
    return None


def _refusal(server, view, path, request):
    """The error reply a removal or rename of `path` gets, or None."""
    code = _protection(server, path)
    if code is not None:
        return error_reply(code, "no permission for %s" % path)
    item = server.model.item(view, path)
    if item is None:
        return error_reply(NO_SUCH_ITEM, "no such object")
    folder = item.get("file_type") == "dir"
    known = request.get("max_id" if folder else "sync_id", 0)
    if not isinstance(known, int):
        return error_reply(ERR_SYSTEM, "bad sync_id")
    with server.model.lock:
        tree = server.model.tree(view)
        newer = [p for p in (tree.subtree(path) if folder else [path]) if tree[p].get("sync_id", 0) > known]
    if known and newer:
        return error_reply(ITEM_MODIFIED, "modified on the server")
    return None


@account_action
def handle_engine_remove(server, conn, request):
    view, path = _model_path(request)
    if path in (None, "/"):
        return error_reply(ERR_SYSTEM, "bad path")
    with server.model.lock:
        refused = _refusal(server, view, path, request)
        if refused is not None:
            return refused
        sync_id = server.model.remove(view, path, "engine", request.get("session", ""))
        _drop_stored(server, path)
    return {"sync_id": sync_id}


@account_action
def handle_engine_rename(server, conn, request):
    view = request.get("view_id", 0)
    path, to = _norm_path(request.get("src_path")), _norm_path(request.get("dst_path"))
    if path in (None, "/") or to in (None, "/"):
        return error_reply(ERR_SYSTEM, "bad path")
    with server.model.lock:
        refused = _refusal(server, view, path, request)
        code = _protection(server, to)
        if refused is None and code is not None:
            refused = error_reply(code, "no permission for %s" % to)
        if refused is not None:
            return refused
        sync_id = server.model.rename(view, path, to, "engine", request.get("session", ""), keep_versions=True)
        if sync_id is None:
            return error_reply(ERR_SYSTEM, "cannot rename onto %s" % to)
        _move_stored(server, path, to)
    return {"sync_id": sync_id, "max_id": sync_id}


HANDLERS.update({
    "remove": handle_engine_remove,
    "rename": handle_engine_rename,
})


# ---- running ---------------------------------------------------------------------

def _exit_with_parent():
    parent = os.getppid()
    while True:
        time.sleep(1)
        if os.getppid() != parent:
            os._exit(0)


def _keep_to_one_cpu():
    """Keeps the server's threads on the CPU it started on. The interpreter
    runs one thread at a time and hands itself over at every system call
    to a thread waiting for it; across CPUs each hand-off wakes another CPU,
    which cost more than the requests themselves (about 0.9 ms of CPU per
    small upload over three busy connections, 0.3 ms on one CPU). What could
    run beside the interpreter (TLS, hashing, file writes) is small."""
    try:
        with open("/proc/self/stat") as f:
            cpu = int(f.read().rsplit(")", 1)[1].split()[36])
        os.sched_setaffinity(0, {cpu})  # inherited by the threads started later
    except (OSError, AttributeError, ValueError, IndexError) as e:
        print("storage_server: serving on every CPU (%s)" % e, file=sys.stderr, flush=True)


def run(argv):
    parser = argparse.ArgumentParser(
        prog="storage_server.py",
        description="Storage server for the tests: answers the server protocol on 127.0.0.1 from a scenario "
                    "and a model of the server's items, logs every request as a JSON line and prints "
                    "\"READY <port>\" once it listens. \"storage_server.py selftest\" runs its own checks.",
        epilog="The scenario keys, the model actions and the log records are described at the top of this file.")
    parser.add_argument("--scenario", metavar="FILE", help="scenario as a JSON object (default: an empty one)")
    parser.add_argument("--log", metavar="FILE", help="append one JSON record per request and event to FILE")
    parser.add_argument("--cert", metavar="PEM", help="certificate for the TLS upgrade after encrypt_channel")
    parser.add_argument("--key", metavar="PEM", help="private key of --cert")
    parser.add_argument("--port", type=int, default=0, metavar="N",
                        help="port to listen on (default 0: one the system chooses)")
    parser.add_argument("--recv-dir", metavar="DIR",
                        help="folder for received upload bodies (default: the scenario's \"recv_dir\")")
    args = parser.parse_args(argv)
    scenario = {}
    try:
        if args.scenario:
            with open(args.scenario, encoding="utf-8") as f:
                scenario = json.load(f)
        server = StorageServer(scenario, args.log, args.cert, args.key, args.recv_dir)
    except (OSError, ValueError, KeyError, ssl.SSLError) as e:
        parser.error("cannot start: %s" % e)
    port = server.listen(args.port)
    _keep_to_one_cpu()
    threading.Thread(target=_exit_with_parent, daemon=True).start()
    print("READY %d" % port, flush=True)
    server.serve_forever()
    return 0


# ---- self test -------------------------------------------------------------------

class _Client:
    def __init__(self, port):
        self.conn = Connection(socket.create_connection(("127.0.0.1", port), timeout=10))

    def header(self, command):
        self.conn.send(struct.pack(">IBBH", MAGIC, PROTO_VERSION, command, 0))

    def request(self, command, value):
        self.header(command)
        self.conn.send_value(value)

    def recv(self):
        return from_wire(codec.Decoder().value(self.conn.reader()))


def selftest():
    import tempfile
    failures = []

    def check(cond, what):
        if not cond:
            failures.append(what)

    with tempfile.TemporaryDirectory() as tmp:
        log_path = os.path.join(tmp, "log.jsonl")
        scenario = {"accounts": {"alice": {"password": "pw"}}, "database_id": "db-1",
                    "actions": {"list": [{"keep_alive": 2}, {"error": {"code": 0x3002, "reason": "denied"}}],
                                "unlink_connection": {"cut": "before_reply"}}}
        server = StorageServer(scenario, log_path)
        port = server.listen()
        threading.Thread(target=server.serve_forever, daemon=True).start()

        c = _Client(port)
        c.header(SCMD_TEST_CONN)
        magic, _v, command, _n = struct.unpack(">IBBH", c.conn.read_exact(8))
        check(magic == MAGIC and command == SCMD_TEST_CONN, "test header")
        check(c.conn.read_exact(4) == bytes([1, 1, 28, 70]), "result and version sections")
        check(c.conn.read_exact(7) == b"\x1b\x00\x04db-1", "database id section")

        c = _Client(port)
        c.request(SCMD_AUTH_2, {"action": "auth", "username": "alice", "password": "pw"})
        session = c.recv().get("session", "")
        check(session.startswith("session-"), "sign-in issues a session")
        c = _Client(port)
        c.request(SCMD_AUTH_2, {"action": "auth", "username": "alice", "password": "no"})
        check(c.recv().get("error", {}).get("code") == ERR_PASSWORD_MISMATCH, "wrong password refused")

        c = _Client(port)
        c.request(26, {"action": "list", "session": session})
        check(c.recv() == KEEP_ALIVE and c.recv() == KEEP_ALIVE, "two keep-alives")
        check(c.recv() == {"node_list": [], "total_count": 0}, "listing after keep-alives")
        c = _Client(port)
        c.request(26, {"action": "list", "session": session})
        check(c.recv()["error"]["code"] == 0x3002, "second listing takes the second step")

        c = _Client(port)
        c.request(SCMD_REQUEST, {"action": "unlink_connection", "session": session})
        try:
            c.recv()
            check(False, "cut before reply")
        except ConnectionClosed:
            pass

        c = _Client(port)
        c.request(SCMD_REQUEST_SSL_2, {"action": "encrypt_channel"})
        check(c.recv() == {}, "encrypt reply")
        try:
            c.recv()
        except ConnectionClosed:
            pass  # no certificate: the server refuses the upgrade and closes

        model_selftest(check, tmp)
        engine_change_selftest(check, os.path.join(tmp, "engine-change"))
        engine_upload_selftest(check, os.path.join(tmp, "engine-upload"))
        tls_selftest(check, os.path.join(tmp, "tls"))

        time.sleep(0.2)
        with open(log_path, encoding="utf-8") as f:
            records = [json.loads(line) for line in f]
        requests = [r for r in records if r["event"] == "request"]
        check([r["action"] for r in requests] ==
              [None, "auth", "auth", "list", "list", "unlink_connection", "encrypt_channel"], "request log")
        check(requests[1]["request"]["username"] == "alice" and requests[1]["command"] == SCMD_AUTH_2,
              "logged request value and command")
        check(any(r["event"] == "tls" and not r["ok"] for r in records), "refused upgrade logged")
        check(to_wire({"a": -1, "b": True})[b"a"] == 0xFFFFFFFFFFFFFFFF, "negative numbers")

    for f in failures:
        print("FAILED: " + f)
    print("selftest: %d failure(s)" % len(failures))
    return 1 if failures else 0


def tls_selftest(check, tmp):
    """Requests over TLS however the client cuts them into records, and how
    the server logs the end of a TLS connection or a failed handshake."""
    os.makedirs(tmp)
    cert, key, log_path = (os.path.join(tmp, n) for n in ("cert.pem", "key.pem", "log.jsonl"))
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                    "/CN=127.0.0.1", "-keyout", key, "-out", cert], check=True, capture_output=True, timeout=120)
    server = StorageServer({"sessions": ["s"]}, log_path, cert, key)
    port = server.listen()
    threading.Thread(target=server.serve_forever, daemon=True).start()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.load_verify_locations(cert)
    context.check_hostname = False  # the certificate names no address

    def upgraded():
        c = _Client(port)
        c.request(SCMD_REQUEST_SSL_2, {"action": "encrypt_channel"})
        c.recv()
        c.conn.sock = context.wrap_socket(c.conn.sock, server_hostname="127.0.0.1")
        return c

    def framed(value):
        return struct.pack(">IBBH", MAGIC, PROTO_VERSION, SCMD_REQUEST, 0) + codec.encode_bytes(to_wire(value))

    # One request a byte per record at first, then in records of 16 KiB;
    # then two requests in one write, the second behind the first's end.
    big = framed({"action": "list", "session": "s", "path": "/", "pad": "x" * 50000})
    small = framed({"action": "get_max_sync_id", "session": "s", "path": "/"})
    c = upgraded()
    for i in range(64):
        c.conn.send(big[i:i + 1])
    c.conn.send(big[64:])
    check(c.recv() == {"node_list": [], "total_count": 0}, "request cut into records")
    c.conn.send(small + big)
    check(c.recv() == {"max_sync_id": 0} and c.recv() == {"node_list": [], "total_count": 0},
          "two requests in one write")
    c.conn.sock.close()  # without a closing alert

    c = upgraded()
    try:
        c.conn.sock.unwrap()  # with one
    except (OSError, ssl.SSLError):
        pass  # the server closes without answering it, as it always did
    c.conn.sock.close()

    for cut in (b"", b"\x16\x03\x01"):  # the handshake cut before it starts or in a record
        c = _Client(port)
        c.request(SCMD_REQUEST_SSL_2, {"action": "encrypt_channel"})
        c.recv()
        c.conn.send(cut)
        c.conn.sock.close()

    deadline = time.monotonic() + 10
    while True:
        with open(log_path, encoding="utf-8") as f:
            records = [json.loads(line) for line in f]
        upgrades = [r["ok"] for r in records if r["event"] == "tls"]
        closed = [r["reason"] for r in records if r["event"] == "closed"]
        if len(closed) == 4 or time.monotonic() > deadline:
            break
        time.sleep(0.05)
    check(upgrades == [True, True, False, False], "upgrades logged: %r" % upgrades)
    check(closed[:2] == ["peer closed", "peer closed"] and len(closed) == 4, "ends logged: %r" % closed)
    server.listener.close()


def engine_change_selftest(check, tmp):
    """The engine's removals and renames: what each code refuses, what a
    removal and a rename change in the tree, the store and the journal."""
    store = os.path.join(tmp, "store")
    scenario = {"sessions": ["s"], "store_dir": store, "protected": {"/ro": 0xA004},
                "tree": {"1": {"/d": {"file_type": "dir"}, "/d/f": {"content": "f"}, "/g": {"content": "g"},
                               "/ro/x": {"content": "x"}}}}
    server = StorageServer(scenario, None)
    port = server.listen()
    threading.Thread(target=server.serve_forever, daemon=True).start()

    def ask(action, **members):
        c = _Client(port)
        c.request(SCMD_REQUEST, dict({"action": action, "session": "s", "view_id": 1}, **members))
        return c.recv()

    def code(reply):
        return reply.get("error", {}).get("code")

    # /d 101, /d/f 102, /g 103, /ro/x 104.
    check(code(ask("remove", path="/none", sync_id=1, max_id=1)) == NO_SUCH_ITEM, "remove of a missing item")
    check(code(ask("remove", path="/g", sync_id=100, max_id=100)) == ITEM_MODIFIED, "remove of a changed file")
    check(code(ask("remove", path="/d", sync_id=101, max_id=101)) == ITEM_MODIFIED, "remove of a changed folder")
    check(code(ask("remove", path="/ro/x", sync_id=104, max_id=104)) == 0xA004, "remove of a protected item")
    check(code(ask("rename", src_path="/g", dst_path="/ro/g", sync_id=103, max_id=103)) == 0xA004,
          "rename into a protected folder")
    check(code(ask("rename", src_path="/g", dst_path="/d/f", sync_id=103, max_id=103)) == ERR_SYSTEM,
          "rename onto a taken path")
    renamed = ask("rename", src_path="/d", dst_path="/e", sync_id=101, max_id=102)
    check(renamed.get("sync_id") == 105 and os.path.isfile(os.path.join(store, "e", "f")) and
          not os.path.exists(os.path.join(store, "d")), "rename: %r" % renamed)
    check(ask("query_node", path="/e/f")["node"]["sync_id"] == 102, "a renamed item keeps its version")
    removed = ask("remove", path="/e", sync_id=101, max_id=102)
    check(removed.get("sync_id") == 106 and not os.path.exists(os.path.join(store, "e")), "remove: %r" % removed)
    journal = ask("model_journal", since=104)["journal"]
    check([(r["op"], r["path"], r["by"], r["committer"]) for r in journal] ==
          [("rename", "/d", "engine", "s"), ("remove", "/e", "engine", "s")], "journal: %r" % journal)
    server.listener.close()


def engine_upload_selftest(check, tmp):
    """Uploads in the engine's framing, whose small bodies the server keeps
    in memory: a whole file, a delta against it (rdiff reads the delta from
    a file) and a resumed upload, each kept as sent."""
    store, recv = os.path.join(tmp, "store"), os.path.join(tmp, "recv")
    for folder in (store, recv):
        os.makedirs(folder)
    server = StorageServer({"sessions": ["s"], "store_dir": store, "recv_dir": recv, "verify_hash": True}, None)
    port = server.listen()
    threading.Thread(target=server.serve_forever, daemon=True).start()

    def source(name, data):
        path = os.path.join(tmp, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def upload(action, content, data_path, **members):
        fields = dict({"action": action, "session": "s", "path": "/a.bin", "file_type": "file"}, **members)
        described = {"hash": _md4_of_bytes(content), "real_size": len(content), "is_delta": 0}
        described.update(members.pop("file", {}))
        header = dict(fields, file=described, **{"@proto": {"type": "header", "body-continue": 1}})
        data = codec.Binary(data_path.encode(), 0, os.path.getsize(data_path))
        body = dict(fields, file=dict(described, data=data), **{"@proto": {"type": "body", "body-continue": 0}})
        c = _Client(port)
        c.header(SCMD_REQUEST)
        c.conn.send(codec.encode_bytes(to_wire(header)) + codec.encode_bytes(to_wire(body)))
        return c.recv()

    def stored():
        with open(os.path.join(store, "a.bin"), "rb") as f:
            return f.read()

    old = os.urandom(20000)
    reply = upload("upload", old, source("old", old))
    check("sync_id" in reply and stored() == old, "whole upload: %r" % reply)
    new = old[:5000] + b"changed" + old[5000:]
    signature, delta = os.path.join(tmp, "old.sig"), os.path.join(tmp, "delta")
    subprocess.run(["rdiff", "signature", source("old", old), signature], check=True)
    subprocess.run(["rdiff", "delta", signature, source("new", new), delta], check=True)
    reply = upload("upload", new, delta, file={"is_delta": 1})
    check("sync_id" in reply and stored() == new, "delta upload: %r" % reply)

    c = _Client(port)
    c.request(SCMD_REQUEST, {"action": "resume_get_token", "session": "s"})
    token = c.recv()["resume_token"]
    reply = upload("resume_upload", old, source("old", old), resume_token=token)
    check("sync_id" in reply and stored() == old, "resumed upload: %r" % reply)
    # A reference stands for the item's own content, or for the file a dry
    # run named; to an item that is gone it names nothing.
    for path, members, kept in [("/a.bin", {}, True), ("/gone.bin", {}, False),
                                ("/named.bin", {"file_id": 7}, True)]:
        reply = upload("upload", old, source("old", old), path=path, file=dict(members, refer=1))
        check(("sync_id" in reply) == kept and (kept or reply["error"]["code"] == 0x6002),
              "reference to %s: %r" % (path, reply))
    # The desktop application's empty folder (no engine framing) beside the
    # engine's uploads: made in the model, with its node id answered.
    c = _Client(port)
    c.request(32, {"action": "upload", "session": "s", "view_id": 1, "path": "/made", "file_type": "dir",
                   "is_dir": 1})
    reply = c.recv()
    check(reply.get("node_id", 0) > 0 and server.model.item(1, "/made") is not None, "desk's folder: %r" % reply)
    # A version names the computer whose session uploaded it.
    studio = server.new_session("studio")
    upload("upload", old, source("old", old), session=studio)
    client = _Client(port)
    client.request(SCMD_REQUEST, {"action": "list_version", "session": "s", "view_id": 0, "path": "/a.bin"})
    names = [v["client_id"] for v in client.recv()["items"]]
    check(names[-1] == "studio" and names[0] == "", "uploading computers: %r" % names)
    server.listener.close()


def model_selftest(check, tmp):
    """The model: seeded items, listings, another client's changes, the
    journal and the account's information."""
    store = os.path.join(tmp, "store")
    scenario = {"sessions": ["s"], "store_dir": store, "state_file": os.path.join(tmp, "model-state.json"),
                "tree": {"1": {"/docs": {"file_type": "dir"}, "/docs/a.txt": {"content": "hello", "mtime": 7},
                               "/b": {"content_hex": "00ff", "exec_bit": 1}}},
                "user": {"view_profiles": [{"view_id": 1, "profiles": ["p1"]}, {"view_id": 2, "profiles": []}]}}
    server = StorageServer(scenario, None)
    port = server.listen()
    threading.Thread(target=server.serve_forever, daemon=True).start()

    def ask(action, **members):
        c = _Client(port)
        c.request(SCMD_REQUEST, dict({"action": action, "session": "s", "view_id": 1}, **members))
        return c.recv()

    listing = ask("list", path="/")["node_list"]
    check([(n["name"], n["file_type"], n["sync_id"]) for n in listing] == [("b", "file", 101), ("docs", "dir", 102)],
          "root listing in byte order with sync ids")
    a = ask("list", path="/docs")["node_list"]
    check(len(a) == 1 and a[0]["file_hash"] == _md4_hex(os.path.join(store, "docs", "a.txt")) and
          a[0]["file_size"] == 5 and a[0]["mtime"] == 7 and a[0]["path"] == "/docs/a.txt", "entry fields")
    check(open(os.path.join(store, "docs", "a.txt"), "rb").read() == b"hello", "content in the store")
    check(ask("query_node", path="/b")["node"]["exec_bit"] == 1, "query_node")
    for bad in ("/missing", "/docs/../b"):
        check(ask("query_node", path=bad).get("error", {}).get("code") in (ERR_NO_SUCH_OBJECT, ERR_SYSTEM), bad)
    check(ask("list", path="/x/..").get("error", {}).get("code") == ERR_SYSTEM, "hostile list path refused")
    check(ask("get_max_sync_id", path="/")["max_sync_id"] == 103, "max sync id of the root")

    put = ask("model_put", path="/docs/sub/new.txt", content="x")["sync_id"]
    check(put == 104 and ask("get_max_sync_id", path="/docs")["max_sync_id"] == 104, "a change raises max_id")
    check(ask("model_rename", path="/docs", to="/d2")["sync_id"] == 105, "rename")
    check([n["name"] for n in ask("list", path="/d2")["node_list"]] == ["a.txt", "sub"], "renamed subtree")
    check(os.path.exists(os.path.join(store, "d2", "sub", "new.txt")), "renamed content")
    check(ask("model_remove", path="/b")["sync_id"] == 106 and not os.path.exists(os.path.join(store, "b")),
          "remove")
    check([n["name"] for n in ask("list", path="/")["node_list"]] == ["d2"], "root listing after the changes")
    journal = ask("model_journal", since=103)["journal"]
    check([(r["op"], r["path"], r["by"]) for r in journal] ==
          [("put", "/docs/sub/new.txt", "client"), ("rename", "/docs", "client"), ("remove", "/b", "client")],
          "journal")
    check(ask("list", path="/", view_id=2)["node_list"] == [], "views are separate")
    # The feed of a folder: paths relative to it, a rename as the removal of
    # the old path and the moved subtree, an equal sync id when up to date.
    pulled = ask("pull_event", path="/d2", sync_id=104)
    check(pulled["next_sync_id"] == 105 and
          [(r["path"], r["is_removed"]) for r in pulled["event_list"]] == [("/", 0), ("/a.txt", 0), ("/sub", 0), ("/sub/new.txt", 0)],
          "pull_event of a renamed folder: %r" % pulled)
    latest = ask("pull_event", path="/", sync_id=106)
    check((latest["next_sync_id"], latest["event_list"]) == (106, []), "pull_event up to date")
    check((latest["group"], latest["is_admin"], latest["uid"]) == ([100], 1, 1026), "pull_event says who the user is")

    info = ask("query_user_info", get_groupset=1, get_profile=1, get_profile_view_filter=[1])
    check(info["group_set"] == [100] and info["view_profiles"] == [{"view_id": 1, "profiles": ["p1"]}],
          "user information as asked")
    check("group_set" not in ask("query_user_info"), "group set only when asked")
    ask("model_user", group_set=[101, 100])
    check(ask("pull_event", path="/", sync_id=106)["group"] == [101, 100], "groups changed by another client")
    # Started again on its state file: the same items, journal and stated
    # versions, not the scenario's tree made again; sync ids go on.
    server.set_version("/stated-only", 99, view=1)
    again = StorageServer(scenario, None)
    check((again.model.views, again.model.journal, again.model.stated) ==
          (server.model.views, server.model.journal, server.model.stated), "the state kept across a restart")
    check(again.model.children(1, "/d2") == server.model.children(1, "/d2") != [], "listings after a restart")
    check(again.model.put(1, "/later", {}, "client") == 107, "sync ids go on after a restart")
    again.listener.close()
    # A download of a version another client has changed since: that
    # version's bytes, time and exec bit, stated as that version; the item
    # keeps its latest.
    older = ask("model_put", path="/d2/a.txt", content="older", exec_bit=1, mtime=8)["sync_id"]
    newer = ask("model_put", path="/d2/a.txt", content="newer", exec_bit=0, mtime=9)["sync_id"]
    got = ask("download", path="/d2/a.txt", target_sync_id=older, file={"offset": 0}, mtime={"offset": 0},
              exec_bit={"offset": 0})
    check((got.get("sync_id"), got["file"]["size"], got["file"]["hash"], got.get("exec_bit"), got.get("mtime")) ==
          (older, 5, _md4_of_bytes(b"older"), {"exec_bit": 1}, {"mtime": 8}) and
          ask("query_node", path="/d2/a.txt")["node"]["sync_id"] == newer, "a download of an older version: %r" % got)
    # One whose bytes were not kept (the item renamed since): still never
    # stated as the item's latest.
    renamed = ask("model_rename", path="/d2/a.txt", to="/d2/b.txt")["sync_id"]
    newest = ask("model_put", path="/d2/b.txt", content="newest", mtime=10)["sync_id"]
    ask("download", path="/d2/b.txt", target_sync_id=renamed, file={"offset": 0})
    check(ask("query_node", path="/d2/b.txt")["node"]["sync_id"] == newest, "a download of a renamed version")
    server.listener.close()

    # Profile files: hashes, digests, and the bytes get_profile sends.
    scenario = {"sessions": ["s"], "profile_dir": os.path.join(tmp, "profiles"), "changes": "journal", "idle_hold": 0}
    server = StorageServer(scenario, None)
    port = server.listen()
    threading.Thread(target=server.serve_forever, daemon=True).start()
    check(ask("long_poll", profile_digest="") == {"changes": [], "profile_changed": 0, "profile_digest": ""},
          "no profile files, no digest")
    digest = ask("model_profiles", profiles=["a", "b"], on_write=["c"])["profile_digest"]
    poll = ask("long_poll", profile_digest="")
    check(poll["profile_changed"] == 1 and poll["profile_digest"] == digest, "a profile change is reported")
    check(ask("long_poll", profile_digest=digest)["profile_changed"] == 0, "a known digest is no change")
    md5 = {t: hashlib.md5(t.encode()).hexdigest() for t in "abc"}
    got = ask("get_profile")
    check([r["hash"] for r in got["profile_list"]] == [md5["a"], md5["b"]] and
          [r["hash"] for r in got["on_write_profile_list"]] == [md5["c"]], "get_profile hashes")
    pulled = ask("pull_event", path="/", sync_id=0)
    check(pulled["profile_list"] == [{"hash": md5["a"]}, {"hash": md5["b"]}], "pull_event profile hashes")
    server.listener.close()

    # Time: versions with the server's clock, listings as of a moment,
    # removed entries, criteria and paging, activity buckets, versions.
    server = StorageServer({"sessions": ["s"], "clock": 1000}, None)
    port = server.listen()
    threading.Thread(target=server.serve_forever, daemon=True).start()
    ask("model_put", path="/d/f", content="one", mtime=11, client_id="pc1")
    ask("model_clock", time=2000)
    ask("model_put", path="/d/f", content="second", mtime=22)
    ask("model_put", path="/d/g", content="g", mtime=5)
    ask("model_clock", time=3000)
    ask("model_remove", path="/d/f")
    d_id = server.model.tree(1)["/d"]["node_id"]

    def names(bound, removed=False, **criteria):
        got = ask("list", node_id=d_id, list_removed=removed,
                  search_criteria=dict({"version_ctime_upper_bound": bound}, **criteria))
        return [(n["name"], n["file_size"], n["mtime"], n["is_removed"]) for n in got["node_list"]], got["total_count"]
    check(names(1500) == ([("f", 3, 11, 0)], 1), "as of the first version: %r" % (names(1500),))
    check(names(2500) == ([("f", 6, 22, 0), ("g", 1, 5, 0)], 2), "as of the second")
    check(names(3500) == ([("g", 1, 5, 0)], 1), "a removed entry left out")
    check(names(3500, True) == ([("f", 6, 22, 1), ("g", 1, 5, 0)], 2), "and listed when asked")
    check(names(0, True, sort_by="mtime", sort_direction="desc", limit=1, offset=1) == ([("g", 1, 5, 0)], 2),
          "sorted and paged, counting every match")
    check(names(0, True, keyword="F", file_type="file") == ([("f", 6, 22, 1)], 1), "keyword in any case")
    check(names(0, True, version_file_size_lower_bound=2, version_mtime_upper_bound=30) == ([("f", 6, 22, 1)], 1),
          "size and mtime bounds")
    check(ask("list", node_id=424242, search_criteria={})["error"]["code"] == ERR_NO_SUCH_OBJECT, "unknown node id")
    ask("model_put", path="/d/f", content="again")
    check(server.model.tree(1)["/d/f"]["node_id"] == server.model.history[(1, "/d/f")][0]["node_id"],
          "an item made again keeps its node id")
    buckets = ask("list", path="/d", list_activity=True, activity_start_date=0, activity_end_date=10000,
                  activity_interval=1000, activity_tz_offset=1)["activity_list"]
    # /d made at 1000 with f; f and g at 2000; f removed at 3000 (and made again).
    check(buckets == [{"timestamp": 1000, "activity_count": 2}, {"timestamp": 2000, "activity_count": 2},
                      {"timestamp": 3000, "activity_count": 2}], "activity per bucket: %r" % buckets)
    versions = ask("list_version", path="/d/f")["items"]
    check([(v["ctime"], v["file"]["size"], v["is_removed"], v["client_id"]) for v in versions] ==
          [(1000, 3, 0, "pc1"), (2000, 6, 0, ""), (3000, 6, 1, ""), (3000, 5, 0, "")], "versions: %r" % versions)
    server.listener.close()


def main(argv):
    if len(argv) >= 2 and argv[1] == "selftest":
        return selftest()
    return run(argv[1:])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
