<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW" sourcelanguage="en_US">
<context>
    <name>global</name>
    <message>
        <source>An error occurred (error code: %1). Please contact Vantrel Online Support for help.</source>
        <translation>發生錯誤（錯誤代碼：%1）。請聯絡 Vantrel 線上支援以取得協助。</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>伺服器</translation>
    </message>
    <message>
        <source>Untrusted SSL certificate</source>
        <translation>不受信任的 SSL 憑證</translation>
    </message>
    <message>
        <source>Initialization failed.</source>
        <translation>初始化失敗。</translation>
    </message>
    <message>
        <source>February</source>
        <translation>二月</translation>
    </message>
    <message>
        <source>July</source>
        <translation>七月</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>下一步</translation>
    </message>
    <message>
        <source>Connection failed. Please check your network settings and try again.</source>
        <translation>連線失敗。請檢查網路設定後再試一次。</translation>
    </message>
    <message>
        <source>Backup destination</source>
        <translation>備份目的地</translation>
    </message>
    <message>
        <source>System default</source>
        <translation>系統預設</translation>
    </message>
    <message>
        <source>Select backup source:</source>
        <translation>選擇備份來源：</translation>
    </message>
    <message>
        <source>Not yet selected</source>
        <translation>尚未選擇</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名稱</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>已完成</translation>
    </message>
    <message>
        <source>Backup completed.</source>
        <translation>備份已完成。</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>連線中</translation>
    </message>
    <message>
        <source>Select your backup dataset and destination.</source>
        <translation>選擇要備份的資料與目的地。</translation>
    </message>
    <message>
        <source>Authentication error. Remote folder list could not be accessed.</source>
        <translation>驗證錯誤。無法存取遠端資料夾清單。</translation>
    </message>
    <message>
        <source>User account information is unavailable.</source>
        <translation>無法取得使用者帳戶資訊。</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>狀態</translation>
    </message>
    <message>
        <source>The connection information is incorrect. Please check your IP address, username and password. If you are connecting to a different server or have reinstalled Loftra Server, please unlink and create a new task.</source>
        <translation>連線資訊不正確。請檢查 IP 位址、使用者名稱與密碼。若要連線至其他伺服器，或已重新安裝 Loftra Server，請解除連結並建立新的工作。</translation>
    </message>
    <message>
        <source>About</source>
        <translation>關於</translation>
    </message>
    <message>
        <source>Last Page</source>
        <translation>最後一頁</translation>
    </message>
    <message>
        <source>Local folder missing.</source>
        <translation>本機資料夾遺失。</translation>
    </message>
    <message>
        <source>Link to your NAS and start backing up your data immediately.</source>
        <translation>連結您的 NAS，立即開始備份資料。</translation>
    </message>
    <message>
        <source>Today</source>
        <translation>今天</translation>
    </message>
    <message>
        <source>Saturday</source>
        <translation>星期六</translation>
    </message>
    <message>
        <source>November</source>
        <translation>十一月</translation>
    </message>
    <message>
        <source>items</source>
        <translation>個項目</translation>
    </message>
    <message>
        <source>less than</source>
        <translation>小於</translation>
    </message>
    <message>
        <source>An unknown issue has occurred, please restart Loftra Backup.</source>
        <translation>發生未知的問題，請重新啟動 Loftra Backup。</translation>
    </message>
    <message>
        <source>Backup rules</source>
        <translation>備份規則</translation>
    </message>
    <message>
        <source>Main app</source>
        <translation>主程式</translation>
    </message>
    <message>
        <source>Specify the file size between 0-10240000 MB, with 0 MB being unlimited.</source>
        <translation>請指定 0-10240000 MB 之間的檔案大小，0 MB 代表不限制。</translation>
    </message>
    <message>
        <source>Manual</source>
        <translation>手動</translation>
    </message>
    <message>
        <source>This folder is invalid. Please choose another folder to sync.</source>
        <translation>此資料夾無效。請選擇其他資料夾進行同步。</translation>
    </message>
    <message>
        <source>Add file name or file extension</source>
        <translation>新增檔案名稱或副檔名</translation>
    </message>
    <message>
        <source>Enable proxy authentication</source>
        <translation>啟用 Proxy 驗證</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>進度</translation>
    </message>
    <message>
        <source>Minute</source>
        <translation>分鐘</translation>
    </message>
    <message>
        <source>No data </source>
        <translation>無資料 </translation>
    </message>
    <message>
        <source>Enter 6-digit code</source>
        <translation>輸入 6 位數代碼</translation>
    </message>
    <message>
        <source>Previous %1 pages</source>
        <translation>前 %1 頁</translation>
    </message>
    <message>
        <source>Authentication error. Your user account has been disabled.</source>
        <translation>驗證錯誤。您的使用者帳戶已被停用。</translation>
    </message>
    <message>
        <source>Next month</source>
        <translation>下個月</translation>
    </message>
    <message>
        <source>Max file size (MB):</source>
        <translation>檔案大小上限 (MB)：</translation>
    </message>
    <message>
        <source>Please restart %1 to apply the new language settings.</source>
        <translation>請重新啟動 %1 以套用新的語言設定。</translation>
    </message>
    <message>
        <source>Sync folder on the server has been re-enabled. Please remove this task and create a new one.</source>
        <translation>伺服器上的同步資料夾已重新啟用。請移除此工作並建立新的工作。</translation>
    </message>
    <message>
        <source>Vantrel Loftra Backup helps you secure your data effortlessly</source>
        <translation>Vantrel Loftra Backup 讓您輕鬆保護資料</translation>
    </message>
    <message>
        <source>Date &amp; Time</source>
        <translation>日期與時間</translation>
    </message>
    <message>
        <source>greater than</source>
        <translation>大於</translation>
    </message>
    <message>
        <source>Customize</source>
        <translation>自訂</translation>
    </message>
    <message>
        <source>June</source>
        <translation>六月</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>進階</translation>
    </message>
    <message>
        <source>Contents in following subfolders will not be backed up:</source>
        <translation>下列子資料夾中的內容將不會備份：</translation>
    </message>
    <message>
        <source>Invalid port number.</source>
        <translation>連接埠號碼無效。</translation>
    </message>
    <message>
        <source>File</source>
        <translation>檔案</translation>
    </message>
    <message>
        <source>Copyright (C) %1 Vantrel. All rights reserved.</source>
        <translation>Copyright (C) %1 Vantrel. 版權所有。</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>帳戶</translation>
    </message>
    <message>
        <source>Hide deleted files</source>
        <translation>隱藏已刪除的檔案</translation>
    </message>
    <message>
        <source>Server incompatibility. Please align the version of Loftra Backup and Loftra Server.</source>
        <translation>伺服器不相容。請讓 Loftra Backup 與 Loftra Server 的版本一致。</translation>
    </message>
    <message>
        <source>Your user quota limit reached.</source>
        <translation>已達到您的使用者配額上限。</translation>
    </message>
    <message>
        <source>Welcome</source>
        <translation>歡迎</translation>
    </message>
    <message>
        <source>Browse previous versions</source>
        <translation>瀏覽先前的版本</translation>
    </message>
    <message>
        <source>Keyword</source>
        <translation>關鍵字</translation>
    </message>
    <message>
        <source>File path</source>
        <translation>檔案路徑</translation>
    </message>
    <message>
        <source>Computer name</source>
        <translation>電腦名稱</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>大小</translation>
    </message>
    <message>
        <source>Server mismatched. Please correct your server address, or unlink and start a new connection.</source>
        <translation>伺服器不符。請更正伺服器位址，或解除連結並建立新的連線。</translation>
    </message>
    <message>
        <source>Backup destination is read-only.</source>
        <translation>備份目的地為唯讀。</translation>
    </message>
    <message>
        <source>Server shared folder is unmounted</source>
        <translation>伺服器共用資料夾未掛載</translation>
    </message>
    <message>
        <source>Access from your current IP address is denied.</source>
        <translation>已拒絕來自您目前 IP 位址的存取。</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>套用</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>設定</translation>
    </message>
    <message>
        <source>A new version of Loftra Backup is available. Click here to update.</source>
        <translation>Loftra Backup 有新版本可用。按一下這裡進行更新。</translation>
    </message>
    <message>
        <source>The SSL certificate of the Hostbay is not trusted. This may mean that it is a self-signed certificate, or someone may be trying to intercept your connection.</source>
        <translation>Hostbay 的 SSL 憑證不受信任。這可能表示它是自我簽署的憑證，或有人正試圖攔截您的連線。</translation>
    </message>
    <message>
        <source>Month</source>
        <translation>月</translation>
    </message>
    <message>
        <source>Operation</source>
        <translation>操作</translation>
    </message>
    <message>
        <source>Wednesday</source>
        <translation>星期三</translation>
    </message>
    <message>
        <source>Out of space</source>
        <translation>空間不足</translation>
    </message>
    <message>
        <source>You do not have the write privilege to this folder. Please select a different folder.</source>
        <translation>您沒有此資料夾的寫入權限。請選擇其他資料夾。</translation>
    </message>
    <message>
        <source>Date Range</source>
        <translation>日期範圍</translation>
    </message>
    <message>
        <source>Next %1 pages</source>
        <translation>後 %1 頁</translation>
    </message>
    <message>
        <source>Hour</source>
        <translation>小時</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>類型</translation>
    </message>
    <message>
        <source>May</source>
        <translation>五月</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>完成</translation>
    </message>
    <message>
        <source>Locked</source>
        <translation>已鎖定</translation>
    </message>
    <message>
        <source>Last uploaded:</source>
        <translation>上次上傳：</translation>
    </message>
    <message>
        <source>You have read only access to this shared folder. This means you will be able to receive the latest files on Loftra Server, but the modifications you make will not be uploaded.</source>
        <translation>您對此共用資料夾僅有唯讀權限。這表示您會收到 Loftra Server 上的最新檔案，但您所做的修改不會上傳。</translation>
    </message>
    <message>
        <source>Show deleted files</source>
        <translation>顯示已刪除的檔案</translation>
    </message>
    <message>
        <source>No proxy</source>
        <translation>不使用 Proxy</translation>
    </message>
    <message>
        <source>User account successfully changed. Please make sure that the account has authorization to sync, or set up a new connection.</source>
        <translation>使用者帳戶已成功變更。請確認此帳戶具有同步權限，或設定新的連線。</translation>
    </message>
    <message>
        <source>Server user home service is disabled</source>
        <translation>伺服器的使用者家目錄服務已停用</translation>
    </message>
    <message>
        <source>Use minimalist system tray icon</source>
        <translation>使用簡約的系統匣圖示</translation>
    </message>
    <message>
        <source>Search for Vantrel NAS in LAN.</source>
        <translation>在區域網路中搜尋 Vantrel NAS。</translation>
    </message>
    <message>
        <source>Failed to back up the following paths:</source>
        <translation>無法備份下列路徑：</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>密碼</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>使用者名稱</translation>
    </message>
    <message>
        <source>March</source>
        <translation>三月</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>選項</translation>
    </message>
    <message>
        <source>To</source>
        <translation>至</translation>
    </message>
    <message>
        <source>Dialog box</source>
        <translation>對話方塊</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>說明</translation>
    </message>
    <message>
        <source>Unlinking...</source>
        <translation>正在解除連結...</translation>
    </message>
    <message>
        <source>Back up files and folders with the prefix %1.</source>
        <translation>備份前綴為 %1 的檔案與資料夾。</translation>
    </message>
    <message>
        <source>User name</source>
        <translation>使用者名稱</translation>
    </message>
    <message>
        <source>Maximum retries reached.</source>
        <translation>已達到重試次數上限。</translation>
    </message>
    <message>
        <source>The password of this account has expired. Please contact the system administrator.</source>
        <translation>此帳戶的密碼已過期。請聯絡系統管理員。</translation>
    </message>
    <message>
        <source>Proxy</source>
        <translation>Proxy</translation>
    </message>
    <message>
        <source>Invalid Linkwell ID, or Loftra has not been enabled in Linkwell settings.</source>
        <translation>Linkwell ID 無效，或尚未在 Linkwell 設定中啟用 Loftra。</translation>
    </message>
    <message>
        <source>Backup Settings</source>
        <translation>備份設定</translation>
    </message>
    <message>
        <source>SSL Certificate Warning</source>
        <translation>SSL 憑證警告</translation>
    </message>
    <message>
        <source>%1 changes</source>
        <translation>%1 項變更</translation>
    </message>
    <message>
        <source>Status abnormal</source>
        <translation>狀態異常</translation>
    </message>
    <message>
        <source>Connect your Vantrel NAS</source>
        <translation>連線至您的 Vantrel NAS</translation>
    </message>
    <message>
        <source>Yesterday</source>
        <translation>昨天</translation>
    </message>
    <message>
        <source>Server IP</source>
        <translation>伺服器 IP</translation>
    </message>
    <message>
        <source>equal to</source>
        <translation>等於</translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation>升級</translation>
    </message>
    <message>
        <source>Sunday</source>
        <translation>星期日</translation>
    </message>
    <message>
        <source>Uploading...</source>
        <translation>正在上傳...</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>暫停</translation>
    </message>
    <message>
        <source>Applying changes...</source>
        <translation>正在套用變更...</translation>
    </message>
    <message>
        <source>Proceed anyway</source>
        <translation>仍要繼續</translation>
    </message>
    <message>
        <source>A Vantrel NAS is required to perform Loftra Backup.</source>
        <translation>使用 Loftra Backup 需要一台 Vantrel NAS。</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>上一步</translation>
    </message>
    <message>
        <source>Failed to connect to the Linkwell server. Please check your network settings.</source>
        <translation>無法連線至 Linkwell 伺服器。請檢查網路設定。</translation>
    </message>
    <message>
        <source>Available storage for Loftra Server on NAS under 2GB, please remove the files on your NAS and restart Loftra services.</source>
        <translation>NAS 上可供 Loftra Server 使用的儲存空間不足 2 GB，請移除 NAS 上的檔案並重新啟動 Loftra 服務。</translation>
    </message>
    <message>
        <source>0 means unlimited</source>
        <translation>0 代表不限制</translation>
    </message>
    <message>
        <source>December</source>
        <translation>十二月</translation>
    </message>
    <message>
        <source>April</source>
        <translation>四月</translation>
    </message>
    <message>
        <source>One-time password required.</source>
        <translation>需要一次性密碼。</translation>
    </message>
    <message>
        <source>Backing up...</source>
        <translation>正在備份...</translation>
    </message>
    <message>
        <source>One-time password incorrect.</source>
        <translation>一次性密碼不正確。</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>路徑</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>版本</translation>
    </message>
    <message>
        <source>SSL certificate has been changed.</source>
        <translation>SSL 憑證已變更。</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>選擇</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>繼續</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>確定</translation>
    </message>
    <message>
        <source>The SSL certificate has been changed. This may mean that the Hostbay's certificate has been changed, or someone may be trying to intercept your connection.</source>
        <translation>SSL 憑證已變更。這可能表示 Hostbay 的憑證已更換，或有人正試圖攔截您的連線。</translation>
    </message>
    <message>
        <source>%1 / %2</source>
        <translation>%1 / %2</translation>
    </message>
    <message>
        <source>Version Explorer</source>
        <translation>版本瀏覽器</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Start Now</source>
        <translation>立即開始</translation>
    </message>
    <message>
        <source>Backup source</source>
        <translation>備份來源</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>失敗</translation>
    </message>
    <message>
        <source>This directory cannot be synced because one of the subfolders in this directory is being used in an existing sync task. Please select a different folder.</source>
        <translation>無法同步此目錄，因為其中一個子資料夾已被現有的同步工作使用。請選擇其他資料夾。</translation>
    </message>
    <message>
        <source>Failed to load information. Please try again.</source>
        <translation>無法載入資訊。請再試一次。</translation>
    </message>
    <message>
        <source>Don't remove files in the remote backup folder when they are removed from the source.</source>
        <translation>從來源移除檔案時，不要移除遠端備份資料夾中的檔案。</translation>
    </message>
    <message>
        <source>%1 upgrade failed (error code: %2).</source>
        <translation>%1 升級失敗（錯誤代碼：%2）。</translation>
    </message>
    <message>
        <source>Database error occurs, please try again.</source>
        <translation>發生資料庫錯誤，請再試一次。</translation>
    </message>
    <message>
        <source>Tuesday</source>
        <translation>星期二</translation>
    </message>
    <message>
        <source>Invalid username/password or insufficient user privilege.</source>
        <translation>使用者名稱/密碼無效，或使用者權限不足。</translation>
    </message>
    <message>
        <source>Last Week</source>
        <translation>上週</translation>
    </message>
    <message>
        <source>This shared folder is already in sync with your computer.</source>
        <translation>此共用資料夾已與您的電腦同步。</translation>
    </message>
    <message>
        <source>Your user account has been disabled or has insufficient user privileges.</source>
        <translation>您的使用者帳戶已被停用或權限不足。</translation>
    </message>
    <message>
        <source>Calendar</source>
        <translation>行事曆</translation>
    </message>
    <message>
        <source>Modified Date</source>
        <translation>修改日期</translation>
    </message>
    <message>
        <source>Monday</source>
        <translation>星期一</translation>
    </message>
    <message>
        <source>Please select backup source and destination.</source>
        <translation>請選擇備份來源與目的地。</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>還原</translation>
    </message>
    <message>
        <source>From</source>
        <translation>從</translation>
    </message>
    <message>
        <source>User name should not be empty.</source>
        <translation>使用者名稱不可空白。</translation>
    </message>
    <message>
        <source>Now</source>
        <translation>現在</translation>
    </message>
    <message>
        <source>Your user account does not have sync privileges.</source>
        <translation>您的使用者帳戶沒有同步權限。</translation>
    </message>
    <message>
        <source>Checking username and password...</source>
        <translation>正在檢查使用者名稱與密碼...</translation>
    </message>
    <message>
        <source>Failed to back up %1 due to insufficient privileges or disk space.</source>
        <translation>由於權限或磁碟空間不足，無法備份 %1。</translation>
    </message>
    <message>
        <source>No shared folder available for backup.</source>
        <translation>沒有可供備份的共用資料夾。</translation>
    </message>
    <message>
        <source>Friday</source>
        <translation>星期五</translation>
    </message>
    <message>
        <source>Recent activities</source>
        <translation>最近的活動</translation>
    </message>
    <message>
        <source>Loftra Backup</source>
        <translation>Loftra Backup</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>錯誤</translation>
    </message>
    <message>
        <source>Before you proceed, please make sure you have installed Loftra Server in Bundlehall on your Vantrel NAS.</source>
        <translation>繼續之前，請確認已透過 Bundlehall 在您的 Vantrel NAS 上安裝 Loftra Server。</translation>
    </message>
    <message>
        <source>Failed to update Loftra database. Please restart or reinstall Loftra Backup to resume syncing.</source>
        <translation>無法更新 Loftra 資料庫。請重新啟動或重新安裝 Loftra Backup 以繼續同步。</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>搜尋</translation>
    </message>
    <message>
        <source>Backup data to:</source>
        <translation>將資料備份至：</translation>
    </message>
    <message>
        <source>Summary</source>
        <translation>摘要</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>連線</translation>
    </message>
    <message>
        <source>Read only</source>
        <translation>唯讀</translation>
    </message>
    <message>
        <source>Your user quota limit has been reached.</source>
        <translation>已達到您的使用者配額上限。</translation>
    </message>
    <message>
        <source>Unlink</source>
        <translation>解除連結</translation>
    </message>
    <message>
        <source>Searching...</source>
        <translation>正在搜尋...</translation>
    </message>
    <message>
        <source>Waiting</source>
        <translation>等待中</translation>
    </message>
    <message>
        <source>Do you wish to switch to Linkwell? Even when on the go, your data to be protected as long as you're online.</source>
        <translation>要切換至 Linkwell 嗎？即使外出，只要您在線上，資料就能受到保護。</translation>
    </message>
    <message>
        <source>Created date</source>
        <translation>建立日期</translation>
    </message>
    <message>
        <source>Loftra Backup is initializing...</source>
        <translation>Loftra Backup 正在初始化...</translation>
    </message>
    <message>
        <source>Proxy server IP/port should not be empty.</source>
        <translation>Proxy 伺服器 IP/連接埠不可空白。</translation>
    </message>
    <message>
        <source>This folder does not exist.</source>
        <translation>此資料夾不存在。</translation>
    </message>
    <message>
        <source>Auto-detect</source>
        <translation>自動偵測</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>已暫停</translation>
    </message>
    <message>
        <source>Filename and filename extension</source>
        <translation>檔案名稱與副檔名</translation>
    </message>
    <message>
        <source>Unlinking will reset all your backup settings. Are you sure you want to continue?</source>
        <translation>解除連結將重設您所有的備份設定。確定要繼續嗎？</translation>
    </message>
    <message>
        <source>Synchronization folder is unmounted.</source>
        <translation>同步資料夾未掛載。</translation>
    </message>
    <message>
        <source>Connection to your Vantrel NAS cannot be established in your network environment. Please make sure Linkwell relay service has been enabled on your Vantrel NAS.</source>
        <translation>在您的網路環境中無法建立與 Vantrel NAS 的連線。請確認已在 Vantrel NAS 上啟用 Linkwell 中繼服務。</translation>
    </message>
    <message>
        <source>Authentication error</source>
        <translation>驗證錯誤</translation>
    </message>
    <message>
        <source>The target is being used by another backup task, please choose another path or change your computer name.</source>
        <translation>此目標正由另一個備份工作使用，請選擇其他路徑或變更電腦名稱。</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>資料夾</translation>
    </message>
    <message>
        <source>September</source>
        <translation>九月</translation>
    </message>
    <message>
        <source>Please review your backup settings.</source>
        <translation>請檢查您的備份設定。</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>正在下載</translation>
    </message>
    <message>
        <source>Previous month</source>
        <translation>上個月</translation>
    </message>
    <message>
        <source>August</source>
        <translation>八月</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>下載</translation>
    </message>
    <message>
        <source>The filenames or filename extensions listed below will not be synced:</source>
        <translation>下列檔案名稱或副檔名將不會同步：</translation>
    </message>
    <message>
        <source>Please upgrade Loftra Backup.</source>
        <translation>請升級 Loftra Backup。</translation>
    </message>
    <message>
        <source>Do you wish to set the target as read-only, so other computers cannot modify it?</source>
        <translation>是否要將目標設為唯讀，讓其他電腦無法修改？</translation>
    </message>
    <message>
        <source>Language settings</source>
        <translation>語言設定</translation>
    </message>
    <message>
        <source>Start Loftra Backup upon user login</source>
        <translation>使用者登入時啟動 Loftra Backup</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>清除</translation>
    </message>
    <message>
        <source>January</source>
        <translation>一月</translation>
    </message>
    <message>
        <source>Account does not have write privileges.</source>
        <translation>帳戶沒有寫入權限。</translation>
    </message>
    <message>
        <source>Day</source>
        <translation>天</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>語言</translation>
    </message>
    <message>
        <source>Remote folder is disabled or is non-existent</source>
        <translation>遠端資料夾已停用或不存在</translation>
    </message>
    <message>
        <source>You do not have read-write privilege to the following folders:</source>
        <translation>您對下列資料夾沒有讀寫權限：</translation>
    </message>
    <message>
        <source>Updating...</source>
        <translation>正在更新...</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>重新整理</translation>
    </message>
    <message>
        <source>Last Month</source>
        <translation>上個月</translation>
    </message>
    <message>
        <source>Shared folder quota limit reached.</source>
        <translation>已達到共用資料夾配額上限。</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>結束</translation>
    </message>
    <message>
        <source>No need</source>
        <translation>不需要</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>重設</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>連接埠</translation>
    </message>
    <message>
        <source>Loftra Backup is ready.</source>
        <translation>Loftra Backup 已就緒。</translation>
    </message>
    <message>
        <source>Account does not have privileges.</source>
        <translation>帳戶沒有權限。</translation>
    </message>
    <message>
        <source>Not now</source>
        <translation>稍後再說</translation>
    </message>
    <message>
        <source>First Page</source>
        <translation>第一頁</translation>
    </message>
    <message>
        <source>October</source>
        <translation>十月</translation>
    </message>
    <message>
        <source>File name or file extension (e.g. Loftra.exe, *.iso)</source>
        <translation>檔案名稱或副檔名（例如 Loftra.exe、*.iso）</translation>
    </message>
    <message>
        <source>Backup status</source>
        <translation>備份狀態</translation>
    </message>
    <message>
        <source>Thursday</source>
        <translation>星期四</translation>
    </message>
    <message>
        <source>Week</source>
        <translation>週</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>正在載入...</translation>
    </message>
    <message>
        <source>Add new folder</source>
        <translation>新增資料夾</translation>
    </message>
    <message>
        <source>Please upgrade your Loftra Server package.</source>
        <translation>請升級您的 Loftra Server 套件。</translation>
    </message>
    <message>
        <source>Testing connection...</source>
        <translation>正在測試連線...</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>繼續執行</translation>
    </message>
    <message>
        <source>Backing up %1</source>
        <translation>正在備份 %1</translation>
    </message>
    <message>
        <source>Preparing</source>
        <translation>準備中</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>資訊</translation>
    </message>
    <message>
        <source>Processing %1 file(s)...</source>
        <translation>正在處理 %1 個檔案...</translation>
    </message>
    <message>
        <source>One-time password required. Please log in to HBM to configure your one-time password.</source>
        <translation>需要一次性密碼。請登入 HBM 設定您的一次性密碼。</translation>
    </message>
    <message>
        <source>Domain name or Linkwell ID</source>
        <translation>網域名稱或 Linkwell ID</translation>
    </message>
    <message>
        <source>Any</source>
        <translation>任何</translation>
    </message>
    <message>
        <source>Enable SSL data transmission encryption</source>
        <translation>啟用 SSL 資料傳輸加密</translation>
    </message>
    <message>
        <source>Failed: no content of this version on the server</source>
        <translation>失敗：伺服器上沒有此版本的內容</translation>
    </message>
    <message>
        <source>Failed: the disk is full</source>
        <translation>失敗：磁碟已滿</translation>
    </message>
    <message>
        <source>Failed: permission denied</source>
        <translation>失敗：權限遭拒</translation>
    </message>
    <message>
        <source>Failed: not in a backup folder any more</source>
        <translation>失敗：已不在備份資料夾中</translation>
    </message>
    <message>
        <source>Failed: the backup folder's disk is not mounted</source>
        <translation>失敗：備份資料夾所在的磁碟未掛載</translation>
    </message>
    <message>
        <source>Failed: this kind of item cannot be restored</source>
        <translation>失敗：無法還原此類項目</translation>
    </message>
    <message>
        <source>Failed: the name cannot be used on this computer</source>
        <translation>失敗：此名稱無法在本電腦上使用</translation>
    </message>
    <message>
        <source>Failed: the server cannot be reached</source>
        <translation>失敗：無法連線至伺服器</translation>
    </message>
    <message>
        <source>Failed (error code: %1)</source>
        <translation>失敗（錯誤代碼：%1）</translation>
    </message>
    <message>
        <source>Completed, your newer copy kept</source>
        <translation>已完成，已保留您較新的副本</translation>
    </message>
    <message>
        <source>Your newer copy was kept as %1</source>
        <translation>您較新的副本已保留為 %1</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>關閉</translation>
    </message>
    <message>
        <source>Please fill in "%1".</source>
        <translation>請填寫「%1」。</translation>
    </message>
    <message>
        <source>No server was found on the local network. Please enter the server's address.</source>
        <translation>在區域網路中找不到伺服器。請輸入伺服器位址。</translation>
    </message>
    <message>
        <source>The proxy server does not work: connected without it.</source>
        <translation>Proxy 伺服器無法使用：已不經 Proxy 連線。</translation>
    </message>
</context>
</TS>
