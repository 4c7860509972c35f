<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="sv_SE" sourcelanguage="en_US">
<context>
    <name>global</name>
    <message>
        <source>An error occurred (error code: %1). Please contact Vantrel Online Support for help.</source>
        <translation>Ett fel har uppstått (felkod: %1). Kontakta Vantrel Online Support för hjälp.</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>Server</translation>
    </message>
    <message>
        <source>Untrusted SSL certificate</source>
        <translation>Ej betrott SSL-certifikat</translation>
    </message>
    <message>
        <source>Initialization failed.</source>
        <translation>Initieringen misslyckades.</translation>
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
        <translation>Nästa</translation>
    </message>
    <message>
        <source>Connection failed. Please check your network settings and try again.</source>
        <translation>Anslutningen misslyckades. Kontrollera nätverksinställningarna och försök igen.</translation>
    </message>
    <message>
        <source>Backup destination</source>
        <translation>Säkerhetskopieringsmål</translation>
    </message>
    <message>
        <source>System default</source>
        <translation>Systemstandard</translation>
    </message>
    <message>
        <source>Select backup source:</source>
        <translation>Välj källa för säkerhetskopiering:</translation>
    </message>
    <message>
        <source>Not yet selected</source>
        <translation>Inte valt ännu</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Namn</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Slutförd</translation>
    </message>
    <message>
        <source>Backup completed.</source>
        <translation>Säkerhetskopieringen är klar.</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>Ansluter</translation>
    </message>
    <message>
        <source>Select your backup dataset and destination.</source>
        <translation>Välj data att säkerhetskopiera och mål.</translation>
    </message>
    <message>
        <source>Authentication error. Remote folder list could not be accessed.</source>
        <translation>Autentiseringsfel. Det gick inte att komma åt listan över fjärrmappar.</translation>
    </message>
    <message>
        <source>User account information is unavailable.</source>
        <translation>Information om användarkontot är inte tillgänglig.</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>The connection information is incorrect. Please check your IP address, username and password. If you are connecting to a different server or have reinstalled Loftra Server, please unlink and create a new task.</source>
        <translation>Anslutningsinformationen är felaktig. Kontrollera IP-adress, användarnamn och lösenord. Om du ansluter till en annan server eller har installerat om Loftra Server tar du bort länken och skapar en ny uppgift.</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Om</translation>
    </message>
    <message>
        <source>Last Page</source>
        <translation>Sista sidan</translation>
    </message>
    <message>
        <source>Local folder missing.</source>
        <translation>Lokal mapp saknas.</translation>
    </message>
    <message>
        <source>Link to your NAS and start backing up your data immediately.</source>
        <translation>Länka din NAS och börja säkerhetskopiera dina data direkt.</translation>
    </message>
    <message>
        <source>Today</source>
        <translation>Idag</translation>
    </message>
    <message>
        <source>Saturday</source>
        <translation>Lördag</translation>
    </message>
    <message>
        <source>November</source>
        <translation>November</translation>
    </message>
    <message>
        <source>items</source>
        <translation>objekt</translation>
    </message>
    <message>
        <source>less than</source>
        <translation>mindre än</translation>
    </message>
    <message>
        <source>An unknown issue has occurred, please restart Loftra Backup.</source>
        <translation>Ett okänt problem har uppstått. Starta om Loftra Backup.</translation>
    </message>
    <message>
        <source>Backup rules</source>
        <translation>Regler för säkerhetskopiering</translation>
    </message>
    <message>
        <source>Main app</source>
        <translation>Huvudprogram</translation>
    </message>
    <message>
        <source>Specify the file size between 0-10240000 MB, with 0 MB being unlimited.</source>
        <translation>Ange en filstorlek mellan 0 och 10240000 MB; 0 MB betyder obegränsad.</translation>
    </message>
    <message>
        <source>Manual</source>
        <translation>Manuell</translation>
    </message>
    <message>
        <source>This folder is invalid. Please choose another folder to sync.</source>
        <translation>Den här mappen är ogiltig. Välj en annan mapp att synkronisera.</translation>
    </message>
    <message>
        <source>Add file name or file extension</source>
        <translation>Lägg till filnamn eller filtillägg</translation>
    </message>
    <message>
        <source>Enable proxy authentication</source>
        <translation>Aktivera proxyautentisering</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Förlopp</translation>
    </message>
    <message>
        <source>Minute</source>
        <translation>Minut</translation>
    </message>
    <message>
        <source>No data </source>
        <translation>Inga data </translation>
    </message>
    <message>
        <source>Enter 6-digit code</source>
        <translation>Ange sexsiffrig kod</translation>
    </message>
    <message>
        <source>Previous %1 pages</source>
        <translation>Föregående %1 sidor</translation>
    </message>
    <message>
        <source>Authentication error. Your user account has been disabled.</source>
        <translation>Autentiseringsfel. Ditt användarkonto har inaktiverats.</translation>
    </message>
    <message>
        <source>Next month</source>
        <translation>Nästa månad</translation>
    </message>
    <message>
        <source>Max file size (MB):</source>
        <translation>Max. filstorlek (MB):</translation>
    </message>
    <message>
        <source>Please restart %1 to apply the new language settings.</source>
        <translation>Starta om %1 för att använda de nya språkinställningarna.</translation>
    </message>
    <message>
        <source>Sync folder on the server has been re-enabled. Please remove this task and create a new one.</source>
        <translation>Synkroniseringsmappen på servern har aktiverats igen. Ta bort den här uppgiften och skapa en ny.</translation>
    </message>
    <message>
        <source>Vantrel Loftra Backup helps you secure your data effortlessly</source>
        <translation>Vantrel Loftra Backup skyddar dina data utan ansträngning</translation>
    </message>
    <message>
        <source>Date &amp; Time</source>
        <translation>Datum och tid</translation>
    </message>
    <message>
        <source>greater than</source>
        <translation>större än</translation>
    </message>
    <message>
        <source>Customize</source>
        <translation>Anpassa</translation>
    </message>
    <message>
        <source>June</source>
        <translation>Juni</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Avancerat</translation>
    </message>
    <message>
        <source>Contents in following subfolders will not be backed up:</source>
        <translation>Innehållet i följande undermappar säkerhetskopieras inte:</translation>
    </message>
    <message>
        <source>Invalid port number.</source>
        <translation>Ogiltigt portnummer.</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Fil</translation>
    </message>
    <message>
        <source>Copyright (C) %1 Vantrel. All rights reserved.</source>
        <translation>Copyright (C) %1 Vantrel. Alla rättigheter förbehållna.</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>Konto</translation>
    </message>
    <message>
        <source>Hide deleted files</source>
        <translation>Dölj borttagna filer</translation>
    </message>
    <message>
        <source>Server incompatibility. Please align the version of Loftra Backup and Loftra Server.</source>
        <translation>Servern är inte kompatibel. Använd matchande versioner av Loftra Backup och Loftra Server.</translation>
    </message>
    <message>
        <source>Your user quota limit reached.</source>
        <translation>Din användarkvot har nåtts.</translation>
    </message>
    <message>
        <source>Welcome</source>
        <translation>Välkommen</translation>
    </message>
    <message>
        <source>Browse previous versions</source>
        <translation>Bläddra bland tidigare versioner</translation>
    </message>
    <message>
        <source>Keyword</source>
        <translation>Nyckelord</translation>
    </message>
    <message>
        <source>File path</source>
        <translation>Filsökväg</translation>
    </message>
    <message>
        <source>Computer name</source>
        <translation>Datornamn</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Storlek</translation>
    </message>
    <message>
        <source>Server mismatched. Please correct your server address, or unlink and start a new connection.</source>
        <translation>Servern matchar inte. Rätta serveradressen, eller ta bort länken och starta en ny anslutning.</translation>
    </message>
    <message>
        <source>Backup destination is read-only.</source>
        <translation>Målet för säkerhetskopiering är skrivskyddat.</translation>
    </message>
    <message>
        <source>Server shared folder is unmounted</source>
        <translation>Serverns delade mapp är inte monterad</translation>
    </message>
    <message>
        <source>Access from your current IP address is denied.</source>
        <translation>Åtkomst från din nuvarande IP-adress nekas.</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Verkställ</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Inställningar</translation>
    </message>
    <message>
        <source>A new version of Loftra Backup is available. Click here to update.</source>
        <translation>En ny version av Loftra Backup finns tillgänglig. Klicka här för att uppdatera.</translation>
    </message>
    <message>
        <source>The SSL certificate of the Hostbay is not trusted. This may mean that it is a self-signed certificate, or someone may be trying to intercept your connection.</source>
        <translation>SSL-certifikatet för Hostbay är inte betrott. Det kan vara ett självsignerat certifikat, eller så försöker någon avlyssna din anslutning.</translation>
    </message>
    <message>
        <source>Month</source>
        <translation>Månad</translation>
    </message>
    <message>
        <source>Operation</source>
        <translation>Åtgärd</translation>
    </message>
    <message>
        <source>Wednesday</source>
        <translation>Onsdag</translation>
    </message>
    <message>
        <source>Out of space</source>
        <translation>Slut på utrymme</translation>
    </message>
    <message>
        <source>You do not have the write privilege to this folder. Please select a different folder.</source>
        <translation>Du har inte skrivbehörighet till den här mappen. Välj en annan mapp.</translation>
    </message>
    <message>
        <source>Date Range</source>
        <translation>Datumintervall</translation>
    </message>
    <message>
        <source>Next %1 pages</source>
        <translation>Nästa %1 sidor</translation>
    </message>
    <message>
        <source>Hour</source>
        <translation>Timme</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Typ</translation>
    </message>
    <message>
        <source>May</source>
        <translation>Maj</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Klar</translation>
    </message>
    <message>
        <source>Locked</source>
        <translation>Låst</translation>
    </message>
    <message>
        <source>Last uploaded:</source>
        <translation>Senast uppladdad:</translation>
    </message>
    <message>
        <source>You have read only access to this shared folder. This means you will be able to receive the latest files on Loftra Server, but the modifications you make will not be uploaded.</source>
        <translation>Du har endast läsbehörighet till den här delade mappen. Du får de senaste filerna från Loftra Server, men dina ändringar laddas inte upp.</translation>
    </message>
    <message>
        <source>Show deleted files</source>
        <translation>Visa borttagna filer</translation>
    </message>
    <message>
        <source>No proxy</source>
        <translation>Ingen proxy</translation>
    </message>
    <message>
        <source>User account successfully changed. Please make sure that the account has authorization to sync, or set up a new connection.</source>
        <translation>Användarkontot har ändrats. Kontrollera att kontot har behörighet att synkronisera, eller konfigurera en ny anslutning.</translation>
    </message>
    <message>
        <source>Server user home service is disabled</source>
        <translation>Serverns tjänst för användarnas hemmappar är inaktiverad</translation>
    </message>
    <message>
        <source>Use minimalist system tray icon</source>
        <translation>Använd minimalistisk ikon i systemfältet</translation>
    </message>
    <message>
        <source>Search for Vantrel NAS in LAN.</source>
        <translation>Sök efter Vantrel NAS i det lokala nätverket.</translation>
    </message>
    <message>
        <source>Failed to back up the following paths:</source>
        <translation>Det gick inte att säkerhetskopiera följande sökvägar:</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Lösenord</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Användarnamn</translation>
    </message>
    <message>
        <source>March</source>
        <translation>Mars</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Alternativ</translation>
    </message>
    <message>
        <source>To</source>
        <translation>Till</translation>
    </message>
    <message>
        <source>Dialog box</source>
        <translation>Dialogruta</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Hjälp</translation>
    </message>
    <message>
        <source>Unlinking...</source>
        <translation>Tar bort länk...</translation>
    </message>
    <message>
        <source>Back up files and folders with the prefix %1.</source>
        <translation>Säkerhetskopiera filer och mappar med prefixet %1.</translation>
    </message>
    <message>
        <source>User name</source>
        <translation>Användarnamn</translation>
    </message>
    <message>
        <source>Maximum retries reached.</source>
        <translation>Maximalt antal försök har nåtts.</translation>
    </message>
    <message>
        <source>The password of this account has expired. Please contact the system administrator.</source>
        <translation>Lösenordet för det här kontot har gått ut. Kontakta systemadministratören.</translation>
    </message>
    <message>
        <source>Proxy</source>
        <translation>Proxy</translation>
    </message>
    <message>
        <source>Invalid Linkwell ID, or Loftra has not been enabled in Linkwell settings.</source>
        <translation>Ogiltigt Linkwell-ID, eller så har Loftra inte aktiverats i Linkwell-inställningarna.</translation>
    </message>
    <message>
        <source>Backup Settings</source>
        <translation>Inställningar för säkerhetskopiering</translation>
    </message>
    <message>
        <source>SSL Certificate Warning</source>
        <translation>Varning om SSL-certifikat</translation>
    </message>
    <message>
        <source>%1 changes</source>
        <translation>%1 ändringar</translation>
    </message>
    <message>
        <source>Status abnormal</source>
        <translation>Onormal status</translation>
    </message>
    <message>
        <source>Connect your Vantrel NAS</source>
        <translation>Anslut din Vantrel NAS</translation>
    </message>
    <message>
        <source>Yesterday</source>
        <translation>Igår</translation>
    </message>
    <message>
        <source>Server IP</source>
        <translation>Server-IP</translation>
    </message>
    <message>
        <source>equal to</source>
        <translation>lika med</translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation>Uppgradera</translation>
    </message>
    <message>
        <source>Sunday</source>
        <translation>Söndag</translation>
    </message>
    <message>
        <source>Uploading...</source>
        <translation>Laddar upp...</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pausa</translation>
    </message>
    <message>
        <source>Applying changes...</source>
        <translation>Verkställer ändringar...</translation>
    </message>
    <message>
        <source>Proceed anyway</source>
        <translation>Fortsätt ändå</translation>
    </message>
    <message>
        <source>A Vantrel NAS is required to perform Loftra Backup.</source>
        <translation>Loftra Backup kräver en Vantrel NAS.</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Tillbaka</translation>
    </message>
    <message>
        <source>Failed to connect to the Linkwell server. Please check your network settings.</source>
        <translation>Det gick inte att ansluta till Linkwell-servern. Kontrollera nätverksinställningarna.</translation>
    </message>
    <message>
        <source>Available storage for Loftra Server on NAS under 2GB, please remove the files on your NAS and restart Loftra services.</source>
        <translation>Tillgängligt lagringsutrymme för Loftra Server på NAS-enheten är under 2 GB. Ta bort filer från din NAS och starta om Loftra-tjänsterna.</translation>
    </message>
    <message>
        <source>0 means unlimited</source>
        <translation>0 betyder obegränsad</translation>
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
        <translation>Engångslösenord krävs.</translation>
    </message>
    <message>
        <source>Backing up...</source>
        <translation>Säkerhetskopierar...</translation>
    </message>
    <message>
        <source>One-time password incorrect.</source>
        <translation>Felaktigt engångslösenord.</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Sökväg</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>SSL certificate has been changed.</source>
        <translation>SSL-certifikatet har ändrats.</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>Välj</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Fortsätt</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>The SSL certificate has been changed. This may mean that the Hostbay's certificate has been changed, or someone may be trying to intercept your connection.</source>
        <translation>SSL-certifikatet har ändrats. Certifikatet för Hostbay kan ha bytts ut, eller så försöker någon avlyssna din anslutning.</translation>
    </message>
    <message>
        <source>%1 / %2</source>
        <translation>%1 / %2</translation>
    </message>
    <message>
        <source>Version Explorer</source>
        <translation>Versionsutforskare</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Avbryt</translation>
    </message>
    <message>
        <source>Start Now</source>
        <translation>Starta nu</translation>
    </message>
    <message>
        <source>Backup source</source>
        <translation>Källa för säkerhetskopiering</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Misslyckades</translation>
    </message>
    <message>
        <source>This directory cannot be synced because one of the subfolders in this directory is being used in an existing sync task. Please select a different folder.</source>
        <translation>Den här katalogen kan inte synkroniseras eftersom en av dess undermappar redan används i en befintlig synkroniseringsuppgift. Välj en annan mapp.</translation>
    </message>
    <message>
        <source>Failed to load information. Please try again.</source>
        <translation>Det gick inte att läsa in informationen. Försök igen.</translation>
    </message>
    <message>
        <source>Don't remove files in the remote backup folder when they are removed from the source.</source>
        <translation>Ta inte bort filer i fjärrmappen för säkerhetskopiering när de tas bort från källan.</translation>
    </message>
    <message>
        <source>%1 upgrade failed (error code: %2).</source>
        <translation>Uppgraderingen av %1 misslyckades (felkod: %2).</translation>
    </message>
    <message>
        <source>Database error occurs, please try again.</source>
        <translation>Ett databasfel uppstod. Försök igen.</translation>
    </message>
    <message>
        <source>Tuesday</source>
        <translation>Tisdag</translation>
    </message>
    <message>
        <source>Invalid username/password or insufficient user privilege.</source>
        <translation>Ogiltigt användarnamn eller lösenord, eller otillräcklig användarbehörighet.</translation>
    </message>
    <message>
        <source>Last Week</source>
        <translation>Förra veckan</translation>
    </message>
    <message>
        <source>This shared folder is already in sync with your computer.</source>
        <translation>Den här delade mappen synkroniseras redan med din dator.</translation>
    </message>
    <message>
        <source>Your user account has been disabled or has insufficient user privileges.</source>
        <translation>Ditt användarkonto har inaktiverats eller har otillräcklig behörighet.</translation>
    </message>
    <message>
        <source>Calendar</source>
        <translation>Kalender</translation>
    </message>
    <message>
        <source>Modified Date</source>
        <translation>Ändringsdatum</translation>
    </message>
    <message>
        <source>Monday</source>
        <translation>Måndag</translation>
    </message>
    <message>
        <source>Please select backup source and destination.</source>
        <translation>Välj källa och mål för säkerhetskopiering.</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>Återställ</translation>
    </message>
    <message>
        <source>From</source>
        <translation>Från</translation>
    </message>
    <message>
        <source>User name should not be empty.</source>
        <translation>Användarnamnet får inte vara tomt.</translation>
    </message>
    <message>
        <source>Now</source>
        <translation>Nu</translation>
    </message>
    <message>
        <source>Your user account does not have sync privileges.</source>
        <translation>Ditt användarkonto har inte behörighet att synkronisera.</translation>
    </message>
    <message>
        <source>Checking username and password...</source>
        <translation>Kontrollerar användarnamn och lösenord...</translation>
    </message>
    <message>
        <source>Failed to back up %1 due to insufficient privileges or disk space.</source>
        <translation>Det gick inte att säkerhetskopiera %1 på grund av otillräcklig behörighet eller diskutrymme.</translation>
    </message>
    <message>
        <source>No shared folder available for backup.</source>
        <translation>Ingen delad mapp tillgänglig för säkerhetskopiering.</translation>
    </message>
    <message>
        <source>Friday</source>
        <translation>Fredag</translation>
    </message>
    <message>
        <source>Recent activities</source>
        <translation>Senaste aktiviteter</translation>
    </message>
    <message>
        <source>Loftra Backup</source>
        <translation>Loftra Backup</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fel</translation>
    </message>
    <message>
        <source>Before you proceed, please make sure you have installed Loftra Server in Bundlehall on your Vantrel NAS.</source>
        <translation>Innan du fortsätter ska du kontrollera att Loftra Server är installerat från Bundlehall på din Vantrel NAS.</translation>
    </message>
    <message>
        <source>Failed to update Loftra database. Please restart or reinstall Loftra Backup to resume syncing.</source>
        <translation>Det gick inte att uppdatera Loftra-databasen. Starta om eller installera om Loftra Backup för att återuppta synkroniseringen.</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Sök</translation>
    </message>
    <message>
        <source>Backup data to:</source>
        <translation>Säkerhetskopiera data till:</translation>
    </message>
    <message>
        <source>Summary</source>
        <translation>Sammanfattning</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Anslutning</translation>
    </message>
    <message>
        <source>Read only</source>
        <translation>Skrivskyddad</translation>
    </message>
    <message>
        <source>Your user quota limit has been reached.</source>
        <translation>Din användarkvot har nåtts.</translation>
    </message>
    <message>
        <source>Unlink</source>
        <translation>Ta bort länk</translation>
    </message>
    <message>
        <source>Searching...</source>
        <translation>Söker...</translation>
    </message>
    <message>
        <source>Waiting</source>
        <translation>Väntar</translation>
    </message>
    <message>
        <source>Do you wish to switch to Linkwell? Even when on the go, your data to be protected as long as you're online.</source>
        <translation>Vill du byta till Linkwell? Även när du är på språng är dina data skyddade så länge du är online.</translation>
    </message>
    <message>
        <source>Created date</source>
        <translation>Skapandedatum</translation>
    </message>
    <message>
        <source>Loftra Backup is initializing...</source>
        <translation>Loftra Backup initieras...</translation>
    </message>
    <message>
        <source>Proxy server IP/port should not be empty.</source>
        <translation>Proxyserverns IP-adress och port får inte vara tomma.</translation>
    </message>
    <message>
        <source>This folder does not exist.</source>
        <translation>Den här mappen finns inte.</translation>
    </message>
    <message>
        <source>Auto-detect</source>
        <translation>Identifiera automatiskt</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>Pausad</translation>
    </message>
    <message>
        <source>Filename and filename extension</source>
        <translation>Filnamn och filtillägg</translation>
    </message>
    <message>
        <source>Unlinking will reset all your backup settings. Are you sure you want to continue?</source>
        <translation>Om du tar bort länken återställs alla inställningar för säkerhetskopiering. Vill du verkligen fortsätta?</translation>
    </message>
    <message>
        <source>Synchronization folder is unmounted.</source>
        <translation>Synkroniseringsmappen är inte monterad.</translation>
    </message>
    <message>
        <source>Connection to your Vantrel NAS cannot be established in your network environment. Please make sure Linkwell relay service has been enabled on your Vantrel NAS.</source>
        <translation>Det går inte att ansluta till din Vantrel NAS i din nätverksmiljö. Kontrollera att Linkwell-relätjänsten är aktiverad på din Vantrel NAS.</translation>
    </message>
    <message>
        <source>Authentication error</source>
        <translation>Autentiseringsfel</translation>
    </message>
    <message>
        <source>The target is being used by another backup task, please choose another path or change your computer name.</source>
        <translation>Målet används av en annan säkerhetskopieringsuppgift. Välj en annan sökväg eller ändra datorns namn.</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Mapp</translation>
    </message>
    <message>
        <source>September</source>
        <translation>September</translation>
    </message>
    <message>
        <source>Please review your backup settings.</source>
        <translation>Granska inställningarna för säkerhetskopiering.</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>Laddar ned</translation>
    </message>
    <message>
        <source>Previous month</source>
        <translation>Föregående månad</translation>
    </message>
    <message>
        <source>August</source>
        <translation>Augusti</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Ladda ned</translation>
    </message>
    <message>
        <source>The filenames or filename extensions listed below will not be synced:</source>
        <translation>Filnamnen eller filtilläggen nedan synkroniseras inte:</translation>
    </message>
    <message>
        <source>Please upgrade Loftra Backup.</source>
        <translation>Uppgradera Loftra Backup.</translation>
    </message>
    <message>
        <source>Do you wish to set the target as read-only, so other computers cannot modify it?</source>
        <translation>Vill du göra målet skrivskyddat så att andra datorer inte kan ändra det?</translation>
    </message>
    <message>
        <source>Language settings</source>
        <translation>Språkinställningar</translation>
    </message>
    <message>
        <source>Start Loftra Backup upon user login</source>
        <translation>Starta Loftra Backup när användaren loggar in</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Rensa</translation>
    </message>
    <message>
        <source>January</source>
        <translation>Januari</translation>
    </message>
    <message>
        <source>Account does not have write privileges.</source>
        <translation>Kontot har inte skrivbehörighet.</translation>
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
        <translation>Fjärrmappen är inaktiverad eller finns inte</translation>
    </message>
    <message>
        <source>You do not have read-write privilege to the following folders:</source>
        <translation>Du har inte läs- och skrivbehörighet till följande mappar:</translation>
    </message>
    <message>
        <source>Updating...</source>
        <translation>Uppdaterar...</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Uppdatera</translation>
    </message>
    <message>
        <source>Last Month</source>
        <translation>Förra månaden</translation>
    </message>
    <message>
        <source>Shared folder quota limit reached.</source>
        <translation>Kvoten för den delade mappen har nåtts.</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Avsluta</translation>
    </message>
    <message>
        <source>No need</source>
        <translation>Behövs inte</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Återställ</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Loftra Backup is ready.</source>
        <translation>Loftra Backup är redo.</translation>
    </message>
    <message>
        <source>Account does not have privileges.</source>
        <translation>Kontot har inte behörighet.</translation>
    </message>
    <message>
        <source>Not now</source>
        <translation>Inte nu</translation>
    </message>
    <message>
        <source>First Page</source>
        <translation>Första sidan</translation>
    </message>
    <message>
        <source>October</source>
        <translation>Oktober</translation>
    </message>
    <message>
        <source>File name or file extension (e.g. Loftra.exe, *.iso)</source>
        <translation>Filnamn eller filtillägg (t.ex. Loftra.exe, *.iso)</translation>
    </message>
    <message>
        <source>Backup status</source>
        <translation>Status för säkerhetskopiering</translation>
    </message>
    <message>
        <source>Thursday</source>
        <translation>Torsdag</translation>
    </message>
    <message>
        <source>Week</source>
        <translation>Vecka</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Läser in...</translation>
    </message>
    <message>
        <source>Add new folder</source>
        <translation>Lägg till ny mapp</translation>
    </message>
    <message>
        <source>Please upgrade your Loftra Server package.</source>
        <translation>Uppgradera ditt Loftra Server-paket.</translation>
    </message>
    <message>
        <source>Testing connection...</source>
        <translation>Testar anslutningen...</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Återuppta</translation>
    </message>
    <message>
        <source>Backing up %1</source>
        <translation>Säkerhetskopierar %1</translation>
    </message>
    <message>
        <source>Preparing</source>
        <translation>Förbereder</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>Processing %1 file(s)...</source>
        <translation>Bearbetar %1 fil(er)...</translation>
    </message>
    <message>
        <source>One-time password required. Please log in to HBM to configure your one-time password.</source>
        <translation>Engångslösenord krävs. Logga in på HBM för att konfigurera ditt engångslösenord.</translation>
    </message>
    <message>
        <source>Domain name or Linkwell ID</source>
        <translation>Domännamn eller Linkwell-ID</translation>
    </message>
    <message>
        <source>Any</source>
        <translation>Alla</translation>
    </message>
    <message>
        <source>Enable SSL data transmission encryption</source>
        <translation>Aktivera SSL-kryptering av dataöverföring</translation>
    </message>
    <message>
        <source>Failed: no content of this version on the server</source>
        <translation>Misslyckades: servern har inget innehåll för den här versionen</translation>
    </message>
    <message>
        <source>Failed: the disk is full</source>
        <translation>Misslyckades: disken är full</translation>
    </message>
    <message>
        <source>Failed: permission denied</source>
        <translation>Misslyckades: åtkomst nekad</translation>
    </message>
    <message>
        <source>Failed: not in a backup folder any more</source>
        <translation>Misslyckades: inte längre i en säkerhetskopieringsmapp</translation>
    </message>
    <message>
        <source>Failed: the backup folder's disk is not mounted</source>
        <translation>Misslyckades: säkerhetskopieringsmappens disk är inte monterad</translation>
    </message>
    <message>
        <source>Failed: this kind of item cannot be restored</source>
        <translation>Misslyckades: den här typen av objekt kan inte återställas</translation>
    </message>
    <message>
        <source>Failed: the name cannot be used on this computer</source>
        <translation>Misslyckades: namnet kan inte användas på den här datorn</translation>
    </message>
    <message>
        <source>Failed: the server cannot be reached</source>
        <translation>Misslyckades: servern kan inte nås</translation>
    </message>
    <message>
        <source>Failed (error code: %1)</source>
        <translation>Misslyckades (felkod: %1)</translation>
    </message>
    <message>
        <source>Completed, your newer copy kept</source>
        <translation>Klart, din nyare kopia har behållits</translation>
    </message>
    <message>
        <source>Your newer copy was kept as %1</source>
        <translation>Din nyare kopia behölls som %1</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Stäng</translation>
    </message>
    <message>
        <source>Please fill in "%1".</source>
        <translation>Fyll i ”%1”.</translation>
    </message>
    <message>
        <source>No server was found on the local network. Please enter the server's address.</source>
        <translation>Ingen server hittades i det lokala nätverket. Ange serverns adress.</translation>
    </message>
    <message>
        <source>The proxy server does not work: connected without it.</source>
        <translation>Proxyservern fungerar inte: ansluten utan den.</translation>
    </message>
</context>
</TS>
