<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en_US">
<context>
    <name>global</name>
    <message>
        <source>An error occurred (error code: %1). Please contact Vantrel Online Support for help.</source>
        <translation>Ein Fehler ist aufgetreten (Fehlercode: %1). Bitte wenden Sie sich an den Vantrel Online-Support.</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>Server</translation>
    </message>
    <message>
        <source>Untrusted SSL certificate</source>
        <translation>Nicht vertrauenswürdiges SSL-Zertifikat</translation>
    </message>
    <message>
        <source>Initialization failed.</source>
        <translation>Initialisierung fehlgeschlagen.</translation>
    </message>
    <message>
        <source>February</source>
        <translation>Februar</translation>
    </message>
    <message>
        <source>July</source>
        <translation>Juli</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Weiter</translation>
    </message>
    <message>
        <source>Connection failed. Please check your network settings and try again.</source>
        <translation>Verbindung fehlgeschlagen. Bitte prüfen Sie Ihre Netzwerkeinstellungen und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>Backup destination</source>
        <translation>Sicherungsziel</translation>
    </message>
    <message>
        <source>System default</source>
        <translation>Systemstandard</translation>
    </message>
    <message>
        <source>Select backup source:</source>
        <translation>Sicherungsquelle auswählen:</translation>
    </message>
    <message>
        <source>Not yet selected</source>
        <translation>Noch nicht ausgewählt</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Abgeschlossen</translation>
    </message>
    <message>
        <source>Backup completed.</source>
        <translation>Sicherung abgeschlossen.</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>Verbindung wird hergestellt</translation>
    </message>
    <message>
        <source>Select your backup dataset and destination.</source>
        <translation>Wählen Sie Ihre Sicherungsdaten und das Ziel aus.</translation>
    </message>
    <message>
        <source>Authentication error. Remote folder list could not be accessed.</source>
        <translation>Authentifizierungsfehler. Auf die Liste der entfernten Ordner konnte nicht zugegriffen werden.</translation>
    </message>
    <message>
        <source>User account information is unavailable.</source>
        <translation>Informationen zum Benutzerkonto sind nicht verfügbar.</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>The connection information is incorrect. Please check your IP address, username and password. If you are connecting to a different server or have reinstalled Loftra Server, please unlink and create a new task.</source>
        <translation>Die Verbindungsinformationen sind falsch. Bitte prüfen Sie IP-Adresse, Benutzernamen und Passwort. Wenn Sie eine Verbindung zu einem anderen Server herstellen oder Loftra Server neu installiert haben, heben Sie die Verknüpfung auf und erstellen Sie eine neue Aufgabe.</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>Last Page</source>
        <translation>Letzte Seite</translation>
    </message>
    <message>
        <source>Local folder missing.</source>
        <translation>Lokaler Ordner fehlt.</translation>
    </message>
    <message>
        <source>Link to your NAS and start backing up your data immediately.</source>
        <translation>Verknüpfen Sie Ihr NAS und beginnen Sie sofort mit der Sicherung Ihrer Daten.</translation>
    </message>
    <message>
        <source>Today</source>
        <translation>Heute</translation>
    </message>
    <message>
        <source>Saturday</source>
        <translation>Samstag</translation>
    </message>
    <message>
        <source>November</source>
        <translation>November</translation>
    </message>
    <message>
        <source>items</source>
        <translation>Elemente</translation>
    </message>
    <message>
        <source>less than</source>
        <translation>kleiner als</translation>
    </message>
    <message>
        <source>An unknown issue has occurred, please restart Loftra Backup.</source>
        <translation>Ein unbekanntes Problem ist aufgetreten. Bitte starten Sie Loftra Backup neu.</translation>
    </message>
    <message>
        <source>Backup rules</source>
        <translation>Sicherungsregeln</translation>
    </message>
    <message>
        <source>Main app</source>
        <translation>Hauptanwendung</translation>
    </message>
    <message>
        <source>Specify the file size between 0-10240000 MB, with 0 MB being unlimited.</source>
        <translation>Geben Sie eine Dateigröße zwischen 0 und 10240000 MB an; 0 MB bedeutet unbegrenzt.</translation>
    </message>
    <message>
        <source>Manual</source>
        <translation>Manuell</translation>
    </message>
    <message>
        <source>This folder is invalid. Please choose another folder to sync.</source>
        <translation>Dieser Ordner ist ungültig. Bitte wählen Sie einen anderen Ordner zum Synchronisieren.</translation>
    </message>
    <message>
        <source>Add file name or file extension</source>
        <translation>Dateiname oder Dateierweiterung hinzufügen</translation>
    </message>
    <message>
        <source>Enable proxy authentication</source>
        <translation>Proxy-Authentifizierung aktivieren</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Fortschritt</translation>
    </message>
    <message>
        <source>Minute</source>
        <translation>Minute</translation>
    </message>
    <message>
        <source>No data </source>
        <translation>Keine Daten </translation>
    </message>
    <message>
        <source>Enter 6-digit code</source>
        <translation>6-stelligen Code eingeben</translation>
    </message>
    <message>
        <source>Previous %1 pages</source>
        <translation>Vorherige %1 Seiten</translation>
    </message>
    <message>
        <source>Authentication error. Your user account has been disabled.</source>
        <translation>Authentifizierungsfehler. Ihr Benutzerkonto wurde deaktiviert.</translation>
    </message>
    <message>
        <source>Next month</source>
        <translation>Nächster Monat</translation>
    </message>
    <message>
        <source>Max file size (MB):</source>
        <translation>Max. Dateigröße (MB):</translation>
    </message>
    <message>
        <source>Please restart %1 to apply the new language settings.</source>
        <translation>Bitte starten Sie %1 neu, um die neuen Spracheinstellungen zu übernehmen.</translation>
    </message>
    <message>
        <source>Sync folder on the server has been re-enabled. Please remove this task and create a new one.</source>
        <translation>Der Synchronisierungsordner auf dem Server wurde erneut aktiviert. Bitte entfernen Sie diese Aufgabe und erstellen Sie eine neue.</translation>
    </message>
    <message>
        <source>Vantrel Loftra Backup helps you secure your data effortlessly</source>
        <translation>Vantrel Loftra Backup sichert Ihre Daten mühelos</translation>
    </message>
    <message>
        <source>Date &amp; Time</source>
        <translation>Datum &amp; Uhrzeit</translation>
    </message>
    <message>
        <source>greater than</source>
        <translation>größer als</translation>
    </message>
    <message>
        <source>Customize</source>
        <translation>Anpassen</translation>
    </message>
    <message>
        <source>June</source>
        <translation>Juni</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Erweitert</translation>
    </message>
    <message>
        <source>Contents in following subfolders will not be backed up:</source>
        <translation>Inhalte in folgenden Unterordnern werden nicht gesichert:</translation>
    </message>
    <message>
        <source>Invalid port number.</source>
        <translation>Ungültige Portnummer.</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Datei</translation>
    </message>
    <message>
        <source>Copyright (C) %1 Vantrel. All rights reserved.</source>
        <translation>Copyright (C) %1 Vantrel. Alle Rechte vorbehalten.</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>Konto</translation>
    </message>
    <message>
        <source>Hide deleted files</source>
        <translation>Gelöschte Dateien ausblenden</translation>
    </message>
    <message>
        <source>Server incompatibility. Please align the version of Loftra Backup and Loftra Server.</source>
        <translation>Server nicht kompatibel. Bitte gleichen Sie die Versionen von Loftra Backup und Loftra Server an.</translation>
    </message>
    <message>
        <source>Your user quota limit reached.</source>
        <translation>Ihr Benutzerkontingent ist erreicht.</translation>
    </message>
    <message>
        <source>Welcome</source>
        <translation>Willkommen</translation>
    </message>
    <message>
        <source>Browse previous versions</source>
        <translation>Frühere Versionen durchsuchen</translation>
    </message>
    <message>
        <source>Keyword</source>
        <translation>Stichwort</translation>
    </message>
    <message>
        <source>File path</source>
        <translation>Dateipfad</translation>
    </message>
    <message>
        <source>Computer name</source>
        <translation>Computername</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Größe</translation>
    </message>
    <message>
        <source>Server mismatched. Please correct your server address, or unlink and start a new connection.</source>
        <translation>Server stimmt nicht überein. Bitte korrigieren Sie die Serveradresse oder heben Sie die Verknüpfung auf und erstellen Sie eine neue Verbindung.</translation>
    </message>
    <message>
        <source>Backup destination is read-only.</source>
        <translation>Das Sicherungsziel ist schreibgeschützt.</translation>
    </message>
    <message>
        <source>Server shared folder is unmounted</source>
        <translation>Der freigegebene Ordner des Servers ist nicht eingehängt</translation>
    </message>
    <message>
        <source>Access from your current IP address is denied.</source>
        <translation>Der Zugriff von Ihrer aktuellen IP-Adresse wird verweigert.</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Übernehmen</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>A new version of Loftra Backup is available. Click here to update.</source>
        <translation>Eine neue Version von Loftra Backup ist verfügbar. Klicken Sie hier, um zu aktualisieren.</translation>
    </message>
    <message>
        <source>The SSL certificate of the Hostbay is not trusted. This may mean that it is a self-signed certificate, or someone may be trying to intercept your connection.</source>
        <translation>Das SSL-Zertifikat des Hostbay ist nicht vertrauenswürdig. Möglicherweise ist es selbst signiert, oder jemand versucht, Ihre Verbindung abzufangen.</translation>
    </message>
    <message>
        <source>Month</source>
        <translation>Monat</translation>
    </message>
    <message>
        <source>Operation</source>
        <translation>Vorgang</translation>
    </message>
    <message>
        <source>Wednesday</source>
        <translation>Mittwoch</translation>
    </message>
    <message>
        <source>Out of space</source>
        <translation>Kein Speicherplatz</translation>
    </message>
    <message>
        <source>You do not have the write privilege to this folder. Please select a different folder.</source>
        <translation>Sie haben keine Schreibberechtigung für diesen Ordner. Bitte wählen Sie einen anderen Ordner.</translation>
    </message>
    <message>
        <source>Date Range</source>
        <translation>Zeitraum</translation>
    </message>
    <message>
        <source>Next %1 pages</source>
        <translation>Nächste %1 Seiten</translation>
    </message>
    <message>
        <source>Hour</source>
        <translation>Stunde</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Typ</translation>
    </message>
    <message>
        <source>May</source>
        <translation>Mai</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <source>Locked</source>
        <translation>Gesperrt</translation>
    </message>
    <message>
        <source>Last uploaded:</source>
        <translation>Zuletzt hochgeladen:</translation>
    </message>
    <message>
        <source>You have read only access to this shared folder. This means you will be able to receive the latest files on Loftra Server, but the modifications you make will not be uploaded.</source>
        <translation>Sie haben nur Lesezugriff auf diesen freigegebenen Ordner. Sie erhalten die neuesten Dateien von Loftra Server, Ihre Änderungen werden jedoch nicht hochgeladen.</translation>
    </message>
    <message>
        <source>Show deleted files</source>
        <translation>Gelöschte Dateien anzeigen</translation>
    </message>
    <message>
        <source>No proxy</source>
        <translation>Kein Proxy</translation>
    </message>
    <message>
        <source>User account successfully changed. Please make sure that the account has authorization to sync, or set up a new connection.</source>
        <translation>Das Benutzerkonto wurde geändert. Bitte stellen Sie sicher, dass das Konto zur Synchronisierung berechtigt ist, oder richten Sie eine neue Verbindung ein.</translation>
    </message>
    <message>
        <source>Server user home service is disabled</source>
        <translation>Der Benutzer-Home-Dienst des Servers ist deaktiviert</translation>
    </message>
    <message>
        <source>Use minimalist system tray icon</source>
        <translation>Schlichtes Symbol im Infobereich verwenden</translation>
    </message>
    <message>
        <source>Search for Vantrel NAS in LAN.</source>
        <translation>Vantrel NAS im LAN suchen.</translation>
    </message>
    <message>
        <source>Failed to back up the following paths:</source>
        <translation>Folgende Pfade konnten nicht gesichert werden:</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Benutzername</translation>
    </message>
    <message>
        <source>March</source>
        <translation>März</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Optionen</translation>
    </message>
    <message>
        <source>To</source>
        <translation>Bis</translation>
    </message>
    <message>
        <source>Dialog box</source>
        <translation>Dialogfeld</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
    <message>
        <source>Unlinking...</source>
        <translation>Verknüpfung wird aufgehoben...</translation>
    </message>
    <message>
        <source>Back up files and folders with the prefix %1.</source>
        <translation>Dateien und Ordner mit dem Präfix %1 sichern.</translation>
    </message>
    <message>
        <source>User name</source>
        <translation>Benutzername</translation>
    </message>
    <message>
        <source>Maximum retries reached.</source>
        <translation>Maximale Anzahl an Versuchen erreicht.</translation>
    </message>
    <message>
        <source>The password of this account has expired. Please contact the system administrator.</source>
        <translation>Das Passwort dieses Kontos ist abgelaufen. Bitte wenden Sie sich an den Systemadministrator.</translation>
    </message>
    <message>
        <source>Proxy</source>
        <translation>Proxy</translation>
    </message>
    <message>
        <source>Invalid Linkwell ID, or Loftra has not been enabled in Linkwell settings.</source>
        <translation>Ungültige Linkwell-ID, oder Loftra wurde in den Linkwell-Einstellungen nicht aktiviert.</translation>
    </message>
    <message>
        <source>Backup Settings</source>
        <translation>Sicherungseinstellungen</translation>
    </message>
    <message>
        <source>SSL Certificate Warning</source>
        <translation>SSL-Zertifikatswarnung</translation>
    </message>
    <message>
        <source>%1 changes</source>
        <translation>%1 Änderungen</translation>
    </message>
    <message>
        <source>Status abnormal</source>
        <translation>Status ungewöhnlich</translation>
    </message>
    <message>
        <source>Connect your Vantrel NAS</source>
        <translation>Verbinden Sie Ihr Vantrel NAS</translation>
    </message>
    <message>
        <source>Yesterday</source>
        <translation>Gestern</translation>
    </message>
    <message>
        <source>Server IP</source>
        <translation>Server-IP</translation>
    </message>
    <message>
        <source>equal to</source>
        <translation>gleich</translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>Sunday</source>
        <translation>Sonntag</translation>
    </message>
    <message>
        <source>Uploading...</source>
        <translation>Wird hochgeladen...</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Anhalten</translation>
    </message>
    <message>
        <source>Applying changes...</source>
        <translation>Änderungen werden übernommen...</translation>
    </message>
    <message>
        <source>Proceed anyway</source>
        <translation>Trotzdem fortfahren</translation>
    </message>
    <message>
        <source>A Vantrel NAS is required to perform Loftra Backup.</source>
        <translation>Für Loftra Backup ist ein Vantrel NAS erforderlich.</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Zurück</translation>
    </message>
    <message>
        <source>Failed to connect to the Linkwell server. Please check your network settings.</source>
        <translation>Verbindung zum Linkwell-Server fehlgeschlagen. Bitte prüfen Sie Ihre Netzwerkeinstellungen.</translation>
    </message>
    <message>
        <source>Available storage for Loftra Server on NAS under 2GB, please remove the files on your NAS and restart Loftra services.</source>
        <translation>Der verfügbare Speicher für Loftra Server auf dem NAS liegt unter 2 GB. Bitte entfernen Sie Dateien auf Ihrem NAS und starten Sie die Loftra-Dienste neu.</translation>
    </message>
    <message>
        <source>0 means unlimited</source>
        <translation>0 bedeutet unbegrenzt</translation>
    </message>
    <message>
        <source>December</source>
        <translation>Dezember</translation>
    </message>
    <message>
        <source>April</source>
        <translation>April</translation>
    </message>
    <message>
        <source>One-time password required.</source>
        <translation>Einmalpasswort erforderlich.</translation>
    </message>
    <message>
        <source>Backing up...</source>
        <translation>Sicherung läuft...</translation>
    </message>
    <message>
        <source>One-time password incorrect.</source>
        <translation>Einmalpasswort falsch.</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Pfad</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>SSL certificate has been changed.</source>
        <translation>Das SSL-Zertifikat wurde geändert.</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>Auswählen</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Fortfahren</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>The SSL certificate has been changed. This may mean that the Hostbay's certificate has been changed, or someone may be trying to intercept your connection.</source>
        <translation>Das SSL-Zertifikat wurde geändert. Möglicherweise wurde das Zertifikat des Hostbay ausgetauscht, oder jemand versucht, Ihre Verbindung abzufangen.</translation>
    </message>
    <message>
        <source>%1 / %2</source>
        <translation>%1 / %2</translation>
    </message>
    <message>
        <source>Version Explorer</source>
        <translation>Versions-Explorer</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Start Now</source>
        <translation>Jetzt starten</translation>
    </message>
    <message>
        <source>Backup source</source>
        <translation>Sicherungsquelle</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Fehlgeschlagen</translation>
    </message>
    <message>
        <source>This directory cannot be synced because one of the subfolders in this directory is being used in an existing sync task. Please select a different folder.</source>
        <translation>Dieses Verzeichnis kann nicht synchronisiert werden, da einer seiner Unterordner bereits in einer bestehenden Synchronisierungsaufgabe verwendet wird. Bitte wählen Sie einen anderen Ordner.</translation>
    </message>
    <message>
        <source>Failed to load information. Please try again.</source>
        <translation>Informationen konnten nicht geladen werden. Bitte versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>Don't remove files in the remote backup folder when they are removed from the source.</source>
        <translation>Dateien im entfernten Sicherungsordner nicht löschen, wenn sie in der Quelle gelöscht werden.</translation>
    </message>
    <message>
        <source>%1 upgrade failed (error code: %2).</source>
        <translation>Aktualisierung von %1 fehlgeschlagen (Fehlercode: %2).</translation>
    </message>
    <message>
        <source>Database error occurs, please try again.</source>
        <translation>Datenbankfehler. Bitte versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>Tuesday</source>
        <translation>Dienstag</translation>
    </message>
    <message>
        <source>Invalid username/password or insufficient user privilege.</source>
        <translation>Ungültiger Benutzername oder ungültiges Passwort, oder unzureichende Benutzerberechtigung.</translation>
    </message>
    <message>
        <source>Last Week</source>
        <translation>Letzte Woche</translation>
    </message>
    <message>
        <source>This shared folder is already in sync with your computer.</source>
        <translation>Dieser freigegebene Ordner wird bereits mit Ihrem Computer synchronisiert.</translation>
    </message>
    <message>
        <source>Your user account has been disabled or has insufficient user privileges.</source>
        <translation>Ihr Benutzerkonto wurde deaktiviert oder hat unzureichende Berechtigungen.</translation>
    </message>
    <message>
        <source>Calendar</source>
        <translation>Kalender</translation>
    </message>
    <message>
        <source>Modified Date</source>
        <translation>Änderungsdatum</translation>
    </message>
    <message>
        <source>Monday</source>
        <translation>Montag</translation>
    </message>
    <message>
        <source>Please select backup source and destination.</source>
        <translation>Bitte wählen Sie Sicherungsquelle und -ziel aus.</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>Wiederherstellen</translation>
    </message>
    <message>
        <source>From</source>
        <translation>Von</translation>
    </message>
    <message>
        <source>User name should not be empty.</source>
        <translation>Der Benutzername darf nicht leer sein.</translation>
    </message>
    <message>
        <source>Now</source>
        <translation>Jetzt</translation>
    </message>
    <message>
        <source>Your user account does not have sync privileges.</source>
        <translation>Ihr Benutzerkonto hat keine Synchronisierungsberechtigung.</translation>
    </message>
    <message>
        <source>Checking username and password...</source>
        <translation>Benutzername und Passwort werden geprüft...</translation>
    </message>
    <message>
        <source>Failed to back up %1 due to insufficient privileges or disk space.</source>
        <translation>%1 konnte wegen unzureichender Berechtigungen oder zu wenig Speicherplatz nicht gesichert werden.</translation>
    </message>
    <message>
        <source>No shared folder available for backup.</source>
        <translation>Kein freigegebener Ordner für die Sicherung verfügbar.</translation>
    </message>
    <message>
        <source>Friday</source>
        <translation>Freitag</translation>
    </message>
    <message>
        <source>Recent activities</source>
        <translation>Letzte Aktivitäten</translation>
    </message>
    <message>
        <source>Loftra Backup</source>
        <translation>Loftra Backup</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Before you proceed, please make sure you have installed Loftra Server in Bundlehall on your Vantrel NAS.</source>
        <translation>Bevor Sie fortfahren, stellen Sie bitte sicher, dass Loftra Server über Bundlehall auf Ihrem Vantrel NAS installiert ist.</translation>
    </message>
    <message>
        <source>Failed to update Loftra database. Please restart or reinstall Loftra Backup to resume syncing.</source>
        <translation>Die Loftra-Datenbank konnte nicht aktualisiert werden. Bitte starten Sie Loftra Backup neu oder installieren Sie es neu, um die Synchronisierung fortzusetzen.</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Suchen</translation>
    </message>
    <message>
        <source>Backup data to:</source>
        <translation>Daten sichern nach:</translation>
    </message>
    <message>
        <source>Summary</source>
        <translation>Zusammenfassung</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Verbindung</translation>
    </message>
    <message>
        <source>Read only</source>
        <translation>Schreibgeschützt</translation>
    </message>
    <message>
        <source>Your user quota limit has been reached.</source>
        <translation>Ihr Benutzerkontingent wurde erreicht.</translation>
    </message>
    <message>
        <source>Unlink</source>
        <translation>Verknüpfung aufheben</translation>
    </message>
    <message>
        <source>Searching...</source>
        <translation>Suche läuft...</translation>
    </message>
    <message>
        <source>Waiting</source>
        <translation>Wartend</translation>
    </message>
    <message>
        <source>Do you wish to switch to Linkwell? Even when on the go, your data to be protected as long as you're online.</source>
        <translation>Möchten Sie zu Linkwell wechseln? So bleiben Ihre Daten auch unterwegs geschützt, solange Sie online sind.</translation>
    </message>
    <message>
        <source>Created date</source>
        <translation>Erstellungsdatum</translation>
    </message>
    <message>
        <source>Loftra Backup is initializing...</source>
        <translation>Loftra Backup wird initialisiert...</translation>
    </message>
    <message>
        <source>Proxy server IP/port should not be empty.</source>
        <translation>IP-Adresse und Port des Proxyservers dürfen nicht leer sein.</translation>
    </message>
    <message>
        <source>This folder does not exist.</source>
        <translation>Dieser Ordner existiert nicht.</translation>
    </message>
    <message>
        <source>Auto-detect</source>
        <translation>Automatisch erkennen</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>Angehalten</translation>
    </message>
    <message>
        <source>Filename and filename extension</source>
        <translation>Dateiname und Dateierweiterung</translation>
    </message>
    <message>
        <source>Unlinking will reset all your backup settings. Are you sure you want to continue?</source>
        <translation>Durch das Aufheben der Verknüpfung werden alle Sicherungseinstellungen zurückgesetzt. Möchten Sie wirklich fortfahren?</translation>
    </message>
    <message>
        <source>Synchronization folder is unmounted.</source>
        <translation>Der Synchronisierungsordner ist nicht eingehängt.</translation>
    </message>
    <message>
        <source>Connection to your Vantrel NAS cannot be established in your network environment. Please make sure Linkwell relay service has been enabled on your Vantrel NAS.</source>
        <translation>Die Verbindung zu Ihrem Vantrel NAS kann in Ihrer Netzwerkumgebung nicht hergestellt werden. Bitte stellen Sie sicher, dass der Linkwell-Relaisdienst auf Ihrem Vantrel NAS aktiviert ist.</translation>
    </message>
    <message>
        <source>Authentication error</source>
        <translation>Authentifizierungsfehler</translation>
    </message>
    <message>
        <source>The target is being used by another backup task, please choose another path or change your computer name.</source>
        <translation>Das Ziel wird von einer anderen Sicherungsaufgabe verwendet. Bitte wählen Sie einen anderen Pfad oder ändern Sie Ihren Computernamen.</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Ordner</translation>
    </message>
    <message>
        <source>September</source>
        <translation>September</translation>
    </message>
    <message>
        <source>Please review your backup settings.</source>
        <translation>Bitte überprüfen Sie Ihre Sicherungseinstellungen.</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>Wird heruntergeladen</translation>
    </message>
    <message>
        <source>Previous month</source>
        <translation>Vorheriger Monat</translation>
    </message>
    <message>
        <source>August</source>
        <translation>August</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Herunterladen</translation>
    </message>
    <message>
        <source>The filenames or filename extensions listed below will not be synced:</source>
        <translation>Die unten aufgeführten Dateinamen oder Dateierweiterungen werden nicht synchronisiert:</translation>
    </message>
    <message>
        <source>Please upgrade Loftra Backup.</source>
        <translation>Bitte aktualisieren Sie Loftra Backup.</translation>
    </message>
    <message>
        <source>Do you wish to set the target as read-only, so other computers cannot modify it?</source>
        <translation>Möchten Sie das Ziel schreibschützen, damit andere Computer es nicht ändern können?</translation>
    </message>
    <message>
        <source>Language settings</source>
        <translation>Spracheinstellungen</translation>
    </message>
    <message>
        <source>Start Loftra Backup upon user login</source>
        <translation>Loftra Backup bei der Benutzeranmeldung starten</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Leeren</translation>
    </message>
    <message>
        <source>January</source>
        <translation>Januar</translation>
    </message>
    <message>
        <source>Account does not have write privileges.</source>
        <translation>Das Konto hat keine Schreibberechtigung.</translation>
    </message>
    <message>
        <source>Day</source>
        <translation>Tag</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Sprache</translation>
    </message>
    <message>
        <source>Remote folder is disabled or is non-existent</source>
        <translation>Der entfernte Ordner ist deaktiviert oder existiert nicht</translation>
    </message>
    <message>
        <source>You do not have read-write privilege to the following folders:</source>
        <translation>Sie haben keine Lese- und Schreibberechtigung für folgende Ordner:</translation>
    </message>
    <message>
        <source>Updating...</source>
        <translation>Wird aktualisiert...</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Neu laden</translation>
    </message>
    <message>
        <source>Last Month</source>
        <translation>Letzter Monat</translation>
    </message>
    <message>
        <source>Shared folder quota limit reached.</source>
        <translation>Kontingent des freigegebenen Ordners erreicht.</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>No need</source>
        <translation>Nicht nötig</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Zurücksetzen</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Loftra Backup is ready.</source>
        <translation>Loftra Backup ist bereit.</translation>
    </message>
    <message>
        <source>Account does not have privileges.</source>
        <translation>Das Konto hat keine Berechtigung.</translation>
    </message>
    <message>
        <source>Not now</source>
        <translation>Nicht jetzt</translation>
    </message>
    <message>
        <source>First Page</source>
        <translation>Erste Seite</translation>
    </message>
    <message>
        <source>October</source>
        <translation>Oktober</translation>
    </message>
    <message>
        <source>File name or file extension (e.g. Loftra.exe, *.iso)</source>
        <translation>Dateiname oder Dateierweiterung (z. B. Loftra.exe, *.iso)</translation>
    </message>
    <message>
        <source>Backup status</source>
        <translation>Sicherungsstatus</translation>
    </message>
    <message>
        <source>Thursday</source>
        <translation>Donnerstag</translation>
    </message>
    <message>
        <source>Week</source>
        <translation>Woche</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Wird geladen...</translation>
    </message>
    <message>
        <source>Add new folder</source>
        <translation>Neuen Ordner hinzufügen</translation>
    </message>
    <message>
        <source>Please upgrade your Loftra Server package.</source>
        <translation>Bitte aktualisieren Sie Ihr Loftra Server-Paket.</translation>
    </message>
    <message>
        <source>Testing connection...</source>
        <translation>Verbindung wird getestet...</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Fortsetzen</translation>
    </message>
    <message>
        <source>Backing up %1</source>
        <translation>%1 wird gesichert</translation>
    </message>
    <message>
        <source>Preparing</source>
        <translation>Wird vorbereitet</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>Processing %1 file(s)...</source>
        <translation>%1 Datei(en) werden verarbeitet...</translation>
    </message>
    <message>
        <source>One-time password required. Please log in to HBM to configure your one-time password.</source>
        <translation>Einmalpasswort erforderlich. Bitte melden Sie sich bei HBM an, um Ihr Einmalpasswort einzurichten.</translation>
    </message>
    <message>
        <source>Domain name or Linkwell ID</source>
        <translation>Domainname oder Linkwell-ID</translation>
    </message>
    <message>
        <source>Any</source>
        <translation>Beliebig</translation>
    </message>
    <message>
        <source>Enable SSL data transmission encryption</source>
        <translation>SSL-Verschlüsselung der Datenübertragung aktivieren</translation>
    </message>
    <message>
        <source>Failed: no content of this version on the server</source>
        <translation>Fehlgeschlagen: Der Server hat keinen Inhalt dieser Version</translation>
    </message>
    <message>
        <source>Failed: the disk is full</source>
        <translation>Fehlgeschlagen: Der Datenträger ist voll</translation>
    </message>
    <message>
        <source>Failed: permission denied</source>
        <translation>Fehlgeschlagen: Zugriff verweigert</translation>
    </message>
    <message>
        <source>Failed: not in a backup folder any more</source>
        <translation>Fehlgeschlagen: Nicht mehr in einem Sicherungsordner</translation>
    </message>
    <message>
        <source>Failed: the backup folder's disk is not mounted</source>
        <translation>Fehlgeschlagen: Der Datenträger des Sicherungsordners ist nicht eingehängt</translation>
    </message>
    <message>
        <source>Failed: this kind of item cannot be restored</source>
        <translation>Fehlgeschlagen: Diese Art von Objekt kann nicht wiederhergestellt werden</translation>
    </message>
    <message>
        <source>Failed: the name cannot be used on this computer</source>
        <translation>Fehlgeschlagen: Der Name kann auf diesem Computer nicht verwendet werden</translation>
    </message>
    <message>
        <source>Failed: the server cannot be reached</source>
        <translation>Fehlgeschlagen: Der Server ist nicht erreichbar</translation>
    </message>
    <message>
        <source>Failed (error code: %1)</source>
        <translation>Fehlgeschlagen (Fehlercode: %1)</translation>
    </message>
    <message>
        <source>Completed, your newer copy kept</source>
        <translation>Abgeschlossen, Ihre neuere Kopie wurde behalten</translation>
    </message>
    <message>
        <source>Your newer copy was kept as %1</source>
        <translation>Ihre neuere Kopie wurde als %1 behalten</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Please fill in "%1".</source>
        <translation>Bitte füllen Sie „%1“ aus.</translation>
    </message>
    <message>
        <source>No server was found on the local network. Please enter the server's address.</source>
        <translation>Im lokalen Netzwerk wurde kein Server gefunden. Bitte geben Sie die Adresse des Servers ein.</translation>
    </message>
    <message>
        <source>The proxy server does not work: connected without it.</source>
        <translation>Der Proxyserver funktioniert nicht: ohne ihn verbunden.</translation>
    </message>
</context>
</TS>
