<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU" sourcelanguage="en_US">
<context>
    <name>global</name>
    <message>
        <source>An error occurred (error code: %1). Please contact Vantrel Online Support for help.</source>
        <translation>Произошла ошибка (код ошибки: %1). Обратитесь в онлайн-поддержку Vantrel.</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>Сервер</translation>
    </message>
    <message>
        <source>Untrusted SSL certificate</source>
        <translation>Недоверенный SSL-сертификат</translation>
    </message>
    <message>
        <source>Initialization failed.</source>
        <translation>Ошибка инициализации.</translation>
    </message>
    <message>
        <source>February</source>
        <translation>Февраль</translation>
    </message>
    <message>
        <source>July</source>
        <translation>Июль</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Далее</translation>
    </message>
    <message>
        <source>Connection failed. Please check your network settings and try again.</source>
        <translation>Не удалось подключиться. Проверьте параметры сети и повторите попытку.</translation>
    </message>
    <message>
        <source>Backup destination</source>
        <translation>Место назначения резервной копии</translation>
    </message>
    <message>
        <source>System default</source>
        <translation>Системный по умолчанию</translation>
    </message>
    <message>
        <source>Select backup source:</source>
        <translation>Выберите источник резервного копирования:</translation>
    </message>
    <message>
        <source>Not yet selected</source>
        <translation>Ещё не выбрано</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Имя</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Завершено</translation>
    </message>
    <message>
        <source>Backup completed.</source>
        <translation>Резервное копирование завершено.</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>Подключение</translation>
    </message>
    <message>
        <source>Select your backup dataset and destination.</source>
        <translation>Выберите данные для резервного копирования и место назначения.</translation>
    </message>
    <message>
        <source>Authentication error. Remote folder list could not be accessed.</source>
        <translation>Ошибка проверки подлинности. Не удалось получить список удалённых папок.</translation>
    </message>
    <message>
        <source>User account information is unavailable.</source>
        <translation>Сведения об учётной записи пользователя недоступны.</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Состояние</translation>
    </message>
    <message>
        <source>The connection information is incorrect. Please check your IP address, username and password. If you are connecting to a different server or have reinstalled Loftra Server, please unlink and create a new task.</source>
        <translation>Неверные сведения для подключения. Проверьте IP-адрес, имя пользователя и пароль. Если вы подключаетесь к другому серверу или переустановили Loftra Server, отмените связь и создайте новую задачу.</translation>
    </message>
    <message>
        <source>About</source>
        <translation>О программе</translation>
    </message>
    <message>
        <source>Last Page</source>
        <translation>Последняя страница</translation>
    </message>
    <message>
        <source>Local folder missing.</source>
        <translation>Локальная папка отсутствует.</translation>
    </message>
    <message>
        <source>Link to your NAS and start backing up your data immediately.</source>
        <translation>Свяжите свой NAS и сразу начните резервное копирование данных.</translation>
    </message>
    <message>
        <source>Today</source>
        <translation>Сегодня</translation>
    </message>
    <message>
        <source>Saturday</source>
        <translation>Суббота</translation>
    </message>
    <message>
        <source>November</source>
        <translation>Ноябрь</translation>
    </message>
    <message>
        <source>items</source>
        <translation>элем.</translation>
    </message>
    <message>
        <source>less than</source>
        <translation>меньше</translation>
    </message>
    <message>
        <source>An unknown issue has occurred, please restart Loftra Backup.</source>
        <translation>Возникла неизвестная проблема. Перезапустите Loftra Backup.</translation>
    </message>
    <message>
        <source>Backup rules</source>
        <translation>Правила резервного копирования</translation>
    </message>
    <message>
        <source>Main app</source>
        <translation>Основное приложение</translation>
    </message>
    <message>
        <source>Specify the file size between 0-10240000 MB, with 0 MB being unlimited.</source>
        <translation>Укажите размер файла от 0 до 10240000 МБ; 0 МБ означает без ограничений.</translation>
    </message>
    <message>
        <source>Manual</source>
        <translation>Вручную</translation>
    </message>
    <message>
        <source>This folder is invalid. Please choose another folder to sync.</source>
        <translation>Эта папка недопустима. Выберите другую папку для синхронизации.</translation>
    </message>
    <message>
        <source>Add file name or file extension</source>
        <translation>Добавить имя или расширение файла</translation>
    </message>
    <message>
        <source>Enable proxy authentication</source>
        <translation>Включить проверку подлинности прокси</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Ход выполнения</translation>
    </message>
    <message>
        <source>Minute</source>
        <translation>Минута</translation>
    </message>
    <message>
        <source>No data </source>
        <translation>Нет данных </translation>
    </message>
    <message>
        <source>Enter 6-digit code</source>
        <translation>Введите 6-значный код</translation>
    </message>
    <message>
        <source>Previous %1 pages</source>
        <translation>Предыдущие страницы (%1)</translation>
    </message>
    <message>
        <source>Authentication error. Your user account has been disabled.</source>
        <translation>Ошибка проверки подлинности. Ваша учётная запись отключена.</translation>
    </message>
    <message>
        <source>Next month</source>
        <translation>Следующий месяц</translation>
    </message>
    <message>
        <source>Max file size (MB):</source>
        <translation>Макс. размер файла (МБ):</translation>
    </message>
    <message>
        <source>Please restart %1 to apply the new language settings.</source>
        <translation>Перезапустите %1, чтобы применить новые языковые параметры.</translation>
    </message>
    <message>
        <source>Sync folder on the server has been re-enabled. Please remove this task and create a new one.</source>
        <translation>Папка синхронизации на сервере снова включена. Удалите эту задачу и создайте новую.</translation>
    </message>
    <message>
        <source>Vantrel Loftra Backup helps you secure your data effortlessly</source>
        <translation>Vantrel Loftra Backup легко защитит ваши данные</translation>
    </message>
    <message>
        <source>Date &amp; Time</source>
        <translation>Дата и время</translation>
    </message>
    <message>
        <source>greater than</source>
        <translation>больше</translation>
    </message>
    <message>
        <source>Customize</source>
        <translation>Настроить</translation>
    </message>
    <message>
        <source>June</source>
        <translation>Июнь</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Дополнительно</translation>
    </message>
    <message>
        <source>Contents in following subfolders will not be backed up:</source>
        <translation>Содержимое следующих вложенных папок не будет копироваться:</translation>
    </message>
    <message>
        <source>Invalid port number.</source>
        <translation>Недопустимый номер порта.</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Файл</translation>
    </message>
    <message>
        <source>Copyright (C) %1 Vantrel. All rights reserved.</source>
        <translation>© %1 Vantrel. Все права защищены.</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>Учётная запись</translation>
    </message>
    <message>
        <source>Hide deleted files</source>
        <translation>Скрыть удалённые файлы</translation>
    </message>
    <message>
        <source>Server incompatibility. Please align the version of Loftra Backup and Loftra Server.</source>
        <translation>Сервер несовместим. Приведите версии Loftra Backup и Loftra Server в соответствие.</translation>
    </message>
    <message>
        <source>Your user quota limit reached.</source>
        <translation>Достигнута ваша квота пользователя.</translation>
    </message>
    <message>
        <source>Welcome</source>
        <translation>Добро пожаловать</translation>
    </message>
    <message>
        <source>Browse previous versions</source>
        <translation>Просмотр предыдущих версий</translation>
    </message>
    <message>
        <source>Keyword</source>
        <translation>Ключевое слово</translation>
    </message>
    <message>
        <source>File path</source>
        <translation>Путь к файлу</translation>
    </message>
    <message>
        <source>Computer name</source>
        <translation>Имя компьютера</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Размер</translation>
    </message>
    <message>
        <source>Server mismatched. Please correct your server address, or unlink and start a new connection.</source>
        <translation>Сервер не совпадает. Исправьте адрес сервера или отмените связь и создайте новое подключение.</translation>
    </message>
    <message>
        <source>Backup destination is read-only.</source>
        <translation>Место назначения резервной копии доступно только для чтения.</translation>
    </message>
    <message>
        <source>Server shared folder is unmounted</source>
        <translation>Общая папка сервера не подключена</translation>
    </message>
    <message>
        <source>Access from your current IP address is denied.</source>
        <translation>Доступ с вашего текущего IP-адреса запрещён.</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Применить</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Параметры</translation>
    </message>
    <message>
        <source>A new version of Loftra Backup is available. Click here to update.</source>
        <translation>Доступна новая версия Loftra Backup. Нажмите здесь, чтобы обновить.</translation>
    </message>
    <message>
        <source>The SSL certificate of the Hostbay is not trusted. This may mean that it is a self-signed certificate, or someone may be trying to intercept your connection.</source>
        <translation>SSL-сертификат Hostbay не является доверенным. Возможно, это самозаверенный сертификат или кто-то пытается перехватить ваше подключение.</translation>
    </message>
    <message>
        <source>Month</source>
        <translation>Месяц</translation>
    </message>
    <message>
        <source>Operation</source>
        <translation>Операция</translation>
    </message>
    <message>
        <source>Wednesday</source>
        <translation>Среда</translation>
    </message>
    <message>
        <source>Out of space</source>
        <translation>Нет места</translation>
    </message>
    <message>
        <source>You do not have the write privilege to this folder. Please select a different folder.</source>
        <translation>У вас нет права записи в эту папку. Выберите другую папку.</translation>
    </message>
    <message>
        <source>Date Range</source>
        <translation>Диапазон дат</translation>
    </message>
    <message>
        <source>Next %1 pages</source>
        <translation>Следующие страницы (%1)</translation>
    </message>
    <message>
        <source>Hour</source>
        <translation>Час</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Тип</translation>
    </message>
    <message>
        <source>May</source>
        <translation>Май</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Готово</translation>
    </message>
    <message>
        <source>Locked</source>
        <translation>Заблокировано</translation>
    </message>
    <message>
        <source>Last uploaded:</source>
        <translation>Последняя отправка:</translation>
    </message>
    <message>
        <source>You have read only access to this shared folder. This means you will be able to receive the latest files on Loftra Server, but the modifications you make will not be uploaded.</source>
        <translation>У вас есть доступ к этой общей папке только для чтения. Вы будете получать последние файлы с Loftra Server, но ваши изменения не будут отправляться.</translation>
    </message>
    <message>
        <source>Show deleted files</source>
        <translation>Показать удалённые файлы</translation>
    </message>
    <message>
        <source>No proxy</source>
        <translation>Без прокси</translation>
    </message>
    <message>
        <source>User account successfully changed. Please make sure that the account has authorization to sync, or set up a new connection.</source>
        <translation>Учётная запись пользователя изменена. Убедитесь, что у учётной записи есть право на синхронизацию, или настройте новое подключение.</translation>
    </message>
    <message>
        <source>Server user home service is disabled</source>
        <translation>Служба домашних папок пользователей на сервере отключена</translation>
    </message>
    <message>
        <source>Use minimalist system tray icon</source>
        <translation>Использовать минималистичный значок в области уведомлений</translation>
    </message>
    <message>
        <source>Search for Vantrel NAS in LAN.</source>
        <translation>Найти Vantrel NAS в локальной сети.</translation>
    </message>
    <message>
        <source>Failed to back up the following paths:</source>
        <translation>Не удалось создать резервную копию следующих путей:</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Пароль</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Имя пользователя</translation>
    </message>
    <message>
        <source>March</source>
        <translation>Март</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Параметры</translation>
    </message>
    <message>
        <source>To</source>
        <translation>По</translation>
    </message>
    <message>
        <source>Dialog box</source>
        <translation>Диалоговое окно</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Справка</translation>
    </message>
    <message>
        <source>Unlinking...</source>
        <translation>Отмена связи...</translation>
    </message>
    <message>
        <source>Back up files and folders with the prefix %1.</source>
        <translation>Копировать файлы и папки с префиксом %1.</translation>
    </message>
    <message>
        <source>User name</source>
        <translation>Имя пользователя</translation>
    </message>
    <message>
        <source>Maximum retries reached.</source>
        <translation>Достигнуто максимальное число попыток.</translation>
    </message>
    <message>
        <source>The password of this account has expired. Please contact the system administrator.</source>
        <translation>Срок действия пароля этой учётной записи истёк. Обратитесь к системному администратору.</translation>
    </message>
    <message>
        <source>Proxy</source>
        <translation>Прокси</translation>
    </message>
    <message>
        <source>Invalid Linkwell ID, or Loftra has not been enabled in Linkwell settings.</source>
        <translation>Недопустимый ID Linkwell, или Loftra не включён в настройках Linkwell.</translation>
    </message>
    <message>
        <source>Backup Settings</source>
        <translation>Настройки резервного копирования</translation>
    </message>
    <message>
        <source>SSL Certificate Warning</source>
        <translation>Предупреждение о SSL-сертификате</translation>
    </message>
    <message>
        <source>%1 changes</source>
        <translation>Изменений: %1</translation>
    </message>
    <message>
        <source>Status abnormal</source>
        <translation>Нештатное состояние</translation>
    </message>
    <message>
        <source>Connect your Vantrel NAS</source>
        <translation>Подключите свой Vantrel NAS</translation>
    </message>
    <message>
        <source>Yesterday</source>
        <translation>Вчера</translation>
    </message>
    <message>
        <source>Server IP</source>
        <translation>IP-адрес сервера</translation>
    </message>
    <message>
        <source>equal to</source>
        <translation>равно</translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation>Обновить</translation>
    </message>
    <message>
        <source>Sunday</source>
        <translation>Воскресенье</translation>
    </message>
    <message>
        <source>Uploading...</source>
        <translation>Отправка...</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Приостановить</translation>
    </message>
    <message>
        <source>Applying changes...</source>
        <translation>Применение изменений...</translation>
    </message>
    <message>
        <source>Proceed anyway</source>
        <translation>Всё равно продолжить</translation>
    </message>
    <message>
        <source>A Vantrel NAS is required to perform Loftra Backup.</source>
        <translation>Для работы Loftra Backup требуется Vantrel NAS.</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Назад</translation>
    </message>
    <message>
        <source>Failed to connect to the Linkwell server. Please check your network settings.</source>
        <translation>Не удалось подключиться к серверу Linkwell. Проверьте параметры сети.</translation>
    </message>
    <message>
        <source>Available storage for Loftra Server on NAS under 2GB, please remove the files on your NAS and restart Loftra services.</source>
        <translation>Доступное место для Loftra Server на NAS меньше 2 ГБ. Удалите файлы с NAS и перезапустите службы Loftra.</translation>
    </message>
    <message>
        <source>0 means unlimited</source>
        <translation>0 означает без ограничений</translation>
    </message>
    <message>
        <source>December</source>
        <translation>Декабрь</translation>
    </message>
    <message>
        <source>April</source>
        <translation>Апрель</translation>
    </message>
    <message>
        <source>One-time password required.</source>
        <translation>Требуется одноразовый пароль.</translation>
    </message>
    <message>
        <source>Backing up...</source>
        <translation>Резервное копирование...</translation>
    </message>
    <message>
        <source>One-time password incorrect.</source>
        <translation>Неверный одноразовый пароль.</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Путь</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Версия</translation>
    </message>
    <message>
        <source>SSL certificate has been changed.</source>
        <translation>SSL-сертификат изменён.</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>Выбрать</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Продолжить</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>ОК</translation>
    </message>
    <message>
        <source>The SSL certificate has been changed. This may mean that the Hostbay's certificate has been changed, or someone may be trying to intercept your connection.</source>
        <translation>SSL-сертификат изменён. Возможно, сертификат Hostbay был заменён или кто-то пытается перехватить ваше подключение.</translation>
    </message>
    <message>
        <source>%1 / %2</source>
        <translation>%1 / %2</translation>
    </message>
    <message>
        <source>Version Explorer</source>
        <translation>Обозреватель версий</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Start Now</source>
        <translation>Начать сейчас</translation>
    </message>
    <message>
        <source>Backup source</source>
        <translation>Источник резервного копирования</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>This directory cannot be synced because one of the subfolders in this directory is being used in an existing sync task. Please select a different folder.</source>
        <translation>Этот каталог нельзя синхронизировать, так как одна из его вложенных папок уже используется в существующей задаче синхронизации. Выберите другую папку.</translation>
    </message>
    <message>
        <source>Failed to load information. Please try again.</source>
        <translation>Не удалось загрузить сведения. Повторите попытку.</translation>
    </message>
    <message>
        <source>Don't remove files in the remote backup folder when they are removed from the source.</source>
        <translation>Не удалять файлы в удалённой папке резервных копий, когда они удаляются из источника.</translation>
    </message>
    <message>
        <source>%1 upgrade failed (error code: %2).</source>
        <translation>Не удалось обновить %1 (код ошибки: %2).</translation>
    </message>
    <message>
        <source>Database error occurs, please try again.</source>
        <translation>Ошибка базы данных, повторите попытку.</translation>
    </message>
    <message>
        <source>Tuesday</source>
        <translation>Вторник</translation>
    </message>
    <message>
        <source>Invalid username/password or insufficient user privilege.</source>
        <translation>Неверное имя пользователя или пароль либо недостаточно прав пользователя.</translation>
    </message>
    <message>
        <source>Last Week</source>
        <translation>Прошлая неделя</translation>
    </message>
    <message>
        <source>This shared folder is already in sync with your computer.</source>
        <translation>Эта общая папка уже синхронизируется с вашим компьютером.</translation>
    </message>
    <message>
        <source>Your user account has been disabled or has insufficient user privileges.</source>
        <translation>Ваша учётная запись отключена или у неё недостаточно прав.</translation>
    </message>
    <message>
        <source>Calendar</source>
        <translation>Календарь</translation>
    </message>
    <message>
        <source>Modified Date</source>
        <translation>Дата изменения</translation>
    </message>
    <message>
        <source>Monday</source>
        <translation>Понедельник</translation>
    </message>
    <message>
        <source>Please select backup source and destination.</source>
        <translation>Выберите источник и место назначения резервной копии.</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>Восстановить</translation>
    </message>
    <message>
        <source>From</source>
        <translation>С</translation>
    </message>
    <message>
        <source>User name should not be empty.</source>
        <translation>Имя пользователя не может быть пустым.</translation>
    </message>
    <message>
        <source>Now</source>
        <translation>Сейчас</translation>
    </message>
    <message>
        <source>Your user account does not have sync privileges.</source>
        <translation>У вашей учётной записи нет прав на синхронизацию.</translation>
    </message>
    <message>
        <source>Checking username and password...</source>
        <translation>Проверка имени пользователя и пароля...</translation>
    </message>
    <message>
        <source>Failed to back up %1 due to insufficient privileges or disk space.</source>
        <translation>Не удалось создать резервную копию %1: недостаточно прав или места на диске.</translation>
    </message>
    <message>
        <source>No shared folder available for backup.</source>
        <translation>Нет общих папок, доступных для резервного копирования.</translation>
    </message>
    <message>
        <source>Friday</source>
        <translation>Пятница</translation>
    </message>
    <message>
        <source>Recent activities</source>
        <translation>Последние действия</translation>
    </message>
    <message>
        <source>Loftra Backup</source>
        <translation>Loftra Backup</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>Before you proceed, please make sure you have installed Loftra Server in Bundlehall on your Vantrel NAS.</source>
        <translation>Прежде чем продолжить, убедитесь, что на вашем Vantrel NAS установлен Loftra Server из Bundlehall.</translation>
    </message>
    <message>
        <source>Failed to update Loftra database. Please restart or reinstall Loftra Backup to resume syncing.</source>
        <translation>Не удалось обновить базу данных Loftra. Перезапустите или переустановите Loftra Backup, чтобы возобновить синхронизацию.</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Поиск</translation>
    </message>
    <message>
        <source>Backup data to:</source>
        <translation>Копировать данные в:</translation>
    </message>
    <message>
        <source>Summary</source>
        <translation>Сводка</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Подключение</translation>
    </message>
    <message>
        <source>Read only</source>
        <translation>Только чтение</translation>
    </message>
    <message>
        <source>Your user quota limit has been reached.</source>
        <translation>Достигнута ваша квота пользователя.</translation>
    </message>
    <message>
        <source>Unlink</source>
        <translation>Отменить связь</translation>
    </message>
    <message>
        <source>Searching...</source>
        <translation>Поиск...</translation>
    </message>
    <message>
        <source>Waiting</source>
        <translation>Ожидание</translation>
    </message>
    <message>
        <source>Do you wish to switch to Linkwell? Even when on the go, your data to be protected as long as you're online.</source>
        <translation>Перейти на Linkwell? Даже в поездках ваши данные будут защищены, пока вы в сети.</translation>
    </message>
    <message>
        <source>Created date</source>
        <translation>Дата создания</translation>
    </message>
    <message>
        <source>Loftra Backup is initializing...</source>
        <translation>Инициализация Loftra Backup...</translation>
    </message>
    <message>
        <source>Proxy server IP/port should not be empty.</source>
        <translation>IP-адрес и порт прокси-сервера не могут быть пустыми.</translation>
    </message>
    <message>
        <source>This folder does not exist.</source>
        <translation>Эта папка не существует.</translation>
    </message>
    <message>
        <source>Auto-detect</source>
        <translation>Автоопределение</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>Приостановлено</translation>
    </message>
    <message>
        <source>Filename and filename extension</source>
        <translation>Имя и расширение файла</translation>
    </message>
    <message>
        <source>Unlinking will reset all your backup settings. Are you sure you want to continue?</source>
        <translation>Отмена связи сбросит все параметры резервного копирования. Продолжить?</translation>
    </message>
    <message>
        <source>Synchronization folder is unmounted.</source>
        <translation>Папка синхронизации не подключена.</translation>
    </message>
    <message>
        <source>Connection to your Vantrel NAS cannot be established in your network environment. Please make sure Linkwell relay service has been enabled on your Vantrel NAS.</source>
        <translation>В вашей сетевой среде невозможно подключиться к Vantrel NAS. Убедитесь, что на Vantrel NAS включена служба ретрансляции Linkwell.</translation>
    </message>
    <message>
        <source>Authentication error</source>
        <translation>Ошибка проверки подлинности</translation>
    </message>
    <message>
        <source>The target is being used by another backup task, please choose another path or change your computer name.</source>
        <translation>Место назначения используется другой задачей резервного копирования. Выберите другой путь или измените имя компьютера.</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Папка</translation>
    </message>
    <message>
        <source>September</source>
        <translation>Сентябрь</translation>
    </message>
    <message>
        <source>Please review your backup settings.</source>
        <translation>Проверьте параметры резервного копирования.</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>Загрузка</translation>
    </message>
    <message>
        <source>Previous month</source>
        <translation>Предыдущий месяц</translation>
    </message>
    <message>
        <source>August</source>
        <translation>Август</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Скачать</translation>
    </message>
    <message>
        <source>The filenames or filename extensions listed below will not be synced:</source>
        <translation>Перечисленные ниже имена и расширения файлов не будут синхронизироваться:</translation>
    </message>
    <message>
        <source>Please upgrade Loftra Backup.</source>
        <translation>Обновите Loftra Backup.</translation>
    </message>
    <message>
        <source>Do you wish to set the target as read-only, so other computers cannot modify it?</source>
        <translation>Сделать место назначения доступным только для чтения, чтобы другие компьютеры не могли его изменять?</translation>
    </message>
    <message>
        <source>Language settings</source>
        <translation>Языковые параметры</translation>
    </message>
    <message>
        <source>Start Loftra Backup upon user login</source>
        <translation>Запускать Loftra Backup при входе пользователя</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Очистить</translation>
    </message>
    <message>
        <source>January</source>
        <translation>Январь</translation>
    </message>
    <message>
        <source>Account does not have write privileges.</source>
        <translation>У учётной записи нет права записи.</translation>
    </message>
    <message>
        <source>Day</source>
        <translation>День</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Язык</translation>
    </message>
    <message>
        <source>Remote folder is disabled or is non-existent</source>
        <translation>Удалённая папка отключена или не существует</translation>
    </message>
    <message>
        <source>You do not have read-write privilege to the following folders:</source>
        <translation>У вас нет прав на чтение и запись в следующих папках:</translation>
    </message>
    <message>
        <source>Updating...</source>
        <translation>Обновление...</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Обновить список</translation>
    </message>
    <message>
        <source>Last Month</source>
        <translation>Прошлый месяц</translation>
    </message>
    <message>
        <source>Shared folder quota limit reached.</source>
        <translation>Достигнута квота общей папки.</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Выход</translation>
    </message>
    <message>
        <source>No need</source>
        <translation>Не нужно</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Сбросить</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Порт</translation>
    </message>
    <message>
        <source>Loftra Backup is ready.</source>
        <translation>Loftra Backup готов к работе.</translation>
    </message>
    <message>
        <source>Account does not have privileges.</source>
        <translation>У учётной записи нет прав.</translation>
    </message>
    <message>
        <source>Not now</source>
        <translation>Не сейчас</translation>
    </message>
    <message>
        <source>First Page</source>
        <translation>Первая страница</translation>
    </message>
    <message>
        <source>October</source>
        <translation>Октябрь</translation>
    </message>
    <message>
        <source>File name or file extension (e.g. Loftra.exe, *.iso)</source>
        <translation>Имя или расширение файла (например, Loftra.exe, *.iso)</translation>
    </message>
    <message>
        <source>Backup status</source>
        <translation>Состояние резервного копирования</translation>
    </message>
    <message>
        <source>Thursday</source>
        <translation>Четверг</translation>
    </message>
    <message>
        <source>Week</source>
        <translation>Неделя</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Загрузка...</translation>
    </message>
    <message>
        <source>Add new folder</source>
        <translation>Добавить новую папку</translation>
    </message>
    <message>
        <source>Please upgrade your Loftra Server package.</source>
        <translation>Обновите пакет Loftra Server.</translation>
    </message>
    <message>
        <source>Testing connection...</source>
        <translation>Проверка подключения...</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Возобновить</translation>
    </message>
    <message>
        <source>Backing up %1</source>
        <translation>Резервное копирование: %1</translation>
    </message>
    <message>
        <source>Preparing</source>
        <translation>Подготовка</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Сведения</translation>
    </message>
    <message>
        <source>Processing %1 file(s)...</source>
        <translation>Обработка файлов: %1...</translation>
    </message>
    <message>
        <source>One-time password required. Please log in to HBM to configure your one-time password.</source>
        <translation>Требуется одноразовый пароль. Войдите в HBM, чтобы настроить одноразовый пароль.</translation>
    </message>
    <message>
        <source>Domain name or Linkwell ID</source>
        <translation>Доменное имя или ID Linkwell</translation>
    </message>
    <message>
        <source>Any</source>
        <translation>Любой</translation>
    </message>
    <message>
        <source>Enable SSL data transmission encryption</source>
        <translation>Включить SSL-шифрование передачи данных</translation>
    </message>
    <message>
        <source>Failed: no content of this version on the server</source>
        <translation>Ошибка: на сервере нет содержимого этой версии</translation>
    </message>
    <message>
        <source>Failed: the disk is full</source>
        <translation>Ошибка: диск заполнен</translation>
    </message>
    <message>
        <source>Failed: permission denied</source>
        <translation>Ошибка: доступ запрещён</translation>
    </message>
    <message>
        <source>Failed: not in a backup folder any more</source>
        <translation>Ошибка: больше не находится в папке резервного копирования</translation>
    </message>
    <message>
        <source>Failed: the backup folder's disk is not mounted</source>
        <translation>Ошибка: диск папки резервного копирования не подключён</translation>
    </message>
    <message>
        <source>Failed: this kind of item cannot be restored</source>
        <translation>Ошибка: такой элемент нельзя восстановить</translation>
    </message>
    <message>
        <source>Failed: the name cannot be used on this computer</source>
        <translation>Ошибка: это имя нельзя использовать на этом компьютере</translation>
    </message>
    <message>
        <source>Failed: the server cannot be reached</source>
        <translation>Ошибка: сервер недоступен</translation>
    </message>
    <message>
        <source>Failed (error code: %1)</source>
        <translation>Ошибка (код ошибки: %1)</translation>
    </message>
    <message>
        <source>Completed, your newer copy kept</source>
        <translation>Готово, ваша более новая копия сохранена</translation>
    </message>
    <message>
        <source>Your newer copy was kept as %1</source>
        <translation>Ваша более новая копия сохранена как %1</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>Please fill in "%1".</source>
        <translation>Заполните поле «%1».</translation>
    </message>
    <message>
        <source>No server was found on the local network. Please enter the server's address.</source>
        <translation>В локальной сети сервер не найден. Введите адрес сервера.</translation>
    </message>
    <message>
        <source>The proxy server does not work: connected without it.</source>
        <translation>Прокси-сервер не работает: подключено без него.</translation>
    </message>
</context>
</TS>
