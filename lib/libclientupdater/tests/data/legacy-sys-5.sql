-- A settings database of an old data tree at level 5: the columns that the
-- level-6 rebuild copies, an old column of each table that it leaves behind,
-- two session_table indexes under the names the rebuild uses, and the one
-- set of proxy, SSL and computer-name keys for the whole application.
CREATE TABLE connection_table (
    id INTEGER primary key autoincrement, conn_mode INTEGER, server_name TEXT, server_ip TEXT,
    server_port INTEGER, linkw_mode TEXT, username TEXT COLLATE NOCASE, hb_id TEXT,
    session TEXT NOT NULL DEFAULT '', protocol_version INTEGER, linked INTEGER, use_tunnel INTEGER,
    tunnel_ip TEXT, tunnel_port INTEGER, relay_cache TEXT);
CREATE TABLE session_table (
    id INTEGER primary key autoincrement, conn_id INTEGER, share_name TEXT COLLATE NOCASE, session TEXT,
    attribute INTEGER, ctime DATATIME DEFAULT (strftime('%s','now')), view_id INTEGER, status INTEGER,
    error INTEGER, sync_folder TEXT, computer_name TEXT, scan_state INTEGER);
CREATE INDEX session_table_name_idx on session_table(share_name);
CREATE INDEX session_table_view_idx on session_table(view_id);
CREATE TABLE system_table (key VARCHAR PRIMARY KEY ON CONFLICT IGNORE, value VARCHAR NOT NULL);
INSERT INTO connection_table VALUES
    (1, 0, 'nas.example', '10.0.0.2', 6690, 'relay', 'Alice', 'hb-1', 'tok-1', 50, 1, 0, NULL, NULL, 'x'),
    (4, 1, 'far.example', '', 443, '', 'bob', 'hb-2', '', 50, 0, 1, '10.9.9.9', 7000, NULL);
INSERT INTO session_table VALUES
    (1, 1, 'Photos', 'sess-1', 1, 1400000000, 7, 3, 12, '/home/a/Photos', 'pc-old', 2),
    (2, 4, 'docs', '', 0, 1400000001, 8, 0, 0, '/home/a/Docs', NULL, 0);
INSERT INTO system_table VALUES ('release_version', 5), ('use_proxy', 1), ('use_sys_proxy', 0),
    ('proxy_ip', 'proxy.lan'), ('proxy_port', 3128), ('proxy_user', 'pu'), ('proxy_pass', 'p%w''d_1'),
    ('proxy_domain', 'CORP'), ('proxy_host', 'gw'), ('enable_ssl', 0), ('computer_name', 'pc-one'),
    ('language', 'fra');
