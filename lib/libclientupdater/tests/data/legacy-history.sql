-- The history database of an old data tree: its keys and one entry.
CREATE TABLE config_table ( key VARCHAR PRIMARY KEY ON CONFLICT IGNORE, value VARCHAR NOT NULL );
INSERT INTO config_table VALUES ('release_version', 9), ('rotate_cnt', 100);
CREATE TABLE history_table ( id INTEGER PRIMARY KEY AUTOINCREMENT, path TEXT, action INTEGER, time INTEGER );
INSERT INTO history_table (path, action, time) VALUES ('/home/a/Photos/x.jpg', 1, 1400000100);
