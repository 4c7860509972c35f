-- The filter database of an old data tree before level 11: version 1, one
-- rule, and the white-list row of session 1 already there.
CREATE TABLE config_table ( key VARCHAR PRIMARY KEY ON CONFLICT IGNORE, value VARCHAR NOT NULL );
INSERT INTO config_table VALUES ('version', 1);
CREATE TABLE filter_table ( sess_id INTEGER NOT NULL, sync_id INTEGER NOT NULL, filter_type INTEGER NOT NULL,
    filter_desc TEXT NOT NULL, primary key (sess_id, filter_type, filter_desc) ON CONFLICT IGNORE );
INSERT INTO filter_table VALUES (1, 3, 2, '*.tmp');
CREATE TABLE white_list_table ( sess_id INTEGER NOT NULL, sync_id INTEGER NOT NULL,
    filter_type INTEGER NOT NULL, filter_desc TEXT NOT NULL,
    primary key (sess_id, filter_type, filter_desc) ON CONFLICT IGNORE );
INSERT INTO white_list_table VALUES (1, 0, -12, '*');
