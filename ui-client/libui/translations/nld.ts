<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="nl_NL" sourcelanguage="en_US">
<context>
    <name>global</name>
    <message>
        <source>An error occurred (error code: %1). Please contact Vantrel Online Support for help.</source>
        <translation>Er is een fout opgetreden (foutcode: %1). Neem contact op met de online ondersteuning van Vantrel.</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>Server</translation>
    </message>
    <message>
        <source>Untrusted SSL certificate</source>
        <translation>Niet-vertrouwd SSL-certificaat</translation>
    </message>
    <message>
        <source>Initialization failed.</source>
        <translation>Initialisatie mislukt.</translation>
    </message>
    <message>
        <source>February</source>
        <translation>Februari</translation>
    </message>
    <message>
        <source>July</source>
        <translation>Juli</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Volgende</translation>
    </message>
    <message>
        <source>Connection failed. Please check your network settings and try again.</source>
        <translation>Verbinding mislukt. Controleer uw netwerkinstellingen en probeer het opnieuw.</translation>
    </message>
    <message>
        <source>Backup destination</source>
        <translation>Back-upbestemming</translation>
    </message>
    <message>
        <source>System default</source>
        <translation>Systeemstandaard</translation>
    </message>
    <message>
        <source>Select backup source:</source>
        <translation>Selecteer de back-upbron:</translation>
    </message>
    <message>
        <source>Not yet selected</source>
        <translation>Nog niet geselecteerd</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Naam</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Voltooid</translation>
    </message>
    <message>
        <source>Backup completed.</source>
        <translation>Back-up voltooid.</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>Verbinden</translation>
    </message>
    <message>
        <source>Select your backup dataset and destination.</source>
        <translation>Selecteer uw back-upgegevens en de bestemming.</translation>
    </message>
    <message>
        <source>Authentication error. Remote folder list could not be accessed.</source>
        <translation>Verificatiefout. De lijst met externe mappen kan niet worden geopend.</translation>
    </message>
    <message>
        <source>User account information is unavailable.</source>
        <translation>Gegevens van het gebruikersaccount zijn niet beschikbaar.</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>The connection information is incorrect. Please check your IP address, username and password. If you are connecting to a different server or have reinstalled Loftra Server, please unlink and create a new task.</source>
        <translation>De verbindingsgegevens zijn onjuist. Controleer uw IP-adres, gebruikersnaam en wachtwoord. Als u verbinding maakt met een andere server of Loftra Server opnieuw hebt geïnstalleerd, ontkoppel dan en maak een nieuwe taak aan.</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Over</translation>
    </message>
    <message>
        <source>Last Page</source>
        <translation>Laatste pagina</translation>
    </message>
    <message>
        <source>Local folder missing.</source>
        <translation>Lokale map ontbreekt.</translation>
    </message>
    <message>
        <source>Link to your NAS and start backing up your data immediately.</source>
        <translation>Koppel uw NAS en begin direct met het back-uppen van uw gegevens.</translation>
    </message>
    <message>
        <source>Today</source>
        <translation>Vandaag</translation>
    </message>
    <message>
        <source>Saturday</source>
        <translation>Zaterdag</translation>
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
        <translation>kleiner dan</translation>
    </message>
    <message>
        <source>An unknown issue has occurred, please restart Loftra Backup.</source>
        <translation>Er is een onbekend probleem opgetreden. Start Loftra Backup opnieuw.</translation>
    </message>
    <message>
        <source>Backup rules</source>
        <translation>Back-upregels</translation>
    </message>
    <message>
        <source>Main app</source>
        <translation>Hoofdtoepassing</translation>
    </message>
    <message>
        <source>Specify the file size between 0-10240000 MB, with 0 MB being unlimited.</source>
        <translation>Geef een bestandsgrootte op tussen 0 en 10240000 MB; 0 MB betekent onbeperkt.</translation>
    </message>
    <message>
        <source>Manual</source>
        <translation>Handmatig</translation>
    </message>
    <message>
        <source>This folder is invalid. Please choose another folder to sync.</source>
        <translation>Deze map is ongeldig. Kies een andere map om te synchroniseren.</translation>
    </message>
    <message>
        <source>Add file name or file extension</source>
        <translation>Bestandsnaam of bestandsextensie toevoegen</translation>
    </message>
    <message>
        <source>Enable proxy authentication</source>
        <translation>Proxyverificatie inschakelen</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Voortgang</translation>
    </message>
    <message>
        <source>Minute</source>
        <translation>Minuut</translation>
    </message>
    <message>
        <source>No data </source>
        <translation>Geen gegevens </translation>
    </message>
    <message>
        <source>Enter 6-digit code</source>
        <translation>Voer de 6-cijferige code in</translation>
    </message>
    <message>
        <source>Previous %1 pages</source>
        <translation>Vorige %1 pagina's</translation>
    </message>
    <message>
        <source>Authentication error. Your user account has been disabled.</source>
        <translation>Verificatiefout. Uw gebruikersaccount is uitgeschakeld.</translation>
    </message>
    <message>
        <source>Next month</source>
        <translation>Volgende maand</translation>
    </message>
    <message>
        <source>Max file size (MB):</source>
        <translation>Max. bestandsgrootte (MB):</translation>
    </message>
    <message>
        <source>Please restart %1 to apply the new language settings.</source>
        <translation>Start %1 opnieuw om de nieuwe taalinstellingen toe te passen.</translation>
    </message>
    <message>
        <source>Sync folder on the server has been re-enabled. Please remove this task and create a new one.</source>
        <translation>De synchronisatiemap op de server is opnieuw ingeschakeld. Verwijder deze taak en maak een nieuwe aan.</translation>
    </message>
    <message>
        <source>Vantrel Loftra Backup helps you secure your data effortlessly</source>
        <translation>Vantrel Loftra Backup beveiligt uw gegevens moeiteloos</translation>
    </message>
    <message>
        <source>Date &amp; Time</source>
        <translation>Datum en tijd</translation>
    </message>
    <message>
        <source>greater than</source>
        <translation>groter dan</translation>
    </message>
    <message>
        <source>Customize</source>
        <translation>Aanpassen</translation>
    </message>
    <message>
        <source>June</source>
        <translation>Juni</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Geavanceerd</translation>
    </message>
    <message>
        <source>Contents in following subfolders will not be backed up:</source>
        <translation>De inhoud van de volgende submappen wordt niet geback-upt:</translation>
    </message>
    <message>
        <source>Invalid port number.</source>
        <translation>Ongeldig poortnummer.</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Bestand</translation>
    </message>
    <message>
        <source>Copyright (C) %1 Vantrel. All rights reserved.</source>
        <translation>Copyright (C) %1 Vantrel. Alle rechten voorbehouden.</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>Account</translation>
    </message>
    <message>
        <source>Hide deleted files</source>
        <translation>Verwijderde bestanden verbergen</translation>
    </message>
    <message>
        <source>Server incompatibility. Please align the version of Loftra Backup and Loftra Server.</source>
        <translation>Server niet compatibel. Breng de versies van Loftra Backup en Loftra Server op één lijn.</translation>
    </message>
    <message>
        <source>Your user quota limit reached.</source>
        <translation>Uw gebruikersquotum is bereikt.</translation>
    </message>
    <message>
        <source>Welcome</source>
        <translation>Welkom</translation>
    </message>
    <message>
        <source>Browse previous versions</source>
        <translation>Vorige versies bekijken</translation>
    </message>
    <message>
        <source>Keyword</source>
        <translation>Trefwoord</translation>
    </message>
    <message>
        <source>File path</source>
        <translation>Bestandspad</translation>
    </message>
    <message>
        <source>Computer name</source>
        <translation>Computernaam</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Grootte</translation>
    </message>
    <message>
        <source>Server mismatched. Please correct your server address, or unlink and start a new connection.</source>
        <translation>Server komt niet overeen. Corrigeer het serveradres, of ontkoppel en start een nieuwe verbinding.</translation>
    </message>
    <message>
        <source>Backup destination is read-only.</source>
        <translation>De back-upbestemming is alleen-lezen.</translation>
    </message>
    <message>
        <source>Server shared folder is unmounted</source>
        <translation>De gedeelde map van de server is niet gekoppeld</translation>
    </message>
    <message>
        <source>Access from your current IP address is denied.</source>
        <translation>Toegang vanaf uw huidige IP-adres wordt geweigerd.</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Toepassen</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Instellingen</translation>
    </message>
    <message>
        <source>A new version of Loftra Backup is available. Click here to update.</source>
        <translation>Er is een nieuwe versie van Loftra Backup beschikbaar. Klik hier om bij te werken.</translation>
    </message>
    <message>
        <source>The SSL certificate of the Hostbay is not trusted. This may mean that it is a self-signed certificate, or someone may be trying to intercept your connection.</source>
        <translation>Het SSL-certificaat van de Hostbay wordt niet vertrouwd. Mogelijk is het een zelfondertekend certificaat, of probeert iemand uw verbinding te onderscheppen.</translation>
    </message>
    <message>
        <source>Month</source>
        <translation>Maand</translation>
    </message>
    <message>
        <source>Operation</source>
        <translation>Bewerking</translation>
    </message>
    <message>
        <source>Wednesday</source>
        <translation>Woensdag</translation>
    </message>
    <message>
        <source>Out of space</source>
        <translation>Geen ruimte meer</translation>
    </message>
    <message>
        <source>You do not have the write privilege to this folder. Please select a different folder.</source>
        <translation>U hebt geen schrijfrechten voor deze map. Selecteer een andere map.</translation>
    </message>
    <message>
        <source>Date Range</source>
        <translation>Datumbereik</translation>
    </message>
    <message>
        <source>Next %1 pages</source>
        <translation>Volgende %1 pagina's</translation>
    </message>
    <message>
        <source>Hour</source>
        <translation>Uur</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>May</source>
        <translation>Mei</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Gereed</translation>
    </message>
    <message>
        <source>Locked</source>
        <translation>Vergrendeld</translation>
    </message>
    <message>
        <source>Last uploaded:</source>
        <translation>Laatst geüpload:</translation>
    </message>
    <message>
        <source>You have read only access to this shared folder. This means you will be able to receive the latest files on Loftra Server, but the modifications you make will not be uploaded.</source>
        <translation>U hebt alleen-lezentoegang tot deze gedeelde map. U ontvangt de nieuwste bestanden van Loftra Server, maar uw wijzigingen worden niet geüpload.</translation>
    </message>
    <message>
        <source>Show deleted files</source>
        <translation>Verwijderde bestanden weergeven</translation>
    </message>
    <message>
        <source>No proxy</source>
        <translation>Geen proxy</translation>
    </message>
    <message>
        <source>User account successfully changed. Please make sure that the account has authorization to sync, or set up a new connection.</source>
        <translation>Het gebruikersaccount is gewijzigd. Controleer of het account mag synchroniseren, of stel een nieuwe verbinding in.</translation>
    </message>
    <message>
        <source>Server user home service is disabled</source>
        <translation>De thuismapservice voor gebruikers van de server is uitgeschakeld</translation>
    </message>
    <message>
        <source>Use minimalist system tray icon</source>
        <translation>Minimalistisch pictogram in het systeemvak gebruiken</translation>
    </message>
    <message>
        <source>Search for Vantrel NAS in LAN.</source>
        <translation>Vantrel NAS zoeken in het LAN.</translation>
    </message>
    <message>
        <source>Failed to back up the following paths:</source>
        <translation>Back-up van de volgende paden is mislukt:</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Wachtwoord</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Gebruikersnaam</translation>
    </message>
    <message>
        <source>March</source>
        <translation>Maart</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Opties</translation>
    </message>
    <message>
        <source>To</source>
        <translation>Tot</translation>
    </message>
    <message>
        <source>Dialog box</source>
        <translation>Dialoogvenster</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>Unlinking...</source>
        <translation>Ontkoppelen...</translation>
    </message>
    <message>
        <source>Back up files and folders with the prefix %1.</source>
        <translation>Back-up maken van bestanden en mappen met het voorvoegsel %1.</translation>
    </message>
    <message>
        <source>User name</source>
        <translation>Gebruikersnaam</translation>
    </message>
    <message>
        <source>Maximum retries reached.</source>
        <translation>Maximaal aantal pogingen bereikt.</translation>
    </message>
    <message>
        <source>The password of this account has expired. Please contact the system administrator.</source>
        <translation>Het wachtwoord van dit account is verlopen. Neem contact op met de systeembeheerder.</translation>
    </message>
    <message>
        <source>Proxy</source>
        <translation>Proxy</translation>
    </message>
    <message>
        <source>Invalid Linkwell ID, or Loftra has not been enabled in Linkwell settings.</source>
        <translation>Ongeldige Linkwell-ID, of Loftra is niet ingeschakeld in de Linkwell-instellingen.</translation>
    </message>
    <message>
        <source>Backup Settings</source>
        <translation>Back-upinstellingen</translation>
    </message>
    <message>
        <source>SSL Certificate Warning</source>
        <translation>SSL-certificaatwaarschuwing</translation>
    </message>
    <message>
        <source>%1 changes</source>
        <translation>%1 wijzigingen</translation>
    </message>
    <message>
        <source>Status abnormal</source>
        <translation>Afwijkende status</translation>
    </message>
    <message>
        <source>Connect your Vantrel NAS</source>
        <translation>Verbind uw Vantrel NAS</translation>
    </message>
    <message>
        <source>Yesterday</source>
        <translation>Gisteren</translation>
    </message>
    <message>
        <source>Server IP</source>
        <translation>Server-IP</translation>
    </message>
    <message>
        <source>equal to</source>
        <translation>gelijk aan</translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation>Upgraden</translation>
    </message>
    <message>
        <source>Sunday</source>
        <translation>Zondag</translation>
    </message>
    <message>
        <source>Uploading...</source>
        <translation>Uploaden...</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pauzeren</translation>
    </message>
    <message>
        <source>Applying changes...</source>
        <translation>Wijzigingen toepassen...</translation>
    </message>
    <message>
        <source>Proceed anyway</source>
        <translation>Toch doorgaan</translation>
    </message>
    <message>
        <source>A Vantrel NAS is required to perform Loftra Backup.</source>
        <translation>Voor Loftra Backup is een Vantrel NAS vereist.</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Terug</translation>
    </message>
    <message>
        <source>Failed to connect to the Linkwell server. Please check your network settings.</source>
        <translation>Kan geen verbinding maken met de Linkwell-server. Controleer uw netwerkinstellingen.</translation>
    </message>
    <message>
        <source>Available storage for Loftra Server on NAS under 2GB, please remove the files on your NAS and restart Loftra services.</source>
        <translation>De beschikbare opslag voor Loftra Server op de NAS is minder dan 2 GB. Verwijder bestanden van uw NAS en start de Loftra-services opnieuw.</translation>
    </message>
    <message>
        <source>0 means unlimited</source>
        <translation>0 betekent onbeperkt</translation>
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
        <translation>Eenmalig wachtwoord vereist.</translation>
    </message>
    <message>
        <source>Backing up...</source>
        <translation>Back-up wordt gemaakt...</translation>
    </message>
    <message>
        <source>One-time password incorrect.</source>
        <translation>Eenmalig wachtwoord onjuist.</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Pad</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Versie</translation>
    </message>
    <message>
        <source>SSL certificate has been changed.</source>
        <translation>Het SSL-certificaat is gewijzigd.</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>Selecteren</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Doorgaan</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>The SSL certificate has been changed. This may mean that the Hostbay's certificate has been changed, or someone may be trying to intercept your connection.</source>
        <translation>Het SSL-certificaat is gewijzigd. Mogelijk is het certificaat van de Hostbay vervangen, of probeert iemand uw verbinding te onderscheppen.</translation>
    </message>
    <message>
        <source>%1 / %2</source>
        <translation>%1 / %2</translation>
    </message>
    <message>
        <source>Version Explorer</source>
        <translation>Versieverkenner</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuleren</translation>
    </message>
    <message>
        <source>Start Now</source>
        <translation>Nu starten</translation>
    </message>
    <message>
        <source>Backup source</source>
        <translation>Back-upbron</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Mislukt</translation>
    </message>
    <message>
        <source>This directory cannot be synced because one of the subfolders in this directory is being used in an existing sync task. Please select a different folder.</source>
        <translation>Deze map kan niet worden gesynchroniseerd, omdat een van de submappen al wordt gebruikt in een bestaande synchronisatietaak. Selecteer een andere map.</translation>
    </message>
    <message>
        <source>Failed to load information. Please try again.</source>
        <translation>Kan de gegevens niet laden. Probeer het opnieuw.</translation>
    </message>
    <message>
        <source>Don't remove files in the remote backup folder when they are removed from the source.</source>
        <translation>Bestanden in de externe back-upmap niet verwijderen wanneer ze uit de bron worden verwijderd.</translation>
    </message>
    <message>
        <source>%1 upgrade failed (error code: %2).</source>
        <translation>Upgrade van %1 mislukt (foutcode: %2).</translation>
    </message>
    <message>
        <source>Database error occurs, please try again.</source>
        <translation>Databasefout, probeer het opnieuw.</translation>
    </message>
    <message>
        <source>Tuesday</source>
        <translation>Dinsdag</translation>
    </message>
    <message>
        <source>Invalid username/password or insufficient user privilege.</source>
        <translation>Ongeldige gebruikersnaam of ongeldig wachtwoord, of onvoldoende gebruikersrechten.</translation>
    </message>
    <message>
        <source>Last Week</source>
        <translation>Vorige week</translation>
    </message>
    <message>
        <source>This shared folder is already in sync with your computer.</source>
        <translation>Deze gedeelde map wordt al gesynchroniseerd met uw computer.</translation>
    </message>
    <message>
        <source>Your user account has been disabled or has insufficient user privileges.</source>
        <translation>Uw gebruikersaccount is uitgeschakeld of heeft onvoldoende rechten.</translation>
    </message>
    <message>
        <source>Calendar</source>
        <translation>Kalender</translation>
    </message>
    <message>
        <source>Modified Date</source>
        <translation>Wijzigingsdatum</translation>
    </message>
    <message>
        <source>Monday</source>
        <translation>Maandag</translation>
    </message>
    <message>
        <source>Please select backup source and destination.</source>
        <translation>Selecteer de back-upbron en -bestemming.</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>Herstellen</translation>
    </message>
    <message>
        <source>From</source>
        <translation>Van</translation>
    </message>
    <message>
        <source>User name should not be empty.</source>
        <translation>De gebruikersnaam mag niet leeg zijn.</translation>
    </message>
    <message>
        <source>Now</source>
        <translation>Nu</translation>
    </message>
    <message>
        <source>Your user account does not have sync privileges.</source>
        <translation>Uw gebruikersaccount heeft geen synchronisatierechten.</translation>
    </message>
    <message>
        <source>Checking username and password...</source>
        <translation>Gebruikersnaam en wachtwoord controleren...</translation>
    </message>
    <message>
        <source>Failed to back up %1 due to insufficient privileges or disk space.</source>
        <translation>Back-up van %1 mislukt door onvoldoende rechten of schijfruimte.</translation>
    </message>
    <message>
        <source>No shared folder available for backup.</source>
        <translation>Geen gedeelde map beschikbaar voor back-up.</translation>
    </message>
    <message>
        <source>Friday</source>
        <translation>Vrijdag</translation>
    </message>
    <message>
        <source>Recent activities</source>
        <translation>Recente activiteiten</translation>
    </message>
    <message>
        <source>Loftra Backup</source>
        <translation>Loftra Backup</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fout</translation>
    </message>
    <message>
        <source>Before you proceed, please make sure you have installed Loftra Server in Bundlehall on your Vantrel NAS.</source>
        <translation>Controleer voordat u verdergaat of Loftra Server via Bundlehall op uw Vantrel NAS is geïnstalleerd.</translation>
    </message>
    <message>
        <source>Failed to update Loftra database. Please restart or reinstall Loftra Backup to resume syncing.</source>
        <translation>Bijwerken van de Loftra-database mislukt. Start Loftra Backup opnieuw of installeer het opnieuw om het synchroniseren te hervatten.</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Zoeken</translation>
    </message>
    <message>
        <source>Backup data to:</source>
        <translation>Gegevens back-uppen naar:</translation>
    </message>
    <message>
        <source>Summary</source>
        <translation>Overzicht</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Verbinding</translation>
    </message>
    <message>
        <source>Read only</source>
        <translation>Alleen-lezen</translation>
    </message>
    <message>
        <source>Your user quota limit has been reached.</source>
        <translation>Uw gebruikersquotum is bereikt.</translation>
    </message>
    <message>
        <source>Unlink</source>
        <translation>Ontkoppelen</translation>
    </message>
    <message>
        <source>Searching...</source>
        <translation>Zoeken...</translation>
    </message>
    <message>
        <source>Waiting</source>
        <translation>Wachten</translation>
    </message>
    <message>
        <source>Do you wish to switch to Linkwell? Even when on the go, your data to be protected as long as you're online.</source>
        <translation>Wilt u overschakelen naar Linkwell? Zo blijven uw gegevens ook onderweg beschermd, zolang u online bent.</translation>
    </message>
    <message>
        <source>Created date</source>
        <translation>Aanmaakdatum</translation>
    </message>
    <message>
        <source>Loftra Backup is initializing...</source>
        <translation>Loftra Backup wordt geïnitialiseerd...</translation>
    </message>
    <message>
        <source>Proxy server IP/port should not be empty.</source>
        <translation>IP-adres en poort van de proxyserver mogen niet leeg zijn.</translation>
    </message>
    <message>
        <source>This folder does not exist.</source>
        <translation>Deze map bestaat niet.</translation>
    </message>
    <message>
        <source>Auto-detect</source>
        <translation>Automatisch detecteren</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>Gepauzeerd</translation>
    </message>
    <message>
        <source>Filename and filename extension</source>
        <translation>Bestandsnaam en bestandsextensie</translation>
    </message>
    <message>
        <source>Unlinking will reset all your backup settings. Are you sure you want to continue?</source>
        <translation>Ontkoppelen zet al uw back-upinstellingen terug. Weet u zeker dat u wilt doorgaan?</translation>
    </message>
    <message>
        <source>Synchronization folder is unmounted.</source>
        <translation>De synchronisatiemap is niet gekoppeld.</translation>
    </message>
    <message>
        <source>Connection to your Vantrel NAS cannot be established in your network environment. Please make sure Linkwell relay service has been enabled on your Vantrel NAS.</source>
        <translation>In uw netwerkomgeving kan geen verbinding met uw Vantrel NAS worden gemaakt. Controleer of de Linkwell-relayservice op uw Vantrel NAS is ingeschakeld.</translation>
    </message>
    <message>
        <source>Authentication error</source>
        <translation>Verificatiefout</translation>
    </message>
    <message>
        <source>The target is being used by another backup task, please choose another path or change your computer name.</source>
        <translation>Het doel wordt gebruikt door een andere back-uptaak. Kies een ander pad of wijzig uw computernaam.</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Map</translation>
    </message>
    <message>
        <source>September</source>
        <translation>September</translation>
    </message>
    <message>
        <source>Please review your backup settings.</source>
        <translation>Controleer uw back-upinstellingen.</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>Downloaden</translation>
    </message>
    <message>
        <source>Previous month</source>
        <translation>Vorige maand</translation>
    </message>
    <message>
        <source>August</source>
        <translation>Augustus</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Downloaden</translation>
    </message>
    <message>
        <source>The filenames or filename extensions listed below will not be synced:</source>
        <translation>De hieronder vermelde bestandsnamen of bestandsextensies worden niet gesynchroniseerd:</translation>
    </message>
    <message>
        <source>Please upgrade Loftra Backup.</source>
        <translation>Upgrade Loftra Backup.</translation>
    </message>
    <message>
        <source>Do you wish to set the target as read-only, so other computers cannot modify it?</source>
        <translation>Wilt u het doel alleen-lezen maken, zodat andere computers het niet kunnen wijzigen?</translation>
    </message>
    <message>
        <source>Language settings</source>
        <translation>Taalinstellingen</translation>
    </message>
    <message>
        <source>Start Loftra Backup upon user login</source>
        <translation>Loftra Backup starten bij aanmelding</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Wissen</translation>
    </message>
    <message>
        <source>January</source>
        <translation>Januari</translation>
    </message>
    <message>
        <source>Account does not have write privileges.</source>
        <translation>Het account heeft geen schrijfrechten.</translation>
    </message>
    <message>
        <source>Day</source>
        <translation>Dag</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Taal</translation>
    </message>
    <message>
        <source>Remote folder is disabled or is non-existent</source>
        <translation>De externe map is uitgeschakeld of bestaat niet</translation>
    </message>
    <message>
        <source>You do not have read-write privilege to the following folders:</source>
        <translation>U hebt geen lees- en schrijfrechten voor de volgende mappen:</translation>
    </message>
    <message>
        <source>Updating...</source>
        <translation>Bijwerken...</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Vernieuwen</translation>
    </message>
    <message>
        <source>Last Month</source>
        <translation>Vorige maand</translation>
    </message>
    <message>
        <source>Shared folder quota limit reached.</source>
        <translation>Quotum van de gedeelde map bereikt.</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Afsluiten</translation>
    </message>
    <message>
        <source>No need</source>
        <translation>Niet nodig</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Opnieuw instellen</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Poort</translation>
    </message>
    <message>
        <source>Loftra Backup is ready.</source>
        <translation>Loftra Backup is gereed.</translation>
    </message>
    <message>
        <source>Account does not have privileges.</source>
        <translation>Het account heeft geen rechten.</translation>
    </message>
    <message>
        <source>Not now</source>
        <translation>Niet nu</translation>
    </message>
    <message>
        <source>First Page</source>
        <translation>Eerste pagina</translation>
    </message>
    <message>
        <source>October</source>
        <translation>Oktober</translation>
    </message>
    <message>
        <source>File name or file extension (e.g. Loftra.exe, *.iso)</source>
        <translation>Bestandsnaam of bestandsextensie (bijv. Loftra.exe, *.iso)</translation>
    </message>
    <message>
        <source>Backup status</source>
        <translation>Back-upstatus</translation>
    </message>
    <message>
        <source>Thursday</source>
        <translation>Donderdag</translation>
    </message>
    <message>
        <source>Week</source>
        <translation>Week</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Laden...</translation>
    </message>
    <message>
        <source>Add new folder</source>
        <translation>Nieuwe map toevoegen</translation>
    </message>
    <message>
        <source>Please upgrade your Loftra Server package.</source>
        <translation>Upgrade uw Loftra Server-pakket.</translation>
    </message>
    <message>
        <source>Testing connection...</source>
        <translation>Verbinding testen...</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Hervatten</translation>
    </message>
    <message>
        <source>Backing up %1</source>
        <translation>Back-up van %1</translation>
    </message>
    <message>
        <source>Preparing</source>
        <translation>Voorbereiden</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>Processing %1 file(s)...</source>
        <translation>%1 bestand(en) verwerken...</translation>
    </message>
    <message>
        <source>One-time password required. Please log in to HBM to configure your one-time password.</source>
        <translation>Eenmalig wachtwoord vereist. Meld u aan bij HBM om uw eenmalig wachtwoord in te stellen.</translation>
    </message>
    <message>
        <source>Domain name or Linkwell ID</source>
        <translation>Domeinnaam of Linkwell-ID</translation>
    </message>
    <message>
        <source>Any</source>
        <translation>Alle</translation>
    </message>
    <message>
        <source>Enable SSL data transmission encryption</source>
        <translation>SSL-versleuteling van gegevensoverdracht inschakelen</translation>
    </message>
    <message>
        <source>Failed: no content of this version on the server</source>
        <translation>Mislukt: de server heeft geen inhoud van deze versie</translation>
    </message>
    <message>
        <source>Failed: the disk is full</source>
        <translation>Mislukt: de schijf is vol</translation>
    </message>
    <message>
        <source>Failed: permission denied</source>
        <translation>Mislukt: toegang geweigerd</translation>
    </message>
    <message>
        <source>Failed: not in a backup folder any more</source>
        <translation>Mislukt: niet meer in een back-upmap</translation>
    </message>
    <message>
        <source>Failed: the backup folder's disk is not mounted</source>
        <translation>Mislukt: de schijf van de back-upmap is niet gekoppeld</translation>
    </message>
    <message>
        <source>Failed: this kind of item cannot be restored</source>
        <translation>Mislukt: dit soort item kan niet worden hersteld</translation>
    </message>
    <message>
        <source>Failed: the name cannot be used on this computer</source>
        <translation>Mislukt: de naam kan op deze computer niet worden gebruikt</translation>
    </message>
    <message>
        <source>Failed: the server cannot be reached</source>
        <translation>Mislukt: de server is niet bereikbaar</translation>
    </message>
    <message>
        <source>Failed (error code: %1)</source>
        <translation>Mislukt (foutcode: %1)</translation>
    </message>
    <message>
        <source>Completed, your newer copy kept</source>
        <translation>Voltooid, uw nieuwere kopie is bewaard</translation>
    </message>
    <message>
        <source>Your newer copy was kept as %1</source>
        <translation>Uw nieuwere kopie is bewaard als %1</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Sluiten</translation>
    </message>
    <message>
        <source>Please fill in "%1".</source>
        <translation>Vul "%1" in.</translation>
    </message>
    <message>
        <source>No server was found on the local network. Please enter the server's address.</source>
        <translation>Er is geen server gevonden op het lokale netwerk. Voer het adres van de server in.</translation>
    </message>
    <message>
        <source>The proxy server does not work: connected without it.</source>
        <translation>De proxyserver werkt niet: verbonden zonder proxy.</translation>
    </message>
</context>
</TS>
