-- A session's file-status database of old releases, removed at level 5.
CREATE TABLE file_status (path TEXT PRIMARY KEY, status INTEGER);
INSERT INTO file_status VALUES ('/a.txt', 1);
