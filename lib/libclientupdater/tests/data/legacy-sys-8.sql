-- A settings database of an old data tree at level 8: the tables as the
-- level-6 rebuild wrote them, the indexes it made on session_table, and only
-- the keys every tree has; the proxy, SSL and computer-name keys are added
-- by the tests that want them.
CREATE TABLE connection_table ( id INTEGER primary key autoincrement, conn_mode INTEGER, server_name TEXT,
    server_ip TEXT, server_port INTEGER, linkw_mode TEXT, username TEXT COLLATE NOCASE, hb_id TEXT,
    session TEXT NOT NULL DEFAULT '' , protocol_version INTEGER, linked INTEGER, use_tunnel INTEGER,
    tunnel_ip TEXT, tunnel_port INTEGER );
CREATE TABLE session_table ( id INTEGER primary key autoincrement, conn_id INTEGER, share_name TEXT COLLATE NOCASE,
    session TEXT, attribute INTEGER, ctime DATATIME DEFAULT (strftime('%s','now')), view_id INTEGER,
    status INTEGER, error INTEGER, sync_folder TEXT, computer_name TEXT );
CREATE INDEX session_table_session_idx on session_table(session);
CREATE INDEX session_table_name_idx on session_table(share_name);
CREATE INDEX session_table_view_idx on session_table(view_id);
CREATE INDEX session_table_attr_idx on session_table(attribute);
CREATE TABLE system_table (key VARCHAR PRIMARY KEY ON CONFLICT IGNORE, value VARCHAR NOT NULL);
INSERT INTO connection_table VALUES
    (1, 0, 'nas.example', '10.0.0.2', 6690, 'relay', 'Alice', 'hb-1', 'tok-1', 60, 1, 0, NULL, NULL),
    (4, 1, 'far.example', '', 443, '', 'bob', 'hb-2', '', 60, 0, 1, '10.9.9.9', 7000);
INSERT INTO session_table VALUES
    (1, 1, 'Photos', 'sess-1', 1, 1400000000, 7, 3, 12, '/home/a/Photos', 'pc-old'),
    (2, 4, 'docs', '', 0, 1400000001, 8, 0, 0, '/home/a/Docs', NULL),
    (3, 4, 'music', NULL, 4, 1400000002, 9, 1, 5, NULL, NULL);
INSERT INTO system_table VALUES ('release_version', 8), ('enable_iconoverlay', 1), ('language', 'fra');
