"""Another program writing to an SQLite file: takes the write lock
(BEGIN IMMEDIATE), runs one statement, prints "locked" once it holds the
lock, holds it for the given seconds and commits.

    sqlite_writer.py <database> <seconds> <statement>
"""
import sqlite3
import sys
import time


def main():
    path, seconds, statement = sys.argv[1], float(sys.argv[2]), sys.argv[3]
    db = sqlite3.connect(path, isolation_level=None, timeout=0)
    db.execute("BEGIN IMMEDIATE")
    db.execute(statement)
    print("locked", flush=True)
    time.sleep(seconds)
    db.execute("COMMIT")
    db.close()


if __name__ == "__main__":
    main()
