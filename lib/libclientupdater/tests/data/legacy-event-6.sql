-- A session's event database of an old data tree before its level-8
-- rebuild: eventinfo without maxSyncID and execBit, the seven indexes the
-- rebuild names again, and rows with NULL in every column that allows it.
CREATE TABLE config_table (key TEXT PRIMARY KEY, value TEXT);
INSERT INTO config_table VALUES ('version', 6);
CREATE TABLE eventinfo ( id integer primary key, fileType integer NOT NULL, isExist integer NOT NULL,
    syncID NUMERIC NOT NULL, pDirID NUMERIC default NULL, fileSize NUMERIC NOT NULL,
    fileModTime NUMERIC NOT NULL, fileCheckSum text NOT NULL, baseName text NOT NULL,
    path text unique NOT NULL, filePrivilege text default NULL, updateClient text NOT NULL,
    signPath text default NULL, macHash text default NULL, windowsHash text default NULL,
    linuxHash text default NULL, vantHash text default NULL, inode INTEGER );
CREATE INDEX eventinfo_syncID_idx on eventinfo(syncID);
CREATE INDEX eventinfo_baseName_idx on eventinfo(baseName);
CREATE INDEX eventinfo_path_idx on eventinfo(path);
CREATE INDEX eventinfo_updateClient_idx on eventinfo(updateClient);
CREATE INDEX eventinfo_fileCheckSum_idx on eventinfo(fileCheckSum);
CREATE INDEX eventinfo_macHash_idx on eventinfo(macHash);
CREATE INDEX eventinfo_isExist_idx on eventinfo(isExist);
INSERT INTO eventinfo VALUES
    (1, 0, 1, 40, NULL, 0, 1400000000, '', '/', '/', NULL, 'pc', NULL, NULL, NULL, NULL, NULL, NULL),
    (2, 1, 1, 42, 1, 12, 1400000005, 'c1', 'a.txt', '/a.txt', 'rw', 'pc', '/s/a', 'm1', 'w1', 'l1', 'v1', 77),
    (3, 1, 0, 43, 1, 0, 1400000009, 'c2', 'gone', '/gone', NULL, 'nas', NULL, 'm2', NULL, NULL, NULL, NULL);
