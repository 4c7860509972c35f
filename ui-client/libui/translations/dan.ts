<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="da_DK" sourcelanguage="en_US">
<context>
    <name>global</name>
    <message>
        <source>An error occurred (error code: %1). Please contact Vantrel Online Support for help.</source>
        <translation>Der opstod en fejl (fejlkode: %1). Kontakt Vantrel Online Support for at få hjælp.</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>Server</translation>
    </message>
    <message>
        <source>Untrusted SSL certificate</source>
        <translation>SSL-certifikat, der ikke er tillid til</translation>
    </message>
    <message>
        <source>Initialization failed.</source>
        <translation>Initialiseringen mislykkedes.</translation>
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
        <translation>Næste</translation>
    </message>
    <message>
        <source>Connection failed. Please check your network settings and try again.</source>
        <translation>Forbindelsen mislykkedes. Kontrollér dine netværksindstillinger, og prøv igen.</translation>
    </message>
    <message>
        <source>Backup destination</source>
        <translation>Backupdestination</translation>
    </message>
    <message>
        <source>System default</source>
        <translation>Systemstandard</translation>
    </message>
    <message>
        <source>Select backup source:</source>
        <translation>Vælg backupkilde:</translation>
    </message>
    <message>
        <source>Not yet selected</source>
        <translation>Endnu ikke valgt</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Navn</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Fuldført</translation>
    </message>
    <message>
        <source>Backup completed.</source>
        <translation>Backup fuldført.</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>Opretter forbindelse</translation>
    </message>
    <message>
        <source>Select your backup dataset and destination.</source>
        <translation>Vælg dine backupdata og destinationen.</translation>
    </message>
    <message>
        <source>Authentication error. Remote folder list could not be accessed.</source>
        <translation>Godkendelsesfejl. Der var ikke adgang til listen over fjernmapper.</translation>
    </message>
    <message>
        <source>User account information is unavailable.</source>
        <translation>Oplysninger om brugerkontoen er ikke tilgængelige.</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>The connection information is incorrect. Please check your IP address, username and password. If you are connecting to a different server or have reinstalled Loftra Server, please unlink and create a new task.</source>
        <translation>Forbindelsesoplysningerne er forkerte. Kontrollér IP-adresse, brugernavn og adgangskode. Hvis du opretter forbindelse til en anden server eller har geninstalleret Loftra Server, skal du fjerne tilknytningen og oprette en ny opgave.</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Om</translation>
    </message>
    <message>
        <source>Last Page</source>
        <translation>Sidste side</translation>
    </message>
    <message>
        <source>Local folder missing.</source>
        <translation>Lokal mappe mangler.</translation>
    </message>
    <message>
        <source>Link to your NAS and start backing up your data immediately.</source>
        <translation>Tilknyt din NAS, og begynd at tage backup af dine data med det samme.</translation>
    </message>
    <message>
        <source>Today</source>
        <translation>I dag</translation>
    </message>
    <message>
        <source>Saturday</source>
        <translation>Lørdag</translation>
    </message>
    <message>
        <source>November</source>
        <translation>November</translation>
    </message>
    <message>
        <source>items</source>
        <translation>elementer</translation>
    </message>
    <message>
        <source>less than</source>
        <translation>mindre end</translation>
    </message>
    <message>
        <source>An unknown issue has occurred, please restart Loftra Backup.</source>
        <translation>Der opstod et ukendt problem. Genstart Loftra Backup.</translation>
    </message>
    <message>
        <source>Backup rules</source>
        <translation>Backupregler</translation>
    </message>
    <message>
        <source>Main app</source>
        <translation>Hovedprogram</translation>
    </message>
    <message>
        <source>Specify the file size between 0-10240000 MB, with 0 MB being unlimited.</source>
        <translation>Angiv en filstørrelse mellem 0 og 10240000 MB; 0 MB betyder ubegrænset.</translation>
    </message>
    <message>
        <source>Manual</source>
        <translation>Manuel</translation>
    </message>
    <message>
        <source>This folder is invalid. Please choose another folder to sync.</source>
        <translation>Denne mappe er ugyldig. Vælg en anden mappe at synkronisere.</translation>
    </message>
    <message>
        <source>Add file name or file extension</source>
        <translation>Tilføj filnavn eller filtypenavn</translation>
    </message>
    <message>
        <source>Enable proxy authentication</source>
        <translation>Aktivér proxygodkendelse</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Forløb</translation>
    </message>
    <message>
        <source>Minute</source>
        <translation>Minut</translation>
    </message>
    <message>
        <source>No data </source>
        <translation>Ingen data </translation>
    </message>
    <message>
        <source>Enter 6-digit code</source>
        <translation>Indtast 6-cifret kode</translation>
    </message>
    <message>
        <source>Previous %1 pages</source>
        <translation>Forrige %1 sider</translation>
    </message>
    <message>
        <source>Authentication error. Your user account has been disabled.</source>
        <translation>Godkendelsesfejl. Din brugerkonto er blevet deaktiveret.</translation>
    </message>
    <message>
        <source>Next month</source>
        <translation>Næste måned</translation>
    </message>
    <message>
        <source>Max file size (MB):</source>
        <translation>Maks. filstørrelse (MB):</translation>
    </message>
    <message>
        <source>Please restart %1 to apply the new language settings.</source>
        <translation>Genstart %1 for at anvende de nye sprogindstillinger.</translation>
    </message>
    <message>
        <source>Sync folder on the server has been re-enabled. Please remove this task and create a new one.</source>
        <translation>Synkroniseringsmappen på serveren er blevet genaktiveret. Fjern denne opgave, og opret en ny.</translation>
    </message>
    <message>
        <source>Vantrel Loftra Backup helps you secure your data effortlessly</source>
        <translation>Vantrel Loftra Backup beskytter dine data ubesværet</translation>
    </message>
    <message>
        <source>Date &amp; Time</source>
        <translation>Dato og klokkeslæt</translation>
    </message>
    <message>
        <source>greater than</source>
        <translation>større end</translation>
    </message>
    <message>
        <source>Customize</source>
        <translation>Tilpas</translation>
    </message>
    <message>
        <source>June</source>
        <translation>Juni</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Avanceret</translation>
    </message>
    <message>
        <source>Contents in following subfolders will not be backed up:</source>
        <translation>Indholdet i følgende undermapper bliver ikke sikkerhedskopieret:</translation>
    </message>
    <message>
        <source>Invalid port number.</source>
        <translation>Ugyldigt portnummer.</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Fil</translation>
    </message>
    <message>
        <source>Copyright (C) %1 Vantrel. All rights reserved.</source>
        <translation>Copyright (C) %1 Vantrel. Alle rettigheder forbeholdes.</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>Konto</translation>
    </message>
    <message>
        <source>Hide deleted files</source>
        <translation>Skjul slettede filer</translation>
    </message>
    <message>
        <source>Server incompatibility. Please align the version of Loftra Backup and Loftra Server.</source>
        <translation>Serveren er ikke kompatibel. Afstem versionerne af Loftra Backup og Loftra Server.</translation>
    </message>
    <message>
        <source>Your user quota limit reached.</source>
        <translation>Din brugerkvote er nået.</translation>
    </message>
    <message>
        <source>Welcome</source>
        <translation>Velkommen</translation>
    </message>
    <message>
        <source>Browse previous versions</source>
        <translation>Gennemse tidligere versioner</translation>
    </message>
    <message>
        <source>Keyword</source>
        <translation>Nøgleord</translation>
    </message>
    <message>
        <source>File path</source>
        <translation>Filsti</translation>
    </message>
    <message>
        <source>Computer name</source>
        <translation>Computernavn</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Størrelse</translation>
    </message>
    <message>
        <source>Server mismatched. Please correct your server address, or unlink and start a new connection.</source>
        <translation>Serveren stemmer ikke overens. Ret serveradressen, eller fjern tilknytningen og opret en ny forbindelse.</translation>
    </message>
    <message>
        <source>Backup destination is read-only.</source>
        <translation>Backupdestinationen er skrivebeskyttet.</translation>
    </message>
    <message>
        <source>Server shared folder is unmounted</source>
        <translation>Serverens delte mappe er ikke monteret</translation>
    </message>
    <message>
        <source>Access from your current IP address is denied.</source>
        <translation>Adgang fra din nuværende IP-adresse er nægtet.</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Anvend</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Indstillinger</translation>
    </message>
    <message>
        <source>A new version of Loftra Backup is available. Click here to update.</source>
        <translation>Der findes en ny version af Loftra Backup. Klik her for at opdatere.</translation>
    </message>
    <message>
        <source>The SSL certificate of the Hostbay is not trusted. This may mean that it is a self-signed certificate, or someone may be trying to intercept your connection.</source>
        <translation>Der er ikke tillid til SSL-certifikatet for Hostbay. Det kan være et selvsigneret certifikat, eller nogen forsøger måske at opsnappe din forbindelse.</translation>
    </message>
    <message>
        <source>Month</source>
        <translation>Måned</translation>
    </message>
    <message>
        <source>Operation</source>
        <translation>Handling</translation>
    </message>
    <message>
        <source>Wednesday</source>
        <translation>Onsdag</translation>
    </message>
    <message>
        <source>Out of space</source>
        <translation>Ikke mere plads</translation>
    </message>
    <message>
        <source>You do not have the write privilege to this folder. Please select a different folder.</source>
        <translation>Du har ikke skriverettighed til denne mappe. Vælg en anden mappe.</translation>
    </message>
    <message>
        <source>Date Range</source>
        <translation>Datointerval</translation>
    </message>
    <message>
        <source>Next %1 pages</source>
        <translation>Næste %1 sider</translation>
    </message>
    <message>
        <source>Hour</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>May</source>
        <translation>Maj</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Færdig</translation>
    </message>
    <message>
        <source>Locked</source>
        <translation>Låst</translation>
    </message>
    <message>
        <source>Last uploaded:</source>
        <translation>Senest uploadet:</translation>
    </message>
    <message>
        <source>You have read only access to this shared folder. This means you will be able to receive the latest files on Loftra Server, but the modifications you make will not be uploaded.</source>
        <translation>Du har kun læseadgang til denne delte mappe. Du modtager de nyeste filer fra Loftra Server, men dine ændringer bliver ikke uploadet.</translation>
    </message>
    <message>
        <source>Show deleted files</source>
        <translation>Vis slettede filer</translation>
    </message>
    <message>
        <source>No proxy</source>
        <translation>Ingen proxy</translation>
    </message>
    <message>
        <source>User account successfully changed. Please make sure that the account has authorization to sync, or set up a new connection.</source>
        <translation>Brugerkontoen er ændret. Sørg for, at kontoen har tilladelse til at synkronisere, eller opret en ny forbindelse.</translation>
    </message>
    <message>
        <source>Server user home service is disabled</source>
        <translation>Serverens tjeneste for brugerhjemmemapper er deaktiveret</translation>
    </message>
    <message>
        <source>Use minimalist system tray icon</source>
        <translation>Brug minimalistisk ikon i meddelelsesområdet</translation>
    </message>
    <message>
        <source>Search for Vantrel NAS in LAN.</source>
        <translation>Søg efter Vantrel NAS på LAN.</translation>
    </message>
    <message>
        <source>Failed to back up the following paths:</source>
        <translation>Der kunne ikke tages backup af følgende stier:</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Adgangskode</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Brugernavn</translation>
    </message>
    <message>
        <source>March</source>
        <translation>Marts</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Indstillinger</translation>
    </message>
    <message>
        <source>To</source>
        <translation>Til</translation>
    </message>
    <message>
        <source>Dialog box</source>
        <translation>Dialogboks</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Hjælp</translation>
    </message>
    <message>
        <source>Unlinking...</source>
        <translation>Fjerner tilknytning...</translation>
    </message>
    <message>
        <source>Back up files and folders with the prefix %1.</source>
        <translation>Tag backup af filer og mapper med præfikset %1.</translation>
    </message>
    <message>
        <source>User name</source>
        <translation>Brugernavn</translation>
    </message>
    <message>
        <source>Maximum retries reached.</source>
        <translation>Maksimalt antal forsøg er nået.</translation>
    </message>
    <message>
        <source>The password of this account has expired. Please contact the system administrator.</source>
        <translation>Adgangskoden til denne konto er udløbet. Kontakt systemadministratoren.</translation>
    </message>
    <message>
        <source>Proxy</source>
        <translation>Proxy</translation>
    </message>
    <message>
        <source>Invalid Linkwell ID, or Loftra has not been enabled in Linkwell settings.</source>
        <translation>Ugyldigt Linkwell-id, eller Loftra er ikke aktiveret i Linkwell-indstillingerne.</translation>
    </message>
    <message>
        <source>Backup Settings</source>
        <translation>Backupindstillinger</translation>
    </message>
    <message>
        <source>SSL Certificate Warning</source>
        <translation>Advarsel om SSL-certifikat</translation>
    </message>
    <message>
        <source>%1 changes</source>
        <translation>%1 ændringer</translation>
    </message>
    <message>
        <source>Status abnormal</source>
        <translation>Unormal status</translation>
    </message>
    <message>
        <source>Connect your Vantrel NAS</source>
        <translation>Tilslut din Vantrel NAS</translation>
    </message>
    <message>
        <source>Yesterday</source>
        <translation>I går</translation>
    </message>
    <message>
        <source>Server IP</source>
        <translation>Server-IP</translation>
    </message>
    <message>
        <source>equal to</source>
        <translation>lig med</translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation>Opgradér</translation>
    </message>
    <message>
        <source>Sunday</source>
        <translation>Søndag</translation>
    </message>
    <message>
        <source>Uploading...</source>
        <translation>Uploader...</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Applying changes...</source>
        <translation>Anvender ændringer...</translation>
    </message>
    <message>
        <source>Proceed anyway</source>
        <translation>Fortsæt alligevel</translation>
    </message>
    <message>
        <source>A Vantrel NAS is required to perform Loftra Backup.</source>
        <translation>Loftra Backup kræver en Vantrel NAS.</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Tilbage</translation>
    </message>
    <message>
        <source>Failed to connect to the Linkwell server. Please check your network settings.</source>
        <translation>Der kunne ikke oprettes forbindelse til Linkwell-serveren. Kontrollér dine netværksindstillinger.</translation>
    </message>
    <message>
        <source>Available storage for Loftra Server on NAS under 2GB, please remove the files on your NAS and restart Loftra services.</source>
        <translation>Den ledige lagerplads til Loftra Server på NAS er under 2 GB. Fjern filer fra din NAS, og genstart Loftra-tjenesterne.</translation>
    </message>
    <message>
        <source>0 means unlimited</source>
        <translation>0 betyder ubegrænset</translation>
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
        <translation>Engangsadgangskode påkrævet.</translation>
    </message>
    <message>
        <source>Backing up...</source>
        <translation>Tager backup...</translation>
    </message>
    <message>
        <source>One-time password incorrect.</source>
        <translation>Forkert engangsadgangskode.</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Sti</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>SSL certificate has been changed.</source>
        <translation>SSL-certifikatet er blevet ændret.</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>Vælg</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Fortsæt</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>The SSL certificate has been changed. This may mean that the Hostbay's certificate has been changed, or someone may be trying to intercept your connection.</source>
        <translation>SSL-certifikatet er blevet ændret. Certifikatet for Hostbay kan være udskiftet, eller nogen forsøger måske at opsnappe din forbindelse.</translation>
    </message>
    <message>
        <source>%1 / %2</source>
        <translation>%1 / %2</translation>
    </message>
    <message>
        <source>Version Explorer</source>
        <translation>Versionsoversigt</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuller</translation>
    </message>
    <message>
        <source>Start Now</source>
        <translation>Start nu</translation>
    </message>
    <message>
        <source>Backup source</source>
        <translation>Backupkilde</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Mislykkedes</translation>
    </message>
    <message>
        <source>This directory cannot be synced because one of the subfolders in this directory is being used in an existing sync task. Please select a different folder.</source>
        <translation>Denne mappe kan ikke synkroniseres, fordi en af dens undermapper allerede bruges i en eksisterende synkroniseringsopgave. Vælg en anden mappe.</translation>
    </message>
    <message>
        <source>Failed to load information. Please try again.</source>
        <translation>Oplysningerne kunne ikke indlæses. Prøv igen.</translation>
    </message>
    <message>
        <source>Don't remove files in the remote backup folder when they are removed from the source.</source>
        <translation>Fjern ikke filer i fjernbackupmappen, når de fjernes fra kilden.</translation>
    </message>
    <message>
        <source>%1 upgrade failed (error code: %2).</source>
        <translation>Opgraderingen af %1 mislykkedes (fejlkode: %2).</translation>
    </message>
    <message>
        <source>Database error occurs, please try again.</source>
        <translation>Der opstod en databasefejl. Prøv igen.</translation>
    </message>
    <message>
        <source>Tuesday</source>
        <translation>Tirsdag</translation>
    </message>
    <message>
        <source>Invalid username/password or insufficient user privilege.</source>
        <translation>Ugyldigt brugernavn eller adgangskode, eller utilstrækkelige brugerrettigheder.</translation>
    </message>
    <message>
        <source>Last Week</source>
        <translation>Sidste uge</translation>
    </message>
    <message>
        <source>This shared folder is already in sync with your computer.</source>
        <translation>Denne delte mappe synkroniseres allerede med din computer.</translation>
    </message>
    <message>
        <source>Your user account has been disabled or has insufficient user privileges.</source>
        <translation>Din brugerkonto er deaktiveret eller har utilstrækkelige rettigheder.</translation>
    </message>
    <message>
        <source>Calendar</source>
        <translation>Kalender</translation>
    </message>
    <message>
        <source>Modified Date</source>
        <translation>Ændringsdato</translation>
    </message>
    <message>
        <source>Monday</source>
        <translation>Mandag</translation>
    </message>
    <message>
        <source>Please select backup source and destination.</source>
        <translation>Vælg backupkilde og -destination.</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>Gendan</translation>
    </message>
    <message>
        <source>From</source>
        <translation>Fra</translation>
    </message>
    <message>
        <source>User name should not be empty.</source>
        <translation>Brugernavnet må ikke være tomt.</translation>
    </message>
    <message>
        <source>Now</source>
        <translation>Nu</translation>
    </message>
    <message>
        <source>Your user account does not have sync privileges.</source>
        <translation>Din brugerkonto har ikke synkroniseringsrettigheder.</translation>
    </message>
    <message>
        <source>Checking username and password...</source>
        <translation>Kontrollerer brugernavn og adgangskode...</translation>
    </message>
    <message>
        <source>Failed to back up %1 due to insufficient privileges or disk space.</source>
        <translation>Der kunne ikke tages backup af %1 på grund af utilstrækkelige rettigheder eller diskplads.</translation>
    </message>
    <message>
        <source>No shared folder available for backup.</source>
        <translation>Ingen delt mappe til rådighed for backup.</translation>
    </message>
    <message>
        <source>Friday</source>
        <translation>Fredag</translation>
    </message>
    <message>
        <source>Recent activities</source>
        <translation>Seneste aktiviteter</translation>
    </message>
    <message>
        <source>Loftra Backup</source>
        <translation>Loftra Backup</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fejl</translation>
    </message>
    <message>
        <source>Before you proceed, please make sure you have installed Loftra Server in Bundlehall on your Vantrel NAS.</source>
        <translation>Før du fortsætter, skal du sikre dig, at Loftra Server er installeret fra Bundlehall på din Vantrel NAS.</translation>
    </message>
    <message>
        <source>Failed to update Loftra database. Please restart or reinstall Loftra Backup to resume syncing.</source>
        <translation>Loftra-databasen kunne ikke opdateres. Genstart eller geninstaller Loftra Backup for at genoptage synkroniseringen.</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Søg</translation>
    </message>
    <message>
        <source>Backup data to:</source>
        <translation>Tag backup af data til:</translation>
    </message>
    <message>
        <source>Summary</source>
        <translation>Oversigt</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Forbindelse</translation>
    </message>
    <message>
        <source>Read only</source>
        <translation>Skrivebeskyttet</translation>
    </message>
    <message>
        <source>Your user quota limit has been reached.</source>
        <translation>Din brugerkvote er nået.</translation>
    </message>
    <message>
        <source>Unlink</source>
        <translation>Fjern tilknytning</translation>
    </message>
    <message>
        <source>Searching...</source>
        <translation>Søger...</translation>
    </message>
    <message>
        <source>Waiting</source>
        <translation>Venter</translation>
    </message>
    <message>
        <source>Do you wish to switch to Linkwell? Even when on the go, your data to be protected as long as you're online.</source>
        <translation>Vil du skifte til Linkwell? Selv når du er på farten, er dine data beskyttet, så længe du er online.</translation>
    </message>
    <message>
        <source>Created date</source>
        <translation>Oprettelsesdato</translation>
    </message>
    <message>
        <source>Loftra Backup is initializing...</source>
        <translation>Loftra Backup initialiseres...</translation>
    </message>
    <message>
        <source>Proxy server IP/port should not be empty.</source>
        <translation>Proxyserverens IP-adresse og port må ikke være tomme.</translation>
    </message>
    <message>
        <source>This folder does not exist.</source>
        <translation>Denne mappe findes ikke.</translation>
    </message>
    <message>
        <source>Auto-detect</source>
        <translation>Registrér automatisk</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>Sat på pause</translation>
    </message>
    <message>
        <source>Filename and filename extension</source>
        <translation>Filnavn og filtypenavn</translation>
    </message>
    <message>
        <source>Unlinking will reset all your backup settings. Are you sure you want to continue?</source>
        <translation>Hvis du fjerner tilknytningen, nulstilles alle dine backupindstillinger. Er du sikker på, at du vil fortsætte?</translation>
    </message>
    <message>
        <source>Synchronization folder is unmounted.</source>
        <translation>Synkroniseringsmappen er ikke monteret.</translation>
    </message>
    <message>
        <source>Connection to your Vantrel NAS cannot be established in your network environment. Please make sure Linkwell relay service has been enabled on your Vantrel NAS.</source>
        <translation>Der kan ikke oprettes forbindelse til din Vantrel NAS i dit netværksmiljø. Sørg for, at Linkwell-relætjenesten er aktiveret på din Vantrel NAS.</translation>
    </message>
    <message>
        <source>Authentication error</source>
        <translation>Godkendelsesfejl</translation>
    </message>
    <message>
        <source>The target is being used by another backup task, please choose another path or change your computer name.</source>
        <translation>Destinationen bruges af en anden backupopgave. Vælg en anden sti, eller skift navnet på din computer.</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Mappe</translation>
    </message>
    <message>
        <source>September</source>
        <translation>September</translation>
    </message>
    <message>
        <source>Please review your backup settings.</source>
        <translation>Gennemgå dine backupindstillinger.</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>Downloader</translation>
    </message>
    <message>
        <source>Previous month</source>
        <translation>Forrige måned</translation>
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
        <translation>Filnavnene og filtypenavnene nedenfor bliver ikke synkroniseret:</translation>
    </message>
    <message>
        <source>Please upgrade Loftra Backup.</source>
        <translation>Opgrader Loftra Backup.</translation>
    </message>
    <message>
        <source>Do you wish to set the target as read-only, so other computers cannot modify it?</source>
        <translation>Vil du gøre destinationen skrivebeskyttet, så andre computere ikke kan ændre den?</translation>
    </message>
    <message>
        <source>Language settings</source>
        <translation>Sprogindstillinger</translation>
    </message>
    <message>
        <source>Start Loftra Backup upon user login</source>
        <translation>Start Loftra Backup, når brugeren logger på</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Ryd</translation>
    </message>
    <message>
        <source>January</source>
        <translation>Januar</translation>
    </message>
    <message>
        <source>Account does not have write privileges.</source>
        <translation>Kontoen har ikke skriverettigheder.</translation>
    </message>
    <message>
        <source>Day</source>
        <translation>Dag</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Sprog</translation>
    </message>
    <message>
        <source>Remote folder is disabled or is non-existent</source>
        <translation>Fjernmappen er deaktiveret eller findes ikke</translation>
    </message>
    <message>
        <source>You do not have read-write privilege to the following folders:</source>
        <translation>Du har ikke læse- og skriverettigheder til følgende mapper:</translation>
    </message>
    <message>
        <source>Updating...</source>
        <translation>Opdaterer...</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Opdater</translation>
    </message>
    <message>
        <source>Last Month</source>
        <translation>Sidste måned</translation>
    </message>
    <message>
        <source>Shared folder quota limit reached.</source>
        <translation>Kvoten for den delte mappe er nået.</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Afslut</translation>
    </message>
    <message>
        <source>No need</source>
        <translation>Ikke nødvendigt</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Nulstil</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Loftra Backup is ready.</source>
        <translation>Loftra Backup er klar.</translation>
    </message>
    <message>
        <source>Account does not have privileges.</source>
        <translation>Kontoen har ikke rettigheder.</translation>
    </message>
    <message>
        <source>Not now</source>
        <translation>Ikke nu</translation>
    </message>
    <message>
        <source>First Page</source>
        <translation>Første side</translation>
    </message>
    <message>
        <source>October</source>
        <translation>Oktober</translation>
    </message>
    <message>
        <source>File name or file extension (e.g. Loftra.exe, *.iso)</source>
        <translation>Filnavn eller filtypenavn (f.eks. Loftra.exe, *.iso)</translation>
    </message>
    <message>
        <source>Backup status</source>
        <translation>Backupstatus</translation>
    </message>
    <message>
        <source>Thursday</source>
        <translation>Torsdag</translation>
    </message>
    <message>
        <source>Week</source>
        <translation>Uge</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Indlæser...</translation>
    </message>
    <message>
        <source>Add new folder</source>
        <translation>Tilføj ny mappe</translation>
    </message>
    <message>
        <source>Please upgrade your Loftra Server package.</source>
        <translation>Opgrader din Loftra Server-pakke.</translation>
    </message>
    <message>
        <source>Testing connection...</source>
        <translation>Tester forbindelsen...</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Genoptag</translation>
    </message>
    <message>
        <source>Backing up %1</source>
        <translation>Tager backup af %1</translation>
    </message>
    <message>
        <source>Preparing</source>
        <translation>Forbereder</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>Processing %1 file(s)...</source>
        <translation>Behandler %1 fil(er)...</translation>
    </message>
    <message>
        <source>One-time password required. Please log in to HBM to configure your one-time password.</source>
        <translation>Engangsadgangskode påkrævet. Log på HBM for at konfigurere din engangsadgangskode.</translation>
    </message>
    <message>
        <source>Domain name or Linkwell ID</source>
        <translation>Domænenavn eller Linkwell-id</translation>
    </message>
    <message>
        <source>Any</source>
        <translation>Alle</translation>
    </message>
    <message>
        <source>Enable SSL data transmission encryption</source>
        <translation>Aktivér SSL-kryptering af dataoverførsel</translation>
    </message>
    <message>
        <source>Failed: no content of this version on the server</source>
        <translation>Mislykkedes: serveren har intet indhold af denne version</translation>
    </message>
    <message>
        <source>Failed: the disk is full</source>
        <translation>Mislykkedes: disken er fuld</translation>
    </message>
    <message>
        <source>Failed: permission denied</source>
        <translation>Mislykkedes: adgang nægtet</translation>
    </message>
    <message>
        <source>Failed: not in a backup folder any more</source>
        <translation>Mislykkedes: ikke længere i en sikkerhedskopimappe</translation>
    </message>
    <message>
        <source>Failed: the backup folder's disk is not mounted</source>
        <translation>Mislykkedes: sikkerhedskopimappens disk er ikke monteret</translation>
    </message>
    <message>
        <source>Failed: this kind of item cannot be restored</source>
        <translation>Mislykkedes: denne type element kan ikke gendannes</translation>
    </message>
    <message>
        <source>Failed: the name cannot be used on this computer</source>
        <translation>Mislykkedes: navnet kan ikke bruges på denne computer</translation>
    </message>
    <message>
        <source>Failed: the server cannot be reached</source>
        <translation>Mislykkedes: serveren kan ikke nås</translation>
    </message>
    <message>
        <source>Failed (error code: %1)</source>
        <translation>Mislykkedes (fejlkode: %1)</translation>
    </message>
    <message>
        <source>Completed, your newer copy kept</source>
        <translation>Fuldført, din nyere kopi er bevaret</translation>
    </message>
    <message>
        <source>Your newer copy was kept as %1</source>
        <translation>Din nyere kopi blev bevaret som %1</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Luk</translation>
    </message>
    <message>
        <source>Please fill in "%1".</source>
        <translation>Udfyld venligst "%1".</translation>
    </message>
    <message>
        <source>No server was found on the local network. Please enter the server's address.</source>
        <translation>Der blev ikke fundet nogen server på det lokale netværk. Indtast serverens adresse.</translation>
    </message>
    <message>
        <source>The proxy server does not work: connected without it.</source>
        <translation>Proxyserveren virker ikke: forbundet uden den.</translation>
    </message>
</context>
</TS>
