<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP" sourcelanguage="en_US">
<context>
    <name>global</name>
    <message>
        <source>An error occurred (error code: %1). Please contact Vantrel Online Support for help.</source>
        <translation>エラーが発生しました（エラーコード: %1）。Vantrel オンラインサポートにお問い合わせください。</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>サーバー</translation>
    </message>
    <message>
        <source>Untrusted SSL certificate</source>
        <translation>信頼されていない SSL 証明書</translation>
    </message>
    <message>
        <source>Initialization failed.</source>
        <translation>初期化に失敗しました。</translation>
    </message>
    <message>
        <source>February</source>
        <translation>2月</translation>
    </message>
    <message>
        <source>July</source>
        <translation>7月</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>次へ</translation>
    </message>
    <message>
        <source>Connection failed. Please check your network settings and try again.</source>
        <translation>接続に失敗しました。ネットワーク設定を確認して、もう一度お試しください。</translation>
    </message>
    <message>
        <source>Backup destination</source>
        <translation>バックアップ先</translation>
    </message>
    <message>
        <source>System default</source>
        <translation>システムの既定</translation>
    </message>
    <message>
        <source>Select backup source:</source>
        <translation>バックアップ元を選択:</translation>
    </message>
    <message>
        <source>Not yet selected</source>
        <translation>未選択</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名前</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>完了</translation>
    </message>
    <message>
        <source>Backup completed.</source>
        <translation>バックアップが完了しました。</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>接続中</translation>
    </message>
    <message>
        <source>Select your backup dataset and destination.</source>
        <translation>バックアップするデータとバックアップ先を選択してください。</translation>
    </message>
    <message>
        <source>Authentication error. Remote folder list could not be accessed.</source>
        <translation>認証エラー。リモートフォルダーの一覧にアクセスできませんでした。</translation>
    </message>
    <message>
        <source>User account information is unavailable.</source>
        <translation>ユーザーアカウントの情報を取得できません。</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>状態</translation>
    </message>
    <message>
        <source>The connection information is incorrect. Please check your IP address, username and password. If you are connecting to a different server or have reinstalled Loftra Server, please unlink and create a new task.</source>
        <translation>接続情報が正しくありません。IP アドレス、ユーザー名、パスワードを確認してください。別のサーバーに接続する場合、または Loftra Server を再インストールした場合は、リンクを解除して新しいタスクを作成してください。</translation>
    </message>
    <message>
        <source>About</source>
        <translation>バージョン情報</translation>
    </message>
    <message>
        <source>Last Page</source>
        <translation>最後のページ</translation>
    </message>
    <message>
        <source>Local folder missing.</source>
        <translation>ローカルフォルダーが見つかりません。</translation>
    </message>
    <message>
        <source>Link to your NAS and start backing up your data immediately.</source>
        <translation>NAS とリンクして、すぐにデータのバックアップを開始しましょう。</translation>
    </message>
    <message>
        <source>Today</source>
        <translation>今日</translation>
    </message>
    <message>
        <source>Saturday</source>
        <translation>土曜日</translation>
    </message>
    <message>
        <source>November</source>
        <translation>11月</translation>
    </message>
    <message>
        <source>items</source>
        <translation>項目</translation>
    </message>
    <message>
        <source>less than</source>
        <translation>より小さい</translation>
    </message>
    <message>
        <source>An unknown issue has occurred, please restart Loftra Backup.</source>
        <translation>不明な問題が発生しました。Loftra Backup を再起動してください。</translation>
    </message>
    <message>
        <source>Backup rules</source>
        <translation>バックアップルール</translation>
    </message>
    <message>
        <source>Main app</source>
        <translation>メインアプリ</translation>
    </message>
    <message>
        <source>Specify the file size between 0-10240000 MB, with 0 MB being unlimited.</source>
        <translation>ファイルサイズを 0～10240000 MB の範囲で指定してください。0 MB は無制限です。</translation>
    </message>
    <message>
        <source>Manual</source>
        <translation>手動</translation>
    </message>
    <message>
        <source>This folder is invalid. Please choose another folder to sync.</source>
        <translation>このフォルダーは無効です。同期する別のフォルダーを選択してください。</translation>
    </message>
    <message>
        <source>Add file name or file extension</source>
        <translation>ファイル名または拡張子を追加</translation>
    </message>
    <message>
        <source>Enable proxy authentication</source>
        <translation>プロキシ認証を有効にする</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>進行状況</translation>
    </message>
    <message>
        <source>Minute</source>
        <translation>分</translation>
    </message>
    <message>
        <source>No data </source>
        <translation>データなし </translation>
    </message>
    <message>
        <source>Enter 6-digit code</source>
        <translation>6 桁のコードを入力</translation>
    </message>
    <message>
        <source>Previous %1 pages</source>
        <translation>前の %1 ページ</translation>
    </message>
    <message>
        <source>Authentication error. Your user account has been disabled.</source>
        <translation>認証エラー。ユーザーアカウントが無効になっています。</translation>
    </message>
    <message>
        <source>Next month</source>
        <translation>翌月</translation>
    </message>
    <message>
        <source>Max file size (MB):</source>
        <translation>最大ファイルサイズ (MB):</translation>
    </message>
    <message>
        <source>Please restart %1 to apply the new language settings.</source>
        <translation>新しい言語設定を適用するには %1 を再起動してください。</translation>
    </message>
    <message>
        <source>Sync folder on the server has been re-enabled. Please remove this task and create a new one.</source>
        <translation>サーバー上の同期フォルダーが再度有効になりました。このタスクを削除して、新しいタスクを作成してください。</translation>
    </message>
    <message>
        <source>Vantrel Loftra Backup helps you secure your data effortlessly</source>
        <translation>Vantrel Loftra Backup で、データを手軽に保護</translation>
    </message>
    <message>
        <source>Date &amp; Time</source>
        <translation>日時</translation>
    </message>
    <message>
        <source>greater than</source>
        <translation>より大きい</translation>
    </message>
    <message>
        <source>Customize</source>
        <translation>カスタマイズ</translation>
    </message>
    <message>
        <source>June</source>
        <translation>6月</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>詳細設定</translation>
    </message>
    <message>
        <source>Contents in following subfolders will not be backed up:</source>
        <translation>次のサブフォルダーの内容はバックアップされません:</translation>
    </message>
    <message>
        <source>Invalid port number.</source>
        <translation>ポート番号が無効です。</translation>
    </message>
    <message>
        <source>File</source>
        <translation>ファイル</translation>
    </message>
    <message>
        <source>Copyright (C) %1 Vantrel. All rights reserved.</source>
        <translation>Copyright (C) %1 Vantrel. All rights reserved.</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>アカウント</translation>
    </message>
    <message>
        <source>Hide deleted files</source>
        <translation>削除されたファイルを隠す</translation>
    </message>
    <message>
        <source>Server incompatibility. Please align the version of Loftra Backup and Loftra Server.</source>
        <translation>サーバーに互換性がありません。Loftra Backup と Loftra Server のバージョンを揃えてください。</translation>
    </message>
    <message>
        <source>Your user quota limit reached.</source>
        <translation>ユーザーのクォータ制限に達しました。</translation>
    </message>
    <message>
        <source>Welcome</source>
        <translation>ようこそ</translation>
    </message>
    <message>
        <source>Browse previous versions</source>
        <translation>以前のバージョンを参照</translation>
    </message>
    <message>
        <source>Keyword</source>
        <translation>キーワード</translation>
    </message>
    <message>
        <source>File path</source>
        <translation>ファイルパス</translation>
    </message>
    <message>
        <source>Computer name</source>
        <translation>コンピューター名</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>サイズ</translation>
    </message>
    <message>
        <source>Server mismatched. Please correct your server address, or unlink and start a new connection.</source>
        <translation>サーバーが一致しません。サーバーアドレスを修正するか、リンクを解除して新しい接続を開始してください。</translation>
    </message>
    <message>
        <source>Backup destination is read-only.</source>
        <translation>バックアップ先は読み取り専用です。</translation>
    </message>
    <message>
        <source>Server shared folder is unmounted</source>
        <translation>サーバーの共有フォルダーがマウントされていません</translation>
    </message>
    <message>
        <source>Access from your current IP address is denied.</source>
        <translation>現在の IP アドレスからのアクセスは拒否されています。</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>適用</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>設定</translation>
    </message>
    <message>
        <source>A new version of Loftra Backup is available. Click here to update.</source>
        <translation>Loftra Backup の新しいバージョンがあります。ここをクリックして更新してください。</translation>
    </message>
    <message>
        <source>The SSL certificate of the Hostbay is not trusted. This may mean that it is a self-signed certificate, or someone may be trying to intercept your connection.</source>
        <translation>Hostbay の SSL 証明書は信頼されていません。自己署名証明書であるか、誰かが接続を傍受しようとしている可能性があります。</translation>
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
        <translation>水曜日</translation>
    </message>
    <message>
        <source>Out of space</source>
        <translation>空き容量不足</translation>
    </message>
    <message>
        <source>You do not have the write privilege to this folder. Please select a different folder.</source>
        <translation>このフォルダーへの書き込み権限がありません。別のフォルダーを選択してください。</translation>
    </message>
    <message>
        <source>Date Range</source>
        <translation>期間</translation>
    </message>
    <message>
        <source>Next %1 pages</source>
        <translation>次の %1 ページ</translation>
    </message>
    <message>
        <source>Hour</source>
        <translation>時間</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>種類</translation>
    </message>
    <message>
        <source>May</source>
        <translation>5月</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>完了</translation>
    </message>
    <message>
        <source>Locked</source>
        <translation>ロック中</translation>
    </message>
    <message>
        <source>Last uploaded:</source>
        <translation>最終アップロード:</translation>
    </message>
    <message>
        <source>You have read only access to this shared folder. This means you will be able to receive the latest files on Loftra Server, but the modifications you make will not be uploaded.</source>
        <translation>この共有フォルダーへのアクセス権は読み取り専用です。Loftra Server から最新のファイルを受け取ることはできますが、行った変更はアップロードされません。</translation>
    </message>
    <message>
        <source>Show deleted files</source>
        <translation>削除されたファイルを表示</translation>
    </message>
    <message>
        <source>No proxy</source>
        <translation>プロキシなし</translation>
    </message>
    <message>
        <source>User account successfully changed. Please make sure that the account has authorization to sync, or set up a new connection.</source>
        <translation>ユーザーアカウントが変更されました。このアカウントに同期の権限があることを確認するか、新しい接続を設定してください。</translation>
    </message>
    <message>
        <source>Server user home service is disabled</source>
        <translation>サーバーのユーザーホームサービスが無効です</translation>
    </message>
    <message>
        <source>Use minimalist system tray icon</source>
        <translation>シンプルなシステムトレイアイコンを使用</translation>
    </message>
    <message>
        <source>Search for Vantrel NAS in LAN.</source>
        <translation>LAN 内の Vantrel NAS を検索します。</translation>
    </message>
    <message>
        <source>Failed to back up the following paths:</source>
        <translation>次のパスをバックアップできませんでした:</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>パスワード</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>ユーザー名</translation>
    </message>
    <message>
        <source>March</source>
        <translation>3月</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>オプション</translation>
    </message>
    <message>
        <source>To</source>
        <translation>終了日</translation>
    </message>
    <message>
        <source>Dialog box</source>
        <translation>ダイアログボックス</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>ヘルプ</translation>
    </message>
    <message>
        <source>Unlinking...</source>
        <translation>リンクを解除しています...</translation>
    </message>
    <message>
        <source>Back up files and folders with the prefix %1.</source>
        <translation>プレフィックス %1 の付いたファイルとフォルダーをバックアップします。</translation>
    </message>
    <message>
        <source>User name</source>
        <translation>ユーザー名</translation>
    </message>
    <message>
        <source>Maximum retries reached.</source>
        <translation>再試行の上限に達しました。</translation>
    </message>
    <message>
        <source>The password of this account has expired. Please contact the system administrator.</source>
        <translation>このアカウントのパスワードは有効期限が切れています。システム管理者にお問い合わせください。</translation>
    </message>
    <message>
        <source>Proxy</source>
        <translation>プロキシ</translation>
    </message>
    <message>
        <source>Invalid Linkwell ID, or Loftra has not been enabled in Linkwell settings.</source>
        <translation>Linkwell ID が無効か、Linkwell の設定で Loftra が有効になっていません。</translation>
    </message>
    <message>
        <source>Backup Settings</source>
        <translation>バックアップ設定</translation>
    </message>
    <message>
        <source>SSL Certificate Warning</source>
        <translation>SSL 証明書の警告</translation>
    </message>
    <message>
        <source>%1 changes</source>
        <translation>%1 件の変更</translation>
    </message>
    <message>
        <source>Status abnormal</source>
        <translation>状態異常</translation>
    </message>
    <message>
        <source>Connect your Vantrel NAS</source>
        <translation>Vantrel NAS に接続</translation>
    </message>
    <message>
        <source>Yesterday</source>
        <translation>昨日</translation>
    </message>
    <message>
        <source>Server IP</source>
        <translation>サーバー IP</translation>
    </message>
    <message>
        <source>equal to</source>
        <translation>等しい</translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation>アップグレード</translation>
    </message>
    <message>
        <source>Sunday</source>
        <translation>日曜日</translation>
    </message>
    <message>
        <source>Uploading...</source>
        <translation>アップロード中...</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>一時停止</translation>
    </message>
    <message>
        <source>Applying changes...</source>
        <translation>変更を適用しています...</translation>
    </message>
    <message>
        <source>Proceed anyway</source>
        <translation>続行する</translation>
    </message>
    <message>
        <source>A Vantrel NAS is required to perform Loftra Backup.</source>
        <translation>Loftra Backup を使用するには Vantrel NAS が必要です。</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>戻る</translation>
    </message>
    <message>
        <source>Failed to connect to the Linkwell server. Please check your network settings.</source>
        <translation>Linkwell サーバーに接続できませんでした。ネットワーク設定を確認してください。</translation>
    </message>
    <message>
        <source>Available storage for Loftra Server on NAS under 2GB, please remove the files on your NAS and restart Loftra services.</source>
        <translation>NAS 上で Loftra Server が使用できる空き容量が 2 GB を下回っています。NAS のファイルを削除して、Loftra サービスを再起動してください。</translation>
    </message>
    <message>
        <source>0 means unlimited</source>
        <translation>0 は無制限</translation>
    </message>
    <message>
        <source>December</source>
        <translation>12月</translation>
    </message>
    <message>
        <source>April</source>
        <translation>4月</translation>
    </message>
    <message>
        <source>One-time password required.</source>
        <translation>ワンタイムパスワードが必要です。</translation>
    </message>
    <message>
        <source>Backing up...</source>
        <translation>バックアップ中...</translation>
    </message>
    <message>
        <source>One-time password incorrect.</source>
        <translation>ワンタイムパスワードが正しくありません。</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>パス</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>バージョン</translation>
    </message>
    <message>
        <source>SSL certificate has been changed.</source>
        <translation>SSL 証明書が変更されました。</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>選択</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>続行</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>The SSL certificate has been changed. This may mean that the Hostbay's certificate has been changed, or someone may be trying to intercept your connection.</source>
        <translation>SSL 証明書が変更されました。Hostbay の証明書が変更されたか、誰かが接続を傍受しようとしている可能性があります。</translation>
    </message>
    <message>
        <source>%1 / %2</source>
        <translation>%1 / %2</translation>
    </message>
    <message>
        <source>Version Explorer</source>
        <translation>バージョンエクスプローラー</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>キャンセル</translation>
    </message>
    <message>
        <source>Start Now</source>
        <translation>今すぐ開始</translation>
    </message>
    <message>
        <source>Backup source</source>
        <translation>バックアップ元</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>失敗</translation>
    </message>
    <message>
        <source>This directory cannot be synced because one of the subfolders in this directory is being used in an existing sync task. Please select a different folder.</source>
        <translation>このディレクトリのサブフォルダーの 1 つが既存の同期タスクで使用されているため、同期できません。別のフォルダーを選択してください。</translation>
    </message>
    <message>
        <source>Failed to load information. Please try again.</source>
        <translation>情報を読み込めませんでした。もう一度お試しください。</translation>
    </message>
    <message>
        <source>Don't remove files in the remote backup folder when they are removed from the source.</source>
        <translation>バックアップ元でファイルが削除されても、リモートのバックアップフォルダーからは削除しない。</translation>
    </message>
    <message>
        <source>%1 upgrade failed (error code: %2).</source>
        <translation>%1 のアップグレードに失敗しました（エラーコード: %2）。</translation>
    </message>
    <message>
        <source>Database error occurs, please try again.</source>
        <translation>データベースエラーが発生しました。もう一度お試しください。</translation>
    </message>
    <message>
        <source>Tuesday</source>
        <translation>火曜日</translation>
    </message>
    <message>
        <source>Invalid username/password or insufficient user privilege.</source>
        <translation>ユーザー名またはパスワードが無効か、ユーザー権限が不足しています。</translation>
    </message>
    <message>
        <source>Last Week</source>
        <translation>先週</translation>
    </message>
    <message>
        <source>This shared folder is already in sync with your computer.</source>
        <translation>この共有フォルダーはすでにお使いのコンピューターと同期しています。</translation>
    </message>
    <message>
        <source>Your user account has been disabled or has insufficient user privileges.</source>
        <translation>ユーザーアカウントが無効になっているか、ユーザー権限が不足しています。</translation>
    </message>
    <message>
        <source>Calendar</source>
        <translation>カレンダー</translation>
    </message>
    <message>
        <source>Modified Date</source>
        <translation>更新日時</translation>
    </message>
    <message>
        <source>Monday</source>
        <translation>月曜日</translation>
    </message>
    <message>
        <source>Please select backup source and destination.</source>
        <translation>バックアップ元とバックアップ先を選択してください。</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>復元</translation>
    </message>
    <message>
        <source>From</source>
        <translation>開始日</translation>
    </message>
    <message>
        <source>User name should not be empty.</source>
        <translation>ユーザー名を入力してください。</translation>
    </message>
    <message>
        <source>Now</source>
        <translation>今すぐ</translation>
    </message>
    <message>
        <source>Your user account does not have sync privileges.</source>
        <translation>ユーザーアカウントに同期の権限がありません。</translation>
    </message>
    <message>
        <source>Checking username and password...</source>
        <translation>ユーザー名とパスワードを確認しています...</translation>
    </message>
    <message>
        <source>Failed to back up %1 due to insufficient privileges or disk space.</source>
        <translation>権限またはディスク容量が不足しているため、%1 をバックアップできませんでした。</translation>
    </message>
    <message>
        <source>No shared folder available for backup.</source>
        <translation>バックアップに使用できる共有フォルダーがありません。</translation>
    </message>
    <message>
        <source>Friday</source>
        <translation>金曜日</translation>
    </message>
    <message>
        <source>Recent activities</source>
        <translation>最近のアクティビティ</translation>
    </message>
    <message>
        <source>Loftra Backup</source>
        <translation>Loftra Backup</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>エラー</translation>
    </message>
    <message>
        <source>Before you proceed, please make sure you have installed Loftra Server in Bundlehall on your Vantrel NAS.</source>
        <translation>続行する前に、Vantrel NAS の Bundlehall から Loftra Server をインストールしてあることを確認してください。</translation>
    </message>
    <message>
        <source>Failed to update Loftra database. Please restart or reinstall Loftra Backup to resume syncing.</source>
        <translation>Loftra データベースを更新できませんでした。同期を再開するには、Loftra Backup を再起動するか再インストールしてください。</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>検索</translation>
    </message>
    <message>
        <source>Backup data to:</source>
        <translation>データのバックアップ先:</translation>
    </message>
    <message>
        <source>Summary</source>
        <translation>概要</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>接続</translation>
    </message>
    <message>
        <source>Read only</source>
        <translation>読み取り専用</translation>
    </message>
    <message>
        <source>Your user quota limit has been reached.</source>
        <translation>ユーザーのクォータ制限に達しました。</translation>
    </message>
    <message>
        <source>Unlink</source>
        <translation>リンク解除</translation>
    </message>
    <message>
        <source>Searching...</source>
        <translation>検索中...</translation>
    </message>
    <message>
        <source>Waiting</source>
        <translation>待機中</translation>
    </message>
    <message>
        <source>Do you wish to switch to Linkwell? Even when on the go, your data to be protected as long as you're online.</source>
        <translation>Linkwell に切り替えますか？外出先でも、オンラインであればデータは保護されます。</translation>
    </message>
    <message>
        <source>Created date</source>
        <translation>作成日</translation>
    </message>
    <message>
        <source>Loftra Backup is initializing...</source>
        <translation>Loftra Backup を初期化しています...</translation>
    </message>
    <message>
        <source>Proxy server IP/port should not be empty.</source>
        <translation>プロキシサーバーの IP とポートを入力してください。</translation>
    </message>
    <message>
        <source>This folder does not exist.</source>
        <translation>このフォルダーは存在しません。</translation>
    </message>
    <message>
        <source>Auto-detect</source>
        <translation>自動検出</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>一時停止中</translation>
    </message>
    <message>
        <source>Filename and filename extension</source>
        <translation>ファイル名と拡張子</translation>
    </message>
    <message>
        <source>Unlinking will reset all your backup settings. Are you sure you want to continue?</source>
        <translation>リンクを解除すると、バックアップ設定がすべてリセットされます。続行してもよろしいですか？</translation>
    </message>
    <message>
        <source>Synchronization folder is unmounted.</source>
        <translation>同期フォルダーがマウントされていません。</translation>
    </message>
    <message>
        <source>Connection to your Vantrel NAS cannot be established in your network environment. Please make sure Linkwell relay service has been enabled on your Vantrel NAS.</source>
        <translation>現在のネットワーク環境では Vantrel NAS に接続できません。Vantrel NAS で Linkwell リレーサービスが有効になっていることを確認してください。</translation>
    </message>
    <message>
        <source>Authentication error</source>
        <translation>認証エラー</translation>
    </message>
    <message>
        <source>The target is being used by another backup task, please choose another path or change your computer name.</source>
        <translation>このバックアップ先は別のバックアップタスクで使用されています。別のパスを選択するか、コンピューター名を変更してください。</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>フォルダー</translation>
    </message>
    <message>
        <source>September</source>
        <translation>9月</translation>
    </message>
    <message>
        <source>Please review your backup settings.</source>
        <translation>バックアップ設定を確認してください。</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>ダウンロード中</translation>
    </message>
    <message>
        <source>Previous month</source>
        <translation>前月</translation>
    </message>
    <message>
        <source>August</source>
        <translation>8月</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>ダウンロード</translation>
    </message>
    <message>
        <source>The filenames or filename extensions listed below will not be synced:</source>
        <translation>以下のファイル名または拡張子は同期されません:</translation>
    </message>
    <message>
        <source>Please upgrade Loftra Backup.</source>
        <translation>Loftra Backup をアップグレードしてください。</translation>
    </message>
    <message>
        <source>Do you wish to set the target as read-only, so other computers cannot modify it?</source>
        <translation>ほかのコンピューターから変更できないように、バックアップ先を読み取り専用にしますか？</translation>
    </message>
    <message>
        <source>Language settings</source>
        <translation>言語設定</translation>
    </message>
    <message>
        <source>Start Loftra Backup upon user login</source>
        <translation>ユーザーのログイン時に Loftra Backup を起動</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>クリア</translation>
    </message>
    <message>
        <source>January</source>
        <translation>1月</translation>
    </message>
    <message>
        <source>Account does not have write privileges.</source>
        <translation>アカウントに書き込み権限がありません。</translation>
    </message>
    <message>
        <source>Day</source>
        <translation>日</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>言語</translation>
    </message>
    <message>
        <source>Remote folder is disabled or is non-existent</source>
        <translation>リモートフォルダーが無効になっているか、存在しません</translation>
    </message>
    <message>
        <source>You do not have read-write privilege to the following folders:</source>
        <translation>次のフォルダーへの読み書き権限がありません:</translation>
    </message>
    <message>
        <source>Updating...</source>
        <translation>更新中...</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>最新の情報に更新</translation>
    </message>
    <message>
        <source>Last Month</source>
        <translation>先月</translation>
    </message>
    <message>
        <source>Shared folder quota limit reached.</source>
        <translation>共有フォルダーのクォータ制限に達しました。</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>終了</translation>
    </message>
    <message>
        <source>No need</source>
        <translation>不要</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>リセット</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>ポート</translation>
    </message>
    <message>
        <source>Loftra Backup is ready.</source>
        <translation>Loftra Backup の準備ができました。</translation>
    </message>
    <message>
        <source>Account does not have privileges.</source>
        <translation>アカウントに権限がありません。</translation>
    </message>
    <message>
        <source>Not now</source>
        <translation>後で</translation>
    </message>
    <message>
        <source>First Page</source>
        <translation>最初のページ</translation>
    </message>
    <message>
        <source>October</source>
        <translation>10月</translation>
    </message>
    <message>
        <source>File name or file extension (e.g. Loftra.exe, *.iso)</source>
        <translation>ファイル名または拡張子（例: Loftra.exe、*.iso）</translation>
    </message>
    <message>
        <source>Backup status</source>
        <translation>バックアップの状態</translation>
    </message>
    <message>
        <source>Thursday</source>
        <translation>木曜日</translation>
    </message>
    <message>
        <source>Week</source>
        <translation>週</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>読み込み中...</translation>
    </message>
    <message>
        <source>Add new folder</source>
        <translation>新しいフォルダーを追加</translation>
    </message>
    <message>
        <source>Please upgrade your Loftra Server package.</source>
        <translation>Loftra Server パッケージをアップグレードしてください。</translation>
    </message>
    <message>
        <source>Testing connection...</source>
        <translation>接続をテストしています...</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>再開</translation>
    </message>
    <message>
        <source>Backing up %1</source>
        <translation>%1 をバックアップ中</translation>
    </message>
    <message>
        <source>Preparing</source>
        <translation>準備中</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>情報</translation>
    </message>
    <message>
        <source>Processing %1 file(s)...</source>
        <translation>%1 個のファイルを処理中...</translation>
    </message>
    <message>
        <source>One-time password required. Please log in to HBM to configure your one-time password.</source>
        <translation>ワンタイムパスワードが必要です。HBM にログインしてワンタイムパスワードを設定してください。</translation>
    </message>
    <message>
        <source>Domain name or Linkwell ID</source>
        <translation>ドメイン名または Linkwell ID</translation>
    </message>
    <message>
        <source>Any</source>
        <translation>すべて</translation>
    </message>
    <message>
        <source>Enable SSL data transmission encryption</source>
        <translation>SSL によるデータ転送の暗号化を有効にする</translation>
    </message>
    <message>
        <source>Failed: no content of this version on the server</source>
        <translation>失敗: このバージョンの内容がサーバーにありません</translation>
    </message>
    <message>
        <source>Failed: the disk is full</source>
        <translation>失敗: ディスクがいっぱいです</translation>
    </message>
    <message>
        <source>Failed: permission denied</source>
        <translation>失敗: アクセスが拒否されました</translation>
    </message>
    <message>
        <source>Failed: not in a backup folder any more</source>
        <translation>失敗: バックアップフォルダー内ではなくなりました</translation>
    </message>
    <message>
        <source>Failed: the backup folder's disk is not mounted</source>
        <translation>失敗: バックアップフォルダーのディスクがマウントされていません</translation>
    </message>
    <message>
        <source>Failed: this kind of item cannot be restored</source>
        <translation>失敗: この種類の項目は復元できません</translation>
    </message>
    <message>
        <source>Failed: the name cannot be used on this computer</source>
        <translation>失敗: この名前はこのコンピューターでは使用できません</translation>
    </message>
    <message>
        <source>Failed: the server cannot be reached</source>
        <translation>失敗: サーバーに接続できません</translation>
    </message>
    <message>
        <source>Failed (error code: %1)</source>
        <translation>失敗 (エラーコード: %1)</translation>
    </message>
    <message>
        <source>Completed, your newer copy kept</source>
        <translation>完了、新しいコピーを保持しました</translation>
    </message>
    <message>
        <source>Your newer copy was kept as %1</source>
        <translation>新しいコピーは %1 として保持されました</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>閉じる</translation>
    </message>
    <message>
        <source>Please fill in "%1".</source>
        <translation>「%1」を入力してください。</translation>
    </message>
    <message>
        <source>No server was found on the local network. Please enter the server's address.</source>
        <translation>ローカルネットワークにサーバーが見つかりませんでした。サーバーのアドレスを入力してください。</translation>
    </message>
    <message>
        <source>The proxy server does not work: connected without it.</source>
        <translation>プロキシサーバーが機能していません。プロキシを使わずに接続しました。</translation>
    </message>
</context>
</TS>
