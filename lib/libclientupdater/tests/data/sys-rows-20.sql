-- The rows of a settings database at level 20 or later, for a file the
-- settings database's own schema made (level 20 differs from 21 only in
-- the sessions' event databases).
INSERT INTO connection_table (id, server_name, username, hb_id, session, proxy_password, linked)
    VALUES (1, 'nas', 'alice', 'hb-1', 'login-session-1', 'scrambled-1', 1);
INSERT INTO session_table (id, conn_id, share_name, remote_path, ctime, view_id, node_id, sync_folder, perm_mode, is_read_only, is_daemon_enable, sync_direction)
    VALUES (3, 1, 'home', '/', 1000, 30, 30, '/home/alice/Docs', 2, 0, 1, 0),
           (4, 1, 'photos', '/', 1001, 40, 40, '/home/alice/Photos', 2, 1, 1, 2);
INSERT INTO server_view_table (view_id, node_id, conn_id, privilege, name) VALUES (30, 30, 1, 2, 'home');
