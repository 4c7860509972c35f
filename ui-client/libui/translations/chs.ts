<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en_US">
<context>
    <name>global</name>
    <message>
        <source>An error occurred (error code: %1). Please contact Vantrel Online Support for help.</source>
        <translation>发生错误（错误代码：%1）。请联系 Vantrel 在线支持获取帮助。</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>服务器</translation>
    </message>
    <message>
        <source>Untrusted SSL certificate</source>
        <translation>不受信任的 SSL 证书</translation>
    </message>
    <message>
        <source>Initialization failed.</source>
        <translation>初始化失败。</translation>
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
        <translation>连接失败。请检查网络设置后重试。</translation>
    </message>
    <message>
        <source>Backup destination</source>
        <translation>备份目标</translation>
    </message>
    <message>
        <source>System default</source>
        <translation>系统默认</translation>
    </message>
    <message>
        <source>Select backup source:</source>
        <translation>选择备份源：</translation>
    </message>
    <message>
        <source>Not yet selected</source>
        <translation>尚未选择</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>已完成</translation>
    </message>
    <message>
        <source>Backup completed.</source>
        <translation>备份已完成。</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>正在连接</translation>
    </message>
    <message>
        <source>Select your backup dataset and destination.</source>
        <translation>选择要备份的数据和目标。</translation>
    </message>
    <message>
        <source>Authentication error. Remote folder list could not be accessed.</source>
        <translation>身份验证错误。无法访问远程文件夹列表。</translation>
    </message>
    <message>
        <source>User account information is unavailable.</source>
        <translation>用户帐户信息不可用。</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>状态</translation>
    </message>
    <message>
        <source>The connection information is incorrect. Please check your IP address, username and password. If you are connecting to a different server or have reinstalled Loftra Server, please unlink and create a new task.</source>
        <translation>连接信息不正确。请检查 IP 地址、用户名和密码。如果要连接到其他服务器或已重新安装 Loftra Server，请解除链接并创建新任务。</translation>
    </message>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>Last Page</source>
        <translation>最后一页</translation>
    </message>
    <message>
        <source>Local folder missing.</source>
        <translation>本地文件夹丢失。</translation>
    </message>
    <message>
        <source>Link to your NAS and start backing up your data immediately.</source>
        <translation>链接到您的 NAS，立即开始备份数据。</translation>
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
        <translation>项</translation>
    </message>
    <message>
        <source>less than</source>
        <translation>小于</translation>
    </message>
    <message>
        <source>An unknown issue has occurred, please restart Loftra Backup.</source>
        <translation>发生未知问题，请重新启动 Loftra Backup。</translation>
    </message>
    <message>
        <source>Backup rules</source>
        <translation>备份规则</translation>
    </message>
    <message>
        <source>Main app</source>
        <translation>主程序</translation>
    </message>
    <message>
        <source>Specify the file size between 0-10240000 MB, with 0 MB being unlimited.</source>
        <translation>请指定 0-10240000 MB 之间的文件大小，0 MB 表示不限制。</translation>
    </message>
    <message>
        <source>Manual</source>
        <translation>手动</translation>
    </message>
    <message>
        <source>This folder is invalid. Please choose another folder to sync.</source>
        <translation>此文件夹无效。请选择其他文件夹进行同步。</translation>
    </message>
    <message>
        <source>Add file name or file extension</source>
        <translation>添加文件名或文件扩展名</translation>
    </message>
    <message>
        <source>Enable proxy authentication</source>
        <translation>启用代理身份验证</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>进度</translation>
    </message>
    <message>
        <source>Minute</source>
        <translation>分钟</translation>
    </message>
    <message>
        <source>No data </source>
        <translation>无数据 </translation>
    </message>
    <message>
        <source>Enter 6-digit code</source>
        <translation>输入 6 位数代码</translation>
    </message>
    <message>
        <source>Previous %1 pages</source>
        <translation>前 %1 页</translation>
    </message>
    <message>
        <source>Authentication error. Your user account has been disabled.</source>
        <translation>身份验证错误。您的用户帐户已被停用。</translation>
    </message>
    <message>
        <source>Next month</source>
        <translation>下个月</translation>
    </message>
    <message>
        <source>Max file size (MB):</source>
        <translation>最大文件大小 (MB)：</translation>
    </message>
    <message>
        <source>Please restart %1 to apply the new language settings.</source>
        <translation>请重新启动 %1 以应用新的语言设置。</translation>
    </message>
    <message>
        <source>Sync folder on the server has been re-enabled. Please remove this task and create a new one.</source>
        <translation>服务器上的同步文件夹已重新启用。请删除此任务并创建新任务。</translation>
    </message>
    <message>
        <source>Vantrel Loftra Backup helps you secure your data effortlessly</source>
        <translation>Vantrel Loftra Backup 助您轻松保护数据</translation>
    </message>
    <message>
        <source>Date &amp; Time</source>
        <translation>日期和时间</translation>
    </message>
    <message>
        <source>greater than</source>
        <translation>大于</translation>
    </message>
    <message>
        <source>Customize</source>
        <translation>自定义</translation>
    </message>
    <message>
        <source>June</source>
        <translation>六月</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>高级</translation>
    </message>
    <message>
        <source>Contents in following subfolders will not be backed up:</source>
        <translation>以下子文件夹中的内容将不会被备份：</translation>
    </message>
    <message>
        <source>Invalid port number.</source>
        <translation>端口号无效。</translation>
    </message>
    <message>
        <source>File</source>
        <translation>文件</translation>
    </message>
    <message>
        <source>Copyright (C) %1 Vantrel. All rights reserved.</source>
        <translation>版权所有 (C) %1 Vantrel。保留所有权利。</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>帐户</translation>
    </message>
    <message>
        <source>Hide deleted files</source>
        <translation>隐藏已删除的文件</translation>
    </message>
    <message>
        <source>Server incompatibility. Please align the version of Loftra Backup and Loftra Server.</source>
        <translation>服务器不兼容。请使 Loftra Backup 与 Loftra Server 的版本保持一致。</translation>
    </message>
    <message>
        <source>Your user quota limit reached.</source>
        <translation>已达到您的用户配额限制。</translation>
    </message>
    <message>
        <source>Welcome</source>
        <translation>欢迎</translation>
    </message>
    <message>
        <source>Browse previous versions</source>
        <translation>浏览以前的版本</translation>
    </message>
    <message>
        <source>Keyword</source>
        <translation>关键字</translation>
    </message>
    <message>
        <source>File path</source>
        <translation>文件路径</translation>
    </message>
    <message>
        <source>Computer name</source>
        <translation>计算机名称</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>大小</translation>
    </message>
    <message>
        <source>Server mismatched. Please correct your server address, or unlink and start a new connection.</source>
        <translation>服务器不匹配。请更正服务器地址，或解除链接并建立新连接。</translation>
    </message>
    <message>
        <source>Backup destination is read-only.</source>
        <translation>备份目标为只读。</translation>
    </message>
    <message>
        <source>Server shared folder is unmounted</source>
        <translation>服务器共享文件夹未装载</translation>
    </message>
    <message>
        <source>Access from your current IP address is denied.</source>
        <translation>已拒绝来自您当前 IP 地址的访问。</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>应用</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>A new version of Loftra Backup is available. Click here to update.</source>
        <translation>Loftra Backup 有新版本可用。单击此处进行更新。</translation>
    </message>
    <message>
        <source>The SSL certificate of the Hostbay is not trusted. This may mean that it is a self-signed certificate, or someone may be trying to intercept your connection.</source>
        <translation>Hostbay 的 SSL 证书不受信任。这可能表示它是自签名证书，或者有人试图拦截您的连接。</translation>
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
        <translation>空间不足</translation>
    </message>
    <message>
        <source>You do not have the write privilege to this folder. Please select a different folder.</source>
        <translation>您没有此文件夹的写入权限。请选择其他文件夹。</translation>
    </message>
    <message>
        <source>Date Range</source>
        <translation>日期范围</translation>
    </message>
    <message>
        <source>Next %1 pages</source>
        <translation>后 %1 页</translation>
    </message>
    <message>
        <source>Hour</source>
        <translation>小时</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>类型</translation>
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
        <translation>已锁定</translation>
    </message>
    <message>
        <source>Last uploaded:</source>
        <translation>上次上传：</translation>
    </message>
    <message>
        <source>You have read only access to this shared folder. This means you will be able to receive the latest files on Loftra Server, but the modifications you make will not be uploaded.</source>
        <translation>您对此共享文件夹只有只读权限。这意味着您可以接收 Loftra Server 上的最新文件，但您所做的修改不会被上传。</translation>
    </message>
    <message>
        <source>Show deleted files</source>
        <translation>显示已删除的文件</translation>
    </message>
    <message>
        <source>No proxy</source>
        <translation>不使用代理</translation>
    </message>
    <message>
        <source>User account successfully changed. Please make sure that the account has authorization to sync, or set up a new connection.</source>
        <translation>用户帐户已成功更改。请确保该帐户具有同步权限，或者设置新的连接。</translation>
    </message>
    <message>
        <source>Server user home service is disabled</source>
        <translation>服务器的用户主目录服务已停用</translation>
    </message>
    <message>
        <source>Use minimalist system tray icon</source>
        <translation>使用简约的系统托盘图标</translation>
    </message>
    <message>
        <source>Search for Vantrel NAS in LAN.</source>
        <translation>在局域网中搜索 Vantrel NAS。</translation>
    </message>
    <message>
        <source>Failed to back up the following paths:</source>
        <translation>无法备份以下路径：</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>密码</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>用户名</translation>
    </message>
    <message>
        <source>March</source>
        <translation>三月</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>选项</translation>
    </message>
    <message>
        <source>To</source>
        <translation>至</translation>
    </message>
    <message>
        <source>Dialog box</source>
        <translation>对话框</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>帮助</translation>
    </message>
    <message>
        <source>Unlinking...</source>
        <translation>正在解除链接...</translation>
    </message>
    <message>
        <source>Back up files and folders with the prefix %1.</source>
        <translation>备份带有前缀 %1 的文件和文件夹。</translation>
    </message>
    <message>
        <source>User name</source>
        <translation>用户名</translation>
    </message>
    <message>
        <source>Maximum retries reached.</source>
        <translation>已达到最大重试次数。</translation>
    </message>
    <message>
        <source>The password of this account has expired. Please contact the system administrator.</source>
        <translation>此帐户的密码已过期。请联系系统管理员。</translation>
    </message>
    <message>
        <source>Proxy</source>
        <translation>代理</translation>
    </message>
    <message>
        <source>Invalid Linkwell ID, or Loftra has not been enabled in Linkwell settings.</source>
        <translation>Linkwell ID 无效，或者未在 Linkwell 设置中启用 Loftra。</translation>
    </message>
    <message>
        <source>Backup Settings</source>
        <translation>备份设置</translation>
    </message>
    <message>
        <source>SSL Certificate Warning</source>
        <translation>SSL 证书警告</translation>
    </message>
    <message>
        <source>%1 changes</source>
        <translation>%1 项更改</translation>
    </message>
    <message>
        <source>Status abnormal</source>
        <translation>状态异常</translation>
    </message>
    <message>
        <source>Connect your Vantrel NAS</source>
        <translation>连接您的 Vantrel NAS</translation>
    </message>
    <message>
        <source>Yesterday</source>
        <translation>昨天</translation>
    </message>
    <message>
        <source>Server IP</source>
        <translation>服务器 IP</translation>
    </message>
    <message>
        <source>equal to</source>
        <translation>等于</translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation>升级</translation>
    </message>
    <message>
        <source>Sunday</source>
        <translation>星期日</translation>
    </message>
    <message>
        <source>Uploading...</source>
        <translation>正在上传...</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>暂停</translation>
    </message>
    <message>
        <source>Applying changes...</source>
        <translation>正在应用更改...</translation>
    </message>
    <message>
        <source>Proceed anyway</source>
        <translation>仍然继续</translation>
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
        <translation>无法连接到 Linkwell 服务器。请检查网络设置。</translation>
    </message>
    <message>
        <source>Available storage for Loftra Server on NAS under 2GB, please remove the files on your NAS and restart Loftra services.</source>
        <translation>NAS 上可供 Loftra Server 使用的存储空间不足 2 GB，请删除 NAS 上的文件并重新启动 Loftra 服务。</translation>
    </message>
    <message>
        <source>0 means unlimited</source>
        <translation>0 表示不限制</translation>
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
        <translation>需要一次性密码。</translation>
    </message>
    <message>
        <source>Backing up...</source>
        <translation>正在备份...</translation>
    </message>
    <message>
        <source>One-time password incorrect.</source>
        <translation>一次性密码不正确。</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>路径</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>版本</translation>
    </message>
    <message>
        <source>SSL certificate has been changed.</source>
        <translation>SSL 证书已更改。</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>选择</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>继续</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>The SSL certificate has been changed. This may mean that the Hostbay's certificate has been changed, or someone may be trying to intercept your connection.</source>
        <translation>SSL 证书已更改。这可能表示 Hostbay 的证书已更换，或者有人试图拦截您的连接。</translation>
    </message>
    <message>
        <source>%1 / %2</source>
        <translation>%1 / %2</translation>
    </message>
    <message>
        <source>Version Explorer</source>
        <translation>版本浏览器</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Start Now</source>
        <translation>立即开始</translation>
    </message>
    <message>
        <source>Backup source</source>
        <translation>备份源</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>失败</translation>
    </message>
    <message>
        <source>This directory cannot be synced because one of the subfolders in this directory is being used in an existing sync task. Please select a different folder.</source>
        <translation>无法同步此目录，因为其中一个子文件夹已被现有的同步任务使用。请选择其他文件夹。</translation>
    </message>
    <message>
        <source>Failed to load information. Please try again.</source>
        <translation>无法加载信息。请重试。</translation>
    </message>
    <message>
        <source>Don't remove files in the remote backup folder when they are removed from the source.</source>
        <translation>从源中删除文件时，不删除远程备份文件夹中的文件。</translation>
    </message>
    <message>
        <source>%1 upgrade failed (error code: %2).</source>
        <translation>%1 升级失败（错误代码：%2）。</translation>
    </message>
    <message>
        <source>Database error occurs, please try again.</source>
        <translation>发生数据库错误，请重试。</translation>
    </message>
    <message>
        <source>Tuesday</source>
        <translation>星期二</translation>
    </message>
    <message>
        <source>Invalid username/password or insufficient user privilege.</source>
        <translation>用户名/密码无效或用户权限不足。</translation>
    </message>
    <message>
        <source>Last Week</source>
        <translation>上周</translation>
    </message>
    <message>
        <source>This shared folder is already in sync with your computer.</source>
        <translation>此共享文件夹已与您的计算机同步。</translation>
    </message>
    <message>
        <source>Your user account has been disabled or has insufficient user privileges.</source>
        <translation>您的用户帐户已被停用或用户权限不足。</translation>
    </message>
    <message>
        <source>Calendar</source>
        <translation>日历</translation>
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
        <translation>请选择备份源和目标。</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>还原</translation>
    </message>
    <message>
        <source>From</source>
        <translation>从</translation>
    </message>
    <message>
        <source>User name should not be empty.</source>
        <translation>用户名不能为空。</translation>
    </message>
    <message>
        <source>Now</source>
        <translation>立即</translation>
    </message>
    <message>
        <source>Your user account does not have sync privileges.</source>
        <translation>您的用户帐户没有同步权限。</translation>
    </message>
    <message>
        <source>Checking username and password...</source>
        <translation>正在检查用户名和密码...</translation>
    </message>
    <message>
        <source>Failed to back up %1 due to insufficient privileges or disk space.</source>
        <translation>由于权限或磁盘空间不足，无法备份 %1。</translation>
    </message>
    <message>
        <source>No shared folder available for backup.</source>
        <translation>没有可用于备份的共享文件夹。</translation>
    </message>
    <message>
        <source>Friday</source>
        <translation>星期五</translation>
    </message>
    <message>
        <source>Recent activities</source>
        <translation>最近的活动</translation>
    </message>
    <message>
        <source>Loftra Backup</source>
        <translation>Loftra Backup</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Before you proceed, please make sure you have installed Loftra Server in Bundlehall on your Vantrel NAS.</source>
        <translation>继续之前，请确保已在您的 Vantrel NAS 上通过 Bundlehall 安装 Loftra Server。</translation>
    </message>
    <message>
        <source>Failed to update Loftra database. Please restart or reinstall Loftra Backup to resume syncing.</source>
        <translation>无法更新 Loftra 数据库。请重新启动或重新安装 Loftra Backup 以恢复同步。</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>搜索</translation>
    </message>
    <message>
        <source>Backup data to:</source>
        <translation>将数据备份到：</translation>
    </message>
    <message>
        <source>Summary</source>
        <translation>摘要</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>连接</translation>
    </message>
    <message>
        <source>Read only</source>
        <translation>只读</translation>
    </message>
    <message>
        <source>Your user quota limit has been reached.</source>
        <translation>已达到您的用户配额限制。</translation>
    </message>
    <message>
        <source>Unlink</source>
        <translation>解除链接</translation>
    </message>
    <message>
        <source>Searching...</source>
        <translation>正在搜索...</translation>
    </message>
    <message>
        <source>Waiting</source>
        <translation>等待中</translation>
    </message>
    <message>
        <source>Do you wish to switch to Linkwell? Even when on the go, your data to be protected as long as you're online.</source>
        <translation>是否要切换到 Linkwell？即使在外出时，只要您在线，数据就能受到保护。</translation>
    </message>
    <message>
        <source>Created date</source>
        <translation>创建日期</translation>
    </message>
    <message>
        <source>Loftra Backup is initializing...</source>
        <translation>Loftra Backup 正在初始化...</translation>
    </message>
    <message>
        <source>Proxy server IP/port should not be empty.</source>
        <translation>代理服务器 IP/端口不能为空。</translation>
    </message>
    <message>
        <source>This folder does not exist.</source>
        <translation>此文件夹不存在。</translation>
    </message>
    <message>
        <source>Auto-detect</source>
        <translation>自动检测</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>已暂停</translation>
    </message>
    <message>
        <source>Filename and filename extension</source>
        <translation>文件名和文件扩展名</translation>
    </message>
    <message>
        <source>Unlinking will reset all your backup settings. Are you sure you want to continue?</source>
        <translation>解除链接将重置您的所有备份设置。确定要继续吗？</translation>
    </message>
    <message>
        <source>Synchronization folder is unmounted.</source>
        <translation>同步文件夹未装载。</translation>
    </message>
    <message>
        <source>Connection to your Vantrel NAS cannot be established in your network environment. Please make sure Linkwell relay service has been enabled on your Vantrel NAS.</source>
        <translation>在您的网络环境中无法建立与 Vantrel NAS 的连接。请确保已在 Vantrel NAS 上启用 Linkwell 中继服务。</translation>
    </message>
    <message>
        <source>Authentication error</source>
        <translation>身份验证错误</translation>
    </message>
    <message>
        <source>The target is being used by another backup task, please choose another path or change your computer name.</source>
        <translation>该目标正被另一个备份任务使用，请选择其他路径或更改计算机名称。</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>文件夹</translation>
    </message>
    <message>
        <source>September</source>
        <translation>九月</translation>
    </message>
    <message>
        <source>Please review your backup settings.</source>
        <translation>请检查您的备份设置。</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>正在下载</translation>
    </message>
    <message>
        <source>Previous month</source>
        <translation>上个月</translation>
    </message>
    <message>
        <source>August</source>
        <translation>八月</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>下载</translation>
    </message>
    <message>
        <source>The filenames or filename extensions listed below will not be synced:</source>
        <translation>下列文件名或文件扩展名将不会被同步：</translation>
    </message>
    <message>
        <source>Please upgrade Loftra Backup.</source>
        <translation>请升级 Loftra Backup。</translation>
    </message>
    <message>
        <source>Do you wish to set the target as read-only, so other computers cannot modify it?</source>
        <translation>是否将目标设为只读，以防止其他计算机修改？</translation>
    </message>
    <message>
        <source>Language settings</source>
        <translation>语言设置</translation>
    </message>
    <message>
        <source>Start Loftra Backup upon user login</source>
        <translation>用户登录时启动 Loftra Backup</translation>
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
        <translation>帐户没有写入权限。</translation>
    </message>
    <message>
        <source>Day</source>
        <translation>天</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>语言</translation>
    </message>
    <message>
        <source>Remote folder is disabled or is non-existent</source>
        <translation>远程文件夹已停用或不存在</translation>
    </message>
    <message>
        <source>You do not have read-write privilege to the following folders:</source>
        <translation>您对以下文件夹没有读写权限：</translation>
    </message>
    <message>
        <source>Updating...</source>
        <translation>正在更新...</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>刷新</translation>
    </message>
    <message>
        <source>Last Month</source>
        <translation>上个月</translation>
    </message>
    <message>
        <source>Shared folder quota limit reached.</source>
        <translation>已达到共享文件夹配额限制。</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>No need</source>
        <translation>不需要</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>重置</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>端口</translation>
    </message>
    <message>
        <source>Loftra Backup is ready.</source>
        <translation>Loftra Backup 已就绪。</translation>
    </message>
    <message>
        <source>Account does not have privileges.</source>
        <translation>帐户没有权限。</translation>
    </message>
    <message>
        <source>Not now</source>
        <translation>以后再说</translation>
    </message>
    <message>
        <source>First Page</source>
        <translation>第一页</translation>
    </message>
    <message>
        <source>October</source>
        <translation>十月</translation>
    </message>
    <message>
        <source>File name or file extension (e.g. Loftra.exe, *.iso)</source>
        <translation>文件名或文件扩展名（例如 Loftra.exe、*.iso）</translation>
    </message>
    <message>
        <source>Backup status</source>
        <translation>备份状态</translation>
    </message>
    <message>
        <source>Thursday</source>
        <translation>星期四</translation>
    </message>
    <message>
        <source>Week</source>
        <translation>周</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>正在加载...</translation>
    </message>
    <message>
        <source>Add new folder</source>
        <translation>添加新文件夹</translation>
    </message>
    <message>
        <source>Please upgrade your Loftra Server package.</source>
        <translation>请升级您的 Loftra Server 套件。</translation>
    </message>
    <message>
        <source>Testing connection...</source>
        <translation>正在测试连接...</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>恢复</translation>
    </message>
    <message>
        <source>Backing up %1</source>
        <translation>正在备份 %1</translation>
    </message>
    <message>
        <source>Preparing</source>
        <translation>正在准备</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>信息</translation>
    </message>
    <message>
        <source>Processing %1 file(s)...</source>
        <translation>正在处理 %1 个文件...</translation>
    </message>
    <message>
        <source>One-time password required. Please log in to HBM to configure your one-time password.</source>
        <translation>需要一次性密码。请登录 HBM 配置您的一次性密码。</translation>
    </message>
    <message>
        <source>Domain name or Linkwell ID</source>
        <translation>域名或 Linkwell ID</translation>
    </message>
    <message>
        <source>Any</source>
        <translation>任意</translation>
    </message>
    <message>
        <source>Enable SSL data transmission encryption</source>
        <translation>启用 SSL 数据传输加密</translation>
    </message>
    <message>
        <source>Failed: no content of this version on the server</source>
        <translation>失败：服务器上没有此版本的内容</translation>
    </message>
    <message>
        <source>Failed: the disk is full</source>
        <translation>失败：磁盘已满</translation>
    </message>
    <message>
        <source>Failed: permission denied</source>
        <translation>失败：权限被拒绝</translation>
    </message>
    <message>
        <source>Failed: not in a backup folder any more</source>
        <translation>失败：已不在备份文件夹中</translation>
    </message>
    <message>
        <source>Failed: the backup folder's disk is not mounted</source>
        <translation>失败：备份文件夹所在的磁盘未挂载</translation>
    </message>
    <message>
        <source>Failed: this kind of item cannot be restored</source>
        <translation>失败：无法还原此类项目</translation>
    </message>
    <message>
        <source>Failed: the name cannot be used on this computer</source>
        <translation>失败：此名称无法在本计算机上使用</translation>
    </message>
    <message>
        <source>Failed: the server cannot be reached</source>
        <translation>失败：无法连接服务器</translation>
    </message>
    <message>
        <source>Failed (error code: %1)</source>
        <translation>失败（错误代码：%1）</translation>
    </message>
    <message>
        <source>Completed, your newer copy kept</source>
        <translation>已完成，已保留您较新的副本</translation>
    </message>
    <message>
        <source>Your newer copy was kept as %1</source>
        <translation>您较新的副本已保留为 %1</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Please fill in "%1".</source>
        <translation>请填写“%1”。</translation>
    </message>
    <message>
        <source>No server was found on the local network. Please enter the server's address.</source>
        <translation>在局域网中未找到服务器。请输入服务器地址。</translation>
    </message>
    <message>
        <source>The proxy server does not work: connected without it.</source>
        <translation>代理服务器无法使用：已不经代理连接。</translation>
    </message>
</context>
</TS>
