<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="hu_HU" sourcelanguage="en_US">
<context>
    <name>global</name>
    <message>
        <source>An error occurred (error code: %1). Please contact Vantrel Online Support for help.</source>
        <translation>Hiba történt (hibakód: %1). Forduljon a Vantrel online ügyfélszolgálatához.</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>Szerver</translation>
    </message>
    <message>
        <source>Untrusted SSL certificate</source>
        <translation>Nem megbízható SSL-tanúsítvány</translation>
    </message>
    <message>
        <source>Initialization failed.</source>
        <translation>Az inicializálás nem sikerült.</translation>
    </message>
    <message>
        <source>February</source>
        <translation>Február</translation>
    </message>
    <message>
        <source>July</source>
        <translation>Július</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Tovább</translation>
    </message>
    <message>
        <source>Connection failed. Please check your network settings and try again.</source>
        <translation>A kapcsolódás nem sikerült. Ellenőrizze a hálózati beállításokat, és próbálja újra.</translation>
    </message>
    <message>
        <source>Backup destination</source>
        <translation>Biztonsági mentés célhelye</translation>
    </message>
    <message>
        <source>System default</source>
        <translation>Rendszer alapértelmezése</translation>
    </message>
    <message>
        <source>Select backup source:</source>
        <translation>Válassza ki a biztonsági mentés forrását:</translation>
    </message>
    <message>
        <source>Not yet selected</source>
        <translation>Még nincs kiválasztva</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Név</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Befejezve</translation>
    </message>
    <message>
        <source>Backup completed.</source>
        <translation>A biztonsági mentés befejeződött.</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>Kapcsolódás</translation>
    </message>
    <message>
        <source>Select your backup dataset and destination.</source>
        <translation>Válassza ki a mentendő adatokat és a célhelyet.</translation>
    </message>
    <message>
        <source>Authentication error. Remote folder list could not be accessed.</source>
        <translation>Hitelesítési hiba. A távoli mappák listája nem érhető el.</translation>
    </message>
    <message>
        <source>User account information is unavailable.</source>
        <translation>A felhasználói fiók adatai nem érhetők el.</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Állapot</translation>
    </message>
    <message>
        <source>The connection information is incorrect. Please check your IP address, username and password. If you are connecting to a different server or have reinstalled Loftra Server, please unlink and create a new task.</source>
        <translation>A kapcsolati adatok helytelenek. Ellenőrizze az IP-címet, a felhasználónevet és a jelszót. Ha másik szerverhez kapcsolódik, vagy újratelepítette a Loftra Server alkalmazást, szüntesse meg a társítást, és hozzon létre új feladatot.</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Névjegy</translation>
    </message>
    <message>
        <source>Last Page</source>
        <translation>Utolsó oldal</translation>
    </message>
    <message>
        <source>Local folder missing.</source>
        <translation>A helyi mappa hiányzik.</translation>
    </message>
    <message>
        <source>Link to your NAS and start backing up your data immediately.</source>
        <translation>Társítsa NAS-eszközét, és kezdje meg azonnal adatai biztonsági mentését.</translation>
    </message>
    <message>
        <source>Today</source>
        <translation>Ma</translation>
    </message>
    <message>
        <source>Saturday</source>
        <translation>Szombat</translation>
    </message>
    <message>
        <source>November</source>
        <translation>November</translation>
    </message>
    <message>
        <source>items</source>
        <translation>elem</translation>
    </message>
    <message>
        <source>less than</source>
        <translation>kisebb, mint</translation>
    </message>
    <message>
        <source>An unknown issue has occurred, please restart Loftra Backup.</source>
        <translation>Ismeretlen hiba történt. Indítsa újra a Loftra Backup alkalmazást.</translation>
    </message>
    <message>
        <source>Backup rules</source>
        <translation>Biztonsági mentési szabályok</translation>
    </message>
    <message>
        <source>Main app</source>
        <translation>Fő alkalmazás</translation>
    </message>
    <message>
        <source>Specify the file size between 0-10240000 MB, with 0 MB being unlimited.</source>
        <translation>Adjon meg 0 és 10240000 MB közötti fájlméretet; a 0 MB korlátlant jelent.</translation>
    </message>
    <message>
        <source>Manual</source>
        <translation>Kézi</translation>
    </message>
    <message>
        <source>This folder is invalid. Please choose another folder to sync.</source>
        <translation>Ez a mappa érvénytelen. Válasszon másik mappát a szinkronizáláshoz.</translation>
    </message>
    <message>
        <source>Add file name or file extension</source>
        <translation>Fájlnév vagy fájlkiterjesztés hozzáadása</translation>
    </message>
    <message>
        <source>Enable proxy authentication</source>
        <translation>Proxyhitelesítés engedélyezése</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Folyamat</translation>
    </message>
    <message>
        <source>Minute</source>
        <translation>Perc</translation>
    </message>
    <message>
        <source>No data </source>
        <translation>Nincs adat </translation>
    </message>
    <message>
        <source>Enter 6-digit code</source>
        <translation>Adja meg a 6 jegyű kódot</translation>
    </message>
    <message>
        <source>Previous %1 pages</source>
        <translation>Előző %1 oldal</translation>
    </message>
    <message>
        <source>Authentication error. Your user account has been disabled.</source>
        <translation>Hitelesítési hiba. A felhasználói fiókját letiltották.</translation>
    </message>
    <message>
        <source>Next month</source>
        <translation>Következő hónap</translation>
    </message>
    <message>
        <source>Max file size (MB):</source>
        <translation>Max. fájlméret (MB):</translation>
    </message>
    <message>
        <source>Please restart %1 to apply the new language settings.</source>
        <translation>Az új nyelvi beállítások alkalmazásához indítsa újra a következőt: %1.</translation>
    </message>
    <message>
        <source>Sync folder on the server has been re-enabled. Please remove this task and create a new one.</source>
        <translation>A szerveren lévő szinkronizálási mappát újra engedélyezték. Távolítsa el ezt a feladatot, és hozzon létre újat.</translation>
    </message>
    <message>
        <source>Vantrel Loftra Backup helps you secure your data effortlessly</source>
        <translation>A Vantrel Loftra Backup könnyedén biztonságba helyezi adatait</translation>
    </message>
    <message>
        <source>Date &amp; Time</source>
        <translation>Dátum és idő</translation>
    </message>
    <message>
        <source>greater than</source>
        <translation>nagyobb, mint</translation>
    </message>
    <message>
        <source>Customize</source>
        <translation>Testreszabás</translation>
    </message>
    <message>
        <source>June</source>
        <translation>Június</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Speciális</translation>
    </message>
    <message>
        <source>Contents in following subfolders will not be backed up:</source>
        <translation>A következő almappák tartalmáról nem készül biztonsági mentés:</translation>
    </message>
    <message>
        <source>Invalid port number.</source>
        <translation>Érvénytelen portszám.</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Fájl</translation>
    </message>
    <message>
        <source>Copyright (C) %1 Vantrel. All rights reserved.</source>
        <translation>Copyright (C) %1 Vantrel. Minden jog fenntartva.</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>Fiók</translation>
    </message>
    <message>
        <source>Hide deleted files</source>
        <translation>Törölt fájlok elrejtése</translation>
    </message>
    <message>
        <source>Server incompatibility. Please align the version of Loftra Backup and Loftra Server.</source>
        <translation>A szerver nem kompatibilis. Hangolja össze a Loftra Backup és a Loftra Server verzióját.</translation>
    </message>
    <message>
        <source>Your user quota limit reached.</source>
        <translation>Elérte a felhasználói kvótát.</translation>
    </message>
    <message>
        <source>Welcome</source>
        <translation>Üdvözöljük</translation>
    </message>
    <message>
        <source>Browse previous versions</source>
        <translation>Korábbi verziók böngészése</translation>
    </message>
    <message>
        <source>Keyword</source>
        <translation>Kulcsszó</translation>
    </message>
    <message>
        <source>File path</source>
        <translation>Fájl elérési útja</translation>
    </message>
    <message>
        <source>Computer name</source>
        <translation>Számítógép neve</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Méret</translation>
    </message>
    <message>
        <source>Server mismatched. Please correct your server address, or unlink and start a new connection.</source>
        <translation>A szerver nem egyezik. Javítsa a szerver címét, vagy szüntesse meg a társítást, és hozzon létre új kapcsolatot.</translation>
    </message>
    <message>
        <source>Backup destination is read-only.</source>
        <translation>A biztonsági mentés célhelye írásvédett.</translation>
    </message>
    <message>
        <source>Server shared folder is unmounted</source>
        <translation>A szerver megosztott mappája nincs csatlakoztatva</translation>
    </message>
    <message>
        <source>Access from your current IP address is denied.</source>
        <translation>A jelenlegi IP-címéről a hozzáférés megtagadva.</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Alkalmaz</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Beállítások</translation>
    </message>
    <message>
        <source>A new version of Loftra Backup is available. Click here to update.</source>
        <translation>A Loftra Backup új verziója érhető el. Kattintson ide a frissítéshez.</translation>
    </message>
    <message>
        <source>The SSL certificate of the Hostbay is not trusted. This may mean that it is a self-signed certificate, or someone may be trying to intercept your connection.</source>
        <translation>A Hostbay SSL-tanúsítványa nem megbízható. Lehet, hogy önaláírt tanúsítványról van szó, vagy valaki megpróbálja lehallgatni a kapcsolatot.</translation>
    </message>
    <message>
        <source>Month</source>
        <translation>Hónap</translation>
    </message>
    <message>
        <source>Operation</source>
        <translation>Művelet</translation>
    </message>
    <message>
        <source>Wednesday</source>
        <translation>Szerda</translation>
    </message>
    <message>
        <source>Out of space</source>
        <translation>Elfogyott a hely</translation>
    </message>
    <message>
        <source>You do not have the write privilege to this folder. Please select a different folder.</source>
        <translation>Nincs írási jogosultsága ehhez a mappához. Válasszon másik mappát.</translation>
    </message>
    <message>
        <source>Date Range</source>
        <translation>Dátumtartomány</translation>
    </message>
    <message>
        <source>Next %1 pages</source>
        <translation>Következő %1 oldal</translation>
    </message>
    <message>
        <source>Hour</source>
        <translation>Óra</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Típus</translation>
    </message>
    <message>
        <source>May</source>
        <translation>Május</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Kész</translation>
    </message>
    <message>
        <source>Locked</source>
        <translation>Zárolva</translation>
    </message>
    <message>
        <source>Last uploaded:</source>
        <translation>Utolsó feltöltés:</translation>
    </message>
    <message>
        <source>You have read only access to this shared folder. This means you will be able to receive the latest files on Loftra Server, but the modifications you make will not be uploaded.</source>
        <translation>Ehhez a megosztott mappához csak olvasási hozzáférése van. Megkapja a legújabb fájlokat a Loftra Server kiszolgálóról, de az Ön által végzett módosítások nem töltődnek fel.</translation>
    </message>
    <message>
        <source>Show deleted files</source>
        <translation>Törölt fájlok megjelenítése</translation>
    </message>
    <message>
        <source>No proxy</source>
        <translation>Nincs proxy</translation>
    </message>
    <message>
        <source>User account successfully changed. Please make sure that the account has authorization to sync, or set up a new connection.</source>
        <translation>A felhasználói fiók megváltozott. Győződjön meg arról, hogy a fiók jogosult a szinkronizálásra, vagy állítson be új kapcsolatot.</translation>
    </message>
    <message>
        <source>Server user home service is disabled</source>
        <translation>A szerver felhasználói saját mappa szolgáltatása le van tiltva</translation>
    </message>
    <message>
        <source>Use minimalist system tray icon</source>
        <translation>Minimalista tálcaikon használata</translation>
    </message>
    <message>
        <source>Search for Vantrel NAS in LAN.</source>
        <translation>Vantrel NAS keresése a helyi hálózaton.</translation>
    </message>
    <message>
        <source>Failed to back up the following paths:</source>
        <translation>A következő elérési utakról nem sikerült biztonsági mentést készíteni:</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Jelszó</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Felhasználónév</translation>
    </message>
    <message>
        <source>March</source>
        <translation>Március</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Beállítások</translation>
    </message>
    <message>
        <source>To</source>
        <translation>Eddig</translation>
    </message>
    <message>
        <source>Dialog box</source>
        <translation>Párbeszédpanel</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Súgó</translation>
    </message>
    <message>
        <source>Unlinking...</source>
        <translation>Társítás megszüntetése...</translation>
    </message>
    <message>
        <source>Back up files and folders with the prefix %1.</source>
        <translation>A(z) %1 előtagú fájlok és mappák mentése.</translation>
    </message>
    <message>
        <source>User name</source>
        <translation>Felhasználónév</translation>
    </message>
    <message>
        <source>Maximum retries reached.</source>
        <translation>Elérte a próbálkozások maximális számát.</translation>
    </message>
    <message>
        <source>The password of this account has expired. Please contact the system administrator.</source>
        <translation>A fiók jelszava lejárt. Forduljon a rendszergazdához.</translation>
    </message>
    <message>
        <source>Proxy</source>
        <translation>Proxy</translation>
    </message>
    <message>
        <source>Invalid Linkwell ID, or Loftra has not been enabled in Linkwell settings.</source>
        <translation>Érvénytelen Linkwell-azonosító, vagy a Loftra nincs engedélyezve a Linkwell beállításaiban.</translation>
    </message>
    <message>
        <source>Backup Settings</source>
        <translation>Biztonsági mentés beállításai</translation>
    </message>
    <message>
        <source>SSL Certificate Warning</source>
        <translation>SSL-tanúsítvány figyelmeztetés</translation>
    </message>
    <message>
        <source>%1 changes</source>
        <translation>%1 módosítás</translation>
    </message>
    <message>
        <source>Status abnormal</source>
        <translation>Rendellenes állapot</translation>
    </message>
    <message>
        <source>Connect your Vantrel NAS</source>
        <translation>Csatlakoztassa Vantrel NAS-eszközét</translation>
    </message>
    <message>
        <source>Yesterday</source>
        <translation>Tegnap</translation>
    </message>
    <message>
        <source>Server IP</source>
        <translation>Szerver IP-címe</translation>
    </message>
    <message>
        <source>equal to</source>
        <translation>egyenlő</translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation>Frissítés</translation>
    </message>
    <message>
        <source>Sunday</source>
        <translation>Vasárnap</translation>
    </message>
    <message>
        <source>Uploading...</source>
        <translation>Feltöltés...</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Szüneteltetés</translation>
    </message>
    <message>
        <source>Applying changes...</source>
        <translation>Módosítások alkalmazása...</translation>
    </message>
    <message>
        <source>Proceed anyway</source>
        <translation>Folytatás mindenképp</translation>
    </message>
    <message>
        <source>A Vantrel NAS is required to perform Loftra Backup.</source>
        <translation>A Loftra Backup használatához Vantrel NAS szükséges.</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Vissza</translation>
    </message>
    <message>
        <source>Failed to connect to the Linkwell server. Please check your network settings.</source>
        <translation>Nem sikerült kapcsolódni a Linkwell-szerverhez. Ellenőrizze a hálózati beállításokat.</translation>
    </message>
    <message>
        <source>Available storage for Loftra Server on NAS under 2GB, please remove the files on your NAS and restart Loftra services.</source>
        <translation>A Loftra Server számára elérhető tárhely a NAS-on 2 GB alatt van. Töröljön fájlokat a NAS-ról, és indítsa újra a Loftra szolgáltatásokat.</translation>
    </message>
    <message>
        <source>0 means unlimited</source>
        <translation>A 0 korlátlant jelent</translation>
    </message>
    <message>
        <source>December</source>
        <translation>December</translation>
    </message>
    <message>
        <source>April</source>
        <translation>Április</translation>
    </message>
    <message>
        <source>One-time password required.</source>
        <translation>Egyszeri jelszó szükséges.</translation>
    </message>
    <message>
        <source>Backing up...</source>
        <translation>Biztonsági mentés folyamatban...</translation>
    </message>
    <message>
        <source>One-time password incorrect.</source>
        <translation>Helytelen egyszeri jelszó.</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Elérési út</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Verzió</translation>
    </message>
    <message>
        <source>SSL certificate has been changed.</source>
        <translation>Az SSL-tanúsítvány megváltozott.</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>Kiválasztás</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Folytatás</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>The SSL certificate has been changed. This may mean that the Hostbay's certificate has been changed, or someone may be trying to intercept your connection.</source>
        <translation>Az SSL-tanúsítvány megváltozott. Lehet, hogy a Hostbay tanúsítványát lecserélték, vagy valaki megpróbálja lehallgatni a kapcsolatot.</translation>
    </message>
    <message>
        <source>%1 / %2</source>
        <translation>%1 / %2</translation>
    </message>
    <message>
        <source>Version Explorer</source>
        <translation>Verziókezelő</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Mégse</translation>
    </message>
    <message>
        <source>Start Now</source>
        <translation>Indítás most</translation>
    </message>
    <message>
        <source>Backup source</source>
        <translation>Biztonsági mentés forrása</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Sikertelen</translation>
    </message>
    <message>
        <source>This directory cannot be synced because one of the subfolders in this directory is being used in an existing sync task. Please select a different folder.</source>
        <translation>Ez a könyvtár nem szinkronizálható, mert egyik almappáját már egy meglévő szinkronizálási feladat használja. Válasszon másik mappát.</translation>
    </message>
    <message>
        <source>Failed to load information. Please try again.</source>
        <translation>Nem sikerült betölteni az adatokat. Próbálja újra.</translation>
    </message>
    <message>
        <source>Don't remove files in the remote backup folder when they are removed from the source.</source>
        <translation>Ne törölje a fájlokat a távoli mentési mappából, amikor azokat a forrásból törlik.</translation>
    </message>
    <message>
        <source>%1 upgrade failed (error code: %2).</source>
        <translation>A(z) %1 frissítése nem sikerült (hibakód: %2).</translation>
    </message>
    <message>
        <source>Database error occurs, please try again.</source>
        <translation>Adatbázishiba történt, próbálja újra.</translation>
    </message>
    <message>
        <source>Tuesday</source>
        <translation>Kedd</translation>
    </message>
    <message>
        <source>Invalid username/password or insufficient user privilege.</source>
        <translation>Érvénytelen felhasználónév vagy jelszó, vagy nem elegendő felhasználói jogosultság.</translation>
    </message>
    <message>
        <source>Last Week</source>
        <translation>Múlt hét</translation>
    </message>
    <message>
        <source>This shared folder is already in sync with your computer.</source>
        <translation>Ez a megosztott mappa már szinkronizálva van a számítógépével.</translation>
    </message>
    <message>
        <source>Your user account has been disabled or has insufficient user privileges.</source>
        <translation>A felhasználói fiókját letiltották, vagy nincs elegendő jogosultsága.</translation>
    </message>
    <message>
        <source>Calendar</source>
        <translation>Naptár</translation>
    </message>
    <message>
        <source>Modified Date</source>
        <translation>Módosítás dátuma</translation>
    </message>
    <message>
        <source>Monday</source>
        <translation>Hétfő</translation>
    </message>
    <message>
        <source>Please select backup source and destination.</source>
        <translation>Válassza ki a biztonsági mentés forrását és célhelyét.</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>Visszaállítás</translation>
    </message>
    <message>
        <source>From</source>
        <translation>Ettől</translation>
    </message>
    <message>
        <source>User name should not be empty.</source>
        <translation>A felhasználónév nem lehet üres.</translation>
    </message>
    <message>
        <source>Now</source>
        <translation>Most</translation>
    </message>
    <message>
        <source>Your user account does not have sync privileges.</source>
        <translation>A felhasználói fiókjának nincs szinkronizálási jogosultsága.</translation>
    </message>
    <message>
        <source>Checking username and password...</source>
        <translation>Felhasználónév és jelszó ellenőrzése...</translation>
    </message>
    <message>
        <source>Failed to back up %1 due to insufficient privileges or disk space.</source>
        <translation>A(z) %1 mentése nem sikerült elégtelen jogosultság vagy lemezterület miatt.</translation>
    </message>
    <message>
        <source>No shared folder available for backup.</source>
        <translation>Nincs biztonsági mentéshez elérhető megosztott mappa.</translation>
    </message>
    <message>
        <source>Friday</source>
        <translation>Péntek</translation>
    </message>
    <message>
        <source>Recent activities</source>
        <translation>Legutóbbi tevékenységek</translation>
    </message>
    <message>
        <source>Loftra Backup</source>
        <translation>Loftra Backup</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Hiba</translation>
    </message>
    <message>
        <source>Before you proceed, please make sure you have installed Loftra Server in Bundlehall on your Vantrel NAS.</source>
        <translation>Mielőtt továbblép, győződjön meg arról, hogy a Loftra Server telepítve van a Bundlehall alkalmazásból a Vantrel NAS-eszközén.</translation>
    </message>
    <message>
        <source>Failed to update Loftra database. Please restart or reinstall Loftra Backup to resume syncing.</source>
        <translation>Nem sikerült frissíteni a Loftra adatbázist. A szinkronizálás folytatásához indítsa újra vagy telepítse újra a Loftra Backup alkalmazást.</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Keresés</translation>
    </message>
    <message>
        <source>Backup data to:</source>
        <translation>Adatok mentése ide:</translation>
    </message>
    <message>
        <source>Summary</source>
        <translation>Összegzés</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Kapcsolat</translation>
    </message>
    <message>
        <source>Read only</source>
        <translation>Írásvédett</translation>
    </message>
    <message>
        <source>Your user quota limit has been reached.</source>
        <translation>Elérte a felhasználói kvótát.</translation>
    </message>
    <message>
        <source>Unlink</source>
        <translation>Társítás megszüntetése</translation>
    </message>
    <message>
        <source>Searching...</source>
        <translation>Keresés...</translation>
    </message>
    <message>
        <source>Waiting</source>
        <translation>Várakozás</translation>
    </message>
    <message>
        <source>Do you wish to switch to Linkwell? Even when on the go, your data to be protected as long as you're online.</source>
        <translation>Szeretne átváltani a Linkwell szolgáltatásra? Így útközben is védve vannak adatai, amíg online van.</translation>
    </message>
    <message>
        <source>Created date</source>
        <translation>Létrehozás dátuma</translation>
    </message>
    <message>
        <source>Loftra Backup is initializing...</source>
        <translation>A Loftra Backup inicializálása...</translation>
    </message>
    <message>
        <source>Proxy server IP/port should not be empty.</source>
        <translation>A proxyszerver IP-címe és portja nem lehet üres.</translation>
    </message>
    <message>
        <source>This folder does not exist.</source>
        <translation>Ez a mappa nem létezik.</translation>
    </message>
    <message>
        <source>Auto-detect</source>
        <translation>Automatikus észlelés</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>Szüneteltetve</translation>
    </message>
    <message>
        <source>Filename and filename extension</source>
        <translation>Fájlnév és fájlkiterjesztés</translation>
    </message>
    <message>
        <source>Unlinking will reset all your backup settings. Are you sure you want to continue?</source>
        <translation>A társítás megszüntetése visszaállítja az összes biztonsági mentési beállítást. Biztosan folytatja?</translation>
    </message>
    <message>
        <source>Synchronization folder is unmounted.</source>
        <translation>A szinkronizálási mappa nincs csatlakoztatva.</translation>
    </message>
    <message>
        <source>Connection to your Vantrel NAS cannot be established in your network environment. Please make sure Linkwell relay service has been enabled on your Vantrel NAS.</source>
        <translation>A hálózati környezetében nem hozható létre kapcsolat a Vantrel NAS-eszközzel. Győződjön meg arról, hogy a Linkwell továbbító szolgáltatás engedélyezve van a Vantrel NAS-eszközön.</translation>
    </message>
    <message>
        <source>Authentication error</source>
        <translation>Hitelesítési hiba</translation>
    </message>
    <message>
        <source>The target is being used by another backup task, please choose another path or change your computer name.</source>
        <translation>A célt egy másik biztonsági mentési feladat használja. Válasszon másik elérési utat, vagy módosítsa a számítógép nevét.</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Mappa</translation>
    </message>
    <message>
        <source>September</source>
        <translation>Szeptember</translation>
    </message>
    <message>
        <source>Please review your backup settings.</source>
        <translation>Tekintse át a biztonsági mentés beállításait.</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>Letöltés folyamatban</translation>
    </message>
    <message>
        <source>Previous month</source>
        <translation>Előző hónap</translation>
    </message>
    <message>
        <source>August</source>
        <translation>Augusztus</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Letöltés</translation>
    </message>
    <message>
        <source>The filenames or filename extensions listed below will not be synced:</source>
        <translation>Az alább felsorolt fájlnevek vagy fájlkiterjesztések nem lesznek szinkronizálva:</translation>
    </message>
    <message>
        <source>Please upgrade Loftra Backup.</source>
        <translation>Frissítse a Loftra Backup alkalmazást.</translation>
    </message>
    <message>
        <source>Do you wish to set the target as read-only, so other computers cannot modify it?</source>
        <translation>Szeretné írásvédetté tenni a célt, hogy más számítógépek ne módosíthassák?</translation>
    </message>
    <message>
        <source>Language settings</source>
        <translation>Nyelvi beállítások</translation>
    </message>
    <message>
        <source>Start Loftra Backup upon user login</source>
        <translation>A Loftra Backup indítása a felhasználó bejelentkezésekor</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Törlés</translation>
    </message>
    <message>
        <source>January</source>
        <translation>Január</translation>
    </message>
    <message>
        <source>Account does not have write privileges.</source>
        <translation>A fióknak nincs írási jogosultsága.</translation>
    </message>
    <message>
        <source>Day</source>
        <translation>Nap</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Nyelv</translation>
    </message>
    <message>
        <source>Remote folder is disabled or is non-existent</source>
        <translation>A távoli mappa le van tiltva, vagy nem létezik</translation>
    </message>
    <message>
        <source>You do not have read-write privilege to the following folders:</source>
        <translation>Nincs olvasási és írási jogosultsága a következő mappákhoz:</translation>
    </message>
    <message>
        <source>Updating...</source>
        <translation>Frissítés...</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Újratöltés</translation>
    </message>
    <message>
        <source>Last Month</source>
        <translation>Múlt hónap</translation>
    </message>
    <message>
        <source>Shared folder quota limit reached.</source>
        <translation>Elérte a megosztott mappa kvótáját.</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Kilépés</translation>
    </message>
    <message>
        <source>No need</source>
        <translation>Nem szükséges</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Alaphelyzet</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Loftra Backup is ready.</source>
        <translation>A Loftra Backup készen áll.</translation>
    </message>
    <message>
        <source>Account does not have privileges.</source>
        <translation>A fióknak nincs jogosultsága.</translation>
    </message>
    <message>
        <source>Not now</source>
        <translation>Most nem</translation>
    </message>
    <message>
        <source>First Page</source>
        <translation>Első oldal</translation>
    </message>
    <message>
        <source>October</source>
        <translation>Október</translation>
    </message>
    <message>
        <source>File name or file extension (e.g. Loftra.exe, *.iso)</source>
        <translation>Fájlnév vagy fájlkiterjesztés (pl. Loftra.exe, *.iso)</translation>
    </message>
    <message>
        <source>Backup status</source>
        <translation>Biztonsági mentés állapota</translation>
    </message>
    <message>
        <source>Thursday</source>
        <translation>Csütörtök</translation>
    </message>
    <message>
        <source>Week</source>
        <translation>Hét</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Betöltés...</translation>
    </message>
    <message>
        <source>Add new folder</source>
        <translation>Új mappa hozzáadása</translation>
    </message>
    <message>
        <source>Please upgrade your Loftra Server package.</source>
        <translation>Frissítse a Loftra Server csomagot.</translation>
    </message>
    <message>
        <source>Testing connection...</source>
        <translation>Kapcsolat tesztelése...</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Folytatás</translation>
    </message>
    <message>
        <source>Backing up %1</source>
        <translation>Mentés: %1</translation>
    </message>
    <message>
        <source>Preparing</source>
        <translation>Előkészítés</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Információ</translation>
    </message>
    <message>
        <source>Processing %1 file(s)...</source>
        <translation>%1 fájl feldolgozása...</translation>
    </message>
    <message>
        <source>One-time password required. Please log in to HBM to configure your one-time password.</source>
        <translation>Egyszeri jelszó szükséges. Jelentkezzen be a HBM felületére az egyszeri jelszó beállításához.</translation>
    </message>
    <message>
        <source>Domain name or Linkwell ID</source>
        <translation>Tartománynév vagy Linkwell-azonosító</translation>
    </message>
    <message>
        <source>Any</source>
        <translation>Bármely</translation>
    </message>
    <message>
        <source>Enable SSL data transmission encryption</source>
        <translation>SSL-titkosítás engedélyezése az adatátvitelhez</translation>
    </message>
    <message>
        <source>Failed: no content of this version on the server</source>
        <translation>Sikertelen: a kiszolgálón nincs meg ennek a verziónak a tartalma</translation>
    </message>
    <message>
        <source>Failed: the disk is full</source>
        <translation>Sikertelen: a lemez megtelt</translation>
    </message>
    <message>
        <source>Failed: permission denied</source>
        <translation>Sikertelen: hozzáférés megtagadva</translation>
    </message>
    <message>
        <source>Failed: not in a backup folder any more</source>
        <translation>Sikertelen: már nincs biztonsági mentési mappában</translation>
    </message>
    <message>
        <source>Failed: the backup folder's disk is not mounted</source>
        <translation>Sikertelen: a biztonsági mentési mappa lemeze nincs csatlakoztatva</translation>
    </message>
    <message>
        <source>Failed: this kind of item cannot be restored</source>
        <translation>Sikertelen: ez az elemtípus nem állítható vissza</translation>
    </message>
    <message>
        <source>Failed: the name cannot be used on this computer</source>
        <translation>Sikertelen: a név nem használható ezen a számítógépen</translation>
    </message>
    <message>
        <source>Failed: the server cannot be reached</source>
        <translation>Sikertelen: a kiszolgáló nem érhető el</translation>
    </message>
    <message>
        <source>Failed (error code: %1)</source>
        <translation>Sikertelen (hibakód: %1)</translation>
    </message>
    <message>
        <source>Completed, your newer copy kept</source>
        <translation>Kész, az újabb példánya megmaradt</translation>
    </message>
    <message>
        <source>Your newer copy was kept as %1</source>
        <translation>Az újabb példánya megmaradt ezen a néven: %1</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Bezárás</translation>
    </message>
    <message>
        <source>Please fill in "%1".</source>
        <translation>Kérjük, töltse ki a(z) „%1” mezőt.</translation>
    </message>
    <message>
        <source>No server was found on the local network. Please enter the server's address.</source>
        <translation>A helyi hálózaton nem található kiszolgáló. Adja meg a kiszolgáló címét.</translation>
    </message>
    <message>
        <source>The proxy server does not work: connected without it.</source>
        <translation>A proxyszerver nem működik: kapcsolódás nélküle.</translation>
    </message>
</context>
</TS>
