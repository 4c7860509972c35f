<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="en_US">
<context>
    <name>global</name>
    <message>
        <source>An error occurred (error code: %1). Please contact Vantrel Online Support for help.</source>
        <translation>An error occurred (error code: %1). Please contact Vantrel Online Support for help.</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>Server</translation>
    </message>
    <message>
        <source>Untrusted SSL certificate</source>
        <translation>Untrusted SSL certificate</translation>
    </message>
    <message>
        <source>Initialization failed.</source>
        <translation>Initialization failed.</translation>
    </message>
    <message>
        <source>February</source>
        <translation>February</translation>
    </message>
    <message>
        <source>July</source>
        <translation>July</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>Connection failed. Please check your network settings and try again.</source>
        <translation>Connection failed. Please check your network settings and try again.</translation>
    </message>
    <message>
        <source>Backup destination</source>
        <translation>Backup destination</translation>
    </message>
    <message>
        <source>System default</source>
        <translation>System default</translation>
    </message>
    <message>
        <source>Select backup source:</source>
        <translation>Select backup source:</translation>
    </message>
    <message>
        <source>Not yet selected</source>
        <translation>Not yet selected</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Completed</translation>
    </message>
    <message>
        <source>Backup completed.</source>
        <translation>Backup completed.</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>Connecting</translation>
    </message>
    <message>
        <source>Select your backup dataset and destination.</source>
        <translation>Select your backup dataset and destination.</translation>
    </message>
    <message>
        <source>Authentication error. Remote folder list could not be accessed.</source>
        <translation>Authentication error. Remote folder list could not be accessed.</translation>
    </message>
    <message>
        <source>User account information is unavailable.</source>
        <translation>User account information is unavailable.</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>The connection information is incorrect. Please check your IP address, username and password. If you are connecting to a different server or have reinstalled Loftra Server, please unlink and create a new task.</source>
        <translation>The connection information is incorrect. Please check your IP address, username and password. If you are connecting to a different server or have reinstalled Loftra Server, please unlink and create a new task.</translation>
    </message>
    <message>
        <source>About</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Last Page</source>
        <translation>Last Page</translation>
    </message>
    <message>
        <source>Local folder missing.</source>
        <translation>Local folder missing.</translation>
    </message>
    <message>
        <source>Link to your NAS and start backing up your data immediately.</source>
        <translation>Link to your NAS and start backing up your data immediately.</translation>
    </message>
    <message>
        <source>Today</source>
        <translation>Today</translation>
    </message>
    <message>
        <source>Saturday</source>
        <translation>Saturday</translation>
    </message>
    <message>
        <source>November</source>
        <translation>November</translation>
    </message>
    <message>
        <source>items</source>
        <translation>items</translation>
    </message>
    <message>
        <source>less than</source>
        <translation>less than</translation>
    </message>
    <message>
        <source>An unknown issue has occurred, please restart Loftra Backup.</source>
        <translation>An unknown issue has occurred, please restart Loftra Backup.</translation>
    </message>
    <message>
        <source>Backup rules</source>
        <translation>Backup rules</translation>
    </message>
    <message>
        <source>Main app</source>
        <translation>Main app</translation>
    </message>
    <message>
        <source>Specify the file size between 0-10240000 MB, with 0 MB being unlimited.</source>
        <translation>Specify the file size between 0-10240000 MB, with 0 MB being unlimited.</translation>
    </message>
    <message>
        <source>Manual</source>
        <translation>Manual</translation>
    </message>
    <message>
        <source>This folder is invalid. Please choose another folder to sync.</source>
        <translation>This folder is invalid. Please choose another folder to sync.</translation>
    </message>
    <message>
        <source>Add file name or file extension</source>
        <translation>Add file name or file extension</translation>
    </message>
    <message>
        <source>Enable proxy authentication</source>
        <translation>Enable proxy authentication</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Progress</translation>
    </message>
    <message>
        <source>Minute</source>
        <translation>Minute</translation>
    </message>
    <message>
        <source>No data </source>
        <translation>No data </translation>
    </message>
    <message>
        <source>Enter 6-digit code</source>
        <translation>Enter 6-digit code</translation>
    </message>
    <message>
        <source>Previous %1 pages</source>
        <translation>Previous %1 pages</translation>
    </message>
    <message>
        <source>Authentication error. Your user account has been disabled.</source>
        <translation>Authentication error. Your user account has been disabled.</translation>
    </message>
    <message>
        <source>Next month</source>
        <translation>Next month</translation>
    </message>
    <message>
        <source>Max file size (MB):</source>
        <translation>Max file size (MB):</translation>
    </message>
    <message>
        <source>Please restart %1 to apply the new language settings.</source>
        <translation>Please restart %1 to apply the new language settings.</translation>
    </message>
    <message>
        <source>Sync folder on the server has been re-enabled. Please remove this task and create a new one.</source>
        <translation>Sync folder on the server has been re-enabled. Please remove this task and create a new one.</translation>
    </message>
    <message>
        <source>Vantrel Loftra Backup helps you secure your data effortlessly</source>
        <translation>Vantrel Loftra Backup helps you secure your data effortlessly</translation>
    </message>
    <message>
        <source>Date &amp; Time</source>
        <translation>Date &amp; Time</translation>
    </message>
    <message>
        <source>greater than</source>
        <translation>greater than</translation>
    </message>
    <message>
        <source>Customize</source>
        <translation>Customize</translation>
    </message>
    <message>
        <source>June</source>
        <translation>June</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Advanced</translation>
    </message>
    <message>
        <source>Contents in following subfolders will not be backed up:</source>
        <translation>Contents in following subfolders will not be backed up:</translation>
    </message>
    <message>
        <source>Invalid port number.</source>
        <translation>Invalid port number.</translation>
    </message>
    <message>
        <source>File</source>
        <translation>File</translation>
    </message>
    <message>
        <source>Copyright (C) %1 Vantrel. All rights reserved.</source>
        <translation>Copyright (C) %1 Vantrel. All rights reserved.</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>Account</translation>
    </message>
    <message>
        <source>Hide deleted files</source>
        <translation>Hide deleted files</translation>
    </message>
    <message>
        <source>Server incompatibility. Please align the version of Loftra Backup and Loftra Server.</source>
        <translation>Server incompatibility. Please align the version of Loftra Backup and Loftra Server.</translation>
    </message>
    <message>
        <source>Your user quota limit reached.</source>
        <translation>Your user quota limit reached.</translation>
    </message>
    <message>
        <source>Welcome</source>
        <translation>Welcome</translation>
    </message>
    <message>
        <source>Browse previous versions</source>
        <translation>Browse previous versions</translation>
    </message>
    <message>
        <source>Keyword</source>
        <translation>Keyword</translation>
    </message>
    <message>
        <source>File path</source>
        <translation>File path</translation>
    </message>
    <message>
        <source>Computer name</source>
        <translation>Computer name</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>Server mismatched. Please correct your server address, or unlink and start a new connection.</source>
        <translation>Server mismatched. Please correct your server address, or unlink and start a new connection.</translation>
    </message>
    <message>
        <source>Backup destination is read-only.</source>
        <translation>Backup destination is read-only.</translation>
    </message>
    <message>
        <source>Server shared folder is unmounted</source>
        <translation>Server shared folder is unmounted</translation>
    </message>
    <message>
        <source>Access from your current IP address is denied.</source>
        <translation>Access from your current IP address is denied.</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>A new version of Loftra Backup is available. Click here to update.</source>
        <translation>A new version of Loftra Backup is available. Click here to update.</translation>
    </message>
    <message>
        <source>The SSL certificate of the Hostbay is not trusted. This may mean that it is a self-signed certificate, or someone may be trying to intercept your connection.</source>
        <translation>The SSL certificate of the Hostbay is not trusted. This may mean that it is a self-signed certificate, or someone may be trying to intercept your connection.</translation>
    </message>
    <message>
        <source>Month</source>
        <translation>Month</translation>
    </message>
    <message>
        <source>Operation</source>
        <translation>Operation</translation>
    </message>
    <message>
        <source>Wednesday</source>
        <translation>Wednesday</translation>
    </message>
    <message>
        <source>Out of space</source>
        <translation>Out of space</translation>
    </message>
    <message>
        <source>You do not have the write privilege to this folder. Please select a different folder.</source>
        <translation>You do not have the write privilege to this folder. Please select a different folder.</translation>
    </message>
    <message>
        <source>Date Range</source>
        <translation>Date Range</translation>
    </message>
    <message>
        <source>Next %1 pages</source>
        <translation>Next %1 pages</translation>
    </message>
    <message>
        <source>Hour</source>
        <translation>Hour</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>May</source>
        <translation>May</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>Locked</source>
        <translation>Locked</translation>
    </message>
    <message>
        <source>Last uploaded:</source>
        <translation>Last uploaded:</translation>
    </message>
    <message>
        <source>You have read only access to this shared folder. This means you will be able to receive the latest files on Loftra Server, but the modifications you make will not be uploaded.</source>
        <translation>You have read only access to this shared folder. This means you will be able to receive the latest files on Loftra Server, but the modifications you make will not be uploaded.</translation>
    </message>
    <message>
        <source>Show deleted files</source>
        <translation>Show deleted files</translation>
    </message>
    <message>
        <source>No proxy</source>
        <translation>No proxy</translation>
    </message>
    <message>
        <source>User account successfully changed. Please make sure that the account has authorization to sync, or set up a new connection.</source>
        <translation>User account successfully changed. Please make sure that the account has authorization to sync, or set up a new connection.</translation>
    </message>
    <message>
        <source>Server user home service is disabled</source>
        <translation>Server user home service is disabled</translation>
    </message>
    <message>
        <source>Use minimalist system tray icon</source>
        <translation>Use minimalist system tray icon</translation>
    </message>
    <message>
        <source>Search for Vantrel NAS in LAN.</source>
        <translation>Search for Vantrel NAS in LAN.</translation>
    </message>
    <message>
        <source>Failed to back up the following paths:</source>
        <translation>Failed to back up the following paths:</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Username</translation>
    </message>
    <message>
        <source>March</source>
        <translation>March</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>To</source>
        <translation>To</translation>
    </message>
    <message>
        <source>Dialog box</source>
        <translation>Dialog box</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>Unlinking...</source>
        <translation>Unlinking...</translation>
    </message>
    <message>
        <source>Back up files and folders with the prefix %1.</source>
        <translation>Back up files and folders with the prefix %1.</translation>
    </message>
    <message>
        <source>User name</source>
        <translation>User name</translation>
    </message>
    <message>
        <source>Maximum retries reached.</source>
        <translation>Maximum retries reached.</translation>
    </message>
    <message>
        <source>The password of this account has expired. Please contact the system administrator.</source>
        <translation>The password of this account has expired. Please contact the system administrator.</translation>
    </message>
    <message>
        <source>Proxy</source>
        <translation>Proxy</translation>
    </message>
    <message>
        <source>Invalid Linkwell ID, or Loftra has not been enabled in Linkwell settings.</source>
        <translation>Invalid Linkwell ID, or Loftra has not been enabled in Linkwell settings.</translation>
    </message>
    <message>
        <source>Backup Settings</source>
        <translation>Backup Settings</translation>
    </message>
    <message>
        <source>SSL Certificate Warning</source>
        <translation>SSL Certificate Warning</translation>
    </message>
    <message>
        <source>%1 changes</source>
        <translation>%1 changes</translation>
    </message>
    <message>
        <source>Status abnormal</source>
        <translation>Status abnormal</translation>
    </message>
    <message>
        <source>Connect your Vantrel NAS</source>
        <translation>Connect your Vantrel NAS</translation>
    </message>
    <message>
        <source>Yesterday</source>
        <translation>Yesterday</translation>
    </message>
    <message>
        <source>Server IP</source>
        <translation>Server IP</translation>
    </message>
    <message>
        <source>equal to</source>
        <translation>equal to</translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation>Upgrade</translation>
    </message>
    <message>
        <source>Sunday</source>
        <translation>Sunday</translation>
    </message>
    <message>
        <source>Uploading...</source>
        <translation>Uploading...</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Applying changes...</source>
        <translation>Applying changes...</translation>
    </message>
    <message>
        <source>Proceed anyway</source>
        <translation>Proceed anyway</translation>
    </message>
    <message>
        <source>A Vantrel NAS is required to perform Loftra Backup.</source>
        <translation>A Vantrel NAS is required to perform Loftra Backup.</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>Failed to connect to the Linkwell server. Please check your network settings.</source>
        <translation>Failed to connect to the Linkwell server. Please check your network settings.</translation>
    </message>
    <message>
        <source>Available storage for Loftra Server on NAS under 2GB, please remove the files on your NAS and restart Loftra services.</source>
        <translation>Available storage for Loftra Server on NAS under 2GB, please remove the files on your NAS and restart Loftra services.</translation>
    </message>
    <message>
        <source>0 means unlimited</source>
        <translation>0 means unlimited</translation>
    </message>
    <message>
        <source>December</source>
        <translation>December</translation>
    </message>
    <message>
        <source>April</source>
        <translation>April</translation>
    </message>
    <message>
        <source>One-time password required.</source>
        <translation>One-time password required.</translation>
    </message>
    <message>
        <source>Backing up...</source>
        <translation>Backing up...</translation>
    </message>
    <message>
        <source>One-time password incorrect.</source>
        <translation>One-time password incorrect.</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Path</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>SSL certificate has been changed.</source>
        <translation>SSL certificate has been changed.</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>Select</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Continue</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>The SSL certificate has been changed. This may mean that the Hostbay's certificate has been changed, or someone may be trying to intercept your connection.</source>
        <translation>The SSL certificate has been changed. This may mean that the Hostbay's certificate has been changed, or someone may be trying to intercept your connection.</translation>
    </message>
    <message>
        <source>%1 / %2</source>
        <translation>%1 / %2</translation>
    </message>
    <message>
        <source>Version Explorer</source>
        <translation>Version Explorer</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Start Now</source>
        <translation>Start Now</translation>
    </message>
    <message>
        <source>Backup source</source>
        <translation>Backup source</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>This directory cannot be synced because one of the subfolders in this directory is being used in an existing sync task. Please select a different folder.</source>
        <translation>This directory cannot be synced because one of the subfolders in this directory is being used in an existing sync task. Please select a different folder.</translation>
    </message>
    <message>
        <source>Failed to load information. Please try again.</source>
        <translation>Failed to load information. Please try again.</translation>
    </message>
    <message>
        <source>Don't remove files in the remote backup folder when they are removed from the source.</source>
        <translation>Don't remove files in the remote backup folder when they are removed from the source.</translation>
    </message>
    <message>
        <source>%1 upgrade failed (error code: %2).</source>
        <translation>%1 upgrade failed (error code: %2).</translation>
    </message>
    <message>
        <source>Database error occurs, please try again.</source>
        <translation>Database error occurs, please try again.</translation>
    </message>
    <message>
        <source>Tuesday</source>
        <translation>Tuesday</translation>
    </message>
    <message>
        <source>Invalid username/password or insufficient user privilege.</source>
        <translation>Invalid username/password or insufficient user privilege.</translation>
    </message>
    <message>
        <source>Last Week</source>
        <translation>Last Week</translation>
    </message>
    <message>
        <source>This shared folder is already in sync with your computer.</source>
        <translation>This shared folder is already in sync with your computer.</translation>
    </message>
    <message>
        <source>Your user account has been disabled or has insufficient user privileges.</source>
        <translation>Your user account has been disabled or has insufficient user privileges.</translation>
    </message>
    <message>
        <source>Calendar</source>
        <translation>Calendar</translation>
    </message>
    <message>
        <source>Modified Date</source>
        <translation>Modified Date</translation>
    </message>
    <message>
        <source>Monday</source>
        <translation>Monday</translation>
    </message>
    <message>
        <source>Please select backup source and destination.</source>
        <translation>Please select backup source and destination.</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>Restore</translation>
    </message>
    <message>
        <source>From</source>
        <translation>From</translation>
    </message>
    <message>
        <source>User name should not be empty.</source>
        <translation>User name should not be empty.</translation>
    </message>
    <message>
        <source>Now</source>
        <translation>Now</translation>
    </message>
    <message>
        <source>Your user account does not have sync privileges.</source>
        <translation>Your user account does not have sync privileges.</translation>
    </message>
    <message>
        <source>Checking username and password...</source>
        <translation>Checking username and password...</translation>
    </message>
    <message>
        <source>Failed to back up %1 due to insufficient privileges or disk space.</source>
        <translation>Failed to back up %1 due to insufficient privileges or disk space.</translation>
    </message>
    <message>
        <source>No shared folder available for backup.</source>
        <translation>No shared folder available for backup.</translation>
    </message>
    <message>
        <source>Friday</source>
        <translation>Friday</translation>
    </message>
    <message>
        <source>Recent activities</source>
        <translation>Recent activities</translation>
    </message>
    <message>
        <source>Loftra Backup</source>
        <translation>Loftra Backup</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Before you proceed, please make sure you have installed Loftra Server in Bundlehall on your Vantrel NAS.</source>
        <translation>Before you proceed, please make sure you have installed Loftra Server in Bundlehall on your Vantrel NAS.</translation>
    </message>
    <message>
        <source>Failed to update Loftra database. Please restart or reinstall Loftra Backup to resume syncing.</source>
        <translation>Failed to update Loftra database. Please restart or reinstall Loftra Backup to resume syncing.</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>Backup data to:</source>
        <translation>Backup data to:</translation>
    </message>
    <message>
        <source>Summary</source>
        <translation>Summary</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Connection</translation>
    </message>
    <message>
        <source>Read only</source>
        <translation>Read only</translation>
    </message>
    <message>
        <source>Your user quota limit has been reached.</source>
        <translation>Your user quota limit has been reached.</translation>
    </message>
    <message>
        <source>Unlink</source>
        <translation>Unlink</translation>
    </message>
    <message>
        <source>Searching...</source>
        <translation>Searching...</translation>
    </message>
    <message>
        <source>Waiting</source>
        <translation>Waiting</translation>
    </message>
    <message>
        <source>Do you wish to switch to Linkwell? Even when on the go, your data to be protected as long as you're online.</source>
        <translation>Do you wish to switch to Linkwell? Even when on the go, your data to be protected as long as you're online.</translation>
    </message>
    <message>
        <source>Created date</source>
        <translation>Created date</translation>
    </message>
    <message>
        <source>Loftra Backup is initializing...</source>
        <translation>Loftra Backup is initializing...</translation>
    </message>
    <message>
        <source>Proxy server IP/port should not be empty.</source>
        <translation>Proxy server IP/port should not be empty.</translation>
    </message>
    <message>
        <source>This folder does not exist.</source>
        <translation>This folder does not exist.</translation>
    </message>
    <message>
        <source>Auto-detect</source>
        <translation>Auto-detect</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>Paused</translation>
    </message>
    <message>
        <source>Filename and filename extension</source>
        <translation>Filename and filename extension</translation>
    </message>
    <message>
        <source>Unlinking will reset all your backup settings. Are you sure you want to continue?</source>
        <translation>Unlinking will reset all your backup settings. Are you sure you want to continue?</translation>
    </message>
    <message>
        <source>Synchronization folder is unmounted.</source>
        <translation>Synchronization folder is unmounted.</translation>
    </message>
    <message>
        <source>Connection to your Vantrel NAS cannot be established in your network environment. Please make sure Linkwell relay service has been enabled on your Vantrel NAS.</source>
        <translation>Connection to your Vantrel NAS cannot be established in your network environment. Please make sure Linkwell relay service has been enabled on your Vantrel NAS.</translation>
    </message>
    <message>
        <source>Authentication error</source>
        <translation>Authentication error</translation>
    </message>
    <message>
        <source>The target is being used by another backup task, please choose another path or change your computer name.</source>
        <translation>The target is being used by another backup task, please choose another path or change your computer name.</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Folder</translation>
    </message>
    <message>
        <source>September</source>
        <translation>September</translation>
    </message>
    <message>
        <source>Please review your backup settings.</source>
        <translation>Please review your backup settings.</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>Downloading</translation>
    </message>
    <message>
        <source>Previous month</source>
        <translation>Previous month</translation>
    </message>
    <message>
        <source>August</source>
        <translation>August</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>The filenames or filename extensions listed below will not be synced:</source>
        <translation>The filenames or filename extensions listed below will not be synced:</translation>
    </message>
    <message>
        <source>Please upgrade Loftra Backup.</source>
        <translation>Please upgrade Loftra Backup.</translation>
    </message>
    <message>
        <source>Do you wish to set the target as read-only, so other computers cannot modify it?</source>
        <translation>Do you wish to set the target as read-only, so other computers cannot modify it?</translation>
    </message>
    <message>
        <source>Language settings</source>
        <translation>Language settings</translation>
    </message>
    <message>
        <source>Start Loftra Backup upon user login</source>
        <translation>Start Loftra Backup upon user login</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>January</source>
        <translation>January</translation>
    </message>
    <message>
        <source>Account does not have write privileges.</source>
        <translation>Account does not have write privileges.</translation>
    </message>
    <message>
        <source>Day</source>
        <translation>Day</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>Remote folder is disabled or is non-existent</source>
        <translation>Remote folder is disabled or is non-existent</translation>
    </message>
    <message>
        <source>You do not have read-write privilege to the following folders:</source>
        <translation>You do not have read-write privilege to the following folders:</translation>
    </message>
    <message>
        <source>Updating...</source>
        <translation>Updating...</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>Last Month</source>
        <translation>Last Month</translation>
    </message>
    <message>
        <source>Shared folder quota limit reached.</source>
        <translation>Shared folder quota limit reached.</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>No need</source>
        <translation>No need</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Loftra Backup is ready.</source>
        <translation>Loftra Backup is ready.</translation>
    </message>
    <message>
        <source>Account does not have privileges.</source>
        <translation>Account does not have privileges.</translation>
    </message>
    <message>
        <source>Not now</source>
        <translation>Not now</translation>
    </message>
    <message>
        <source>First Page</source>
        <translation>First Page</translation>
    </message>
    <message>
        <source>October</source>
        <translation>October</translation>
    </message>
    <message>
        <source>File name or file extension (e.g. Loftra.exe, *.iso)</source>
        <translation>File name or file extension (e.g. Loftra.exe, *.iso)</translation>
    </message>
    <message>
        <source>Backup status</source>
        <translation>Backup status</translation>
    </message>
    <message>
        <source>Thursday</source>
        <translation>Thursday</translation>
    </message>
    <message>
        <source>Week</source>
        <translation>Week</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Loading...</translation>
    </message>
    <message>
        <source>Add new folder</source>
        <translation>Add new folder</translation>
    </message>
    <message>
        <source>Please upgrade your Loftra Server package.</source>
        <translation>Please upgrade your Loftra Server package.</translation>
    </message>
    <message>
        <source>Testing connection...</source>
        <translation>Testing connection...</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Resume</translation>
    </message>
    <message>
        <source>Backing up %1</source>
        <translation>Backing up %1</translation>
    </message>
    <message>
        <source>Preparing</source>
        <translation>Preparing</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>Processing %1 file(s)...</source>
        <translation>Processing %1 file(s)...</translation>
    </message>
    <message>
        <source>One-time password required. Please log in to HBM to configure your one-time password.</source>
        <translation>One-time password required. Please log in to HBM to configure your one-time password.</translation>
    </message>
    <message>
        <source>Domain name or Linkwell ID</source>
        <translation>Domain name or Linkwell ID</translation>
    </message>
    <message>
        <source>Any</source>
        <translation>Any</translation>
    </message>
    <message>
        <source>Enable SSL data transmission encryption</source>
        <translation>Enable SSL data transmission encryption</translation>
    </message>
    <message>
        <source>Failed: no content of this version on the server</source>
        <translation>Failed: no content of this version on the server</translation>
    </message>
    <message>
        <source>Failed: the disk is full</source>
        <translation>Failed: the disk is full</translation>
    </message>
    <message>
        <source>Failed: permission denied</source>
        <translation>Failed: permission denied</translation>
    </message>
    <message>
        <source>Failed: not in a backup folder any more</source>
        <translation>Failed: not in a backup folder any more</translation>
    </message>
    <message>
        <source>Failed: the backup folder's disk is not mounted</source>
        <translation>Failed: the backup folder's disk is not mounted</translation>
    </message>
    <message>
        <source>Failed: this kind of item cannot be restored</source>
        <translation>Failed: this kind of item cannot be restored</translation>
    </message>
    <message>
        <source>Failed: the name cannot be used on this computer</source>
        <translation>Failed: the name cannot be used on this computer</translation>
    </message>
    <message>
        <source>Failed: the server cannot be reached</source>
        <translation>Failed: the server cannot be reached</translation>
    </message>
    <message>
        <source>Failed (error code: %1)</source>
        <translation>Failed (error code: %1)</translation>
    </message>
    <message>
        <source>Completed, your newer copy kept</source>
        <translation>Completed, your newer copy kept</translation>
    </message>
    <message>
        <source>Your newer copy was kept as %1</source>
        <translation>Your newer copy was kept as %1</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Please fill in "%1".</source>
        <translation>Please fill in "%1".</translation>
    </message>
    <message>
        <source>No server was found on the local network. Please enter the server's address.</source>
        <translation>No server was found on the local network. Please enter the server's address.</translation>
    </message>
    <message>
        <source>The proxy server does not work: connected without it.</source>
        <translation>The proxy server does not work: connected without it.</translation>
    </message>
</context>
</TS>
