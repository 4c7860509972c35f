-- A settings database as release level 14 left it: connection_table before
-- ssl_signature, session_table with its attribute bits, no server views.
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
    user_uid INTEGER DEFAULT 0, user_gid INTEGER DEFAULT 0, user_is_admin INTEGER DEFAULT 1);
CREATE TABLE session_table (
    id INTEGER primary key autoincrement, conn_id INTEGER DEFAULT 0,
    share_name TEXT COLLATE NOCASE DEFAULT '', ctime DATATIME DEFAULT (strftime('%s','now')),
    view_id INTEGER DEFAULT 0, status INTEGER DEFAULT 0, error INTEGER DEFAULT 0,
    share_version INTEGER DEFAULT 0, sync_folder TEXT DEFAULT '', perm_mode INTEGER DEFAULT 0,
    attribute INTEGER DEFAULT 0);
CREATE TABLE system_table (key VARCHAR PRIMARY KEY ON CONFLICT IGNORE, value VARCHAR NOT NULL);
INSERT INTO system_table VALUES ('release_version', '14');
INSERT INTO system_table VALUES ('language', 'def');
INSERT INTO connection_table (id, conn_mode, server_name, username, hb_id, session, proxy_password, linked)
    VALUES (1, 3, 'nas', 'alice', 'hb-1', 'login-session-1', 'scrambled-1', 0);
-- A connection none of whose sessions survive.
INSERT INTO connection_table (id, conn_mode, server_name, username, hb_id, session, linked)
    VALUES (2, 1, 'old', 'bob', 'hb-2', 'login-session-2', 1);
-- 3 backs up; 4 backs up read-only (bit 16); 5's connection is gone; 6 lacks
-- bit 2; 7 belongs to connection 2 without bit 2.
INSERT INTO session_table (id, conn_id, share_name, ctime, view_id, status, error, share_version, sync_folder, perm_mode, attribute)
    VALUES (3, 1, 'home', 1000, 30, 1, 0, 2, '/home/alice/Docs', 2, 2),
           (4, 1, 'photos', 1001, 40, 0, 5, 1, '/home/alice/Photos', 2, 18),
           (5, 9, 'lost', 1002, 50, 0, 0, 1, '/home/alice/Lost', 2, 2),
           (6, 1, 'restore', 1003, 60, 0, 0, 1, '/home/alice/Restore', 2, 0),
           (7, 2, 'other', 1004, 70, 0, 0, 1, '/home/alice/Other', 2, 16);
