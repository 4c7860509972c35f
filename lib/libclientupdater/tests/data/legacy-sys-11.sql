-- Run after legacy-sys-10.sql: what level 10 adds, so the settings database
-- is at level 11 (package_version, which level 11 resets, and
-- target_client_version).
ALTER TABLE connection_table ADD COLUMN package_version INTEGER DEFAULT 0;
UPDATE connection_table SET package_version = 3;
INSERT INTO system_table VALUES ('target_client_version', 0);
UPDATE system_table SET value = 11 WHERE key = 'release_version';
