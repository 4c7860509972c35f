-- Run after legacy-sys-10.sql and legacy-sys-11.sql: what levels 11 and 12
-- add, so the settings database is at level 13 with the 33 columns of its
-- connection table.
ALTER TABLE connection_table ADD COLUMN major INTEGER DEFAULT 0;
ALTER TABLE connection_table ADD COLUMN minor INTEGER DEFAULT 0;
ALTER TABLE connection_table ADD COLUMN ssl_allow_untrust INTEGER DEFAULT 0;
ALTER TABLE connection_table ADD COLUMN user_uid INTEGER DEFAULT 0;
ALTER TABLE connection_table ADD COLUMN user_gid INTEGER DEFAULT 0;
ALTER TABLE connection_table ADD COLUMN user_is_admin INTEGER DEFAULT 0;
UPDATE connection_table SET package_version = 0, ssl_allow_untrust = 1;
ALTER TABLE session_table ADD COLUMN share_version INTEGER DEFAULT 0;
ALTER TABLE session_table ADD COLUMN perm_mode INTEGER DEFAULT 0;
INSERT INTO system_table VALUES ('last_query_package_version', 0), ('open_folder', '/home/a/Home');
UPDATE system_table SET value = 13 WHERE key = 'release_version';
