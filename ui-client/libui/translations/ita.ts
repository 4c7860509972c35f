<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it_IT" sourcelanguage="en_US">
<context>
    <name>global</name>
    <message>
        <source>An error occurred (error code: %1). Please contact Vantrel Online Support for help.</source>
        <translation>Si è verificato un errore (codice di errore: %1). Contattare l'assistenza online di Vantrel.</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>Server</translation>
    </message>
    <message>
        <source>Untrusted SSL certificate</source>
        <translation>Certificato SSL non attendibile</translation>
    </message>
    <message>
        <source>Initialization failed.</source>
        <translation>Inizializzazione non riuscita.</translation>
    </message>
    <message>
        <source>February</source>
        <translation>Febbraio</translation>
    </message>
    <message>
        <source>July</source>
        <translation>Luglio</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Avanti</translation>
    </message>
    <message>
        <source>Connection failed. Please check your network settings and try again.</source>
        <translation>Connessione non riuscita. Controllare le impostazioni di rete e riprovare.</translation>
    </message>
    <message>
        <source>Backup destination</source>
        <translation>Destinazione del backup</translation>
    </message>
    <message>
        <source>System default</source>
        <translation>Predefinita di sistema</translation>
    </message>
    <message>
        <source>Select backup source:</source>
        <translation>Selezionare l'origine del backup:</translation>
    </message>
    <message>
        <source>Not yet selected</source>
        <translation>Non ancora selezionato</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nome</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Completato</translation>
    </message>
    <message>
        <source>Backup completed.</source>
        <translation>Backup completato.</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>Connessione in corso</translation>
    </message>
    <message>
        <source>Select your backup dataset and destination.</source>
        <translation>Selezionare i dati da salvare e la destinazione.</translation>
    </message>
    <message>
        <source>Authentication error. Remote folder list could not be accessed.</source>
        <translation>Errore di autenticazione. Impossibile accedere all'elenco delle cartelle remote.</translation>
    </message>
    <message>
        <source>User account information is unavailable.</source>
        <translation>Le informazioni sull'account utente non sono disponibili.</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Stato</translation>
    </message>
    <message>
        <source>The connection information is incorrect. Please check your IP address, username and password. If you are connecting to a different server or have reinstalled Loftra Server, please unlink and create a new task.</source>
        <translation>Le informazioni di connessione non sono corrette. Controllare indirizzo IP, nome utente e password. Se ci si connette a un server diverso o si è reinstallato Loftra Server, scollegare e creare una nuova attività.</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Informazioni</translation>
    </message>
    <message>
        <source>Last Page</source>
        <translation>Ultima pagina</translation>
    </message>
    <message>
        <source>Local folder missing.</source>
        <translation>Cartella locale mancante.</translation>
    </message>
    <message>
        <source>Link to your NAS and start backing up your data immediately.</source>
        <translation>Collegare il NAS e iniziare subito il backup dei dati.</translation>
    </message>
    <message>
        <source>Today</source>
        <translation>Oggi</translation>
    </message>
    <message>
        <source>Saturday</source>
        <translation>Sabato</translation>
    </message>
    <message>
        <source>November</source>
        <translation>Novembre</translation>
    </message>
    <message>
        <source>items</source>
        <translation>elementi</translation>
    </message>
    <message>
        <source>less than</source>
        <translation>minore di</translation>
    </message>
    <message>
        <source>An unknown issue has occurred, please restart Loftra Backup.</source>
        <translation>Si è verificato un problema sconosciuto. Riavviare Loftra Backup.</translation>
    </message>
    <message>
        <source>Backup rules</source>
        <translation>Regole di backup</translation>
    </message>
    <message>
        <source>Main app</source>
        <translation>Applicazione principale</translation>
    </message>
    <message>
        <source>Specify the file size between 0-10240000 MB, with 0 MB being unlimited.</source>
        <translation>Specificare una dimensione file compresa tra 0 e 10240000 MB; 0 MB significa illimitata.</translation>
    </message>
    <message>
        <source>Manual</source>
        <translation>Manuale</translation>
    </message>
    <message>
        <source>This folder is invalid. Please choose another folder to sync.</source>
        <translation>Questa cartella non è valida. Scegliere un'altra cartella da sincronizzare.</translation>
    </message>
    <message>
        <source>Add file name or file extension</source>
        <translation>Aggiungi nome o estensione file</translation>
    </message>
    <message>
        <source>Enable proxy authentication</source>
        <translation>Abilita autenticazione proxy</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Avanzamento</translation>
    </message>
    <message>
        <source>Minute</source>
        <translation>Minuto</translation>
    </message>
    <message>
        <source>No data </source>
        <translation>Nessun dato </translation>
    </message>
    <message>
        <source>Enter 6-digit code</source>
        <translation>Inserire il codice a 6 cifre</translation>
    </message>
    <message>
        <source>Previous %1 pages</source>
        <translation>%1 pagine precedenti</translation>
    </message>
    <message>
        <source>Authentication error. Your user account has been disabled.</source>
        <translation>Errore di autenticazione. L'account utente è stato disabilitato.</translation>
    </message>
    <message>
        <source>Next month</source>
        <translation>Mese successivo</translation>
    </message>
    <message>
        <source>Max file size (MB):</source>
        <translation>Dimensione massima file (MB):</translation>
    </message>
    <message>
        <source>Please restart %1 to apply the new language settings.</source>
        <translation>Riavviare %1 per applicare le nuove impostazioni della lingua.</translation>
    </message>
    <message>
        <source>Sync folder on the server has been re-enabled. Please remove this task and create a new one.</source>
        <translation>La cartella di sincronizzazione sul server è stata riabilitata. Rimuovere questa attività e crearne una nuova.</translation>
    </message>
    <message>
        <source>Vantrel Loftra Backup helps you secure your data effortlessly</source>
        <translation>Vantrel Loftra Backup protegge i tuoi dati senza fatica</translation>
    </message>
    <message>
        <source>Date &amp; Time</source>
        <translation>Data e ora</translation>
    </message>
    <message>
        <source>greater than</source>
        <translation>maggiore di</translation>
    </message>
    <message>
        <source>Customize</source>
        <translation>Personalizza</translation>
    </message>
    <message>
        <source>June</source>
        <translation>Giugno</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Avanzate</translation>
    </message>
    <message>
        <source>Contents in following subfolders will not be backed up:</source>
        <translation>Il contenuto delle seguenti sottocartelle non verrà incluso nel backup:</translation>
    </message>
    <message>
        <source>Invalid port number.</source>
        <translation>Numero di porta non valido.</translation>
    </message>
    <message>
        <source>File</source>
        <translation>File</translation>
    </message>
    <message>
        <source>Copyright (C) %1 Vantrel. All rights reserved.</source>
        <translation>Copyright (C) %1 Vantrel. Tutti i diritti riservati.</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>Account</translation>
    </message>
    <message>
        <source>Hide deleted files</source>
        <translation>Nascondi file eliminati</translation>
    </message>
    <message>
        <source>Server incompatibility. Please align the version of Loftra Backup and Loftra Server.</source>
        <translation>Server incompatibile. Allineare le versioni di Loftra Backup e Loftra Server.</translation>
    </message>
    <message>
        <source>Your user quota limit reached.</source>
        <translation>È stata raggiunta la quota utente.</translation>
    </message>
    <message>
        <source>Welcome</source>
        <translation>Benvenuto</translation>
    </message>
    <message>
        <source>Browse previous versions</source>
        <translation>Sfoglia versioni precedenti</translation>
    </message>
    <message>
        <source>Keyword</source>
        <translation>Parola chiave</translation>
    </message>
    <message>
        <source>File path</source>
        <translation>Percorso file</translation>
    </message>
    <message>
        <source>Computer name</source>
        <translation>Nome computer</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Dimensione</translation>
    </message>
    <message>
        <source>Server mismatched. Please correct your server address, or unlink and start a new connection.</source>
        <translation>Server non corrispondente. Correggere l'indirizzo del server, oppure scollegare e avviare una nuova connessione.</translation>
    </message>
    <message>
        <source>Backup destination is read-only.</source>
        <translation>La destinazione del backup è di sola lettura.</translation>
    </message>
    <message>
        <source>Server shared folder is unmounted</source>
        <translation>La cartella condivisa del server non è montata</translation>
    </message>
    <message>
        <source>Access from your current IP address is denied.</source>
        <translation>L'accesso dall'indirizzo IP attuale è negato.</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Applica</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Impostazioni</translation>
    </message>
    <message>
        <source>A new version of Loftra Backup is available. Click here to update.</source>
        <translation>È disponibile una nuova versione di Loftra Backup. Fare clic qui per aggiornare.</translation>
    </message>
    <message>
        <source>The SSL certificate of the Hostbay is not trusted. This may mean that it is a self-signed certificate, or someone may be trying to intercept your connection.</source>
        <translation>Il certificato SSL dell'Hostbay non è attendibile. Potrebbe trattarsi di un certificato autofirmato, oppure qualcuno potrebbe tentare di intercettare la connessione.</translation>
    </message>
    <message>
        <source>Month</source>
        <translation>Mese</translation>
    </message>
    <message>
        <source>Operation</source>
        <translation>Operazione</translation>
    </message>
    <message>
        <source>Wednesday</source>
        <translation>Mercoledì</translation>
    </message>
    <message>
        <source>Out of space</source>
        <translation>Spazio esaurito</translation>
    </message>
    <message>
        <source>You do not have the write privilege to this folder. Please select a different folder.</source>
        <translation>Non si dispone del privilegio di scrittura su questa cartella. Selezionare una cartella diversa.</translation>
    </message>
    <message>
        <source>Date Range</source>
        <translation>Intervallo di date</translation>
    </message>
    <message>
        <source>Next %1 pages</source>
        <translation>%1 pagine successive</translation>
    </message>
    <message>
        <source>Hour</source>
        <translation>Ora</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Tipo</translation>
    </message>
    <message>
        <source>May</source>
        <translation>Maggio</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Fine</translation>
    </message>
    <message>
        <source>Locked</source>
        <translation>Bloccato</translation>
    </message>
    <message>
        <source>Last uploaded:</source>
        <translation>Ultimo caricamento:</translation>
    </message>
    <message>
        <source>You have read only access to this shared folder. This means you will be able to receive the latest files on Loftra Server, but the modifications you make will not be uploaded.</source>
        <translation>Si dispone dell'accesso in sola lettura a questa cartella condivisa. Si riceveranno i file più recenti da Loftra Server, ma le modifiche apportate non verranno caricate.</translation>
    </message>
    <message>
        <source>Show deleted files</source>
        <translation>Mostra file eliminati</translation>
    </message>
    <message>
        <source>No proxy</source>
        <translation>Nessun proxy</translation>
    </message>
    <message>
        <source>User account successfully changed. Please make sure that the account has authorization to sync, or set up a new connection.</source>
        <translation>Account utente modificato. Verificare che l'account sia autorizzato alla sincronizzazione, oppure configurare una nuova connessione.</translation>
    </message>
    <message>
        <source>Server user home service is disabled</source>
        <translation>Il servizio home utente del server è disabilitato</translation>
    </message>
    <message>
        <source>Use minimalist system tray icon</source>
        <translation>Usa icona minimalista nell'area di notifica</translation>
    </message>
    <message>
        <source>Search for Vantrel NAS in LAN.</source>
        <translation>Cerca Vantrel NAS nella LAN.</translation>
    </message>
    <message>
        <source>Failed to back up the following paths:</source>
        <translation>Impossibile eseguire il backup dei seguenti percorsi:</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Nome utente</translation>
    </message>
    <message>
        <source>March</source>
        <translation>Marzo</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Opzioni</translation>
    </message>
    <message>
        <source>To</source>
        <translation>A</translation>
    </message>
    <message>
        <source>Dialog box</source>
        <translation>Finestra di dialogo</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Guida</translation>
    </message>
    <message>
        <source>Unlinking...</source>
        <translation>Scollegamento in corso...</translation>
    </message>
    <message>
        <source>Back up files and folders with the prefix %1.</source>
        <translation>Esegui il backup di file e cartelle con il prefisso %1.</translation>
    </message>
    <message>
        <source>User name</source>
        <translation>Nome utente</translation>
    </message>
    <message>
        <source>Maximum retries reached.</source>
        <translation>Numero massimo di tentativi raggiunto.</translation>
    </message>
    <message>
        <source>The password of this account has expired. Please contact the system administrator.</source>
        <translation>La password di questo account è scaduta. Contattare l'amministratore di sistema.</translation>
    </message>
    <message>
        <source>Proxy</source>
        <translation>Proxy</translation>
    </message>
    <message>
        <source>Invalid Linkwell ID, or Loftra has not been enabled in Linkwell settings.</source>
        <translation>ID Linkwell non valido, oppure Loftra non è stato abilitato nelle impostazioni di Linkwell.</translation>
    </message>
    <message>
        <source>Backup Settings</source>
        <translation>Impostazioni di backup</translation>
    </message>
    <message>
        <source>SSL Certificate Warning</source>
        <translation>Avviso certificato SSL</translation>
    </message>
    <message>
        <source>%1 changes</source>
        <translation>%1 modifiche</translation>
    </message>
    <message>
        <source>Status abnormal</source>
        <translation>Stato anomalo</translation>
    </message>
    <message>
        <source>Connect your Vantrel NAS</source>
        <translation>Collega il tuo Vantrel NAS</translation>
    </message>
    <message>
        <source>Yesterday</source>
        <translation>Ieri</translation>
    </message>
    <message>
        <source>Server IP</source>
        <translation>IP del server</translation>
    </message>
    <message>
        <source>equal to</source>
        <translation>uguale a</translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation>Aggiorna</translation>
    </message>
    <message>
        <source>Sunday</source>
        <translation>Domenica</translation>
    </message>
    <message>
        <source>Uploading...</source>
        <translation>Caricamento in corso...</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pausa</translation>
    </message>
    <message>
        <source>Applying changes...</source>
        <translation>Applicazione delle modifiche...</translation>
    </message>
    <message>
        <source>Proceed anyway</source>
        <translation>Procedi comunque</translation>
    </message>
    <message>
        <source>A Vantrel NAS is required to perform Loftra Backup.</source>
        <translation>Per usare Loftra Backup è necessario un Vantrel NAS.</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Indietro</translation>
    </message>
    <message>
        <source>Failed to connect to the Linkwell server. Please check your network settings.</source>
        <translation>Impossibile connettersi al server Linkwell. Controllare le impostazioni di rete.</translation>
    </message>
    <message>
        <source>Available storage for Loftra Server on NAS under 2GB, please remove the files on your NAS and restart Loftra services.</source>
        <translation>Lo spazio disponibile per Loftra Server sul NAS è inferiore a 2 GB. Rimuovere dei file dal NAS e riavviare i servizi Loftra.</translation>
    </message>
    <message>
        <source>0 means unlimited</source>
        <translation>0 significa illimitato</translation>
    </message>
    <message>
        <source>December</source>
        <translation>Dicembre</translation>
    </message>
    <message>
        <source>April</source>
        <translation>Aprile</translation>
    </message>
    <message>
        <source>One-time password required.</source>
        <translation>È richiesta la password monouso.</translation>
    </message>
    <message>
        <source>Backing up...</source>
        <translation>Backup in corso...</translation>
    </message>
    <message>
        <source>One-time password incorrect.</source>
        <translation>Password monouso errata.</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Percorso</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Versione</translation>
    </message>
    <message>
        <source>SSL certificate has been changed.</source>
        <translation>Il certificato SSL è stato modificato.</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>Seleziona</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Continua</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>The SSL certificate has been changed. This may mean that the Hostbay's certificate has been changed, or someone may be trying to intercept your connection.</source>
        <translation>Il certificato SSL è stato modificato. Il certificato dell'Hostbay potrebbe essere stato cambiato, oppure qualcuno potrebbe tentare di intercettare la connessione.</translation>
    </message>
    <message>
        <source>%1 / %2</source>
        <translation>%1 / %2</translation>
    </message>
    <message>
        <source>Version Explorer</source>
        <translation>Esplora versioni</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annulla</translation>
    </message>
    <message>
        <source>Start Now</source>
        <translation>Avvia ora</translation>
    </message>
    <message>
        <source>Backup source</source>
        <translation>Origine del backup</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Non riuscito</translation>
    </message>
    <message>
        <source>This directory cannot be synced because one of the subfolders in this directory is being used in an existing sync task. Please select a different folder.</source>
        <translation>Impossibile sincronizzare questa directory perché una delle sue sottocartelle è già usata in un'attività di sincronizzazione esistente. Selezionare una cartella diversa.</translation>
    </message>
    <message>
        <source>Failed to load information. Please try again.</source>
        <translation>Impossibile caricare le informazioni. Riprovare.</translation>
    </message>
    <message>
        <source>Don't remove files in the remote backup folder when they are removed from the source.</source>
        <translation>Non rimuovere i file nella cartella di backup remota quando vengono rimossi dall'origine.</translation>
    </message>
    <message>
        <source>%1 upgrade failed (error code: %2).</source>
        <translation>Aggiornamento di %1 non riuscito (codice di errore: %2).</translation>
    </message>
    <message>
        <source>Database error occurs, please try again.</source>
        <translation>Errore del database, riprovare.</translation>
    </message>
    <message>
        <source>Tuesday</source>
        <translation>Martedì</translation>
    </message>
    <message>
        <source>Invalid username/password or insufficient user privilege.</source>
        <translation>Nome utente o password non validi, oppure privilegi utente insufficienti.</translation>
    </message>
    <message>
        <source>Last Week</source>
        <translation>Settimana scorsa</translation>
    </message>
    <message>
        <source>This shared folder is already in sync with your computer.</source>
        <translation>Questa cartella condivisa è già sincronizzata con il computer.</translation>
    </message>
    <message>
        <source>Your user account has been disabled or has insufficient user privileges.</source>
        <translation>L'account utente è stato disabilitato o non dispone di privilegi sufficienti.</translation>
    </message>
    <message>
        <source>Calendar</source>
        <translation>Calendario</translation>
    </message>
    <message>
        <source>Modified Date</source>
        <translation>Data di modifica</translation>
    </message>
    <message>
        <source>Monday</source>
        <translation>Lunedì</translation>
    </message>
    <message>
        <source>Please select backup source and destination.</source>
        <translation>Selezionare l'origine e la destinazione del backup.</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>Ripristina</translation>
    </message>
    <message>
        <source>From</source>
        <translation>Da</translation>
    </message>
    <message>
        <source>User name should not be empty.</source>
        <translation>Il nome utente non può essere vuoto.</translation>
    </message>
    <message>
        <source>Now</source>
        <translation>Adesso</translation>
    </message>
    <message>
        <source>Your user account does not have sync privileges.</source>
        <translation>L'account utente non dispone dei privilegi di sincronizzazione.</translation>
    </message>
    <message>
        <source>Checking username and password...</source>
        <translation>Verifica di nome utente e password...</translation>
    </message>
    <message>
        <source>Failed to back up %1 due to insufficient privileges or disk space.</source>
        <translation>Impossibile eseguire il backup di %1 per privilegi o spazio su disco insufficienti.</translation>
    </message>
    <message>
        <source>No shared folder available for backup.</source>
        <translation>Nessuna cartella condivisa disponibile per il backup.</translation>
    </message>
    <message>
        <source>Friday</source>
        <translation>Venerdì</translation>
    </message>
    <message>
        <source>Recent activities</source>
        <translation>Attività recenti</translation>
    </message>
    <message>
        <source>Loftra Backup</source>
        <translation>Loftra Backup</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Errore</translation>
    </message>
    <message>
        <source>Before you proceed, please make sure you have installed Loftra Server in Bundlehall on your Vantrel NAS.</source>
        <translation>Prima di procedere, assicurarsi di aver installato Loftra Server da Bundlehall sul Vantrel NAS.</translation>
    </message>
    <message>
        <source>Failed to update Loftra database. Please restart or reinstall Loftra Backup to resume syncing.</source>
        <translation>Impossibile aggiornare il database di Loftra. Riavviare o reinstallare Loftra Backup per riprendere la sincronizzazione.</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Cerca</translation>
    </message>
    <message>
        <source>Backup data to:</source>
        <translation>Esegui il backup dei dati su:</translation>
    </message>
    <message>
        <source>Summary</source>
        <translation>Riepilogo</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Connessione</translation>
    </message>
    <message>
        <source>Read only</source>
        <translation>Sola lettura</translation>
    </message>
    <message>
        <source>Your user quota limit has been reached.</source>
        <translation>La quota utente è stata raggiunta.</translation>
    </message>
    <message>
        <source>Unlink</source>
        <translation>Scollega</translation>
    </message>
    <message>
        <source>Searching...</source>
        <translation>Ricerca in corso...</translation>
    </message>
    <message>
        <source>Waiting</source>
        <translation>In attesa</translation>
    </message>
    <message>
        <source>Do you wish to switch to Linkwell? Even when on the go, your data to be protected as long as you're online.</source>
        <translation>Passare a Linkwell? Anche in viaggio, i dati restano protetti finché si è online.</translation>
    </message>
    <message>
        <source>Created date</source>
        <translation>Data di creazione</translation>
    </message>
    <message>
        <source>Loftra Backup is initializing...</source>
        <translation>Inizializzazione di Loftra Backup...</translation>
    </message>
    <message>
        <source>Proxy server IP/port should not be empty.</source>
        <translation>IP e porta del server proxy non possono essere vuoti.</translation>
    </message>
    <message>
        <source>This folder does not exist.</source>
        <translation>Questa cartella non esiste.</translation>
    </message>
    <message>
        <source>Auto-detect</source>
        <translation>Rilevamento automatico</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>In pausa</translation>
    </message>
    <message>
        <source>Filename and filename extension</source>
        <translation>Nome ed estensione file</translation>
    </message>
    <message>
        <source>Unlinking will reset all your backup settings. Are you sure you want to continue?</source>
        <translation>Lo scollegamento reimposterà tutte le impostazioni di backup. Continuare?</translation>
    </message>
    <message>
        <source>Synchronization folder is unmounted.</source>
        <translation>La cartella di sincronizzazione non è montata.</translation>
    </message>
    <message>
        <source>Connection to your Vantrel NAS cannot be established in your network environment. Please make sure Linkwell relay service has been enabled on your Vantrel NAS.</source>
        <translation>Impossibile stabilire la connessione al Vantrel NAS nell'ambiente di rete attuale. Verificare che il servizio di inoltro Linkwell sia abilitato sul Vantrel NAS.</translation>
    </message>
    <message>
        <source>Authentication error</source>
        <translation>Errore di autenticazione</translation>
    </message>
    <message>
        <source>The target is being used by another backup task, please choose another path or change your computer name.</source>
        <translation>La destinazione è usata da un'altra attività di backup. Scegliere un altro percorso o cambiare il nome del computer.</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Cartella</translation>
    </message>
    <message>
        <source>September</source>
        <translation>Settembre</translation>
    </message>
    <message>
        <source>Please review your backup settings.</source>
        <translation>Controllare le impostazioni di backup.</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>Download in corso</translation>
    </message>
    <message>
        <source>Previous month</source>
        <translation>Mese precedente</translation>
    </message>
    <message>
        <source>August</source>
        <translation>Agosto</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Scarica</translation>
    </message>
    <message>
        <source>The filenames or filename extensions listed below will not be synced:</source>
        <translation>I nomi o le estensioni file elencati di seguito non verranno sincronizzati:</translation>
    </message>
    <message>
        <source>Please upgrade Loftra Backup.</source>
        <translation>Aggiornare Loftra Backup.</translation>
    </message>
    <message>
        <source>Do you wish to set the target as read-only, so other computers cannot modify it?</source>
        <translation>Impostare la destinazione in sola lettura, così che altri computer non possano modificarla?</translation>
    </message>
    <message>
        <source>Language settings</source>
        <translation>Impostazioni lingua</translation>
    </message>
    <message>
        <source>Start Loftra Backup upon user login</source>
        <translation>Avvia Loftra Backup all'accesso dell'utente</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Cancella</translation>
    </message>
    <message>
        <source>January</source>
        <translation>Gennaio</translation>
    </message>
    <message>
        <source>Account does not have write privileges.</source>
        <translation>L'account non dispone dei privilegi di scrittura.</translation>
    </message>
    <message>
        <source>Day</source>
        <translation>Giorno</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Lingua</translation>
    </message>
    <message>
        <source>Remote folder is disabled or is non-existent</source>
        <translation>La cartella remota è disabilitata o non esiste</translation>
    </message>
    <message>
        <source>You do not have read-write privilege to the following folders:</source>
        <translation>Non si dispone dei privilegi di lettura e scrittura sulle seguenti cartelle:</translation>
    </message>
    <message>
        <source>Updating...</source>
        <translation>Aggiornamento in corso...</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Aggiorna elenco</translation>
    </message>
    <message>
        <source>Last Month</source>
        <translation>Mese scorso</translation>
    </message>
    <message>
        <source>Shared folder quota limit reached.</source>
        <translation>Quota della cartella condivisa raggiunta.</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Esci</translation>
    </message>
    <message>
        <source>No need</source>
        <translation>Non necessario</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Reimposta</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Porta</translation>
    </message>
    <message>
        <source>Loftra Backup is ready.</source>
        <translation>Loftra Backup è pronto.</translation>
    </message>
    <message>
        <source>Account does not have privileges.</source>
        <translation>L'account non dispone dei privilegi.</translation>
    </message>
    <message>
        <source>Not now</source>
        <translation>Non ora</translation>
    </message>
    <message>
        <source>First Page</source>
        <translation>Prima pagina</translation>
    </message>
    <message>
        <source>October</source>
        <translation>Ottobre</translation>
    </message>
    <message>
        <source>File name or file extension (e.g. Loftra.exe, *.iso)</source>
        <translation>Nome o estensione file (ad es. Loftra.exe, *.iso)</translation>
    </message>
    <message>
        <source>Backup status</source>
        <translation>Stato del backup</translation>
    </message>
    <message>
        <source>Thursday</source>
        <translation>Giovedì</translation>
    </message>
    <message>
        <source>Week</source>
        <translation>Settimana</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Caricamento...</translation>
    </message>
    <message>
        <source>Add new folder</source>
        <translation>Aggiungi nuova cartella</translation>
    </message>
    <message>
        <source>Please upgrade your Loftra Server package.</source>
        <translation>Aggiornare il pacchetto Loftra Server.</translation>
    </message>
    <message>
        <source>Testing connection...</source>
        <translation>Test della connessione...</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Riprendi</translation>
    </message>
    <message>
        <source>Backing up %1</source>
        <translation>Backup di %1 in corso</translation>
    </message>
    <message>
        <source>Preparing</source>
        <translation>Preparazione</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>Processing %1 file(s)...</source>
        <translation>Elaborazione di %1 file...</translation>
    </message>
    <message>
        <source>One-time password required. Please log in to HBM to configure your one-time password.</source>
        <translation>È richiesta la password monouso. Accedere a HBM per configurare la password monouso.</translation>
    </message>
    <message>
        <source>Domain name or Linkwell ID</source>
        <translation>Nome di dominio o ID Linkwell</translation>
    </message>
    <message>
        <source>Any</source>
        <translation>Qualsiasi</translation>
    </message>
    <message>
        <source>Enable SSL data transmission encryption</source>
        <translation>Abilita la crittografia SSL della trasmissione dati</translation>
    </message>
    <message>
        <source>Failed: no content of this version on the server</source>
        <translation>Non riuscito: il server non ha il contenuto di questa versione</translation>
    </message>
    <message>
        <source>Failed: the disk is full</source>
        <translation>Non riuscito: il disco è pieno</translation>
    </message>
    <message>
        <source>Failed: permission denied</source>
        <translation>Non riuscito: autorizzazione negata</translation>
    </message>
    <message>
        <source>Failed: not in a backup folder any more</source>
        <translation>Non riuscito: non si trova più in una cartella di backup</translation>
    </message>
    <message>
        <source>Failed: the backup folder's disk is not mounted</source>
        <translation>Non riuscito: il disco della cartella di backup non è montato</translation>
    </message>
    <message>
        <source>Failed: this kind of item cannot be restored</source>
        <translation>Non riuscito: questo tipo di elemento non può essere ripristinato</translation>
    </message>
    <message>
        <source>Failed: the name cannot be used on this computer</source>
        <translation>Non riuscito: il nome non può essere usato su questo computer</translation>
    </message>
    <message>
        <source>Failed: the server cannot be reached</source>
        <translation>Non riuscito: il server non è raggiungibile</translation>
    </message>
    <message>
        <source>Failed (error code: %1)</source>
        <translation>Non riuscito (codice di errore: %1)</translation>
    </message>
    <message>
        <source>Completed, your newer copy kept</source>
        <translation>Completato, la tua copia più recente è stata conservata</translation>
    </message>
    <message>
        <source>Your newer copy was kept as %1</source>
        <translation>La tua copia più recente è stata conservata come %1</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Chiudi</translation>
    </message>
    <message>
        <source>Please fill in "%1".</source>
        <translation>Compilare il campo "%1".</translation>
    </message>
    <message>
        <source>No server was found on the local network. Please enter the server's address.</source>
        <translation>Nessun server trovato nella rete locale. Inserire l'indirizzo del server.</translation>
    </message>
    <message>
        <source>The proxy server does not work: connected without it.</source>
        <translation>Il server proxy non funziona: connesso senza di esso.</translation>
    </message>
</context>
</TS>
