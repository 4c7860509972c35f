"""A program that ends without closing its database: runs the statements in
one transaction on a database in WAL mode, commits and leaves by os._exit, so
that the committed rows sit in the "-wal" beside the file and nowhere else.

    hot_wal_writer.py <database> <statements>
"""
import os
import sqlite3
import sys


def main():
    db = sqlite3.connect(sys.argv[1], isolation_level=None)
    if db.execute("PRAGMA journal_mode = WAL").fetchone()[0] != "wal":
        sys.exit(2)
    # No checkpoint of its own before the end.
    db.execute("PRAGMA wal_autocheckpoint = 0")
    db.executescript("BEGIN;" + sys.argv[2] + ";COMMIT;")
    sys.stdout.flush()
    os._exit(0)


if __name__ == "__main__":
    main()
