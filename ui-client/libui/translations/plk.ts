<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pl_PL" sourcelanguage="en_US">
<context>
    <name>global</name>
    <message>
        <source>An error occurred (error code: %1). Please contact Vantrel Online Support for help.</source>
        <translation>Wystąpił błąd (kod błędu: %1). Skontaktuj się z pomocą techniczną online firmy Vantrel.</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>Serwer</translation>
    </message>
    <message>
        <source>Untrusted SSL certificate</source>
        <translation>Niezaufany certyfikat SSL</translation>
    </message>
    <message>
        <source>Initialization failed.</source>
        <translation>Inicjalizacja nie powiodła się.</translation>
    </message>
    <message>
        <source>February</source>
        <translation>Luty</translation>
    </message>
    <message>
        <source>July</source>
        <translation>Lipiec</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Dalej</translation>
    </message>
    <message>
        <source>Connection failed. Please check your network settings and try again.</source>
        <translation>Połączenie nie powiodło się. Sprawdź ustawienia sieci i spróbuj ponownie.</translation>
    </message>
    <message>
        <source>Backup destination</source>
        <translation>Miejsce docelowe kopii zapasowej</translation>
    </message>
    <message>
        <source>System default</source>
        <translation>Domyślny systemowy</translation>
    </message>
    <message>
        <source>Select backup source:</source>
        <translation>Wybierz źródło kopii zapasowej:</translation>
    </message>
    <message>
        <source>Not yet selected</source>
        <translation>Jeszcze nie wybrano</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nazwa</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Ukończono</translation>
    </message>
    <message>
        <source>Backup completed.</source>
        <translation>Kopia zapasowa ukończona.</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>Łączenie</translation>
    </message>
    <message>
        <source>Select your backup dataset and destination.</source>
        <translation>Wybierz dane do kopii zapasowej i miejsce docelowe.</translation>
    </message>
    <message>
        <source>Authentication error. Remote folder list could not be accessed.</source>
        <translation>Błąd uwierzytelniania. Nie można uzyskać dostępu do listy folderów zdalnych.</translation>
    </message>
    <message>
        <source>User account information is unavailable.</source>
        <translation>Informacje o koncie użytkownika są niedostępne.</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Stan</translation>
    </message>
    <message>
        <source>The connection information is incorrect. Please check your IP address, username and password. If you are connecting to a different server or have reinstalled Loftra Server, please unlink and create a new task.</source>
        <translation>Informacje o połączeniu są nieprawidłowe. Sprawdź adres IP, nazwę użytkownika i hasło. Jeśli łączysz się z innym serwerem lub ponownie zainstalowano Loftra Server, odłącz i utwórz nowe zadanie.</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Informacje</translation>
    </message>
    <message>
        <source>Last Page</source>
        <translation>Ostatnia strona</translation>
    </message>
    <message>
        <source>Local folder missing.</source>
        <translation>Brak folderu lokalnego.</translation>
    </message>
    <message>
        <source>Link to your NAS and start backing up your data immediately.</source>
        <translation>Połącz się z serwerem NAS i od razu zacznij tworzyć kopie zapasowe danych.</translation>
    </message>
    <message>
        <source>Today</source>
        <translation>Dzisiaj</translation>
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
        <translation>elementy</translation>
    </message>
    <message>
        <source>less than</source>
        <translation>mniejszy niż</translation>
    </message>
    <message>
        <source>An unknown issue has occurred, please restart Loftra Backup.</source>
        <translation>Wystąpił nieznany problem. Uruchom ponownie Loftra Backup.</translation>
    </message>
    <message>
        <source>Backup rules</source>
        <translation>Reguły kopii zapasowej</translation>
    </message>
    <message>
        <source>Main app</source>
        <translation>Aplikacja główna</translation>
    </message>
    <message>
        <source>Specify the file size between 0-10240000 MB, with 0 MB being unlimited.</source>
        <translation>Podaj rozmiar pliku od 0 do 10240000 MB; 0 MB oznacza brak limitu.</translation>
    </message>
    <message>
        <source>Manual</source>
        <translation>Ręcznie</translation>
    </message>
    <message>
        <source>This folder is invalid. Please choose another folder to sync.</source>
        <translation>Ten folder jest nieprawidłowy. Wybierz inny folder do synchronizacji.</translation>
    </message>
    <message>
        <source>Add file name or file extension</source>
        <translation>Dodaj nazwę lub rozszerzenie pliku</translation>
    </message>
    <message>
        <source>Enable proxy authentication</source>
        <translation>Włącz uwierzytelnianie serwera proxy</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Postęp</translation>
    </message>
    <message>
        <source>Minute</source>
        <translation>Minuta</translation>
    </message>
    <message>
        <source>No data </source>
        <translation>Brak danych </translation>
    </message>
    <message>
        <source>Enter 6-digit code</source>
        <translation>Wpisz 6-cyfrowy kod</translation>
    </message>
    <message>
        <source>Previous %1 pages</source>
        <translation>Poprzednie strony (%1)</translation>
    </message>
    <message>
        <source>Authentication error. Your user account has been disabled.</source>
        <translation>Błąd uwierzytelniania. Twoje konto użytkownika zostało wyłączone.</translation>
    </message>
    <message>
        <source>Next month</source>
        <translation>Następny miesiąc</translation>
    </message>
    <message>
        <source>Max file size (MB):</source>
        <translation>Maks. rozmiar pliku (MB):</translation>
    </message>
    <message>
        <source>Please restart %1 to apply the new language settings.</source>
        <translation>Uruchom ponownie %1, aby zastosować nowe ustawienia języka.</translation>
    </message>
    <message>
        <source>Sync folder on the server has been re-enabled. Please remove this task and create a new one.</source>
        <translation>Folder synchronizacji na serwerze został ponownie włączony. Usuń to zadanie i utwórz nowe.</translation>
    </message>
    <message>
        <source>Vantrel Loftra Backup helps you secure your data effortlessly</source>
        <translation>Vantrel Loftra Backup bez wysiłku chroni Twoje dane</translation>
    </message>
    <message>
        <source>Date &amp; Time</source>
        <translation>Data i godzina</translation>
    </message>
    <message>
        <source>greater than</source>
        <translation>większy niż</translation>
    </message>
    <message>
        <source>Customize</source>
        <translation>Dostosuj</translation>
    </message>
    <message>
        <source>June</source>
        <translation>Czerwiec</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Zaawansowane</translation>
    </message>
    <message>
        <source>Contents in following subfolders will not be backed up:</source>
        <translation>Zawartość następujących podfolderów nie zostanie uwzględniona w kopii zapasowej:</translation>
    </message>
    <message>
        <source>Invalid port number.</source>
        <translation>Nieprawidłowy numer portu.</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Plik</translation>
    </message>
    <message>
        <source>Copyright (C) %1 Vantrel. All rights reserved.</source>
        <translation>Copyright (C) %1 Vantrel. Wszelkie prawa zastrzeżone.</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>Konto</translation>
    </message>
    <message>
        <source>Hide deleted files</source>
        <translation>Ukryj usunięte pliki</translation>
    </message>
    <message>
        <source>Server incompatibility. Please align the version of Loftra Backup and Loftra Server.</source>
        <translation>Niezgodność serwera. Dopasuj wersje Loftra Backup i Loftra Server.</translation>
    </message>
    <message>
        <source>Your user quota limit reached.</source>
        <translation>Osiągnięto limit przydziału użytkownika.</translation>
    </message>
    <message>
        <source>Welcome</source>
        <translation>Witamy</translation>
    </message>
    <message>
        <source>Browse previous versions</source>
        <translation>Przeglądaj poprzednie wersje</translation>
    </message>
    <message>
        <source>Keyword</source>
        <translation>Słowo kluczowe</translation>
    </message>
    <message>
        <source>File path</source>
        <translation>Ścieżka pliku</translation>
    </message>
    <message>
        <source>Computer name</source>
        <translation>Nazwa komputera</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Rozmiar</translation>
    </message>
    <message>
        <source>Server mismatched. Please correct your server address, or unlink and start a new connection.</source>
        <translation>Niezgodność serwera. Popraw adres serwera lub odłącz i utwórz nowe połączenie.</translation>
    </message>
    <message>
        <source>Backup destination is read-only.</source>
        <translation>Miejsce docelowe kopii zapasowej jest tylko do odczytu.</translation>
    </message>
    <message>
        <source>Server shared folder is unmounted</source>
        <translation>Folder udostępniony serwera nie jest zamontowany</translation>
    </message>
    <message>
        <source>Access from your current IP address is denied.</source>
        <translation>Dostęp z bieżącego adresu IP jest zabroniony.</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Zastosuj</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Ustawienia</translation>
    </message>
    <message>
        <source>A new version of Loftra Backup is available. Click here to update.</source>
        <translation>Dostępna jest nowa wersja Loftra Backup. Kliknij tutaj, aby zaktualizować.</translation>
    </message>
    <message>
        <source>The SSL certificate of the Hostbay is not trusted. This may mean that it is a self-signed certificate, or someone may be trying to intercept your connection.</source>
        <translation>Certyfikat SSL urządzenia Hostbay nie jest zaufany. Może to być certyfikat z podpisem własnym lub ktoś próbuje przechwycić połączenie.</translation>
    </message>
    <message>
        <source>Month</source>
        <translation>Miesiąc</translation>
    </message>
    <message>
        <source>Operation</source>
        <translation>Operacja</translation>
    </message>
    <message>
        <source>Wednesday</source>
        <translation>Środa</translation>
    </message>
    <message>
        <source>Out of space</source>
        <translation>Brak miejsca</translation>
    </message>
    <message>
        <source>You do not have the write privilege to this folder. Please select a different folder.</source>
        <translation>Nie masz uprawnień do zapisu w tym folderze. Wybierz inny folder.</translation>
    </message>
    <message>
        <source>Date Range</source>
        <translation>Zakres dat</translation>
    </message>
    <message>
        <source>Next %1 pages</source>
        <translation>Następne strony (%1)</translation>
    </message>
    <message>
        <source>Hour</source>
        <translation>Godzina</translation>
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
        <translation>Gotowe</translation>
    </message>
    <message>
        <source>Locked</source>
        <translation>Zablokowany</translation>
    </message>
    <message>
        <source>Last uploaded:</source>
        <translation>Ostatnio przesłano:</translation>
    </message>
    <message>
        <source>You have read only access to this shared folder. This means you will be able to receive the latest files on Loftra Server, but the modifications you make will not be uploaded.</source>
        <translation>Masz dostęp tylko do odczytu do tego folderu udostępnionego. Będziesz otrzymywać najnowsze pliki z Loftra Server, ale wprowadzone zmiany nie zostaną przesłane.</translation>
    </message>
    <message>
        <source>Show deleted files</source>
        <translation>Pokaż usunięte pliki</translation>
    </message>
    <message>
        <source>No proxy</source>
        <translation>Bez serwera proxy</translation>
    </message>
    <message>
        <source>User account successfully changed. Please make sure that the account has authorization to sync, or set up a new connection.</source>
        <translation>Konto użytkownika zostało zmienione. Upewnij się, że konto ma uprawnienia do synchronizacji, lub skonfiguruj nowe połączenie.</translation>
    </message>
    <message>
        <source>Server user home service is disabled</source>
        <translation>Usługa folderów domowych użytkowników na serwerze jest wyłączona</translation>
    </message>
    <message>
        <source>Use minimalist system tray icon</source>
        <translation>Użyj minimalistycznej ikony w zasobniku systemowym</translation>
    </message>
    <message>
        <source>Search for Vantrel NAS in LAN.</source>
        <translation>Wyszukaj Vantrel NAS w sieci lokalnej.</translation>
    </message>
    <message>
        <source>Failed to back up the following paths:</source>
        <translation>Nie udało się utworzyć kopii zapasowej następujących ścieżek:</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Hasło</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Nazwa użytkownika</translation>
    </message>
    <message>
        <source>March</source>
        <translation>Marzec</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Opcje</translation>
    </message>
    <message>
        <source>To</source>
        <translation>Do</translation>
    </message>
    <message>
        <source>Dialog box</source>
        <translation>Okno dialogowe</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Pomoc</translation>
    </message>
    <message>
        <source>Unlinking...</source>
        <translation>Odłączanie...</translation>
    </message>
    <message>
        <source>Back up files and folders with the prefix %1.</source>
        <translation>Twórz kopie zapasowe plików i folderów z prefiksem %1.</translation>
    </message>
    <message>
        <source>User name</source>
        <translation>Nazwa użytkownika</translation>
    </message>
    <message>
        <source>Maximum retries reached.</source>
        <translation>Osiągnięto maksymalną liczbę prób.</translation>
    </message>
    <message>
        <source>The password of this account has expired. Please contact the system administrator.</source>
        <translation>Hasło do tego konta wygasło. Skontaktuj się z administratorem systemu.</translation>
    </message>
    <message>
        <source>Proxy</source>
        <translation>Proxy</translation>
    </message>
    <message>
        <source>Invalid Linkwell ID, or Loftra has not been enabled in Linkwell settings.</source>
        <translation>Nieprawidłowy identyfikator Linkwell lub usługa Loftra nie została włączona w ustawieniach Linkwell.</translation>
    </message>
    <message>
        <source>Backup Settings</source>
        <translation>Ustawienia kopii zapasowej</translation>
    </message>
    <message>
        <source>SSL Certificate Warning</source>
        <translation>Ostrzeżenie dotyczące certyfikatu SSL</translation>
    </message>
    <message>
        <source>%1 changes</source>
        <translation>Zmiany: %1</translation>
    </message>
    <message>
        <source>Status abnormal</source>
        <translation>Nieprawidłowy stan</translation>
    </message>
    <message>
        <source>Connect your Vantrel NAS</source>
        <translation>Połącz się z Vantrel NAS</translation>
    </message>
    <message>
        <source>Yesterday</source>
        <translation>Wczoraj</translation>
    </message>
    <message>
        <source>Server IP</source>
        <translation>Adres IP serwera</translation>
    </message>
    <message>
        <source>equal to</source>
        <translation>równy</translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation>Uaktualnij</translation>
    </message>
    <message>
        <source>Sunday</source>
        <translation>Niedziela</translation>
    </message>
    <message>
        <source>Uploading...</source>
        <translation>Przesyłanie...</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Wstrzymaj</translation>
    </message>
    <message>
        <source>Applying changes...</source>
        <translation>Stosowanie zmian...</translation>
    </message>
    <message>
        <source>Proceed anyway</source>
        <translation>Kontynuuj mimo to</translation>
    </message>
    <message>
        <source>A Vantrel NAS is required to perform Loftra Backup.</source>
        <translation>Do korzystania z Loftra Backup wymagany jest Vantrel NAS.</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Wstecz</translation>
    </message>
    <message>
        <source>Failed to connect to the Linkwell server. Please check your network settings.</source>
        <translation>Nie udało się połączyć z serwerem Linkwell. Sprawdź ustawienia sieci.</translation>
    </message>
    <message>
        <source>Available storage for Loftra Server on NAS under 2GB, please remove the files on your NAS and restart Loftra services.</source>
        <translation>Ilość miejsca dostępnego dla Loftra Server na serwerze NAS jest mniejsza niż 2 GB. Usuń pliki z serwera NAS i uruchom ponownie usługi Loftra.</translation>
    </message>
    <message>
        <source>0 means unlimited</source>
        <translation>0 oznacza brak limitu</translation>
    </message>
    <message>
        <source>December</source>
        <translation>Grudzień</translation>
    </message>
    <message>
        <source>April</source>
        <translation>Kwiecień</translation>
    </message>
    <message>
        <source>One-time password required.</source>
        <translation>Wymagane jest hasło jednorazowe.</translation>
    </message>
    <message>
        <source>Backing up...</source>
        <translation>Tworzenie kopii zapasowej...</translation>
    </message>
    <message>
        <source>One-time password incorrect.</source>
        <translation>Nieprawidłowe hasło jednorazowe.</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Ścieżka</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Wersja</translation>
    </message>
    <message>
        <source>SSL certificate has been changed.</source>
        <translation>Certyfikat SSL został zmieniony.</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>Wybierz</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Kontynuuj</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>The SSL certificate has been changed. This may mean that the Hostbay's certificate has been changed, or someone may be trying to intercept your connection.</source>
        <translation>Certyfikat SSL został zmieniony. Być może certyfikat urządzenia Hostbay został wymieniony lub ktoś próbuje przechwycić połączenie.</translation>
    </message>
    <message>
        <source>%1 / %2</source>
        <translation>%1 / %2</translation>
    </message>
    <message>
        <source>Version Explorer</source>
        <translation>Eksplorator wersji</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Anuluj</translation>
    </message>
    <message>
        <source>Start Now</source>
        <translation>Rozpocznij teraz</translation>
    </message>
    <message>
        <source>Backup source</source>
        <translation>Źródło kopii zapasowej</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Niepowodzenie</translation>
    </message>
    <message>
        <source>This directory cannot be synced because one of the subfolders in this directory is being used in an existing sync task. Please select a different folder.</source>
        <translation>Nie można zsynchronizować tego katalogu, ponieważ jeden z jego podfolderów jest już używany w istniejącym zadaniu synchronizacji. Wybierz inny folder.</translation>
    </message>
    <message>
        <source>Failed to load information. Please try again.</source>
        <translation>Nie udało się wczytać informacji. Spróbuj ponownie.</translation>
    </message>
    <message>
        <source>Don't remove files in the remote backup folder when they are removed from the source.</source>
        <translation>Nie usuwaj plików ze zdalnego folderu kopii zapasowej, gdy zostaną usunięte ze źródła.</translation>
    </message>
    <message>
        <source>%1 upgrade failed (error code: %2).</source>
        <translation>Uaktualnienie %1 nie powiodło się (kod błędu: %2).</translation>
    </message>
    <message>
        <source>Database error occurs, please try again.</source>
        <translation>Wystąpił błąd bazy danych, spróbuj ponownie.</translation>
    </message>
    <message>
        <source>Tuesday</source>
        <translation>Wtorek</translation>
    </message>
    <message>
        <source>Invalid username/password or insufficient user privilege.</source>
        <translation>Nieprawidłowa nazwa użytkownika lub hasło albo niewystarczające uprawnienia użytkownika.</translation>
    </message>
    <message>
        <source>Last Week</source>
        <translation>Ostatni tydzień</translation>
    </message>
    <message>
        <source>This shared folder is already in sync with your computer.</source>
        <translation>Ten folder udostępniony jest już synchronizowany z Twoim komputerem.</translation>
    </message>
    <message>
        <source>Your user account has been disabled or has insufficient user privileges.</source>
        <translation>Twoje konto użytkownika zostało wyłączone lub ma niewystarczające uprawnienia.</translation>
    </message>
    <message>
        <source>Calendar</source>
        <translation>Kalendarz</translation>
    </message>
    <message>
        <source>Modified Date</source>
        <translation>Data modyfikacji</translation>
    </message>
    <message>
        <source>Monday</source>
        <translation>Poniedziałek</translation>
    </message>
    <message>
        <source>Please select backup source and destination.</source>
        <translation>Wybierz źródło i miejsce docelowe kopii zapasowej.</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>Przywróć</translation>
    </message>
    <message>
        <source>From</source>
        <translation>Od</translation>
    </message>
    <message>
        <source>User name should not be empty.</source>
        <translation>Nazwa użytkownika nie może być pusta.</translation>
    </message>
    <message>
        <source>Now</source>
        <translation>Teraz</translation>
    </message>
    <message>
        <source>Your user account does not have sync privileges.</source>
        <translation>Twoje konto użytkownika nie ma uprawnień do synchronizacji.</translation>
    </message>
    <message>
        <source>Checking username and password...</source>
        <translation>Sprawdzanie nazwy użytkownika i hasła...</translation>
    </message>
    <message>
        <source>Failed to back up %1 due to insufficient privileges or disk space.</source>
        <translation>Nie udało się utworzyć kopii zapasowej %1 z powodu niewystarczających uprawnień lub braku miejsca na dysku.</translation>
    </message>
    <message>
        <source>No shared folder available for backup.</source>
        <translation>Brak folderu udostępnionego dostępnego do kopii zapasowej.</translation>
    </message>
    <message>
        <source>Friday</source>
        <translation>Piątek</translation>
    </message>
    <message>
        <source>Recent activities</source>
        <translation>Ostatnie działania</translation>
    </message>
    <message>
        <source>Loftra Backup</source>
        <translation>Loftra Backup</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Błąd</translation>
    </message>
    <message>
        <source>Before you proceed, please make sure you have installed Loftra Server in Bundlehall on your Vantrel NAS.</source>
        <translation>Przed kontynuowaniem upewnij się, że na Twoim Vantrel NAS zainstalowano Loftra Server z Bundlehall.</translation>
    </message>
    <message>
        <source>Failed to update Loftra database. Please restart or reinstall Loftra Backup to resume syncing.</source>
        <translation>Nie udało się zaktualizować bazy danych Loftra. Uruchom ponownie lub zainstaluj ponownie Loftra Backup, aby wznowić synchronizację.</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Szukaj</translation>
    </message>
    <message>
        <source>Backup data to:</source>
        <translation>Kopia zapasowa danych do:</translation>
    </message>
    <message>
        <source>Summary</source>
        <translation>Podsumowanie</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Połączenie</translation>
    </message>
    <message>
        <source>Read only</source>
        <translation>Tylko do odczytu</translation>
    </message>
    <message>
        <source>Your user quota limit has been reached.</source>
        <translation>Osiągnięto limit przydziału użytkownika.</translation>
    </message>
    <message>
        <source>Unlink</source>
        <translation>Odłącz</translation>
    </message>
    <message>
        <source>Searching...</source>
        <translation>Wyszukiwanie...</translation>
    </message>
    <message>
        <source>Waiting</source>
        <translation>Oczekiwanie</translation>
    </message>
    <message>
        <source>Do you wish to switch to Linkwell? Even when on the go, your data to be protected as long as you're online.</source>
        <translation>Czy chcesz przełączyć się na Linkwell? Nawet w podróży Twoje dane będą chronione, dopóki masz połączenie z internetem.</translation>
    </message>
    <message>
        <source>Created date</source>
        <translation>Data utworzenia</translation>
    </message>
    <message>
        <source>Loftra Backup is initializing...</source>
        <translation>Inicjalizacja Loftra Backup...</translation>
    </message>
    <message>
        <source>Proxy server IP/port should not be empty.</source>
        <translation>Adres IP i port serwera proxy nie mogą być puste.</translation>
    </message>
    <message>
        <source>This folder does not exist.</source>
        <translation>Ten folder nie istnieje.</translation>
    </message>
    <message>
        <source>Auto-detect</source>
        <translation>Wykryj automatycznie</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>Wstrzymano</translation>
    </message>
    <message>
        <source>Filename and filename extension</source>
        <translation>Nazwa i rozszerzenie pliku</translation>
    </message>
    <message>
        <source>Unlinking will reset all your backup settings. Are you sure you want to continue?</source>
        <translation>Odłączenie spowoduje zresetowanie wszystkich ustawień kopii zapasowej. Czy na pewno chcesz kontynuować?</translation>
    </message>
    <message>
        <source>Synchronization folder is unmounted.</source>
        <translation>Folder synchronizacji nie jest zamontowany.</translation>
    </message>
    <message>
        <source>Connection to your Vantrel NAS cannot be established in your network environment. Please make sure Linkwell relay service has been enabled on your Vantrel NAS.</source>
        <translation>Nie można nawiązać połączenia z Twoim Vantrel NAS w tym środowisku sieciowym. Upewnij się, że na Vantrel NAS włączono usługę przekazywania Linkwell.</translation>
    </message>
    <message>
        <source>Authentication error</source>
        <translation>Błąd uwierzytelniania</translation>
    </message>
    <message>
        <source>The target is being used by another backup task, please choose another path or change your computer name.</source>
        <translation>Miejsce docelowe jest używane przez inne zadanie kopii zapasowej. Wybierz inną ścieżkę lub zmień nazwę komputera.</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Folder</translation>
    </message>
    <message>
        <source>September</source>
        <translation>Wrzesień</translation>
    </message>
    <message>
        <source>Please review your backup settings.</source>
        <translation>Przejrzyj ustawienia kopii zapasowej.</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>Pobieranie</translation>
    </message>
    <message>
        <source>Previous month</source>
        <translation>Poprzedni miesiąc</translation>
    </message>
    <message>
        <source>August</source>
        <translation>Sierpień</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Pobierz</translation>
    </message>
    <message>
        <source>The filenames or filename extensions listed below will not be synced:</source>
        <translation>Wymienione poniżej nazwy lub rozszerzenia plików nie będą synchronizowane:</translation>
    </message>
    <message>
        <source>Please upgrade Loftra Backup.</source>
        <translation>Uaktualnij Loftra Backup.</translation>
    </message>
    <message>
        <source>Do you wish to set the target as read-only, so other computers cannot modify it?</source>
        <translation>Czy ustawić miejsce docelowe jako tylko do odczytu, aby inne komputery nie mogły go modyfikować?</translation>
    </message>
    <message>
        <source>Language settings</source>
        <translation>Ustawienia języka</translation>
    </message>
    <message>
        <source>Start Loftra Backup upon user login</source>
        <translation>Uruchamiaj Loftra Backup po zalogowaniu użytkownika</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Wyczyść</translation>
    </message>
    <message>
        <source>January</source>
        <translation>Styczeń</translation>
    </message>
    <message>
        <source>Account does not have write privileges.</source>
        <translation>Konto nie ma uprawnień do zapisu.</translation>
    </message>
    <message>
        <source>Day</source>
        <translation>Dzień</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Język</translation>
    </message>
    <message>
        <source>Remote folder is disabled or is non-existent</source>
        <translation>Folder zdalny jest wyłączony lub nie istnieje</translation>
    </message>
    <message>
        <source>You do not have read-write privilege to the following folders:</source>
        <translation>Nie masz uprawnień do odczytu i zapisu w następujących folderach:</translation>
    </message>
    <message>
        <source>Updating...</source>
        <translation>Aktualizowanie...</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Odśwież</translation>
    </message>
    <message>
        <source>Last Month</source>
        <translation>Ostatni miesiąc</translation>
    </message>
    <message>
        <source>Shared folder quota limit reached.</source>
        <translation>Osiągnięto limit przydziału folderu udostępnionego.</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Zakończ</translation>
    </message>
    <message>
        <source>No need</source>
        <translation>Nie trzeba</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Resetuj</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Loftra Backup is ready.</source>
        <translation>Loftra Backup jest gotowy.</translation>
    </message>
    <message>
        <source>Account does not have privileges.</source>
        <translation>Konto nie ma uprawnień.</translation>
    </message>
    <message>
        <source>Not now</source>
        <translation>Nie teraz</translation>
    </message>
    <message>
        <source>First Page</source>
        <translation>Pierwsza strona</translation>
    </message>
    <message>
        <source>October</source>
        <translation>Październik</translation>
    </message>
    <message>
        <source>File name or file extension (e.g. Loftra.exe, *.iso)</source>
        <translation>Nazwa lub rozszerzenie pliku (np. Loftra.exe, *.iso)</translation>
    </message>
    <message>
        <source>Backup status</source>
        <translation>Stan kopii zapasowej</translation>
    </message>
    <message>
        <source>Thursday</source>
        <translation>Czwartek</translation>
    </message>
    <message>
        <source>Week</source>
        <translation>Tydzień</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Wczytywanie...</translation>
    </message>
    <message>
        <source>Add new folder</source>
        <translation>Dodaj nowy folder</translation>
    </message>
    <message>
        <source>Please upgrade your Loftra Server package.</source>
        <translation>Uaktualnij pakiet Loftra Server.</translation>
    </message>
    <message>
        <source>Testing connection...</source>
        <translation>Testowanie połączenia...</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Wznów</translation>
    </message>
    <message>
        <source>Backing up %1</source>
        <translation>Tworzenie kopii zapasowej: %1</translation>
    </message>
    <message>
        <source>Preparing</source>
        <translation>Przygotowywanie</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Informacje</translation>
    </message>
    <message>
        <source>Processing %1 file(s)...</source>
        <translation>Przetwarzanie plików: %1...</translation>
    </message>
    <message>
        <source>One-time password required. Please log in to HBM to configure your one-time password.</source>
        <translation>Wymagane jest hasło jednorazowe. Zaloguj się do HBM, aby skonfigurować hasło jednorazowe.</translation>
    </message>
    <message>
        <source>Domain name or Linkwell ID</source>
        <translation>Nazwa domeny lub identyfikator Linkwell</translation>
    </message>
    <message>
        <source>Any</source>
        <translation>Dowolny</translation>
    </message>
    <message>
        <source>Enable SSL data transmission encryption</source>
        <translation>Włącz szyfrowanie SSL przesyłanych danych</translation>
    </message>
    <message>
        <source>Failed: no content of this version on the server</source>
        <translation>Niepowodzenie: serwer nie ma zawartości tej wersji</translation>
    </message>
    <message>
        <source>Failed: the disk is full</source>
        <translation>Niepowodzenie: dysk jest pełny</translation>
    </message>
    <message>
        <source>Failed: permission denied</source>
        <translation>Niepowodzenie: odmowa dostępu</translation>
    </message>
    <message>
        <source>Failed: not in a backup folder any more</source>
        <translation>Niepowodzenie: już nie w folderze kopii zapasowej</translation>
    </message>
    <message>
        <source>Failed: the backup folder's disk is not mounted</source>
        <translation>Niepowodzenie: dysk folderu kopii zapasowej nie jest zamontowany</translation>
    </message>
    <message>
        <source>Failed: this kind of item cannot be restored</source>
        <translation>Niepowodzenie: tego rodzaju elementu nie można przywrócić</translation>
    </message>
    <message>
        <source>Failed: the name cannot be used on this computer</source>
        <translation>Niepowodzenie: tej nazwy nie można użyć na tym komputerze</translation>
    </message>
    <message>
        <source>Failed: the server cannot be reached</source>
        <translation>Niepowodzenie: serwer jest nieosiągalny</translation>
    </message>
    <message>
        <source>Failed (error code: %1)</source>
        <translation>Niepowodzenie (kod błędu: %1)</translation>
    </message>
    <message>
        <source>Completed, your newer copy kept</source>
        <translation>Ukończono, nowsza kopia została zachowana</translation>
    </message>
    <message>
        <source>Your newer copy was kept as %1</source>
        <translation>Nowsza kopia została zachowana jako %1</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Zamknij</translation>
    </message>
    <message>
        <source>Please fill in "%1".</source>
        <translation>Wypełnij pole „%1”.</translation>
    </message>
    <message>
        <source>No server was found on the local network. Please enter the server's address.</source>
        <translation>W sieci lokalnej nie znaleziono serwera. Wprowadź adres serwera.</translation>
    </message>
    <message>
        <source>The proxy server does not work: connected without it.</source>
        <translation>Serwer proxy nie działa: połączono bez niego.</translation>
    </message>
</context>
</TS>
