-- A settings database as release level 17 left it: session_table and
-- server_view_table with node_id, connection_table with ssl_signature.
CREATE TABLE connection_table (
    id INTEGER primary key autoincrement, conn_mode INTEGER DEFAULT 0, server_name TEXT DEFAULT '',
    server_ip TEXT DEFAULT '', server_port INTEGER DEFAULT 0, linkw_mode TEXT DEFAULT '',
    username TEXT COLLATE NOCASE DEFAULT '', hb_id TEXT DEFAULT '', session TEXT NOT NULL DEFAULT '',
    protocol_version INTEGER DEFAULT 0, computer_name TEXT DEFAULT '', use_ssl INTEGER DEFAULT 0,
    use_proxy INTEGER DEFAULT 0, use_system_proxy INTEGER DEFAULT 0, proxy_ip TEXT DEFAULT '',
    proxy_port INTEGER DEFAULT 0, proxy_username TEXT DEFAULT '', proxy_password TEXT DEFAULT '',
    proxy_domain TEXT DEFAULT '', proxy_host TEXT DEFAULT '', use_tunnel INTEGER DEFAULT 0,
    tunnel_ip TEXT DEFAULT '', tunnel_port INTEGER DEFAULT 0, linked INTEGER DEFAULT 0,
    status INTEGER DEFAULT 0, error INTEGER DEFAULT 0, package_version INTEGER DEFAULT 0,
    major INTEGER DEFAULT 0, minor INTEGER DEFAULT 0, ssl_allow_untrust INTEGER DEFAULT 0,
    user_uid INTEGER DEFAULT 0, user_gid INTEGER DEFAULT 0, user_is_admin INTEGER DEFAULT 1,
    ssl_signature TEXT DEFAULT '');
CREATE TABLE session_table (
    id INTEGER primary key autoincrement, conn_id INTEGER DEFAULT 0,
    share_name TEXT COLLATE NOCASE DEFAULT '', ctime DATATIME DEFAULT (strftime('%s','now')),
    view_id INTEGER DEFAULT 0, node_id INTEGER DEFAULT 0, status INTEGER DEFAULT 0,
    error INTEGER DEFAULT 0, share_version INTEGER DEFAULT 0, sync_folder TEXT DEFAULT '',
    perm_mode INTEGER DEFAULT 0, is_read_only INTEGER DEFAULT 0, is_daemon_enable INTEGER DEFAULT 0);
CREATE INDEX session_table_name_idx on session_table(share_name);
CREATE INDEX session_table_view_idx on session_table(view_id);
CREATE INDEX session_table_node_idx on session_table(node_id);
CREATE TABLE server_view_table (
    view_id INTEGER DEFAULT 0, node_id INTEGER DEFAULT 0, conn_id INTEGER DEFAULT 0,
    privilege INTEGER DEFAULT 0, name TEXT COLLATE NOCASE DEFAULT '', share_version INTEGER DEFAULT 0,
    share_priv_disabled INTEGER DEFAULT 0, is_encryption INTEGER DEFAULT 0, is_mount INTEGER DEFAULT 1,
    PRIMARY KEY (view_id, conn_id) ON CONFLICT REPLACE);
CREATE TABLE system_table (key VARCHAR PRIMARY KEY ON CONFLICT IGNORE, value VARCHAR NOT NULL);
INSERT INTO system_table VALUES ('release_version', '17');
INSERT INTO connection_table (id, server_name, username, hb_id, session, proxy_password, linked)
    VALUES (1, 'nas', 'alice', 'hb-1', 'login-session-1', 'scrambled-1', 1);
INSERT INTO session_table (id, conn_id, share_name, ctime, view_id, node_id, status, error, share_version, sync_folder, perm_mode, is_read_only, is_daemon_enable)
    VALUES (3, 1, 'home', 1000, 30, 30, 1, 0, 2, '/home/alice/Docs', 2, 0, 1),
           (4, 1, 'photos', 1001, 40, 40, 0, 5, 1, '/home/alice/Photos', 2, 1, 1);
INSERT INTO server_view_table (view_id, node_id, conn_id, privilege, name) VALUES (30, 30, 1, 2, 'home');
