<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="cs_CZ" sourcelanguage="en_US">
<context>
    <name>global</name>
    <message>
        <source>An error occurred (error code: %1). Please contact Vantrel Online Support for help.</source>
        <translation>Došlo k chybě (kód chyby: %1). Obraťte se na online podporu Vantrel.</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>Server</translation>
    </message>
    <message>
        <source>Untrusted SSL certificate</source>
        <translation>Nedůvěryhodný certifikát SSL</translation>
    </message>
    <message>
        <source>Initialization failed.</source>
        <translation>Inicializace se nezdařila.</translation>
    </message>
    <message>
        <source>February</source>
        <translation>Únor</translation>
    </message>
    <message>
        <source>July</source>
        <translation>Červenec</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Další</translation>
    </message>
    <message>
        <source>Connection failed. Please check your network settings and try again.</source>
        <translation>Připojení se nezdařilo. Zkontrolujte nastavení sítě a zkuste to znovu.</translation>
    </message>
    <message>
        <source>Backup destination</source>
        <translation>Cíl zálohy</translation>
    </message>
    <message>
        <source>System default</source>
        <translation>Výchozí nastavení systému</translation>
    </message>
    <message>
        <source>Select backup source:</source>
        <translation>Vyberte zdroj zálohy:</translation>
    </message>
    <message>
        <source>Not yet selected</source>
        <translation>Zatím nevybráno</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Název</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Dokončeno</translation>
    </message>
    <message>
        <source>Backup completed.</source>
        <translation>Zálohování dokončeno.</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>Připojování</translation>
    </message>
    <message>
        <source>Select your backup dataset and destination.</source>
        <translation>Vyberte data k zálohování a cíl.</translation>
    </message>
    <message>
        <source>Authentication error. Remote folder list could not be accessed.</source>
        <translation>Chyba ověření. K seznamu vzdálených složek nelze získat přístup.</translation>
    </message>
    <message>
        <source>User account information is unavailable.</source>
        <translation>Informace o uživatelském účtu nejsou k dispozici.</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Stav</translation>
    </message>
    <message>
        <source>The connection information is incorrect. Please check your IP address, username and password. If you are connecting to a different server or have reinstalled Loftra Server, please unlink and create a new task.</source>
        <translation>Informace o připojení jsou nesprávné. Zkontrolujte IP adresu, uživatelské jméno a heslo. Pokud se připojujete k jinému serveru nebo jste znovu nainstalovali Loftra Server, zrušte propojení a vytvořte novou úlohu.</translation>
    </message>
    <message>
        <source>About</source>
        <translation>O aplikaci</translation>
    </message>
    <message>
        <source>Last Page</source>
        <translation>Poslední stránka</translation>
    </message>
    <message>
        <source>Local folder missing.</source>
        <translation>Chybí místní složka.</translation>
    </message>
    <message>
        <source>Link to your NAS and start backing up your data immediately.</source>
        <translation>Propojte svůj NAS a začněte ihned zálohovat svá data.</translation>
    </message>
    <message>
        <source>Today</source>
        <translation>Dnes</translation>
    </message>
    <message>
        <source>Saturday</source>
        <translation>Sobota</translation>
    </message>
    <message>
        <source>November</source>
        <translation>Listopad</translation>
    </message>
    <message>
        <source>items</source>
        <translation>položky</translation>
    </message>
    <message>
        <source>less than</source>
        <translation>menší než</translation>
    </message>
    <message>
        <source>An unknown issue has occurred, please restart Loftra Backup.</source>
        <translation>Došlo k neznámému problému. Restartujte Loftra Backup.</translation>
    </message>
    <message>
        <source>Backup rules</source>
        <translation>Pravidla zálohování</translation>
    </message>
    <message>
        <source>Main app</source>
        <translation>Hlavní aplikace</translation>
    </message>
    <message>
        <source>Specify the file size between 0-10240000 MB, with 0 MB being unlimited.</source>
        <translation>Zadejte velikost souboru mezi 0 a 10240000 MB; 0 MB znamená bez omezení.</translation>
    </message>
    <message>
        <source>Manual</source>
        <translation>Ručně</translation>
    </message>
    <message>
        <source>This folder is invalid. Please choose another folder to sync.</source>
        <translation>Tato složka je neplatná. Vyberte k synchronizaci jinou složku.</translation>
    </message>
    <message>
        <source>Add file name or file extension</source>
        <translation>Přidat název nebo příponu souboru</translation>
    </message>
    <message>
        <source>Enable proxy authentication</source>
        <translation>Povolit ověřování proxy</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Průběh</translation>
    </message>
    <message>
        <source>Minute</source>
        <translation>Minuta</translation>
    </message>
    <message>
        <source>No data </source>
        <translation>Žádná data </translation>
    </message>
    <message>
        <source>Enter 6-digit code</source>
        <translation>Zadejte šestimístný kód</translation>
    </message>
    <message>
        <source>Previous %1 pages</source>
        <translation>Předchozí stránky (%1)</translation>
    </message>
    <message>
        <source>Authentication error. Your user account has been disabled.</source>
        <translation>Chyba ověření. Váš uživatelský účet byl zakázán.</translation>
    </message>
    <message>
        <source>Next month</source>
        <translation>Další měsíc</translation>
    </message>
    <message>
        <source>Max file size (MB):</source>
        <translation>Max. velikost souboru (MB):</translation>
    </message>
    <message>
        <source>Please restart %1 to apply the new language settings.</source>
        <translation>Restartujte %1, aby se použilo nové nastavení jazyka.</translation>
    </message>
    <message>
        <source>Sync folder on the server has been re-enabled. Please remove this task and create a new one.</source>
        <translation>Synchronizační složka na serveru byla znovu povolena. Odeberte tuto úlohu a vytvořte novou.</translation>
    </message>
    <message>
        <source>Vantrel Loftra Backup helps you secure your data effortlessly</source>
        <translation>Vantrel Loftra Backup vám bez námahy zabezpečí data</translation>
    </message>
    <message>
        <source>Date &amp; Time</source>
        <translation>Datum a čas</translation>
    </message>
    <message>
        <source>greater than</source>
        <translation>větší než</translation>
    </message>
    <message>
        <source>Customize</source>
        <translation>Přizpůsobit</translation>
    </message>
    <message>
        <source>June</source>
        <translation>Červen</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Upřesnit</translation>
    </message>
    <message>
        <source>Contents in following subfolders will not be backed up:</source>
        <translation>Obsah následujících podsložek nebude zálohován:</translation>
    </message>
    <message>
        <source>Invalid port number.</source>
        <translation>Neplatné číslo portu.</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Soubor</translation>
    </message>
    <message>
        <source>Copyright (C) %1 Vantrel. All rights reserved.</source>
        <translation>Copyright (C) %1 Vantrel. Všechna práva vyhrazena.</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>Účet</translation>
    </message>
    <message>
        <source>Hide deleted files</source>
        <translation>Skrýt odstraněné soubory</translation>
    </message>
    <message>
        <source>Server incompatibility. Please align the version of Loftra Backup and Loftra Server.</source>
        <translation>Server není kompatibilní. Sjednoťte verze Loftra Backup a Loftra Server.</translation>
    </message>
    <message>
        <source>Your user quota limit reached.</source>
        <translation>Byla dosažena vaše uživatelská kvóta.</translation>
    </message>
    <message>
        <source>Welcome</source>
        <translation>Vítejte</translation>
    </message>
    <message>
        <source>Browse previous versions</source>
        <translation>Procházet předchozí verze</translation>
    </message>
    <message>
        <source>Keyword</source>
        <translation>Klíčové slovo</translation>
    </message>
    <message>
        <source>File path</source>
        <translation>Cesta k souboru</translation>
    </message>
    <message>
        <source>Computer name</source>
        <translation>Název počítače</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Velikost</translation>
    </message>
    <message>
        <source>Server mismatched. Please correct your server address, or unlink and start a new connection.</source>
        <translation>Server neodpovídá. Opravte adresu serveru, nebo zrušte propojení a vytvořte nové připojení.</translation>
    </message>
    <message>
        <source>Backup destination is read-only.</source>
        <translation>Cíl zálohy je jen pro čtení.</translation>
    </message>
    <message>
        <source>Server shared folder is unmounted</source>
        <translation>Sdílená složka serveru není připojena</translation>
    </message>
    <message>
        <source>Access from your current IP address is denied.</source>
        <translation>Přístup z vaší aktuální IP adresy je odepřen.</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Použít</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Nastavení</translation>
    </message>
    <message>
        <source>A new version of Loftra Backup is available. Click here to update.</source>
        <translation>Je k dispozici nová verze Loftra Backup. Klikněte sem a aktualizujte ji.</translation>
    </message>
    <message>
        <source>The SSL certificate of the Hostbay is not trusted. This may mean that it is a self-signed certificate, or someone may be trying to intercept your connection.</source>
        <translation>Certifikát SSL zařízení Hostbay není důvěryhodný. Může jít o certifikát podepsaný sám sebou, nebo se někdo pokouší zachytit vaše připojení.</translation>
    </message>
    <message>
        <source>Month</source>
        <translation>Měsíc</translation>
    </message>
    <message>
        <source>Operation</source>
        <translation>Operace</translation>
    </message>
    <message>
        <source>Wednesday</source>
        <translation>Středa</translation>
    </message>
    <message>
        <source>Out of space</source>
        <translation>Nedostatek místa</translation>
    </message>
    <message>
        <source>You do not have the write privilege to this folder. Please select a different folder.</source>
        <translation>Nemáte oprávnění k zápisu do této složky. Vyberte jinou složku.</translation>
    </message>
    <message>
        <source>Date Range</source>
        <translation>Rozsah dat</translation>
    </message>
    <message>
        <source>Next %1 pages</source>
        <translation>Další stránky (%1)</translation>
    </message>
    <message>
        <source>Hour</source>
        <translation>Hodina</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Typ</translation>
    </message>
    <message>
        <source>May</source>
        <translation>Květen</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Hotovo</translation>
    </message>
    <message>
        <source>Locked</source>
        <translation>Uzamčeno</translation>
    </message>
    <message>
        <source>Last uploaded:</source>
        <translation>Naposledy nahráno:</translation>
    </message>
    <message>
        <source>You have read only access to this shared folder. This means you will be able to receive the latest files on Loftra Server, but the modifications you make will not be uploaded.</source>
        <translation>K této sdílené složce máte přístup jen pro čtení. Budete dostávat nejnovější soubory z Loftra Server, ale vaše úpravy nebudou nahrány.</translation>
    </message>
    <message>
        <source>Show deleted files</source>
        <translation>Zobrazit odstraněné soubory</translation>
    </message>
    <message>
        <source>No proxy</source>
        <translation>Bez proxy</translation>
    </message>
    <message>
        <source>User account successfully changed. Please make sure that the account has authorization to sync, or set up a new connection.</source>
        <translation>Uživatelský účet byl změněn. Ověřte, že účet má oprávnění k synchronizaci, nebo nastavte nové připojení.</translation>
    </message>
    <message>
        <source>Server user home service is disabled</source>
        <translation>Služba domovských složek uživatelů na serveru je zakázána</translation>
    </message>
    <message>
        <source>Use minimalist system tray icon</source>
        <translation>Použít minimalistickou ikonu v oznamovací oblasti</translation>
    </message>
    <message>
        <source>Search for Vantrel NAS in LAN.</source>
        <translation>Vyhledat Vantrel NAS v místní síti.</translation>
    </message>
    <message>
        <source>Failed to back up the following paths:</source>
        <translation>Následující cesty se nepodařilo zálohovat:</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Heslo</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Uživatelské jméno</translation>
    </message>
    <message>
        <source>March</source>
        <translation>Březen</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Možnosti</translation>
    </message>
    <message>
        <source>To</source>
        <translation>Do</translation>
    </message>
    <message>
        <source>Dialog box</source>
        <translation>Dialogové okno</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Nápověda</translation>
    </message>
    <message>
        <source>Unlinking...</source>
        <translation>Rušení propojení...</translation>
    </message>
    <message>
        <source>Back up files and folders with the prefix %1.</source>
        <translation>Zálohovat soubory a složky s předponou %1.</translation>
    </message>
    <message>
        <source>User name</source>
        <translation>Uživatelské jméno</translation>
    </message>
    <message>
        <source>Maximum retries reached.</source>
        <translation>Byl dosažen maximální počet pokusů.</translation>
    </message>
    <message>
        <source>The password of this account has expired. Please contact the system administrator.</source>
        <translation>Platnost hesla tohoto účtu vypršela. Obraťte se na správce systému.</translation>
    </message>
    <message>
        <source>Proxy</source>
        <translation>Proxy</translation>
    </message>
    <message>
        <source>Invalid Linkwell ID, or Loftra has not been enabled in Linkwell settings.</source>
        <translation>Neplatné ID Linkwell, nebo Loftra není povoleno v nastavení Linkwell.</translation>
    </message>
    <message>
        <source>Backup Settings</source>
        <translation>Nastavení zálohování</translation>
    </message>
    <message>
        <source>SSL Certificate Warning</source>
        <translation>Upozornění na certifikát SSL</translation>
    </message>
    <message>
        <source>%1 changes</source>
        <translation>Změny: %1</translation>
    </message>
    <message>
        <source>Status abnormal</source>
        <translation>Neobvyklý stav</translation>
    </message>
    <message>
        <source>Connect your Vantrel NAS</source>
        <translation>Připojte svůj Vantrel NAS</translation>
    </message>
    <message>
        <source>Yesterday</source>
        <translation>Včera</translation>
    </message>
    <message>
        <source>Server IP</source>
        <translation>IP serveru</translation>
    </message>
    <message>
        <source>equal to</source>
        <translation>rovno</translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation>Upgradovat</translation>
    </message>
    <message>
        <source>Sunday</source>
        <translation>Neděle</translation>
    </message>
    <message>
        <source>Uploading...</source>
        <translation>Nahrávání...</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pozastavit</translation>
    </message>
    <message>
        <source>Applying changes...</source>
        <translation>Použití změn...</translation>
    </message>
    <message>
        <source>Proceed anyway</source>
        <translation>Přesto pokračovat</translation>
    </message>
    <message>
        <source>A Vantrel NAS is required to perform Loftra Backup.</source>
        <translation>Pro Loftra Backup je vyžadován Vantrel NAS.</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Zpět</translation>
    </message>
    <message>
        <source>Failed to connect to the Linkwell server. Please check your network settings.</source>
        <translation>Nepodařilo se připojit k serveru Linkwell. Zkontrolujte nastavení sítě.</translation>
    </message>
    <message>
        <source>Available storage for Loftra Server on NAS under 2GB, please remove the files on your NAS and restart Loftra services.</source>
        <translation>Dostupné úložiště pro Loftra Server na NAS je menší než 2 GB. Odstraňte soubory ze svého NAS a restartujte služby Loftra.</translation>
    </message>
    <message>
        <source>0 means unlimited</source>
        <translation>0 znamená bez omezení</translation>
    </message>
    <message>
        <source>December</source>
        <translation>Prosinec</translation>
    </message>
    <message>
        <source>April</source>
        <translation>Duben</translation>
    </message>
    <message>
        <source>One-time password required.</source>
        <translation>Je vyžadováno jednorázové heslo.</translation>
    </message>
    <message>
        <source>Backing up...</source>
        <translation>Zálohování...</translation>
    </message>
    <message>
        <source>One-time password incorrect.</source>
        <translation>Jednorázové heslo je nesprávné.</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Cesta</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Verze</translation>
    </message>
    <message>
        <source>SSL certificate has been changed.</source>
        <translation>Certifikát SSL byl změněn.</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>Vybrat</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Pokračovat</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>The SSL certificate has been changed. This may mean that the Hostbay's certificate has been changed, or someone may be trying to intercept your connection.</source>
        <translation>Certifikát SSL byl změněn. Certifikát zařízení Hostbay mohl být vyměněn, nebo se někdo pokouší zachytit vaše připojení.</translation>
    </message>
    <message>
        <source>%1 / %2</source>
        <translation>%1 / %2</translation>
    </message>
    <message>
        <source>Version Explorer</source>
        <translation>Průzkumník verzí</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Zrušit</translation>
    </message>
    <message>
        <source>Start Now</source>
        <translation>Spustit nyní</translation>
    </message>
    <message>
        <source>Backup source</source>
        <translation>Zdroj zálohy</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Nezdařilo se</translation>
    </message>
    <message>
        <source>This directory cannot be synced because one of the subfolders in this directory is being used in an existing sync task. Please select a different folder.</source>
        <translation>Tento adresář nelze synchronizovat, protože jedna z jeho podsložek se již používá v existující synchronizační úloze. Vyberte jinou složku.</translation>
    </message>
    <message>
        <source>Failed to load information. Please try again.</source>
        <translation>Informace se nepodařilo načíst. Zkuste to znovu.</translation>
    </message>
    <message>
        <source>Don't remove files in the remote backup folder when they are removed from the source.</source>
        <translation>Neodstraňovat soubory ve vzdálené složce zálohy, když jsou odstraněny ze zdroje.</translation>
    </message>
    <message>
        <source>%1 upgrade failed (error code: %2).</source>
        <translation>Upgrade %1 se nezdařil (kód chyby: %2).</translation>
    </message>
    <message>
        <source>Database error occurs, please try again.</source>
        <translation>Došlo k chybě databáze, zkuste to znovu.</translation>
    </message>
    <message>
        <source>Tuesday</source>
        <translation>Úterý</translation>
    </message>
    <message>
        <source>Invalid username/password or insufficient user privilege.</source>
        <translation>Neplatné uživatelské jméno nebo heslo, nebo nedostatečná uživatelská oprávnění.</translation>
    </message>
    <message>
        <source>Last Week</source>
        <translation>Minulý týden</translation>
    </message>
    <message>
        <source>This shared folder is already in sync with your computer.</source>
        <translation>Tato sdílená složka se již synchronizuje s vaším počítačem.</translation>
    </message>
    <message>
        <source>Your user account has been disabled or has insufficient user privileges.</source>
        <translation>Váš uživatelský účet byl zakázán nebo nemá dostatečná oprávnění.</translation>
    </message>
    <message>
        <source>Calendar</source>
        <translation>Kalendář</translation>
    </message>
    <message>
        <source>Modified Date</source>
        <translation>Datum změny</translation>
    </message>
    <message>
        <source>Monday</source>
        <translation>Pondělí</translation>
    </message>
    <message>
        <source>Please select backup source and destination.</source>
        <translation>Vyberte zdroj a cíl zálohy.</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>Obnovit</translation>
    </message>
    <message>
        <source>From</source>
        <translation>Od</translation>
    </message>
    <message>
        <source>User name should not be empty.</source>
        <translation>Uživatelské jméno nesmí být prázdné.</translation>
    </message>
    <message>
        <source>Now</source>
        <translation>Nyní</translation>
    </message>
    <message>
        <source>Your user account does not have sync privileges.</source>
        <translation>Váš uživatelský účet nemá oprávnění k synchronizaci.</translation>
    </message>
    <message>
        <source>Checking username and password...</source>
        <translation>Kontrola uživatelského jména a hesla...</translation>
    </message>
    <message>
        <source>Failed to back up %1 due to insufficient privileges or disk space.</source>
        <translation>%1 se nepodařilo zálohovat kvůli nedostatečným oprávněním nebo nedostatku místa na disku.</translation>
    </message>
    <message>
        <source>No shared folder available for backup.</source>
        <translation>Pro zálohování není k dispozici žádná sdílená složka.</translation>
    </message>
    <message>
        <source>Friday</source>
        <translation>Pátek</translation>
    </message>
    <message>
        <source>Recent activities</source>
        <translation>Nedávné aktivity</translation>
    </message>
    <message>
        <source>Loftra Backup</source>
        <translation>Loftra Backup</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Chyba</translation>
    </message>
    <message>
        <source>Before you proceed, please make sure you have installed Loftra Server in Bundlehall on your Vantrel NAS.</source>
        <translation>Než budete pokračovat, ověřte, že máte na svém Vantrel NAS nainstalován Loftra Server z Bundlehall.</translation>
    </message>
    <message>
        <source>Failed to update Loftra database. Please restart or reinstall Loftra Backup to resume syncing.</source>
        <translation>Databázi Loftra se nepodařilo aktualizovat. Restartujte nebo přeinstalujte Loftra Backup, abyste obnovili synchronizaci.</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Hledat</translation>
    </message>
    <message>
        <source>Backup data to:</source>
        <translation>Zálohovat data do:</translation>
    </message>
    <message>
        <source>Summary</source>
        <translation>Souhrn</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Připojení</translation>
    </message>
    <message>
        <source>Read only</source>
        <translation>Jen pro čtení</translation>
    </message>
    <message>
        <source>Your user quota limit has been reached.</source>
        <translation>Byla dosažena vaše uživatelská kvóta.</translation>
    </message>
    <message>
        <source>Unlink</source>
        <translation>Zrušit propojení</translation>
    </message>
    <message>
        <source>Searching...</source>
        <translation>Vyhledávání...</translation>
    </message>
    <message>
        <source>Waiting</source>
        <translation>Čeká se</translation>
    </message>
    <message>
        <source>Do you wish to switch to Linkwell? Even when on the go, your data to be protected as long as you're online.</source>
        <translation>Chcete přejít na Linkwell? I na cestách budou vaše data chráněna, dokud budete online.</translation>
    </message>
    <message>
        <source>Created date</source>
        <translation>Datum vytvoření</translation>
    </message>
    <message>
        <source>Loftra Backup is initializing...</source>
        <translation>Inicializace Loftra Backup...</translation>
    </message>
    <message>
        <source>Proxy server IP/port should not be empty.</source>
        <translation>IP adresa a port proxy serveru nesmí být prázdné.</translation>
    </message>
    <message>
        <source>This folder does not exist.</source>
        <translation>Tato složka neexistuje.</translation>
    </message>
    <message>
        <source>Auto-detect</source>
        <translation>Automaticky zjistit</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>Pozastaveno</translation>
    </message>
    <message>
        <source>Filename and filename extension</source>
        <translation>Název a přípona souboru</translation>
    </message>
    <message>
        <source>Unlinking will reset all your backup settings. Are you sure you want to continue?</source>
        <translation>Zrušením propojení se obnoví všechna nastavení zálohování. Opravdu chcete pokračovat?</translation>
    </message>
    <message>
        <source>Synchronization folder is unmounted.</source>
        <translation>Synchronizační složka není připojena.</translation>
    </message>
    <message>
        <source>Connection to your Vantrel NAS cannot be established in your network environment. Please make sure Linkwell relay service has been enabled on your Vantrel NAS.</source>
        <translation>Ve vašem síťovém prostředí nelze navázat připojení k vašemu Vantrel NAS. Ověřte, že je na Vantrel NAS povolena přenosová služba Linkwell.</translation>
    </message>
    <message>
        <source>Authentication error</source>
        <translation>Chyba ověření</translation>
    </message>
    <message>
        <source>The target is being used by another backup task, please choose another path or change your computer name.</source>
        <translation>Cíl používá jiná úloha zálohování. Vyberte jinou cestu nebo změňte název počítače.</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Složka</translation>
    </message>
    <message>
        <source>September</source>
        <translation>Září</translation>
    </message>
    <message>
        <source>Please review your backup settings.</source>
        <translation>Zkontrolujte nastavení zálohování.</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>Stahování</translation>
    </message>
    <message>
        <source>Previous month</source>
        <translation>Předchozí měsíc</translation>
    </message>
    <message>
        <source>August</source>
        <translation>Srpen</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Stáhnout</translation>
    </message>
    <message>
        <source>The filenames or filename extensions listed below will not be synced:</source>
        <translation>Níže uvedené názvy nebo přípony souborů nebudou synchronizovány:</translation>
    </message>
    <message>
        <source>Please upgrade Loftra Backup.</source>
        <translation>Upgradujte Loftra Backup.</translation>
    </message>
    <message>
        <source>Do you wish to set the target as read-only, so other computers cannot modify it?</source>
        <translation>Chcete nastavit cíl jen pro čtení, aby jej jiné počítače nemohly měnit?</translation>
    </message>
    <message>
        <source>Language settings</source>
        <translation>Nastavení jazyka</translation>
    </message>
    <message>
        <source>Start Loftra Backup upon user login</source>
        <translation>Spustit Loftra Backup po přihlášení uživatele</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Vymazat</translation>
    </message>
    <message>
        <source>January</source>
        <translation>Leden</translation>
    </message>
    <message>
        <source>Account does not have write privileges.</source>
        <translation>Účet nemá oprávnění k zápisu.</translation>
    </message>
    <message>
        <source>Day</source>
        <translation>Den</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Jazyk</translation>
    </message>
    <message>
        <source>Remote folder is disabled or is non-existent</source>
        <translation>Vzdálená složka je zakázána nebo neexistuje</translation>
    </message>
    <message>
        <source>You do not have read-write privilege to the following folders:</source>
        <translation>K následujícím složkám nemáte oprávnění ke čtení a zápisu:</translation>
    </message>
    <message>
        <source>Updating...</source>
        <translation>Aktualizace...</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Obnovit zobrazení</translation>
    </message>
    <message>
        <source>Last Month</source>
        <translation>Minulý měsíc</translation>
    </message>
    <message>
        <source>Shared folder quota limit reached.</source>
        <translation>Byla dosažena kvóta sdílené složky.</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Ukončit</translation>
    </message>
    <message>
        <source>No need</source>
        <translation>Není třeba</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Resetovat</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Loftra Backup is ready.</source>
        <translation>Loftra Backup je připraven.</translation>
    </message>
    <message>
        <source>Account does not have privileges.</source>
        <translation>Účet nemá oprávnění.</translation>
    </message>
    <message>
        <source>Not now</source>
        <translation>Teď ne</translation>
    </message>
    <message>
        <source>First Page</source>
        <translation>První stránka</translation>
    </message>
    <message>
        <source>October</source>
        <translation>Říjen</translation>
    </message>
    <message>
        <source>File name or file extension (e.g. Loftra.exe, *.iso)</source>
        <translation>Název nebo přípona souboru (např. Loftra.exe, *.iso)</translation>
    </message>
    <message>
        <source>Backup status</source>
        <translation>Stav zálohování</translation>
    </message>
    <message>
        <source>Thursday</source>
        <translation>Čtvrtek</translation>
    </message>
    <message>
        <source>Week</source>
        <translation>Týden</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Načítání...</translation>
    </message>
    <message>
        <source>Add new folder</source>
        <translation>Přidat novou složku</translation>
    </message>
    <message>
        <source>Please upgrade your Loftra Server package.</source>
        <translation>Upgradujte balíček Loftra Server.</translation>
    </message>
    <message>
        <source>Testing connection...</source>
        <translation>Testování připojení...</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Pokračovat</translation>
    </message>
    <message>
        <source>Backing up %1</source>
        <translation>Zálohování %1</translation>
    </message>
    <message>
        <source>Preparing</source>
        <translation>Příprava</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Informace</translation>
    </message>
    <message>
        <source>Processing %1 file(s)...</source>
        <translation>Zpracování souborů: %1...</translation>
    </message>
    <message>
        <source>One-time password required. Please log in to HBM to configure your one-time password.</source>
        <translation>Je vyžadováno jednorázové heslo. Přihlaste se do HBM a nastavte jednorázové heslo.</translation>
    </message>
    <message>
        <source>Domain name or Linkwell ID</source>
        <translation>Název domény nebo ID Linkwell</translation>
    </message>
    <message>
        <source>Any</source>
        <translation>Libovolné</translation>
    </message>
    <message>
        <source>Enable SSL data transmission encryption</source>
        <translation>Povolit šifrování přenosu dat pomocí SSL</translation>
    </message>
    <message>
        <source>Failed: no content of this version on the server</source>
        <translation>Chyba: obsah této verze není na serveru</translation>
    </message>
    <message>
        <source>Failed: the disk is full</source>
        <translation>Chyba: disk je plný</translation>
    </message>
    <message>
        <source>Failed: permission denied</source>
        <translation>Chyba: přístup odepřen</translation>
    </message>
    <message>
        <source>Failed: not in a backup folder any more</source>
        <translation>Chyba: již není v zálohované složce</translation>
    </message>
    <message>
        <source>Failed: the backup folder's disk is not mounted</source>
        <translation>Chyba: disk zálohované složky není připojen</translation>
    </message>
    <message>
        <source>Failed: this kind of item cannot be restored</source>
        <translation>Chyba: tento druh položky nelze obnovit</translation>
    </message>
    <message>
        <source>Failed: the name cannot be used on this computer</source>
        <translation>Chyba: název nelze v tomto počítači použít</translation>
    </message>
    <message>
        <source>Failed: the server cannot be reached</source>
        <translation>Chyba: server je nedostupný</translation>
    </message>
    <message>
        <source>Failed (error code: %1)</source>
        <translation>Chyba (kód chyby: %1)</translation>
    </message>
    <message>
        <source>Completed, your newer copy kept</source>
        <translation>Dokončeno, vaše novější kopie zachována</translation>
    </message>
    <message>
        <source>Your newer copy was kept as %1</source>
        <translation>Vaše novější kopie byla zachována jako %1</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Zavřít</translation>
    </message>
    <message>
        <source>Please fill in "%1".</source>
        <translation>Vyplňte prosím pole „%1“.</translation>
    </message>
    <message>
        <source>No server was found on the local network. Please enter the server's address.</source>
        <translation>V místní síti nebyl nalezen žádný server. Zadejte adresu serveru.</translation>
    </message>
    <message>
        <source>The proxy server does not work: connected without it.</source>
        <translation>Proxy server nefunguje: připojeno bez něj.</translation>
    </message>
</context>
</TS>
