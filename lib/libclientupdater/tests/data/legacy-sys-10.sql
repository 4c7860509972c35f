-- A settings database of an old data tree at level 10: the tables as the
-- level-9 rebuild wrote them, three sessions (the folder of the third with
-- two trailing slashes, a fourth with none stored) and two connections.
CREATE TABLE connection_table ( id INTEGER primary key autoincrement, conn_mode INTEGER DEFAULT 0,
    server_name TEXT DEFAULT '', server_ip TEXT DEFAULT '', server_port INTEGER DEFAULT 0,
    linkw_mode TEXT DEFAULT '', username TEXT COLLATE NOCASE DEFAULT '', hb_id TEXT DEFAULT '',
    session TEXT NOT NULL DEFAULT '' , protocol_version INTEGER DEFAULT 0, computer_name TEXT DEFAULT '',
    use_ssl INTEGER DEFAULT 0, use_proxy INTEGER DEFAULT 0, use_system_proxy INTEGER DEFAULT 0,
    proxy_ip TEXT DEFAULT '', proxy_port INTEGER DEFAULT 0, proxy_username TEXT DEFAULT '',
    proxy_password TEXT DEFAULT '', proxy_domain TEXT DEFAULT '', proxy_host TEXT DEFAULT '',
    use_tunnel INTEGER DEFAULT 0, tunnel_ip TEXT DEFAULT '', tunnel_port INTEGER DEFAULT 0,
    linked INTEGER DEFAULT 0, status INTEGER DEFAULT 0, error INTEGER DEFAULT 0);
CREATE TABLE session_table ( id INTEGER primary key autoincrement, conn_id INTEGER DEFAULT 0,
    share_name TEXT COLLATE NOCASE DEFAULT '', attribute INTEGER DEFAULT 0,
    ctime DATATIME DEFAULT (strftime('%s','now')), view_id INTEGER DEFAULT 0, status INTEGER DEFAULT 0,
    error INTEGER DEFAULT 0, sync_folder TEXT DEFAULT '' );
CREATE INDEX session_table_name_idx on session_table(share_name);
CREATE INDEX session_table_view_idx on session_table(view_id);
CREATE INDEX session_table_attr_idx on session_table(attribute);
CREATE TABLE system_table ( key VARCHAR PRIMARY KEY ON CONFLICT IGNORE, value VARCHAR NOT NULL );
INSERT INTO connection_table VALUES
    (1, 0, 'nas.example', '10.0.0.2', 6690, 'relay', 'Alice', 'hb-1', 'tok-1', 60, 'pc-one', 1, 1, 0,
     'proxy.lan', 3128, 'pu', 'p%w''d_1', 'CORP', 'gw', 0, '', 0, 1, 0, 0),
    (4, 1, 'far.example', '', 443, '', 'bob', 'hb-2', '', 60, 'pc-one', 0, 0, 0, '', 0, '', '', '', '', 1,
     '10.9.9.9', 7000, 0, 2, 5);
INSERT INTO session_table VALUES
    (1, 1, 'Photos', 3, 1400000000, 7, 0, 0, '/home/a/Photos/'),
    (2, 4, 'docs', 4, 1400000001, 8, 0, 0, '/home/a/Docs/'),
    (3, 4, 'home', 4, 1400000002, 9, 0, 0, '/home/a/Home//'),
    (4, 4, 'music', 0, 1400000003, 10, 0, 0, NULL);
INSERT INTO system_table VALUES ('release_version', 10), ('enable_iconoverlay', 1), ('language', 'fra'),
    ('sync_mode', 0);
