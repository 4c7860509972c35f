-- A session's event database of an old data tree at levels 8 to 11: the
-- version-7 eventinfo as the level-8 rebuild wrote it, but with a path that
-- an older client left NULL, and NULL in the other columns that allow it.
-- Times 1000 and 1001 show which of them a FAT volume makes even.
CREATE TABLE config_table (key TEXT PRIMARY KEY, value TEXT);
INSERT INTO config_table VALUES ('version', 7);
CREATE TABLE eventinfo ( id integer primary key, fileType integer NOT NULL, isExist integer NOT NULL,
    syncID NUMERIC NOT NULL, maxSyncID NUMERIC NOT NULL, pDirID NUMERIC default NULL, fileSize NUMERIC NOT NULL,
    fileModTime NUMERIC NOT NULL, fileCheckSum text NOT NULL, baseName text NOT NULL, path text unique,
    filePrivilege text default NULL, updateClient text NOT NULL, signPath text default NULL,
    macHash text default NULL, windowsHash text default NULL, linuxHash text default NULL,
    vantHash text default NULL, inode INTEGER, execBit INTEGER DEFAULT 0 );
CREATE INDEX eventinfo_syncID_idx on eventinfo(syncID);
CREATE INDEX eventinfo_path_idx on eventinfo(path);
INSERT INTO eventinfo VALUES
    (1, 0, 1, 40, 40, NULL, 0, 1000, '', '/', NULL, NULL, 'pc', NULL, NULL, NULL, NULL, NULL, NULL, 0),
    (2, 1, 1, 42, 44, 1, 12, 1001, 'c1', 'a.txt', 'a.txt', 'rw', 'pc', '/s/a', 'm1', 'w1', 'l1', 'v1', 77, 1),
    (3, 1, 0, 43, 43, 1, 0, 1400000009, 'c2', 'gone', 'dir/gone', NULL, 'nas', NULL, NULL, NULL, NULL, NULL,
     NULL, NULL);
