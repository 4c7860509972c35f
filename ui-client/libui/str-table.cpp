/*
 * Turns a numeric id into user interface text in the current language, and a textual key into its
 * id. The rows are constant data; InitStrTable copies their pointers into two parallel arrays, and
 * both lookups read only those arrays. LoadStr passes the English text to Qt's translator at each
 * call, while LookupStrID searches the keys and returns an id that LoadStr accepts. InitStrTable
 * has to run first: until then LoadStr warns and returns an empty string, and LookupStrID finds
 * nothing. The arrays have no lock, so the filling must be finished before another thread reads
 * them.
 */
#include "str-table.h"

#include <QCoreApplication>

namespace StrTable {
namespace {

// One entry of the table. The id is not stored: it is the row's position, and the number behind
// each row is only a comment that has to be kept in step. A row inserted or removed in the middle
// shifts the id of every row after it, so that callers with a fixed number get another text; a new
// row belongs at the end, with kRowCount raised to match. Too many rows do not compile, while too
// few leave null pointers at the end, which both lookups treat as missing.
struct Row {
    // The name LookupStrID searches for, compared without regard to case. Two keys that differ
    // only in case would therefore collide, and only the row with the lower id could be found.
    // Keys are plain ASCII, as the comparison reads them as Latin-1. They are never shown or
    // translated, so changing one affects only callers that look it up by name.
    const char* key;
    // The English text is both what the user sees when there is no translation and the source
    // string by which the translation is found. Correcting even one character here therefore
    // disconnects the existing translations until their source text is changed as well. Marks such
    // as %1 are part of the text and have to survive translation, since callers need them to
    // insert their values.
    const char* text;
};

// The rows, in id order. Several rows share one English text (and so one
// translation): 0/145, 2/217, 7/43, 8/29/251, 13/30, 33/118, 70/144, 76/169,
// 100/246, 112/233, 123/177, 141/165, 146/230, 152/156.
constexpr Row kRows[kRowCount] = {
    {"wizard_system_err_sync_folder_warning", "An error occurred (error code: %1). Please contact Vantrel Online Support for help."},  // 0
    {"wizard_summary_table_server", "Server"},  // 1
    {"wizard_ssl_verify_fail_sync_folder_warning", "Untrusted SSL certificate"},  // 2
    {"err_init_failed", "Initialization failed."},  // 3
    {"month_feb", "February"},  // 4
    {"month_jul", "July"},  // 5
    {"btn_next", "Next"},  // 6
    {"wizard_network_err_sync_folder_warning", "Connection failed. Please check your network settings and try again."},  // 7
    {"wizard_summary_table_remote_title", "Backup destination"},  // 8
    {"setting_option_language_default", "System default"},  // 9
    {"backup_chooser_desc", "Select backup source:"},  // 10
    {"backup_chooser_no_folder_selected", "Not yet selected"},  // 11
    {"col_file_name", "Name"},  // 12
    {"main_queue_completed", "Completed"},  // 13
    {"main_status_uptodate", "Backup completed."},  // 14
    {"main_status_connecting", "Connecting"},  // 15
    {"wizard_setsyncfolder_desc", "Select your backup dataset and destination."},  // 16
    {"wizard_auth_error_warning", "Authentication error. Remote folder list could not be accessed."},  // 17
    {"err_user_info_unavailable", "User account information is unavailable."},  // 18
    {"main_queue_column_status", "Status"},  // 19
    {"err_hb_not_match", "The connection information is incorrect. Please check your IP address, username and password. If you are connecting to a different server or have reinstalled Loftra Server, please unlink and create a new task."},  // 20
    {"tray_about", "About"},  // 21
    {"last_page", "Last Page"},  // 22
    {"err_local_sync_folder_miss", "Local folder missing."},  // 23
    {"wizard_connection_desc", "Link to your NAS and start backing up your data immediately."},  // 24
    {"today", "Today"},  // 25
    {"saturday", "Saturday"},  // 26
    {"month_nov", "November"},  // 27
    {"history_items", "items"},  // 28
    {"backup_chooser_destination", "Backup destination"},  // 29
    {"msg_download_done", "Completed"},  // 30
    {"size_less", "less than"},  // 31
    {"msg_error", "An unknown issue has occurred, please restart Loftra Backup."},  // 32
    {"setting_tab_filter", "Backup rules"},  // 33
    {"tray_main_app", "Main app"},  // 34
    {"setting_filter_size_limit_tooltip", "Specify the file size between 0-10240000 MB, with 0 MB being unlimited."},  // 35
    {"setting_proxy_manual", "Manual"},  // 36
    {"wizard_invalid_sync_folder_warning", "This folder is invalid. Please choose another folder to sync."},  // 37
    {"accessible_add_filename_button", "Add file name or file extension"},  // 38
    {"setting_proxy_auth", "Enable proxy authentication"},  // 39
    {"main_queue_column_progress", "Progress"},  // 40
    {"timescale_min", "Minute"},  // 41
    {"history_no_data", "No data "},  // 42
    {"err_network", "Connection failed. Please check your network settings and try again."},  // 43
    {"connection_enter_otp", "Enter 6-digit code"},  // 44
    {"prev_x_pages", "Previous %1 pages"},  // 45
    {"err_hbmdisable", "Authentication error. Your user account has been disabled."},  // 46
    {"accessible_calendar_next_month", "Next month"},  // 47
    {"setting_filter_max_size", "Max file size (MB):"},  // 48
    {"setting_option_language_restart", "Please restart %1 to apply the new language settings."},  // 49
    {"wizard_share_name_duplicate_warning", "Sync folder on the server has been re-enabled. Please remove this task and create a new one."},  // 50
    {"wizard_welcome_desc", "Vantrel Loftra Backup helps you secure your data effortlessly"},  // 51
    {"op_date_time", "Date & Time"},  // 52
    {"size_greater", "greater than"},  // 53
    {"filter_customize", "Customize"},  // 54
    {"month_jun", "June"},  // 55
    {"btn_advanced", "Advanced"},  // 56
    {"wizard_summary_table_except_path", "Contents in following subfolders will not be backed up:"},  // 57
    {"setting_proxy_err_invalid_port", "Invalid port number."},  // 58
    {"type_file", "File"},  // 59
    {"msg_about", "Copyright (C) %1 Vantrel. All rights reserved."},  // 60
    {"wizard_summary_table_account", "Account"},  // 61
    {"tooltip_hide_removed", "Hide deleted files"},  // 62
    {"err_proto", "Server incompatibility. Please align the version of Loftra Backup and Loftra Server."},  // 63
    {"err_quotafull", "Your user quota limit reached."},  // 64
    {"wizard_welcome_slogan", "Welcome"},  // 65
    {"op_version_browse", "Browse previous versions"},  // 66
    {"filter_keyword", "Keyword"},  // 67
    {"main_queue_column_file", "File path"},  // 68
    {"treedialog_pc_title", "Computer name"},  // 69
    {"col_file_size", "Size"},  // 70
    {"err_hb_change", "Server mismatched. Please correct your server address, or unlink and start a new connection."},  // 71
    {"err_sync_direction_mismatch", "Backup destination is read-only."},  // 72
    {"err_share_not_mounted", "Server shared folder is unmounted"},  // 73
    {"err_ip_not_allowed", "Access from your current IP address is denied."},  // 74
    {"btn_apply", "Apply"},  // 75
    {"accessible_title_settings", "Settings"},  // 76
    {"tray_click_to_update", "A new version of Loftra Backup is available. Click here to update."},  // 77
    {"msg_ssl_error", "The SSL certificate of the Hostbay is not trusted. This may mean that it is a self-signed certificate, or someone may be trying to intercept your connection."},  // 78
    {"timescale_month", "Month"},  // 79
    {"op_operation", "Operation"},  // 80
    {"wednesday", "Wednesday"},  // 81
    {"err_diskfull", "Out of space"},  // 82
    {"wizard_readonly_sync_folder_warning", "You do not have the write privilege to this folder. Please select a different folder."},  // 83
    {"filter_date_range", "Date Range"},  // 84
    {"next_x_pages", "Next %1 pages"},  // 85
    {"timescale_hour", "Hour"},  // 86
    {"col_file_type", "Type"},  // 87
    {"month_may", "May"},  // 88
    {"btn_done", "Done"},  // 89
    {"main_queue_locking", "Locked"},  // 90
    {"main_desc_last_upload", "Last uploaded:"},  // 91
    {"read_only_tooltip", "You have read only access to this shared folder. This means you will be able to receive the latest files on Loftra Server, but the modifications you make will not be uploaded."},  // 92
    {"tooltip_show_removed", "Show deleted files"},  // 93
    {"setting_proxy_no_proxy", "No proxy"},  // 94
    {"wizard_user_different_warning", "User account successfully changed. Please make sure that the account has authorization to sync, or set up a new connection."},  // 95
    {"err_user_home_disabled", "Server user home service is disabled"},  // 96
    {"setting_option_use_black_white_icon", "Use minimalist system tray icon"},  // 97
    {"wizard_find_local_hb_tooltip", "Search for Vantrel NAS in LAN."},  // 98
    {"err_create_session_fail", "Failed to back up the following paths:"},  // 99
    {"setting_proxy_password", "Password"},  // 100
    {"connection_username", "Username"},  // 101
    {"month_mar", "March"},  // 102
    {"setting_tab_option", "Options"},  // 103
    {"filter_to", "To"},  // 104
    {"accessible_dialogue", "Dialog box"},  // 105
    {"tray_help", "Help"},  // 106
    {"connection_unlinking", "Unlinking..."},  // 107
    {"setting_filter_point_prefix", "Back up files and folders with the prefix %1."},  // 108
    {"setting_proxy_username", "User name"},  // 109
    {"err_max_tries", "Maximum retries reached."},  // 110
    {"err_pwd_expired", "The password of this account has expired. Please contact the system administrator."},  // 111
    {"btn_proxy", "Proxy"},  // 112
    {"err_autoconn_invalidid", "Invalid Linkwell ID, or Loftra has not been enabled in Linkwell settings."},  // 113
    {"wizard_setsyncfolder_title", "Backup Settings"},  // 114
    {"title_ssl_warning", "SSL Certificate Warning"},  // 115
    {"tooltip_activity", "%1 changes"},  // 116
    {"err_abnormal", "Status abnormal"},  // 117
    {"accessible_title_filter_setting", "Backup rules"},  // 118
    {"wizard_connection_title", "Connect your Vantrel NAS"},  // 119
    {"filter_yesterday", "Yesterday"},  // 120
    {"setting_proxy_ip", "Server IP"},  // 121
    {"size_equal", "equal to"},  // 122
    {"tray_upgrade", "Upgrade"},  // 123
    {"sunday", "Sunday"},  // 124
    {"main_queue_uploading", "Uploading..."},  // 125
    {"btn_pause", "Pause"},  // 126
    {"manage_setting_applying", "Applying changes..."},  // 127
    {"btn_ssl_continue", "Proceed anyway"},  // 128
    {"wizard_welcome_info", "A Vantrel NAS is required to perform Loftra Backup."},  // 129
    {"btn_back", "Back"},  // 130
    {"err_autoconn_ctrl", "Failed to connect to the Linkwell server. Please check your network settings."},  // 131
    {"wizard_diskfull_sync_folder_warning", "Available storage for Loftra Server on NAS under 2GB, please remove the files on your NAS and restart Loftra services."},  // 132
    {"setting_filter_zero_desc", "0 means unlimited"},  // 133
    {"month_dec", "December"},  // 134
    {"month_apr", "April"},  // 135
    {"err_otp_required", "One-time password required."},  // 136
    {"main_status_syncing", "Backing up..."},  // 137
    {"err_otp_invalid", "One-time password incorrect."},  // 138
    {"wizard_summary_table_path", "Path"},  // 139
    {"version", "Version"},  // 140
    {"wizard_ssl_change_sync_folder_warning", "SSL certificate has been changed."},  // 141
    {"btn_select", "Select"},  // 142
    {"btn_continue", "Continue"},  // 143
    {"size_title", "Size"},  // 144
    {"err_invalid", "An error occurred (error code: %1). Please contact Vantrel Online Support for help."},  // 145
    {"btn_ok", "OK"},  // 146
    {"msg_ssl_change", "The SSL certificate has been changed. This may mean that the Hostbay's certificate has been changed, or someone may be trying to intercept your connection."},  // 147
    {"main_queue_progress", "%1 / %2"},  // 148
    {"btn_open_explorer", "Version Explorer"},  // 149
    {"btn_cancel", "Cancel"},  // 150
    {"btn_start_now", "Start Now"},  // 151
    {"setting_tab_folder", "Backup source"},  // 152
    {"msg_fail", "Failed"},  // 153
    {"wizard_conflict_sync_folder_warning", "This directory cannot be synced because one of the subfolders in this directory is being used in an existing sync task. Please select a different folder."},  // 154
    {"msg_fail_load_session", "Failed to load information. Please try again."},  // 155
    {"wizard_summary_table_local_title", "Backup source"},  // 156
    {"setting_filter_ignore_local_delete", "Don't remove files in the remote backup folder when they are removed from the source."},  // 157
    {"wizard_client_upgrade_failed", "%1 upgrade failed (error code: %2)."},  // 158
    {"err_database", "Database error occurs, please try again."},  // 159
    {"tuesday", "Tuesday"},  // 160
    {"msg_test_username_fail", "Invalid username/password or insufficient user privilege."},  // 161
    {"filter_last_week", "Last Week"},  // 162
    {"share_enabled", "This shared folder is already in sync with your computer."},  // 163
    {"wizard_user_disable_sync_folder_warning", "Your user account has been disabled or has insufficient user privileges."},  // 164
    {"err_ssl_change", "SSL certificate has been changed."},  // 165
    {"accessible_calendar", "Calendar"},  // 166
    {"col_time", "Modified Date"},  // 167
    {"monday", "Monday"},  // 168
    {"btn_settings", "Settings"},  // 169
    {"backup_chooser_choose_source", "Please select backup source and destination."},  // 170
    {"op_restore", "Restore"},  // 171
    {"filter_from", "From"},  // 172
    {"setting_proxy_err_empty_username", "User name should not be empty."},  // 173
    {"btn_now", "Now"},  // 174
    {"err_user_privilege", "Your user account does not have sync privileges."},  // 175
    {"msg_checkpass", "Checking username and password..."},  // 176
    {"wizard_client_upgrade", "Upgrade"},  // 177
    {"err_backup_fail", "Failed to back up %1 due to insufficient privileges or disk space."},  // 178
    {"err_no_valid_folder", "No shared folder available for backup."},  // 179
    {"friday", "Friday"},  // 180
    {"main_queue_title", "Recent activities"},  // 181
    {"app_name", "Loftra Backup"},  // 182
    {"main_status_error", "Error"},  // 183
    {"wizard_welcome_help", "Before you proceed, please make sure you have installed Loftra Server in Bundlehall on your Vantrel NAS."},  // 184
    {"upgrade_failed", "Failed to update Loftra database. Please restart or reinstall Loftra Backup to resume syncing."},  // 185
    {"filter_search", "Search"},  // 186
    {"treedialog_server_desc", "Backup data to:"},  // 187
    {"wizard_summary_title", "Summary"},  // 188
    {"setting_tab_connection", "Connection"},  // 189
    {"read_only", "Read only"},  // 190
    {"wizard_quotafull_sync_folder_warning", "Your user quota limit has been reached."},  // 191
    {"btn_unlink", "Unlink"},  // 192
    {"local_hb_search", "Searching..."},  // 193
    {"main_queue_waiting", "Waiting"},  // 194
    {"connection_use_linkwell", "Do you wish to switch to Linkwell? Even when on the go, your data to be protected as long as you're online."},  // 195
    {"col_create_time", "Created date"},  // 196
    {"desc_lftr_env_preparing", "Loftra Backup is initializing..."},  // 197
    {"setting_proxy_err_ipport_empty", "Proxy server IP/port should not be empty."},  // 198
    {"msg_no_such_directory", "This folder does not exist."},  // 199
    {"setting_proxy_sys_proxy", "Auto-detect"},  // 200
    {"main_status_pause", "Paused"},  // 201
    {"setting_filter_table_title", "Filename and filename extension"},  // 202
    {"connection_unlink_confirm", "Unlinking will reset all your backup settings. Are you sure you want to continue?"},  // 203
    {"err_syncfolder_not_mounted", "Synchronization folder is unmounted."},  // 204
    {"err_tunnel_disabled", "Connection to your Vantrel NAS cannot be established in your network environment. Please make sure Linkwell relay service has been enabled on your Vantrel NAS."},  // 205
    {"err_auth", "Authentication error"},  // 206
    {"wizard_conflict_backup_warning", "The target is being used by another backup task, please choose another path or change your computer name."},  // 207
    {"type_folder", "Folder"},  // 208
    {"month_sep", "September"},  // 209
    {"wizard_summary_desc", "Please review your backup settings."},  // 210
    {"msg_download_downloading", "Downloading"},  // 211
    {"accessible_calendar_prev_month", "Previous month"},  // 212
    {"month_aug", "August"},  // 213
    {"op_download", "Download"},  // 214
    {"setting_filter_table_desc", "The filenames or filename extensions listed below will not be synced:"},  // 215
    {"err_version_client", "Please upgrade Loftra Backup."},  // 216
    {"err_ssl_verify_fail", "Untrusted SSL certificate"},  // 217
    {"wizard_readonly_backup_desc", "Do you wish to set the target as read-only, so other computers cannot modify it?"},  // 218
    {"accessible_language_button", "Language settings"},  // 219
    {"setting_option_start_upon_login", "Start Loftra Backup upon user login"},  // 220
    {"op_clean", "Clear"},  // 221
    {"month_jan", "January"},  // 222
    {"err_share_perm", "Account does not have write privileges."},  // 223
    {"timescale_day", "Day"},  // 224
    {"setting_option_language_title", "Language"},  // 225
    {"wizard_share_nonexist_sync_folder_warning", "Remote folder is disabled or is non-existent"},  // 226
    {"wizard_source_readonly_warning", "You do not have read-write privilege to the following folders:"},  // 227
    {"tray_updating", "Updating..."},  // 228
    {"accessible_sync_log_refresh_button", "Refresh"},  // 229
    {"btn_wizard_readonly_yes", "OK"},  // 230
    {"filter_last_month", "Last Month"},  // 231
    {"msg_share_quotafull", "Shared folder quota limit reached."},  // 232
    {"setting_tab_proxy", "Proxy"},  // 233
    {"tray_exit", "Exit"},  // 234
    {"btn_wizard_readonly_no", "No need"},  // 235
    {"filter_reset", "Reset"},  // 236
    {"setting_proxy_port", "Port"},  // 237
    {"desc_lftr_env_preparation_done", "Loftra Backup is ready."},  // 238
    {"wizard_access_deny_sync_folder_warning", "Account does not have privileges."},  // 239
    {"btn_no_need", "Not now"},  // 240
    {"first_page", "First Page"},  // 241
    {"month_oct", "October"},  // 242
    {"setting_filter_table_editor_tooltip", "File name or file extension (e.g. Loftra.exe, *.iso)"},  // 243
    {"accessible_queue_table", "Backup status"},  // 244
    {"thursday", "Thursday"},  // 245
    {"connection_password", "Password"},  // 246
    {"timescale_week", "Week"},  // 247
    {"msg_loading", "Loading..."},  // 248
    {"accessible_add_folder_button", "Add new folder"},  // 249
    {"err_version_server", "Please upgrade your Loftra Server package."},  // 250
    {"accessible_title_remote_destination", "Backup destination"},  // 251
    {"msg_test_connect", "Testing connection..."},  // 252
    {"btn_resume", "Resume"},  // 253
    {"main_desc_processing_file", "Backing up %1"},  // 254
    {"main_queue_preparing", "Preparing"},  // 255
    {"accessible_info_button", "Info"},  // 256
    {"main_desc_processing_count", "Processing %1 file(s)..."},  // 257
    {"err_otp_enforced", "One-time password required. Please log in to HBM to configure your one-time password."},  // 258
    {"connection_server", "Domain name or Linkwell ID"},  // 259
    {"type_any", "Any"},  // 260
    {"connection_ssl", "Enable SSL data transmission encryption"},  // 261
    {"task_failed_no_content", "Failed: no content of this version on the server"},  // 262
    {"task_failed_disk_full", "Failed: the disk is full"},  // 263
    {"task_failed_permission", "Failed: permission denied"},  // 264
    {"task_failed_not_backup_folder", "Failed: not in a backup folder any more"},  // 265
    {"task_failed_not_mounted", "Failed: the backup folder's disk is not mounted"},  // 266
    {"task_failed_kind", "Failed: this kind of item cannot be restored"},  // 267
    {"task_failed_name", "Failed: the name cannot be used on this computer"},  // 268
    {"task_failed_connection", "Failed: the server cannot be reached"},  // 269
    {"task_failed_code", "Failed (error code: %1)"},  // 270
    {"task_done_copy_kept", "Completed, your newer copy kept"},  // 271
    {"task_copy_kept_as", "Your newer copy was kept as %1"},  // 272
    {"btn_close", "Close"},  // 273
    {"connection_field_missing", "Please fill in \"%1\"."},  // 274
    {"local_hb_search_none", "No server was found on the local network. Please enter the server's address."},  // 275
    {"main_status_proxy_failed", "The proxy server does not work: connected without it."},  // 276
};

// Empty until InitStrTable runs.
const char* ktab[kRowCount] = {};
// Runs parallel to ktab: the same index in both belongs to the same row. A null pointer means that
// there is no text for the id, which is how LoadStr recognises a table that has not been filled.
// The pointers can be changed, the characters behind them cannot.
const char* stab[kRowCount] = {};

}  // namespace

// Copies pointers only. The literals live as long as the program, so nothing is allocated and
// nothing has to be freed. A second call writes the same values again and changes nothing. No
// translation takes place here, so the function may run before a translator is installed: the
// language is decided later, when a text is loaded.
void InitStrTable() {
    for (int id = 0; id < kRowCount; ++id) {
        // Key and text are taken from the same row under the same id. That pairing is what makes
        // an id found by key valid for loading: "btn_ok" is stored at 146 here and "OK" at 146 in
        // the line below, so looking up the key and loading the result gives "OK".
        ktab[id] = kRows[id].key;
        stab[id] = kRows[id].text;
    }
}

// Returns the text for an id in the language that is active at the moment of the call. Nothing is
// cached, so after a change of translator the next call gives the new language, while strings
// fetched earlier keep the old one and have to be loaded again. If no translation is found, Qt
// hands back the English source text, so a missing translation shows as English and not as a
// blank.
QString LoadStr(int id) {
    // The range is tested before the array is read, and the order matters: with the null test
    // first, a bad id would read outside stab. Valid ids run from 0 to kRowCount - 1. The -1 that
    // LookupStrID returns for an unknown key is caught by the first test, and a call made before
    // InitStrTable by the last.
    if (id < 0 || id >= kRowCount || stab[id] == nullptr) {
        // No caller should get here; say so rather than show a blank silently.
        qWarning("StrTable::LoadStr: no text for id %d", id);
        // A null QString, which also counts as empty, so a caller can test the result with
        // isEmpty. None of the rows has an empty text, so an empty English result means a bad id
        // or a table that is not filled yet.
        return QString();
    }
    // The translation files must list these texts under the context "global"; under another
    // context they are not found. The lookup goes by the text and not by the id or key, which is
    // why rows 7 and 43, with the same sentence, cannot be translated differently. If one of them
    // needs its own wording in some language, its English text has to differ first.
    QString text = QCoreApplication::translate("global", stab[id]);
    // The pattern is two characters, a backslash and the letter n, and it becomes one real line
    // break: a\nb written with four characters comes out with three. This has to follow the
    // translation, because the source text must reach the translator unchanged or it would not be
    // found. None of the English rows contains such a pair, so the step matters for translated
    // texts that do.
    text.replace(QLatin1String("\\n"), QLatin1String("\n"));
    // The same for a backslash and the letter t, which become a tab. Together the two steps mean
    // that a text cannot show a backslash directly followed by n or t: a path such as C:\temp
    // would come out with a tab in it. Doubling the backslash does not help, since the second one
    // still forms a pair with the letter.
    text.replace(QLatin1String("\\t"), QLatin1String("\t"));
    // Placeholders are still in place, and filling them is up to the caller, usually with
    // QString::arg. Row 148 comes back as "%1 / %2" and becomes "3 / 10" after arg(3).arg(10). Row
    // 158 needs two values as well, the name first and the error code second, and a translation
    // may put them in another order.
    return text;
}

// Finds the id for a key by going through the table from the start, so the cost grows with the
// number of rows and an unknown key costs a full pass. Code that needs the same text often does
// better to keep the id. Only keys are searched, not texts: "BTN_OK" gives 146, but "OK" gives -1.
int LookupStrID(const QString& key) {
    for (int id = 0; id < kRowCount; ++id) {
        // The null test has to come first. Before InitStrTable every entry is null, and Qt treats
        // a null Latin-1 string as an empty one, so an empty key would match id 0 instead of
        // finding nothing. With the table filled, an empty key matches no row, since every row has
        // a name. The first match wins, which is the lowest id.
        if (ktab[id] != nullptr && key.compare(QLatin1String(ktab[id]), Qt::CaseInsensitive) == 0) return id;
    }
    // Lies outside the valid ids, so it cannot be mistaken for a row, whereas 0 is a real one.
    // Passing it on to LoadStr logs a warning and gives an empty string; a caller that expects
    // unknown keys should test for a negative result first.
    return -1;
}

}  // namespace StrTable
