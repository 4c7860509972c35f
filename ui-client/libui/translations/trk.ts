<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="tr_TR" sourcelanguage="en_US">
<context>
    <name>global</name>
    <message>
        <source>An error occurred (error code: %1). Please contact Vantrel Online Support for help.</source>
        <translation>Bir hata oluştu (hata kodu: %1). Yardım için Vantrel Çevrimiçi Destek ile iletişime geçin.</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>Sunucu</translation>
    </message>
    <message>
        <source>Untrusted SSL certificate</source>
        <translation>Güvenilmeyen SSL sertifikası</translation>
    </message>
    <message>
        <source>Initialization failed.</source>
        <translation>Başlatma başarısız oldu.</translation>
    </message>
    <message>
        <source>February</source>
        <translation>Şubat</translation>
    </message>
    <message>
        <source>July</source>
        <translation>Temmuz</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>İleri</translation>
    </message>
    <message>
        <source>Connection failed. Please check your network settings and try again.</source>
        <translation>Bağlantı başarısız oldu. Ağ ayarlarınızı kontrol edip yeniden deneyin.</translation>
    </message>
    <message>
        <source>Backup destination</source>
        <translation>Yedekleme hedefi</translation>
    </message>
    <message>
        <source>System default</source>
        <translation>Sistem varsayılanı</translation>
    </message>
    <message>
        <source>Select backup source:</source>
        <translation>Yedekleme kaynağını seçin:</translation>
    </message>
    <message>
        <source>Not yet selected</source>
        <translation>Henüz seçilmedi</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Ad</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Tamamlandı</translation>
    </message>
    <message>
        <source>Backup completed.</source>
        <translation>Yedekleme tamamlandı.</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>Bağlanıyor</translation>
    </message>
    <message>
        <source>Select your backup dataset and destination.</source>
        <translation>Yedeklenecek verileri ve hedefi seçin.</translation>
    </message>
    <message>
        <source>Authentication error. Remote folder list could not be accessed.</source>
        <translation>Kimlik doğrulama hatası. Uzak klasör listesine erişilemedi.</translation>
    </message>
    <message>
        <source>User account information is unavailable.</source>
        <translation>Kullanıcı hesabı bilgileri kullanılamıyor.</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Durum</translation>
    </message>
    <message>
        <source>The connection information is incorrect. Please check your IP address, username and password. If you are connecting to a different server or have reinstalled Loftra Server, please unlink and create a new task.</source>
        <translation>Bağlantı bilgileri yanlış. Lütfen IP adresinizi, kullanıcı adınızı ve parolanızı kontrol edin. Farklı bir sunucuya bağlanıyorsanız veya Loftra Server'ı yeniden yüklediyseniz bağlantıyı kaldırıp yeni bir görev oluşturun.</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Hakkında</translation>
    </message>
    <message>
        <source>Last Page</source>
        <translation>Son sayfa</translation>
    </message>
    <message>
        <source>Local folder missing.</source>
        <translation>Yerel klasör eksik.</translation>
    </message>
    <message>
        <source>Link to your NAS and start backing up your data immediately.</source>
        <translation>NAS'ınızı bağlayın ve verilerinizi hemen yedeklemeye başlayın.</translation>
    </message>
    <message>
        <source>Today</source>
        <translation>Bugün</translation>
    </message>
    <message>
        <source>Saturday</source>
        <translation>Cumartesi</translation>
    </message>
    <message>
        <source>November</source>
        <translation>Kasım</translation>
    </message>
    <message>
        <source>items</source>
        <translation>öğe</translation>
    </message>
    <message>
        <source>less than</source>
        <translation>küçüktür</translation>
    </message>
    <message>
        <source>An unknown issue has occurred, please restart Loftra Backup.</source>
        <translation>Bilinmeyen bir sorun oluştu, lütfen Loftra Backup'ı yeniden başlatın.</translation>
    </message>
    <message>
        <source>Backup rules</source>
        <translation>Yedekleme kuralları</translation>
    </message>
    <message>
        <source>Main app</source>
        <translation>Ana uygulama</translation>
    </message>
    <message>
        <source>Specify the file size between 0-10240000 MB, with 0 MB being unlimited.</source>
        <translation>0 ile 10240000 MB arasında bir dosya boyutu belirtin; 0 MB sınırsız anlamına gelir.</translation>
    </message>
    <message>
        <source>Manual</source>
        <translation>El ile</translation>
    </message>
    <message>
        <source>This folder is invalid. Please choose another folder to sync.</source>
        <translation>Bu klasör geçersiz. Lütfen eşitlemek için başka bir klasör seçin.</translation>
    </message>
    <message>
        <source>Add file name or file extension</source>
        <translation>Dosya adı veya dosya uzantısı ekle</translation>
    </message>
    <message>
        <source>Enable proxy authentication</source>
        <translation>Proxy kimlik doğrulamasını etkinleştir</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>İlerleme</translation>
    </message>
    <message>
        <source>Minute</source>
        <translation>Dakika</translation>
    </message>
    <message>
        <source>No data </source>
        <translation>Veri yok </translation>
    </message>
    <message>
        <source>Enter 6-digit code</source>
        <translation>6 haneli kodu girin</translation>
    </message>
    <message>
        <source>Previous %1 pages</source>
        <translation>Önceki %1 sayfa</translation>
    </message>
    <message>
        <source>Authentication error. Your user account has been disabled.</source>
        <translation>Kimlik doğrulama hatası. Kullanıcı hesabınız devre dışı bırakıldı.</translation>
    </message>
    <message>
        <source>Next month</source>
        <translation>Sonraki ay</translation>
    </message>
    <message>
        <source>Max file size (MB):</source>
        <translation>Maks. dosya boyutu (MB):</translation>
    </message>
    <message>
        <source>Please restart %1 to apply the new language settings.</source>
        <translation>Yeni dil ayarlarını uygulamak için lütfen %1 uygulamasını yeniden başlatın.</translation>
    </message>
    <message>
        <source>Sync folder on the server has been re-enabled. Please remove this task and create a new one.</source>
        <translation>Sunucudaki eşitleme klasörü yeniden etkinleştirildi. Lütfen bu görevi kaldırıp yeni bir görev oluşturun.</translation>
    </message>
    <message>
        <source>Vantrel Loftra Backup helps you secure your data effortlessly</source>
        <translation>Vantrel Loftra Backup verilerinizi zahmetsizce güvenceye alır</translation>
    </message>
    <message>
        <source>Date &amp; Time</source>
        <translation>Tarih ve Saat</translation>
    </message>
    <message>
        <source>greater than</source>
        <translation>büyüktür</translation>
    </message>
    <message>
        <source>Customize</source>
        <translation>Özelleştir</translation>
    </message>
    <message>
        <source>June</source>
        <translation>Haziran</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Gelişmiş</translation>
    </message>
    <message>
        <source>Contents in following subfolders will not be backed up:</source>
        <translation>Aşağıdaki alt klasörlerin içeriği yedeklenmeyecek:</translation>
    </message>
    <message>
        <source>Invalid port number.</source>
        <translation>Geçersiz bağlantı noktası numarası.</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Dosya</translation>
    </message>
    <message>
        <source>Copyright (C) %1 Vantrel. All rights reserved.</source>
        <translation>Telif Hakkı (C) %1 Vantrel. Tüm hakları saklıdır.</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>Hesap</translation>
    </message>
    <message>
        <source>Hide deleted files</source>
        <translation>Silinen dosyaları gizle</translation>
    </message>
    <message>
        <source>Server incompatibility. Please align the version of Loftra Backup and Loftra Server.</source>
        <translation>Sunucu uyumsuz. Lütfen Loftra Backup ve Loftra Server sürümlerini uyumlu hale getirin.</translation>
    </message>
    <message>
        <source>Your user quota limit reached.</source>
        <translation>Kullanıcı kotanıza ulaşıldı.</translation>
    </message>
    <message>
        <source>Welcome</source>
        <translation>Hoş geldiniz</translation>
    </message>
    <message>
        <source>Browse previous versions</source>
        <translation>Önceki sürümlere göz at</translation>
    </message>
    <message>
        <source>Keyword</source>
        <translation>Anahtar sözcük</translation>
    </message>
    <message>
        <source>File path</source>
        <translation>Dosya yolu</translation>
    </message>
    <message>
        <source>Computer name</source>
        <translation>Bilgisayar adı</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Boyut</translation>
    </message>
    <message>
        <source>Server mismatched. Please correct your server address, or unlink and start a new connection.</source>
        <translation>Sunucu eşleşmiyor. Lütfen sunucu adresinizi düzeltin ya da bağlantıyı kaldırıp yeni bir bağlantı başlatın.</translation>
    </message>
    <message>
        <source>Backup destination is read-only.</source>
        <translation>Yedekleme hedefi salt okunur.</translation>
    </message>
    <message>
        <source>Server shared folder is unmounted</source>
        <translation>Sunucunun paylaşılan klasörü bağlı değil</translation>
    </message>
    <message>
        <source>Access from your current IP address is denied.</source>
        <translation>Geçerli IP adresinizden erişim reddedildi.</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Uygula</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Ayarlar</translation>
    </message>
    <message>
        <source>A new version of Loftra Backup is available. Click here to update.</source>
        <translation>Loftra Backup'ın yeni bir sürümü var. Güncellemek için buraya tıklayın.</translation>
    </message>
    <message>
        <source>The SSL certificate of the Hostbay is not trusted. This may mean that it is a self-signed certificate, or someone may be trying to intercept your connection.</source>
        <translation>Hostbay'in SSL sertifikası güvenilir değil. Bu, kendinden imzalı bir sertifika olduğu ya da birinin bağlantınızı ele geçirmeye çalıştığı anlamına gelebilir.</translation>
    </message>
    <message>
        <source>Month</source>
        <translation>Ay</translation>
    </message>
    <message>
        <source>Operation</source>
        <translation>İşlem</translation>
    </message>
    <message>
        <source>Wednesday</source>
        <translation>Çarşamba</translation>
    </message>
    <message>
        <source>Out of space</source>
        <translation>Yer kalmadı</translation>
    </message>
    <message>
        <source>You do not have the write privilege to this folder. Please select a different folder.</source>
        <translation>Bu klasöre yazma ayrıcalığınız yok. Lütfen farklı bir klasör seçin.</translation>
    </message>
    <message>
        <source>Date Range</source>
        <translation>Tarih aralığı</translation>
    </message>
    <message>
        <source>Next %1 pages</source>
        <translation>Sonraki %1 sayfa</translation>
    </message>
    <message>
        <source>Hour</source>
        <translation>Saat</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Tür</translation>
    </message>
    <message>
        <source>May</source>
        <translation>Mayıs</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Bitti</translation>
    </message>
    <message>
        <source>Locked</source>
        <translation>Kilitli</translation>
    </message>
    <message>
        <source>Last uploaded:</source>
        <translation>Son yükleme:</translation>
    </message>
    <message>
        <source>You have read only access to this shared folder. This means you will be able to receive the latest files on Loftra Server, but the modifications you make will not be uploaded.</source>
        <translation>Bu paylaşılan klasöre yalnızca okuma erişiminiz var. Loftra Server'daki en son dosyaları alabilirsiniz, ancak yaptığınız değişiklikler yüklenmez.</translation>
    </message>
    <message>
        <source>Show deleted files</source>
        <translation>Silinen dosyaları göster</translation>
    </message>
    <message>
        <source>No proxy</source>
        <translation>Proxy yok</translation>
    </message>
    <message>
        <source>User account successfully changed. Please make sure that the account has authorization to sync, or set up a new connection.</source>
        <translation>Kullanıcı hesabı başarıyla değiştirildi. Lütfen hesabın eşitleme yetkisine sahip olduğundan emin olun veya yeni bir bağlantı kurun.</translation>
    </message>
    <message>
        <source>Server user home service is disabled</source>
        <translation>Sunucunun kullanıcı ana klasörü hizmeti devre dışı</translation>
    </message>
    <message>
        <source>Use minimalist system tray icon</source>
        <translation>Sade sistem tepsisi simgesi kullan</translation>
    </message>
    <message>
        <source>Search for Vantrel NAS in LAN.</source>
        <translation>Yerel ağda Vantrel NAS ara.</translation>
    </message>
    <message>
        <source>Failed to back up the following paths:</source>
        <translation>Aşağıdaki yollar yedeklenemedi:</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Parola</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Kullanıcı adı</translation>
    </message>
    <message>
        <source>March</source>
        <translation>Mart</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Seçenekler</translation>
    </message>
    <message>
        <source>To</source>
        <translation>Bitiş</translation>
    </message>
    <message>
        <source>Dialog box</source>
        <translation>İletişim kutusu</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Yardım</translation>
    </message>
    <message>
        <source>Unlinking...</source>
        <translation>Bağlantı kaldırılıyor...</translation>
    </message>
    <message>
        <source>Back up files and folders with the prefix %1.</source>
        <translation>%1 önekine sahip dosya ve klasörleri yedekle.</translation>
    </message>
    <message>
        <source>User name</source>
        <translation>Kullanıcı adı</translation>
    </message>
    <message>
        <source>Maximum retries reached.</source>
        <translation>En fazla deneme sayısına ulaşıldı.</translation>
    </message>
    <message>
        <source>The password of this account has expired. Please contact the system administrator.</source>
        <translation>Bu hesabın parolasının süresi doldu. Lütfen sistem yöneticisine başvurun.</translation>
    </message>
    <message>
        <source>Proxy</source>
        <translation>Proxy</translation>
    </message>
    <message>
        <source>Invalid Linkwell ID, or Loftra has not been enabled in Linkwell settings.</source>
        <translation>Geçersiz Linkwell kimliği veya Linkwell ayarlarında Loftra etkinleştirilmemiş.</translation>
    </message>
    <message>
        <source>Backup Settings</source>
        <translation>Yedekleme Ayarları</translation>
    </message>
    <message>
        <source>SSL Certificate Warning</source>
        <translation>SSL Sertifikası Uyarısı</translation>
    </message>
    <message>
        <source>%1 changes</source>
        <translation>%1 değişiklik</translation>
    </message>
    <message>
        <source>Status abnormal</source>
        <translation>Durum olağan dışı</translation>
    </message>
    <message>
        <source>Connect your Vantrel NAS</source>
        <translation>Vantrel NAS'ınızı bağlayın</translation>
    </message>
    <message>
        <source>Yesterday</source>
        <translation>Dün</translation>
    </message>
    <message>
        <source>Server IP</source>
        <translation>Sunucu IP'si</translation>
    </message>
    <message>
        <source>equal to</source>
        <translation>eşittir</translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation>Yükselt</translation>
    </message>
    <message>
        <source>Sunday</source>
        <translation>Pazar</translation>
    </message>
    <message>
        <source>Uploading...</source>
        <translation>Yükleniyor...</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Duraklat</translation>
    </message>
    <message>
        <source>Applying changes...</source>
        <translation>Değişiklikler uygulanıyor...</translation>
    </message>
    <message>
        <source>Proceed anyway</source>
        <translation>Yine de devam et</translation>
    </message>
    <message>
        <source>A Vantrel NAS is required to perform Loftra Backup.</source>
        <translation>Loftra Backup için bir Vantrel NAS gereklidir.</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Geri</translation>
    </message>
    <message>
        <source>Failed to connect to the Linkwell server. Please check your network settings.</source>
        <translation>Linkwell sunucusuna bağlanılamadı. Lütfen ağ ayarlarınızı kontrol edin.</translation>
    </message>
    <message>
        <source>Available storage for Loftra Server on NAS under 2GB, please remove the files on your NAS and restart Loftra services.</source>
        <translation>NAS üzerinde Loftra Server için kullanılabilir depolama alanı 2 GB'ın altında. Lütfen NAS'ınızdaki dosyaları kaldırıp Loftra hizmetlerini yeniden başlatın.</translation>
    </message>
    <message>
        <source>0 means unlimited</source>
        <translation>0 sınırsız anlamına gelir</translation>
    </message>
    <message>
        <source>December</source>
        <translation>Aralık</translation>
    </message>
    <message>
        <source>April</source>
        <translation>Nisan</translation>
    </message>
    <message>
        <source>One-time password required.</source>
        <translation>Tek kullanımlık parola gerekli.</translation>
    </message>
    <message>
        <source>Backing up...</source>
        <translation>Yedekleniyor...</translation>
    </message>
    <message>
        <source>One-time password incorrect.</source>
        <translation>Tek kullanımlık parola yanlış.</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Yol</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Sürüm</translation>
    </message>
    <message>
        <source>SSL certificate has been changed.</source>
        <translation>SSL sertifikası değiştirildi.</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>Seç</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Devam</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Tamam</translation>
    </message>
    <message>
        <source>The SSL certificate has been changed. This may mean that the Hostbay's certificate has been changed, or someone may be trying to intercept your connection.</source>
        <translation>SSL sertifikası değiştirildi. Bu, Hostbay'in sertifikasının değiştirildiği ya da birinin bağlantınızı ele geçirmeye çalıştığı anlamına gelebilir.</translation>
    </message>
    <message>
        <source>%1 / %2</source>
        <translation>%1 / %2</translation>
    </message>
    <message>
        <source>Version Explorer</source>
        <translation>Sürüm Gezgini</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>İptal</translation>
    </message>
    <message>
        <source>Start Now</source>
        <translation>Şimdi Başlat</translation>
    </message>
    <message>
        <source>Backup source</source>
        <translation>Yedekleme kaynağı</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Başarısız</translation>
    </message>
    <message>
        <source>This directory cannot be synced because one of the subfolders in this directory is being used in an existing sync task. Please select a different folder.</source>
        <translation>Bu dizinin alt klasörlerinden biri mevcut bir eşitleme görevinde kullanıldığı için dizin eşitlenemiyor. Lütfen farklı bir klasör seçin.</translation>
    </message>
    <message>
        <source>Failed to load information. Please try again.</source>
        <translation>Bilgiler yüklenemedi. Lütfen yeniden deneyin.</translation>
    </message>
    <message>
        <source>Don't remove files in the remote backup folder when they are removed from the source.</source>
        <translation>Kaynaktan kaldırılan dosyaları uzak yedekleme klasöründen kaldırma.</translation>
    </message>
    <message>
        <source>%1 upgrade failed (error code: %2).</source>
        <translation>%1 yükseltmesi başarısız oldu (hata kodu: %2).</translation>
    </message>
    <message>
        <source>Database error occurs, please try again.</source>
        <translation>Veritabanı hatası oluştu, lütfen yeniden deneyin.</translation>
    </message>
    <message>
        <source>Tuesday</source>
        <translation>Salı</translation>
    </message>
    <message>
        <source>Invalid username/password or insufficient user privilege.</source>
        <translation>Geçersiz kullanıcı adı/parola veya yetersiz kullanıcı ayrıcalığı.</translation>
    </message>
    <message>
        <source>Last Week</source>
        <translation>Geçen hafta</translation>
    </message>
    <message>
        <source>This shared folder is already in sync with your computer.</source>
        <translation>Bu paylaşılan klasör zaten bilgisayarınızla eşitleniyor.</translation>
    </message>
    <message>
        <source>Your user account has been disabled or has insufficient user privileges.</source>
        <translation>Kullanıcı hesabınız devre dışı bırakıldı veya yeterli ayrıcalıklara sahip değil.</translation>
    </message>
    <message>
        <source>Calendar</source>
        <translation>Takvim</translation>
    </message>
    <message>
        <source>Modified Date</source>
        <translation>Değiştirilme tarihi</translation>
    </message>
    <message>
        <source>Monday</source>
        <translation>Pazartesi</translation>
    </message>
    <message>
        <source>Please select backup source and destination.</source>
        <translation>Lütfen yedekleme kaynağını ve hedefini seçin.</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>Geri yükle</translation>
    </message>
    <message>
        <source>From</source>
        <translation>Başlangıç</translation>
    </message>
    <message>
        <source>User name should not be empty.</source>
        <translation>Kullanıcı adı boş olmamalıdır.</translation>
    </message>
    <message>
        <source>Now</source>
        <translation>Şimdi</translation>
    </message>
    <message>
        <source>Your user account does not have sync privileges.</source>
        <translation>Kullanıcı hesabınızın eşitleme ayrıcalığı yok.</translation>
    </message>
    <message>
        <source>Checking username and password...</source>
        <translation>Kullanıcı adı ve parola denetleniyor...</translation>
    </message>
    <message>
        <source>Failed to back up %1 due to insufficient privileges or disk space.</source>
        <translation>%1 yetersiz ayrıcalık veya disk alanı nedeniyle yedeklenemedi.</translation>
    </message>
    <message>
        <source>No shared folder available for backup.</source>
        <translation>Yedekleme için kullanılabilir paylaşılan klasör yok.</translation>
    </message>
    <message>
        <source>Friday</source>
        <translation>Cuma</translation>
    </message>
    <message>
        <source>Recent activities</source>
        <translation>Son etkinlikler</translation>
    </message>
    <message>
        <source>Loftra Backup</source>
        <translation>Loftra Backup</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Hata</translation>
    </message>
    <message>
        <source>Before you proceed, please make sure you have installed Loftra Server in Bundlehall on your Vantrel NAS.</source>
        <translation>Devam etmeden önce lütfen Vantrel NAS'ınıza Bundlehall'dan Loftra Server'ı yüklediğinizden emin olun.</translation>
    </message>
    <message>
        <source>Failed to update Loftra database. Please restart or reinstall Loftra Backup to resume syncing.</source>
        <translation>Loftra veritabanı güncellenemedi. Eşitlemeye devam etmek için lütfen Loftra Backup'ı yeniden başlatın veya yeniden yükleyin.</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Ara</translation>
    </message>
    <message>
        <source>Backup data to:</source>
        <translation>Verilerin yedekleneceği yer:</translation>
    </message>
    <message>
        <source>Summary</source>
        <translation>Özet</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Bağlantı</translation>
    </message>
    <message>
        <source>Read only</source>
        <translation>Salt okunur</translation>
    </message>
    <message>
        <source>Your user quota limit has been reached.</source>
        <translation>Kullanıcı kotanıza ulaşıldı.</translation>
    </message>
    <message>
        <source>Unlink</source>
        <translation>Bağlantıyı kaldır</translation>
    </message>
    <message>
        <source>Searching...</source>
        <translation>Aranıyor...</translation>
    </message>
    <message>
        <source>Waiting</source>
        <translation>Bekliyor</translation>
    </message>
    <message>
        <source>Do you wish to switch to Linkwell? Even when on the go, your data to be protected as long as you're online.</source>
        <translation>Linkwell'e geçmek ister misiniz? Yolda olsanız bile çevrimiçi olduğunuz sürece verileriniz korunur.</translation>
    </message>
    <message>
        <source>Created date</source>
        <translation>Oluşturulma tarihi</translation>
    </message>
    <message>
        <source>Loftra Backup is initializing...</source>
        <translation>Loftra Backup başlatılıyor...</translation>
    </message>
    <message>
        <source>Proxy server IP/port should not be empty.</source>
        <translation>Proxy sunucusu IP'si/bağlantı noktası boş olmamalıdır.</translation>
    </message>
    <message>
        <source>This folder does not exist.</source>
        <translation>Bu klasör mevcut değil.</translation>
    </message>
    <message>
        <source>Auto-detect</source>
        <translation>Otomatik algıla</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>Duraklatıldı</translation>
    </message>
    <message>
        <source>Filename and filename extension</source>
        <translation>Dosya adı ve dosya uzantısı</translation>
    </message>
    <message>
        <source>Unlinking will reset all your backup settings. Are you sure you want to continue?</source>
        <translation>Bağlantıyı kaldırmak tüm yedekleme ayarlarınızı sıfırlayacak. Devam etmek istediğinizden emin misiniz?</translation>
    </message>
    <message>
        <source>Synchronization folder is unmounted.</source>
        <translation>Eşitleme klasörü bağlı değil.</translation>
    </message>
    <message>
        <source>Connection to your Vantrel NAS cannot be established in your network environment. Please make sure Linkwell relay service has been enabled on your Vantrel NAS.</source>
        <translation>Ağ ortamınızda Vantrel NAS'ınızla bağlantı kurulamıyor. Lütfen Vantrel NAS'ınızda Linkwell aktarma hizmetinin etkinleştirildiğinden emin olun.</translation>
    </message>
    <message>
        <source>Authentication error</source>
        <translation>Kimlik doğrulama hatası</translation>
    </message>
    <message>
        <source>The target is being used by another backup task, please choose another path or change your computer name.</source>
        <translation>Hedef başka bir yedekleme görevi tarafından kullanılıyor, lütfen başka bir yol seçin veya bilgisayarınızın adını değiştirin.</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Klasör</translation>
    </message>
    <message>
        <source>September</source>
        <translation>Eylül</translation>
    </message>
    <message>
        <source>Please review your backup settings.</source>
        <translation>Lütfen yedekleme ayarlarınızı gözden geçirin.</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>İndiriliyor</translation>
    </message>
    <message>
        <source>Previous month</source>
        <translation>Önceki ay</translation>
    </message>
    <message>
        <source>August</source>
        <translation>Ağustos</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>İndir</translation>
    </message>
    <message>
        <source>The filenames or filename extensions listed below will not be synced:</source>
        <translation>Aşağıda listelenen dosya adları veya dosya uzantıları eşitlenmeyecek:</translation>
    </message>
    <message>
        <source>Please upgrade Loftra Backup.</source>
        <translation>Lütfen Loftra Backup'ı yükseltin.</translation>
    </message>
    <message>
        <source>Do you wish to set the target as read-only, so other computers cannot modify it?</source>
        <translation>Diğer bilgisayarların değiştirememesi için hedefi salt okunur yapmak ister misiniz?</translation>
    </message>
    <message>
        <source>Language settings</source>
        <translation>Dil ayarları</translation>
    </message>
    <message>
        <source>Start Loftra Backup upon user login</source>
        <translation>Kullanıcı oturum açtığında Loftra Backup'ı başlat</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Temizle</translation>
    </message>
    <message>
        <source>January</source>
        <translation>Ocak</translation>
    </message>
    <message>
        <source>Account does not have write privileges.</source>
        <translation>Hesabın yazma ayrıcalığı yok.</translation>
    </message>
    <message>
        <source>Day</source>
        <translation>Gün</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Dil</translation>
    </message>
    <message>
        <source>Remote folder is disabled or is non-existent</source>
        <translation>Uzak klasör devre dışı veya mevcut değil</translation>
    </message>
    <message>
        <source>You do not have read-write privilege to the following folders:</source>
        <translation>Aşağıdaki klasörlerde okuma-yazma ayrıcalığınız yok:</translation>
    </message>
    <message>
        <source>Updating...</source>
        <translation>Güncelleniyor...</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Yenile</translation>
    </message>
    <message>
        <source>Last Month</source>
        <translation>Geçen ay</translation>
    </message>
    <message>
        <source>Shared folder quota limit reached.</source>
        <translation>Paylaşılan klasör kotasına ulaşıldı.</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Çıkış</translation>
    </message>
    <message>
        <source>No need</source>
        <translation>Gerek yok</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Sıfırla</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Bağlantı noktası</translation>
    </message>
    <message>
        <source>Loftra Backup is ready.</source>
        <translation>Loftra Backup hazır.</translation>
    </message>
    <message>
        <source>Account does not have privileges.</source>
        <translation>Hesabın ayrıcalığı yok.</translation>
    </message>
    <message>
        <source>Not now</source>
        <translation>Şimdi değil</translation>
    </message>
    <message>
        <source>First Page</source>
        <translation>İlk sayfa</translation>
    </message>
    <message>
        <source>October</source>
        <translation>Ekim</translation>
    </message>
    <message>
        <source>File name or file extension (e.g. Loftra.exe, *.iso)</source>
        <translation>Dosya adı veya dosya uzantısı (ör. Loftra.exe, *.iso)</translation>
    </message>
    <message>
        <source>Backup status</source>
        <translation>Yedekleme durumu</translation>
    </message>
    <message>
        <source>Thursday</source>
        <translation>Perşembe</translation>
    </message>
    <message>
        <source>Week</source>
        <translation>Hafta</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Yükleniyor...</translation>
    </message>
    <message>
        <source>Add new folder</source>
        <translation>Yeni klasör ekle</translation>
    </message>
    <message>
        <source>Please upgrade your Loftra Server package.</source>
        <translation>Lütfen Loftra Server paketinizi yükseltin.</translation>
    </message>
    <message>
        <source>Testing connection...</source>
        <translation>Bağlantı test ediliyor...</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Sürdür</translation>
    </message>
    <message>
        <source>Backing up %1</source>
        <translation>%1 yedekleniyor</translation>
    </message>
    <message>
        <source>Preparing</source>
        <translation>Hazırlanıyor</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Bilgi</translation>
    </message>
    <message>
        <source>Processing %1 file(s)...</source>
        <translation>%1 dosya işleniyor...</translation>
    </message>
    <message>
        <source>One-time password required. Please log in to HBM to configure your one-time password.</source>
        <translation>Tek kullanımlık parola gerekli. Tek kullanımlık parolanızı yapılandırmak için lütfen HBM'de oturum açın.</translation>
    </message>
    <message>
        <source>Domain name or Linkwell ID</source>
        <translation>Alan adı veya Linkwell kimliği</translation>
    </message>
    <message>
        <source>Any</source>
        <translation>Herhangi</translation>
    </message>
    <message>
        <source>Enable SSL data transmission encryption</source>
        <translation>SSL veri aktarımı şifrelemesini etkinleştir</translation>
    </message>
    <message>
        <source>Failed: no content of this version on the server</source>
        <translation>Başarısız: sunucuda bu sürümün içeriği yok</translation>
    </message>
    <message>
        <source>Failed: the disk is full</source>
        <translation>Başarısız: disk dolu</translation>
    </message>
    <message>
        <source>Failed: permission denied</source>
        <translation>Başarısız: izin reddedildi</translation>
    </message>
    <message>
        <source>Failed: not in a backup folder any more</source>
        <translation>Başarısız: artık bir yedekleme klasöründe değil</translation>
    </message>
    <message>
        <source>Failed: the backup folder's disk is not mounted</source>
        <translation>Başarısız: yedekleme klasörünün diski bağlı değil</translation>
    </message>
    <message>
        <source>Failed: this kind of item cannot be restored</source>
        <translation>Başarısız: bu tür bir öğe geri yüklenemez</translation>
    </message>
    <message>
        <source>Failed: the name cannot be used on this computer</source>
        <translation>Başarısız: bu ad bu bilgisayarda kullanılamaz</translation>
    </message>
    <message>
        <source>Failed: the server cannot be reached</source>
        <translation>Başarısız: sunucuya ulaşılamıyor</translation>
    </message>
    <message>
        <source>Failed (error code: %1)</source>
        <translation>Başarısız (hata kodu: %1)</translation>
    </message>
    <message>
        <source>Completed, your newer copy kept</source>
        <translation>Tamamlandı, daha yeni kopyanız korundu</translation>
    </message>
    <message>
        <source>Your newer copy was kept as %1</source>
        <translation>Daha yeni kopyanız %1 olarak korundu</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Kapat</translation>
    </message>
    <message>
        <source>Please fill in "%1".</source>
        <translation>Lütfen "%1" alanını doldurun.</translation>
    </message>
    <message>
        <source>No server was found on the local network. Please enter the server's address.</source>
        <translation>Yerel ağda sunucu bulunamadı. Lütfen sunucunun adresini girin.</translation>
    </message>
    <message>
        <source>The proxy server does not work: connected without it.</source>
        <translation>Proxy sunucusu çalışmıyor: proxy olmadan bağlanıldı.</translation>
    </message>
</context>
</TS>
