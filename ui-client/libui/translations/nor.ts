<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="nb_NO" sourcelanguage="en_US">
<context>
    <name>global</name>
    <message>
        <source>An error occurred (error code: %1). Please contact Vantrel Online Support for help.</source>
        <translation>Det oppstod en feil (feilkode: %1). Kontakt Vantrel Online Support for hjelp.</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>Server</translation>
    </message>
    <message>
        <source>Untrusted SSL certificate</source>
        <translation>Ikke-klarert SSL-sertifikat</translation>
    </message>
    <message>
        <source>Initialization failed.</source>
        <translation>Initialiseringen mislyktes.</translation>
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
        <translation>Neste</translation>
    </message>
    <message>
        <source>Connection failed. Please check your network settings and try again.</source>
        <translation>Tilkoblingen mislyktes. Kontroller nettverksinnstillingene og prøv igjen.</translation>
    </message>
    <message>
        <source>Backup destination</source>
        <translation>Sikkerhetskopimål</translation>
    </message>
    <message>
        <source>System default</source>
        <translation>Systemstandard</translation>
    </message>
    <message>
        <source>Select backup source:</source>
        <translation>Velg kilde for sikkerhetskopi:</translation>
    </message>
    <message>
        <source>Not yet selected</source>
        <translation>Ikke valgt ennå</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Navn</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Fullført</translation>
    </message>
    <message>
        <source>Backup completed.</source>
        <translation>Sikkerhetskopiering fullført.</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>Kobler til</translation>
    </message>
    <message>
        <source>Select your backup dataset and destination.</source>
        <translation>Velg dataene som skal sikkerhetskopieres, og målet.</translation>
    </message>
    <message>
        <source>Authentication error. Remote folder list could not be accessed.</source>
        <translation>Autentiseringsfeil. Fikk ikke tilgang til listen over eksterne mapper.</translation>
    </message>
    <message>
        <source>User account information is unavailable.</source>
        <translation>Informasjon om brukerkontoen er ikke tilgjengelig.</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>The connection information is incorrect. Please check your IP address, username and password. If you are connecting to a different server or have reinstalled Loftra Server, please unlink and create a new task.</source>
        <translation>Tilkoblingsinformasjonen er feil. Kontroller IP-adresse, brukernavn og passord. Hvis du kobler til en annen server eller har installert Loftra Server på nytt, må du fjerne koblingen og opprette en ny oppgave.</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Om</translation>
    </message>
    <message>
        <source>Last Page</source>
        <translation>Siste side</translation>
    </message>
    <message>
        <source>Local folder missing.</source>
        <translation>Lokal mappe mangler.</translation>
    </message>
    <message>
        <source>Link to your NAS and start backing up your data immediately.</source>
        <translation>Koble til NAS-en din og begynn å sikkerhetskopiere dataene dine med en gang.</translation>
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
        <translation>mindre enn</translation>
    </message>
    <message>
        <source>An unknown issue has occurred, please restart Loftra Backup.</source>
        <translation>Det oppstod et ukjent problem. Start Loftra Backup på nytt.</translation>
    </message>
    <message>
        <source>Backup rules</source>
        <translation>Regler for sikkerhetskopiering</translation>
    </message>
    <message>
        <source>Main app</source>
        <translation>Hovedprogram</translation>
    </message>
    <message>
        <source>Specify the file size between 0-10240000 MB, with 0 MB being unlimited.</source>
        <translation>Angi en filstørrelse mellom 0 og 10240000 MB; 0 MB betyr ubegrenset.</translation>
    </message>
    <message>
        <source>Manual</source>
        <translation>Manuell</translation>
    </message>
    <message>
        <source>This folder is invalid. Please choose another folder to sync.</source>
        <translation>Denne mappen er ugyldig. Velg en annen mappe å synkronisere.</translation>
    </message>
    <message>
        <source>Add file name or file extension</source>
        <translation>Legg til filnavn eller filtype</translation>
    </message>
    <message>
        <source>Enable proxy authentication</source>
        <translation>Aktiver proxyautentisering</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Fremdrift</translation>
    </message>
    <message>
        <source>Minute</source>
        <translation>Minutt</translation>
    </message>
    <message>
        <source>No data </source>
        <translation>Ingen data </translation>
    </message>
    <message>
        <source>Enter 6-digit code</source>
        <translation>Skriv inn sekssifret kode</translation>
    </message>
    <message>
        <source>Previous %1 pages</source>
        <translation>Forrige %1 sider</translation>
    </message>
    <message>
        <source>Authentication error. Your user account has been disabled.</source>
        <translation>Autentiseringsfeil. Brukerkontoen din er deaktivert.</translation>
    </message>
    <message>
        <source>Next month</source>
        <translation>Neste måned</translation>
    </message>
    <message>
        <source>Max file size (MB):</source>
        <translation>Maks. filstørrelse (MB):</translation>
    </message>
    <message>
        <source>Please restart %1 to apply the new language settings.</source>
        <translation>Start %1 på nytt for å ta i bruk de nye språkinnstillingene.</translation>
    </message>
    <message>
        <source>Sync folder on the server has been re-enabled. Please remove this task and create a new one.</source>
        <translation>Synkroniseringsmappen på serveren er aktivert igjen. Fjern denne oppgaven og opprett en ny.</translation>
    </message>
    <message>
        <source>Vantrel Loftra Backup helps you secure your data effortlessly</source>
        <translation>Vantrel Loftra Backup sikrer dataene dine uten anstrengelse</translation>
    </message>
    <message>
        <source>Date &amp; Time</source>
        <translation>Dato og klokkeslett</translation>
    </message>
    <message>
        <source>greater than</source>
        <translation>større enn</translation>
    </message>
    <message>
        <source>Customize</source>
        <translation>Tilpass</translation>
    </message>
    <message>
        <source>June</source>
        <translation>Juni</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Avansert</translation>
    </message>
    <message>
        <source>Contents in following subfolders will not be backed up:</source>
        <translation>Innholdet i følgende undermapper blir ikke sikkerhetskopiert:</translation>
    </message>
    <message>
        <source>Invalid port number.</source>
        <translation>Ugyldig portnummer.</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Fil</translation>
    </message>
    <message>
        <source>Copyright (C) %1 Vantrel. All rights reserved.</source>
        <translation>Copyright (C) %1 Vantrel. Med enerett.</translation>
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
        <translation>Serveren er ikke kompatibel. Bruk samsvarende versjoner av Loftra Backup og Loftra Server.</translation>
    </message>
    <message>
        <source>Your user quota limit reached.</source>
        <translation>Brukerkvoten din er nådd.</translation>
    </message>
    <message>
        <source>Welcome</source>
        <translation>Velkommen</translation>
    </message>
    <message>
        <source>Browse previous versions</source>
        <translation>Bla gjennom tidligere versjoner</translation>
    </message>
    <message>
        <source>Keyword</source>
        <translation>Nøkkelord</translation>
    </message>
    <message>
        <source>File path</source>
        <translation>Filbane</translation>
    </message>
    <message>
        <source>Computer name</source>
        <translation>Datamaskinnavn</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Størrelse</translation>
    </message>
    <message>
        <source>Server mismatched. Please correct your server address, or unlink and start a new connection.</source>
        <translation>Serveren samsvarer ikke. Rett serveradressen, eller fjern koblingen og start en ny tilkobling.</translation>
    </message>
    <message>
        <source>Backup destination is read-only.</source>
        <translation>Sikkerhetskopimålet er skrivebeskyttet.</translation>
    </message>
    <message>
        <source>Server shared folder is unmounted</source>
        <translation>Serverens delte mappe er ikke montert</translation>
    </message>
    <message>
        <source>Access from your current IP address is denied.</source>
        <translation>Tilgang fra gjeldende IP-adresse er avvist.</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Bruk</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Innstillinger</translation>
    </message>
    <message>
        <source>A new version of Loftra Backup is available. Click here to update.</source>
        <translation>En ny versjon av Loftra Backup er tilgjengelig. Klikk her for å oppdatere.</translation>
    </message>
    <message>
        <source>The SSL certificate of the Hostbay is not trusted. This may mean that it is a self-signed certificate, or someone may be trying to intercept your connection.</source>
        <translation>SSL-sertifikatet til Hostbay er ikke klarert. Det kan være et selvsignert sertifikat, eller noen kan prøve å avlytte tilkoblingen din.</translation>
    </message>
    <message>
        <source>Month</source>
        <translation>Måned</translation>
    </message>
    <message>
        <source>Operation</source>
        <translation>Operasjon</translation>
    </message>
    <message>
        <source>Wednesday</source>
        <translation>Onsdag</translation>
    </message>
    <message>
        <source>Out of space</source>
        <translation>Tom for plass</translation>
    </message>
    <message>
        <source>You do not have the write privilege to this folder. Please select a different folder.</source>
        <translation>Du har ikke skrivetilgang til denne mappen. Velg en annen mappe.</translation>
    </message>
    <message>
        <source>Date Range</source>
        <translation>Datoområde</translation>
    </message>
    <message>
        <source>Next %1 pages</source>
        <translation>Neste %1 sider</translation>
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
        <translation>Mai</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Ferdig</translation>
    </message>
    <message>
        <source>Locked</source>
        <translation>Låst</translation>
    </message>
    <message>
        <source>Last uploaded:</source>
        <translation>Sist lastet opp:</translation>
    </message>
    <message>
        <source>You have read only access to this shared folder. This means you will be able to receive the latest files on Loftra Server, but the modifications you make will not be uploaded.</source>
        <translation>Du har bare lesetilgang til denne delte mappen. Du mottar de nyeste filene fra Loftra Server, men endringene du gjør, blir ikke lastet opp.</translation>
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
        <translation>Brukerkontoen er endret. Kontroller at kontoen har tillatelse til å synkronisere, eller sett opp en ny tilkobling.</translation>
    </message>
    <message>
        <source>Server user home service is disabled</source>
        <translation>Serverens tjeneste for brukernes hjemmemapper er deaktivert</translation>
    </message>
    <message>
        <source>Use minimalist system tray icon</source>
        <translation>Bruk minimalistisk ikon i systemstatusfeltet</translation>
    </message>
    <message>
        <source>Search for Vantrel NAS in LAN.</source>
        <translation>Søk etter Vantrel NAS i lokalnettet.</translation>
    </message>
    <message>
        <source>Failed to back up the following paths:</source>
        <translation>Kunne ikke sikkerhetskopiere følgende baner:</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passord</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Brukernavn</translation>
    </message>
    <message>
        <source>March</source>
        <translation>Mars</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Alternativer</translation>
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
        <translation>Hjelp</translation>
    </message>
    <message>
        <source>Unlinking...</source>
        <translation>Fjerner kobling...</translation>
    </message>
    <message>
        <source>Back up files and folders with the prefix %1.</source>
        <translation>Sikkerhetskopier filer og mapper med prefikset %1.</translation>
    </message>
    <message>
        <source>User name</source>
        <translation>Brukernavn</translation>
    </message>
    <message>
        <source>Maximum retries reached.</source>
        <translation>Maksimalt antall forsøk er nådd.</translation>
    </message>
    <message>
        <source>The password of this account has expired. Please contact the system administrator.</source>
        <translation>Passordet for denne kontoen er utløpt. Kontakt systemadministratoren.</translation>
    </message>
    <message>
        <source>Proxy</source>
        <translation>Proxy</translation>
    </message>
    <message>
        <source>Invalid Linkwell ID, or Loftra has not been enabled in Linkwell settings.</source>
        <translation>Ugyldig Linkwell-ID, eller Loftra er ikke aktivert i Linkwell-innstillingene.</translation>
    </message>
    <message>
        <source>Backup Settings</source>
        <translation>Innstillinger for sikkerhetskopi</translation>
    </message>
    <message>
        <source>SSL Certificate Warning</source>
        <translation>Advarsel om SSL-sertifikat</translation>
    </message>
    <message>
        <source>%1 changes</source>
        <translation>%1 endringer</translation>
    </message>
    <message>
        <source>Status abnormal</source>
        <translation>Unormal status</translation>
    </message>
    <message>
        <source>Connect your Vantrel NAS</source>
        <translation>Koble til Vantrel NAS-en din</translation>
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
        <translation>lik</translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation>Oppgrader</translation>
    </message>
    <message>
        <source>Sunday</source>
        <translation>Søndag</translation>
    </message>
    <message>
        <source>Uploading...</source>
        <translation>Laster opp...</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Applying changes...</source>
        <translation>Tar i bruk endringer...</translation>
    </message>
    <message>
        <source>Proceed anyway</source>
        <translation>Fortsett likevel</translation>
    </message>
    <message>
        <source>A Vantrel NAS is required to perform Loftra Backup.</source>
        <translation>Loftra Backup krever en Vantrel NAS.</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Tilbake</translation>
    </message>
    <message>
        <source>Failed to connect to the Linkwell server. Please check your network settings.</source>
        <translation>Kunne ikke koble til Linkwell-serveren. Kontroller nettverksinnstillingene.</translation>
    </message>
    <message>
        <source>Available storage for Loftra Server on NAS under 2GB, please remove the files on your NAS and restart Loftra services.</source>
        <translation>Tilgjengelig lagringsplass for Loftra Server på NAS-en er under 2 GB. Fjern filer fra NAS-en og start Loftra-tjenestene på nytt.</translation>
    </message>
    <message>
        <source>0 means unlimited</source>
        <translation>0 betyr ubegrenset</translation>
    </message>
    <message>
        <source>December</source>
        <translation>Desember</translation>
    </message>
    <message>
        <source>April</source>
        <translation>April</translation>
    </message>
    <message>
        <source>One-time password required.</source>
        <translation>Engangspassord kreves.</translation>
    </message>
    <message>
        <source>Backing up...</source>
        <translation>Sikkerhetskopierer...</translation>
    </message>
    <message>
        <source>One-time password incorrect.</source>
        <translation>Feil engangspassord.</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Bane</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Versjon</translation>
    </message>
    <message>
        <source>SSL certificate has been changed.</source>
        <translation>SSL-sertifikatet er endret.</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>Velg</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Fortsett</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>The SSL certificate has been changed. This may mean that the Hostbay's certificate has been changed, or someone may be trying to intercept your connection.</source>
        <translation>SSL-sertifikatet er endret. Sertifikatet til Hostbay kan ha blitt byttet ut, eller noen kan prøve å avlytte tilkoblingen din.</translation>
    </message>
    <message>
        <source>%1 / %2</source>
        <translation>%1 / %2</translation>
    </message>
    <message>
        <source>Version Explorer</source>
        <translation>Versjonsutforsker</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Avbryt</translation>
    </message>
    <message>
        <source>Start Now</source>
        <translation>Start nå</translation>
    </message>
    <message>
        <source>Backup source</source>
        <translation>Sikkerhetskopikilde</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Mislyktes</translation>
    </message>
    <message>
        <source>This directory cannot be synced because one of the subfolders in this directory is being used in an existing sync task. Please select a different folder.</source>
        <translation>Denne katalogen kan ikke synkroniseres fordi en av undermappene allerede brukes i en eksisterende synkroniseringsoppgave. Velg en annen mappe.</translation>
    </message>
    <message>
        <source>Failed to load information. Please try again.</source>
        <translation>Kunne ikke laste inn informasjonen. Prøv igjen.</translation>
    </message>
    <message>
        <source>Don't remove files in the remote backup folder when they are removed from the source.</source>
        <translation>Ikke fjern filer i den eksterne sikkerhetskopimappen når de fjernes fra kilden.</translation>
    </message>
    <message>
        <source>%1 upgrade failed (error code: %2).</source>
        <translation>Oppgraderingen av %1 mislyktes (feilkode: %2).</translation>
    </message>
    <message>
        <source>Database error occurs, please try again.</source>
        <translation>Det oppstod en databasefeil. Prøv igjen.</translation>
    </message>
    <message>
        <source>Tuesday</source>
        <translation>Tirsdag</translation>
    </message>
    <message>
        <source>Invalid username/password or insufficient user privilege.</source>
        <translation>Ugyldig brukernavn eller passord, eller utilstrekkelige brukerrettigheter.</translation>
    </message>
    <message>
        <source>Last Week</source>
        <translation>Forrige uke</translation>
    </message>
    <message>
        <source>This shared folder is already in sync with your computer.</source>
        <translation>Denne delte mappen synkroniseres allerede med datamaskinen din.</translation>
    </message>
    <message>
        <source>Your user account has been disabled or has insufficient user privileges.</source>
        <translation>Brukerkontoen din er deaktivert eller har utilstrekkelige rettigheter.</translation>
    </message>
    <message>
        <source>Calendar</source>
        <translation>Kalender</translation>
    </message>
    <message>
        <source>Modified Date</source>
        <translation>Endringsdato</translation>
    </message>
    <message>
        <source>Monday</source>
        <translation>Mandag</translation>
    </message>
    <message>
        <source>Please select backup source and destination.</source>
        <translation>Velg kilde og mål for sikkerhetskopien.</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>Gjenopprett</translation>
    </message>
    <message>
        <source>From</source>
        <translation>Fra</translation>
    </message>
    <message>
        <source>User name should not be empty.</source>
        <translation>Brukernavnet kan ikke være tomt.</translation>
    </message>
    <message>
        <source>Now</source>
        <translation>Nå</translation>
    </message>
    <message>
        <source>Your user account does not have sync privileges.</source>
        <translation>Brukerkontoen din har ikke synkroniseringsrettigheter.</translation>
    </message>
    <message>
        <source>Checking username and password...</source>
        <translation>Kontrollerer brukernavn og passord...</translation>
    </message>
    <message>
        <source>Failed to back up %1 due to insufficient privileges or disk space.</source>
        <translation>Kunne ikke sikkerhetskopiere %1 på grunn av utilstrekkelige rettigheter eller diskplass.</translation>
    </message>
    <message>
        <source>No shared folder available for backup.</source>
        <translation>Ingen delt mappe tilgjengelig for sikkerhetskopiering.</translation>
    </message>
    <message>
        <source>Friday</source>
        <translation>Fredag</translation>
    </message>
    <message>
        <source>Recent activities</source>
        <translation>Nylige aktiviteter</translation>
    </message>
    <message>
        <source>Loftra Backup</source>
        <translation>Loftra Backup</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Feil</translation>
    </message>
    <message>
        <source>Before you proceed, please make sure you have installed Loftra Server in Bundlehall on your Vantrel NAS.</source>
        <translation>Før du fortsetter, må du kontrollere at Loftra Server er installert fra Bundlehall på Vantrel NAS-en din.</translation>
    </message>
    <message>
        <source>Failed to update Loftra database. Please restart or reinstall Loftra Backup to resume syncing.</source>
        <translation>Kunne ikke oppdatere Loftra-databasen. Start Loftra Backup på nytt eller installer det på nytt for å gjenoppta synkroniseringen.</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Søk</translation>
    </message>
    <message>
        <source>Backup data to:</source>
        <translation>Sikkerhetskopier data til:</translation>
    </message>
    <message>
        <source>Summary</source>
        <translation>Sammendrag</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Tilkobling</translation>
    </message>
    <message>
        <source>Read only</source>
        <translation>Skrivebeskyttet</translation>
    </message>
    <message>
        <source>Your user quota limit has been reached.</source>
        <translation>Brukerkvoten din er nådd.</translation>
    </message>
    <message>
        <source>Unlink</source>
        <translation>Fjern kobling</translation>
    </message>
    <message>
        <source>Searching...</source>
        <translation>Søker...</translation>
    </message>
    <message>
        <source>Waiting</source>
        <translation>Venter</translation>
    </message>
    <message>
        <source>Do you wish to switch to Linkwell? Even when on the go, your data to be protected as long as you're online.</source>
        <translation>Vil du bytte til Linkwell? Selv når du er på farten, er dataene dine beskyttet så lenge du er på nett.</translation>
    </message>
    <message>
        <source>Created date</source>
        <translation>Opprettelsesdato</translation>
    </message>
    <message>
        <source>Loftra Backup is initializing...</source>
        <translation>Loftra Backup initialiseres...</translation>
    </message>
    <message>
        <source>Proxy server IP/port should not be empty.</source>
        <translation>IP-adresse og port for proxyserveren kan ikke være tomme.</translation>
    </message>
    <message>
        <source>This folder does not exist.</source>
        <translation>Denne mappen finnes ikke.</translation>
    </message>
    <message>
        <source>Auto-detect</source>
        <translation>Oppdag automatisk</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>Satt på pause</translation>
    </message>
    <message>
        <source>Filename and filename extension</source>
        <translation>Filnavn og filtype</translation>
    </message>
    <message>
        <source>Unlinking will reset all your backup settings. Are you sure you want to continue?</source>
        <translation>Hvis du fjerner koblingen, tilbakestilles alle innstillingene for sikkerhetskopiering. Er du sikker på at du vil fortsette?</translation>
    </message>
    <message>
        <source>Synchronization folder is unmounted.</source>
        <translation>Synkroniseringsmappen er ikke montert.</translation>
    </message>
    <message>
        <source>Connection to your Vantrel NAS cannot be established in your network environment. Please make sure Linkwell relay service has been enabled on your Vantrel NAS.</source>
        <translation>Det kan ikke opprettes tilkobling til Vantrel NAS-en din i nettverksmiljøet ditt. Kontroller at Linkwell-relétjenesten er aktivert på Vantrel NAS-en.</translation>
    </message>
    <message>
        <source>Authentication error</source>
        <translation>Autentiseringsfeil</translation>
    </message>
    <message>
        <source>The target is being used by another backup task, please choose another path or change your computer name.</source>
        <translation>Målet brukes av en annen sikkerhetskopioppgave. Velg en annen bane eller endre navnet på datamaskinen.</translation>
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
        <translation>Se gjennom innstillingene for sikkerhetskopiering.</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>Laster ned</translation>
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
        <translation>Last ned</translation>
    </message>
    <message>
        <source>The filenames or filename extensions listed below will not be synced:</source>
        <translation>Filnavnene eller filtypene nedenfor blir ikke synkronisert:</translation>
    </message>
    <message>
        <source>Please upgrade Loftra Backup.</source>
        <translation>Oppgrader Loftra Backup.</translation>
    </message>
    <message>
        <source>Do you wish to set the target as read-only, so other computers cannot modify it?</source>
        <translation>Vil du gjøre målet skrivebeskyttet, slik at andre datamaskiner ikke kan endre det?</translation>
    </message>
    <message>
        <source>Language settings</source>
        <translation>Språkinnstillinger</translation>
    </message>
    <message>
        <source>Start Loftra Backup upon user login</source>
        <translation>Start Loftra Backup når brukeren logger på</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Tøm</translation>
    </message>
    <message>
        <source>January</source>
        <translation>Januar</translation>
    </message>
    <message>
        <source>Account does not have write privileges.</source>
        <translation>Kontoen har ikke skriverettigheter.</translation>
    </message>
    <message>
        <source>Day</source>
        <translation>Dag</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Språk</translation>
    </message>
    <message>
        <source>Remote folder is disabled or is non-existent</source>
        <translation>Den eksterne mappen er deaktivert eller finnes ikke</translation>
    </message>
    <message>
        <source>You do not have read-write privilege to the following folders:</source>
        <translation>Du har ikke lese- og skriverettigheter til følgende mapper:</translation>
    </message>
    <message>
        <source>Updating...</source>
        <translation>Oppdaterer...</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Oppdater</translation>
    </message>
    <message>
        <source>Last Month</source>
        <translation>Forrige måned</translation>
    </message>
    <message>
        <source>Shared folder quota limit reached.</source>
        <translation>Kvoten for den delte mappen er nådd.</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Avslutt</translation>
    </message>
    <message>
        <source>No need</source>
        <translation>Ikke nødvendig</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Tilbakestill</translation>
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
        <translation>Kontoen har ikke rettigheter.</translation>
    </message>
    <message>
        <source>Not now</source>
        <translation>Ikke nå</translation>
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
        <translation>Filnavn eller filtype (f.eks. Loftra.exe, *.iso)</translation>
    </message>
    <message>
        <source>Backup status</source>
        <translation>Status for sikkerhetskopiering</translation>
    </message>
    <message>
        <source>Thursday</source>
        <translation>Torsdag</translation>
    </message>
    <message>
        <source>Week</source>
        <translation>Uke</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Laster inn...</translation>
    </message>
    <message>
        <source>Add new folder</source>
        <translation>Legg til ny mappe</translation>
    </message>
    <message>
        <source>Please upgrade your Loftra Server package.</source>
        <translation>Oppgrader Loftra Server-pakken din.</translation>
    </message>
    <message>
        <source>Testing connection...</source>
        <translation>Tester tilkoblingen...</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Gjenoppta</translation>
    </message>
    <message>
        <source>Backing up %1</source>
        <translation>Sikkerhetskopierer %1</translation>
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
        <translation>Engangspassord kreves. Logg på HBM for å konfigurere engangspassordet ditt.</translation>
    </message>
    <message>
        <source>Domain name or Linkwell ID</source>
        <translation>Domenenavn eller Linkwell-ID</translation>
    </message>
    <message>
        <source>Any</source>
        <translation>Alle</translation>
    </message>
    <message>
        <source>Enable SSL data transmission encryption</source>
        <translation>Aktiver SSL-kryptering av dataoverføring</translation>
    </message>
    <message>
        <source>Failed: no content of this version on the server</source>
        <translation>Mislyktes: serveren har ikke innholdet i denne versjonen</translation>
    </message>
    <message>
        <source>Failed: the disk is full</source>
        <translation>Mislyktes: disken er full</translation>
    </message>
    <message>
        <source>Failed: permission denied</source>
        <translation>Mislyktes: tilgang nektet</translation>
    </message>
    <message>
        <source>Failed: not in a backup folder any more</source>
        <translation>Mislyktes: ikke lenger i en sikkerhetskopimappe</translation>
    </message>
    <message>
        <source>Failed: the backup folder's disk is not mounted</source>
        <translation>Mislyktes: disken til sikkerhetskopimappen er ikke montert</translation>
    </message>
    <message>
        <source>Failed: this kind of item cannot be restored</source>
        <translation>Mislyktes: denne typen element kan ikke gjenopprettes</translation>
    </message>
    <message>
        <source>Failed: the name cannot be used on this computer</source>
        <translation>Mislyktes: navnet kan ikke brukes på denne datamaskinen</translation>
    </message>
    <message>
        <source>Failed: the server cannot be reached</source>
        <translation>Mislyktes: serveren kan ikke nås</translation>
    </message>
    <message>
        <source>Failed (error code: %1)</source>
        <translation>Mislyktes (feilkode: %1)</translation>
    </message>
    <message>
        <source>Completed, your newer copy kept</source>
        <translation>Fullført, den nyere kopien din er beholdt</translation>
    </message>
    <message>
        <source>Your newer copy was kept as %1</source>
        <translation>Den nyere kopien din ble beholdt som %1</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Lukk</translation>
    </message>
    <message>
        <source>Please fill in "%1".</source>
        <translation>Fyll inn «%1».</translation>
    </message>
    <message>
        <source>No server was found on the local network. Please enter the server's address.</source>
        <translation>Fant ingen server på det lokale nettverket. Skriv inn serverens adresse.</translation>
    </message>
    <message>
        <source>The proxy server does not work: connected without it.</source>
        <translation>Proxyserveren virker ikke: koblet til uten den.</translation>
    </message>
</context>
</TS>
