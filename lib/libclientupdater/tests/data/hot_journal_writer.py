"""A program stopped inside a transaction: runs the statements on a database
in rollback-journal mode with a cache so small that the changed pages spill
into the file, and leaves by os._exit before the commit, so that the file is
left with a hot "-journal" beside it.

    hot_journal_writer.py <database> <statements>
"""
import os
import sqlite3
import sys


def main():
    db = sqlite3.connect(sys.argv[1], isolation_level=None)
    db.execute("PRAGMA cache_size = 2")
    db.executescript("BEGIN;" + sys.argv[2])
    if not os.path.exists(sys.argv[1] + "-journal"):
        sys.exit(2)
    sys.stdout.flush()
    os._exit(0)


if __name__ == "__main__":
    main()
