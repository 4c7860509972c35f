<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko_KR" sourcelanguage="en_US">
<context>
    <name>global</name>
    <message>
        <source>An error occurred (error code: %1). Please contact Vantrel Online Support for help.</source>
        <translation>오류가 발생했습니다(오류 코드: %1). Vantrel 온라인 지원팀에 문의하십시오.</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>서버</translation>
    </message>
    <message>
        <source>Untrusted SSL certificate</source>
        <translation>신뢰할 수 없는 SSL 인증서</translation>
    </message>
    <message>
        <source>Initialization failed.</source>
        <translation>초기화하지 못했습니다.</translation>
    </message>
    <message>
        <source>February</source>
        <translation>2월</translation>
    </message>
    <message>
        <source>July</source>
        <translation>7월</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>다음</translation>
    </message>
    <message>
        <source>Connection failed. Please check your network settings and try again.</source>
        <translation>연결하지 못했습니다. 네트워크 설정을 확인한 후 다시 시도하십시오.</translation>
    </message>
    <message>
        <source>Backup destination</source>
        <translation>백업 대상</translation>
    </message>
    <message>
        <source>System default</source>
        <translation>시스템 기본값</translation>
    </message>
    <message>
        <source>Select backup source:</source>
        <translation>백업 원본 선택:</translation>
    </message>
    <message>
        <source>Not yet selected</source>
        <translation>아직 선택되지 않음</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>이름</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>완료됨</translation>
    </message>
    <message>
        <source>Backup completed.</source>
        <translation>백업이 완료되었습니다.</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>연결 중</translation>
    </message>
    <message>
        <source>Select your backup dataset and destination.</source>
        <translation>백업할 데이터와 대상을 선택하십시오.</translation>
    </message>
    <message>
        <source>Authentication error. Remote folder list could not be accessed.</source>
        <translation>인증 오류입니다. 원격 폴더 목록에 액세스할 수 없습니다.</translation>
    </message>
    <message>
        <source>User account information is unavailable.</source>
        <translation>사용자 계정 정보를 사용할 수 없습니다.</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>상태</translation>
    </message>
    <message>
        <source>The connection information is incorrect. Please check your IP address, username and password. If you are connecting to a different server or have reinstalled Loftra Server, please unlink and create a new task.</source>
        <translation>연결 정보가 올바르지 않습니다. IP 주소, 사용자 이름 및 암호를 확인하십시오. 다른 서버에 연결하거나 Loftra Server를 다시 설치한 경우에는 연결을 해제하고 새 작업을 만드십시오.</translation>
    </message>
    <message>
        <source>About</source>
        <translation>정보</translation>
    </message>
    <message>
        <source>Last Page</source>
        <translation>마지막 페이지</translation>
    </message>
    <message>
        <source>Local folder missing.</source>
        <translation>로컬 폴더가 없습니다.</translation>
    </message>
    <message>
        <source>Link to your NAS and start backing up your data immediately.</source>
        <translation>NAS에 연결하고 바로 데이터 백업을 시작하십시오.</translation>
    </message>
    <message>
        <source>Today</source>
        <translation>오늘</translation>
    </message>
    <message>
        <source>Saturday</source>
        <translation>토요일</translation>
    </message>
    <message>
        <source>November</source>
        <translation>11월</translation>
    </message>
    <message>
        <source>items</source>
        <translation>항목</translation>
    </message>
    <message>
        <source>less than</source>
        <translation>보다 작음</translation>
    </message>
    <message>
        <source>An unknown issue has occurred, please restart Loftra Backup.</source>
        <translation>알 수 없는 문제가 발생했습니다. Loftra Backup을 다시 시작하십시오.</translation>
    </message>
    <message>
        <source>Backup rules</source>
        <translation>백업 규칙</translation>
    </message>
    <message>
        <source>Main app</source>
        <translation>기본 앱</translation>
    </message>
    <message>
        <source>Specify the file size between 0-10240000 MB, with 0 MB being unlimited.</source>
        <translation>파일 크기를 0~10240000 MB 사이로 지정하십시오. 0 MB는 무제한을 의미합니다.</translation>
    </message>
    <message>
        <source>Manual</source>
        <translation>수동</translation>
    </message>
    <message>
        <source>This folder is invalid. Please choose another folder to sync.</source>
        <translation>이 폴더는 유효하지 않습니다. 동기화할 다른 폴더를 선택하십시오.</translation>
    </message>
    <message>
        <source>Add file name or file extension</source>
        <translation>파일 이름 또는 파일 확장자 추가</translation>
    </message>
    <message>
        <source>Enable proxy authentication</source>
        <translation>프록시 인증 사용</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>진행률</translation>
    </message>
    <message>
        <source>Minute</source>
        <translation>분</translation>
    </message>
    <message>
        <source>No data </source>
        <translation>데이터 없음 </translation>
    </message>
    <message>
        <source>Enter 6-digit code</source>
        <translation>6자리 코드 입력</translation>
    </message>
    <message>
        <source>Previous %1 pages</source>
        <translation>이전 %1페이지</translation>
    </message>
    <message>
        <source>Authentication error. Your user account has been disabled.</source>
        <translation>인증 오류입니다. 사용자 계정이 비활성화되었습니다.</translation>
    </message>
    <message>
        <source>Next month</source>
        <translation>다음 달</translation>
    </message>
    <message>
        <source>Max file size (MB):</source>
        <translation>최대 파일 크기(MB):</translation>
    </message>
    <message>
        <source>Please restart %1 to apply the new language settings.</source>
        <translation>새 언어 설정을 적용하려면 %1을(를) 다시 시작하십시오.</translation>
    </message>
    <message>
        <source>Sync folder on the server has been re-enabled. Please remove this task and create a new one.</source>
        <translation>서버의 동기화 폴더가 다시 활성화되었습니다. 이 작업을 제거하고 새 작업을 만드십시오.</translation>
    </message>
    <message>
        <source>Vantrel Loftra Backup helps you secure your data effortlessly</source>
        <translation>Vantrel Loftra Backup으로 데이터를 손쉽게 보호하십시오</translation>
    </message>
    <message>
        <source>Date &amp; Time</source>
        <translation>날짜 및 시간</translation>
    </message>
    <message>
        <source>greater than</source>
        <translation>보다 큼</translation>
    </message>
    <message>
        <source>Customize</source>
        <translation>사용자 지정</translation>
    </message>
    <message>
        <source>June</source>
        <translation>6월</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>고급</translation>
    </message>
    <message>
        <source>Contents in following subfolders will not be backed up:</source>
        <translation>다음 하위 폴더의 내용은 백업되지 않습니다:</translation>
    </message>
    <message>
        <source>Invalid port number.</source>
        <translation>포트 번호가 잘못되었습니다.</translation>
    </message>
    <message>
        <source>File</source>
        <translation>파일</translation>
    </message>
    <message>
        <source>Copyright (C) %1 Vantrel. All rights reserved.</source>
        <translation>Copyright (C) %1 Vantrel. All rights reserved.</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>계정</translation>
    </message>
    <message>
        <source>Hide deleted files</source>
        <translation>삭제된 파일 숨기기</translation>
    </message>
    <message>
        <source>Server incompatibility. Please align the version of Loftra Backup and Loftra Server.</source>
        <translation>서버가 호환되지 않습니다. Loftra Backup과 Loftra Server의 버전을 맞추십시오.</translation>
    </message>
    <message>
        <source>Your user quota limit reached.</source>
        <translation>사용자 할당량 한도에 도달했습니다.</translation>
    </message>
    <message>
        <source>Welcome</source>
        <translation>환영합니다</translation>
    </message>
    <message>
        <source>Browse previous versions</source>
        <translation>이전 버전 찾아보기</translation>
    </message>
    <message>
        <source>Keyword</source>
        <translation>키워드</translation>
    </message>
    <message>
        <source>File path</source>
        <translation>파일 경로</translation>
    </message>
    <message>
        <source>Computer name</source>
        <translation>컴퓨터 이름</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>크기</translation>
    </message>
    <message>
        <source>Server mismatched. Please correct your server address, or unlink and start a new connection.</source>
        <translation>서버가 일치하지 않습니다. 서버 주소를 수정하거나 연결을 해제하고 새 연결을 시작하십시오.</translation>
    </message>
    <message>
        <source>Backup destination is read-only.</source>
        <translation>백업 대상이 읽기 전용입니다.</translation>
    </message>
    <message>
        <source>Server shared folder is unmounted</source>
        <translation>서버 공유 폴더가 마운트되지 않았습니다</translation>
    </message>
    <message>
        <source>Access from your current IP address is denied.</source>
        <translation>현재 IP 주소에서의 액세스가 거부되었습니다.</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>적용</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>설정</translation>
    </message>
    <message>
        <source>A new version of Loftra Backup is available. Click here to update.</source>
        <translation>새 버전의 Loftra Backup을 사용할 수 있습니다. 업데이트하려면 여기를 클릭하십시오.</translation>
    </message>
    <message>
        <source>The SSL certificate of the Hostbay is not trusted. This may mean that it is a self-signed certificate, or someone may be trying to intercept your connection.</source>
        <translation>Hostbay의 SSL 인증서를 신뢰할 수 없습니다. 자체 서명된 인증서이거나 누군가 연결을 가로채려고 할 수 있습니다.</translation>
    </message>
    <message>
        <source>Month</source>
        <translation>월</translation>
    </message>
    <message>
        <source>Operation</source>
        <translation>작업</translation>
    </message>
    <message>
        <source>Wednesday</source>
        <translation>수요일</translation>
    </message>
    <message>
        <source>Out of space</source>
        <translation>공간 부족</translation>
    </message>
    <message>
        <source>You do not have the write privilege to this folder. Please select a different folder.</source>
        <translation>이 폴더에 대한 쓰기 권한이 없습니다. 다른 폴더를 선택하십시오.</translation>
    </message>
    <message>
        <source>Date Range</source>
        <translation>날짜 범위</translation>
    </message>
    <message>
        <source>Next %1 pages</source>
        <translation>다음 %1페이지</translation>
    </message>
    <message>
        <source>Hour</source>
        <translation>시간</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>유형</translation>
    </message>
    <message>
        <source>May</source>
        <translation>5월</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>완료</translation>
    </message>
    <message>
        <source>Locked</source>
        <translation>잠김</translation>
    </message>
    <message>
        <source>Last uploaded:</source>
        <translation>마지막 업로드:</translation>
    </message>
    <message>
        <source>You have read only access to this shared folder. This means you will be able to receive the latest files on Loftra Server, but the modifications you make will not be uploaded.</source>
        <translation>이 공유 폴더에 대한 읽기 전용 액세스 권한이 있습니다. Loftra Server의 최신 파일을 받을 수 있지만 변경한 내용은 업로드되지 않습니다.</translation>
    </message>
    <message>
        <source>Show deleted files</source>
        <translation>삭제된 파일 표시</translation>
    </message>
    <message>
        <source>No proxy</source>
        <translation>프록시 없음</translation>
    </message>
    <message>
        <source>User account successfully changed. Please make sure that the account has authorization to sync, or set up a new connection.</source>
        <translation>사용자 계정이 변경되었습니다. 계정에 동기화 권한이 있는지 확인하거나 새 연결을 설정하십시오.</translation>
    </message>
    <message>
        <source>Server user home service is disabled</source>
        <translation>서버의 사용자 홈 서비스가 비활성화되어 있습니다</translation>
    </message>
    <message>
        <source>Use minimalist system tray icon</source>
        <translation>미니멀 시스템 트레이 아이콘 사용</translation>
    </message>
    <message>
        <source>Search for Vantrel NAS in LAN.</source>
        <translation>LAN에서 Vantrel NAS를 검색합니다.</translation>
    </message>
    <message>
        <source>Failed to back up the following paths:</source>
        <translation>다음 경로를 백업하지 못했습니다:</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>암호</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>사용자 이름</translation>
    </message>
    <message>
        <source>March</source>
        <translation>3월</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>옵션</translation>
    </message>
    <message>
        <source>To</source>
        <translation>종료</translation>
    </message>
    <message>
        <source>Dialog box</source>
        <translation>대화 상자</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>도움말</translation>
    </message>
    <message>
        <source>Unlinking...</source>
        <translation>연결 해제 중...</translation>
    </message>
    <message>
        <source>Back up files and folders with the prefix %1.</source>
        <translation>접두사가 %1인 파일 및 폴더를 백업합니다.</translation>
    </message>
    <message>
        <source>User name</source>
        <translation>사용자 이름</translation>
    </message>
    <message>
        <source>Maximum retries reached.</source>
        <translation>최대 재시도 횟수에 도달했습니다.</translation>
    </message>
    <message>
        <source>The password of this account has expired. Please contact the system administrator.</source>
        <translation>이 계정의 암호가 만료되었습니다. 시스템 관리자에게 문의하십시오.</translation>
    </message>
    <message>
        <source>Proxy</source>
        <translation>프록시</translation>
    </message>
    <message>
        <source>Invalid Linkwell ID, or Loftra has not been enabled in Linkwell settings.</source>
        <translation>Linkwell ID가 잘못되었거나 Linkwell 설정에서 Loftra가 활성화되지 않았습니다.</translation>
    </message>
    <message>
        <source>Backup Settings</source>
        <translation>백업 설정</translation>
    </message>
    <message>
        <source>SSL Certificate Warning</source>
        <translation>SSL 인증서 경고</translation>
    </message>
    <message>
        <source>%1 changes</source>
        <translation>%1개 변경</translation>
    </message>
    <message>
        <source>Status abnormal</source>
        <translation>비정상 상태</translation>
    </message>
    <message>
        <source>Connect your Vantrel NAS</source>
        <translation>Vantrel NAS 연결</translation>
    </message>
    <message>
        <source>Yesterday</source>
        <translation>어제</translation>
    </message>
    <message>
        <source>Server IP</source>
        <translation>서버 IP</translation>
    </message>
    <message>
        <source>equal to</source>
        <translation>같음</translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation>업그레이드</translation>
    </message>
    <message>
        <source>Sunday</source>
        <translation>일요일</translation>
    </message>
    <message>
        <source>Uploading...</source>
        <translation>업로드 중...</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>일시 중지</translation>
    </message>
    <message>
        <source>Applying changes...</source>
        <translation>변경 사항 적용 중...</translation>
    </message>
    <message>
        <source>Proceed anyway</source>
        <translation>계속 진행</translation>
    </message>
    <message>
        <source>A Vantrel NAS is required to perform Loftra Backup.</source>
        <translation>Loftra Backup을 사용하려면 Vantrel NAS가 필요합니다.</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>뒤로</translation>
    </message>
    <message>
        <source>Failed to connect to the Linkwell server. Please check your network settings.</source>
        <translation>Linkwell 서버에 연결하지 못했습니다. 네트워크 설정을 확인하십시오.</translation>
    </message>
    <message>
        <source>Available storage for Loftra Server on NAS under 2GB, please remove the files on your NAS and restart Loftra services.</source>
        <translation>NAS에서 Loftra Server에 사용할 수 있는 저장 공간이 2GB 미만입니다. NAS의 파일을 삭제하고 Loftra 서비스를 다시 시작하십시오.</translation>
    </message>
    <message>
        <source>0 means unlimited</source>
        <translation>0은 무제한을 의미합니다</translation>
    </message>
    <message>
        <source>December</source>
        <translation>12월</translation>
    </message>
    <message>
        <source>April</source>
        <translation>4월</translation>
    </message>
    <message>
        <source>One-time password required.</source>
        <translation>일회용 암호가 필요합니다.</translation>
    </message>
    <message>
        <source>Backing up...</source>
        <translation>백업 중...</translation>
    </message>
    <message>
        <source>One-time password incorrect.</source>
        <translation>일회용 암호가 올바르지 않습니다.</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>경로</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>버전</translation>
    </message>
    <message>
        <source>SSL certificate has been changed.</source>
        <translation>SSL 인증서가 변경되었습니다.</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>선택</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>계속</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>확인</translation>
    </message>
    <message>
        <source>The SSL certificate has been changed. This may mean that the Hostbay's certificate has been changed, or someone may be trying to intercept your connection.</source>
        <translation>SSL 인증서가 변경되었습니다. Hostbay의 인증서가 변경되었거나 누군가 연결을 가로채려고 할 수 있습니다.</translation>
    </message>
    <message>
        <source>%1 / %2</source>
        <translation>%1 / %2</translation>
    </message>
    <message>
        <source>Version Explorer</source>
        <translation>버전 탐색기</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>취소</translation>
    </message>
    <message>
        <source>Start Now</source>
        <translation>지금 시작</translation>
    </message>
    <message>
        <source>Backup source</source>
        <translation>백업 원본</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>실패</translation>
    </message>
    <message>
        <source>This directory cannot be synced because one of the subfolders in this directory is being used in an existing sync task. Please select a different folder.</source>
        <translation>이 디렉터리의 하위 폴더 중 하나가 기존 동기화 작업에서 사용 중이므로 동기화할 수 없습니다. 다른 폴더를 선택하십시오.</translation>
    </message>
    <message>
        <source>Failed to load information. Please try again.</source>
        <translation>정보를 불러오지 못했습니다. 다시 시도하십시오.</translation>
    </message>
    <message>
        <source>Don't remove files in the remote backup folder when they are removed from the source.</source>
        <translation>원본에서 파일을 삭제해도 원격 백업 폴더의 파일은 삭제하지 않습니다.</translation>
    </message>
    <message>
        <source>%1 upgrade failed (error code: %2).</source>
        <translation>%1 업그레이드에 실패했습니다(오류 코드: %2).</translation>
    </message>
    <message>
        <source>Database error occurs, please try again.</source>
        <translation>데이터베이스 오류가 발생했습니다. 다시 시도하십시오.</translation>
    </message>
    <message>
        <source>Tuesday</source>
        <translation>화요일</translation>
    </message>
    <message>
        <source>Invalid username/password or insufficient user privilege.</source>
        <translation>사용자 이름/암호가 잘못되었거나 사용자 권한이 부족합니다.</translation>
    </message>
    <message>
        <source>Last Week</source>
        <translation>지난주</translation>
    </message>
    <message>
        <source>This shared folder is already in sync with your computer.</source>
        <translation>이 공유 폴더는 이미 컴퓨터와 동기화되어 있습니다.</translation>
    </message>
    <message>
        <source>Your user account has been disabled or has insufficient user privileges.</source>
        <translation>사용자 계정이 비활성화되었거나 사용자 권한이 부족합니다.</translation>
    </message>
    <message>
        <source>Calendar</source>
        <translation>달력</translation>
    </message>
    <message>
        <source>Modified Date</source>
        <translation>수정한 날짜</translation>
    </message>
    <message>
        <source>Monday</source>
        <translation>월요일</translation>
    </message>
    <message>
        <source>Please select backup source and destination.</source>
        <translation>백업 원본과 대상을 선택하십시오.</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>복원</translation>
    </message>
    <message>
        <source>From</source>
        <translation>시작</translation>
    </message>
    <message>
        <source>User name should not be empty.</source>
        <translation>사용자 이름은 비워 둘 수 없습니다.</translation>
    </message>
    <message>
        <source>Now</source>
        <translation>지금</translation>
    </message>
    <message>
        <source>Your user account does not have sync privileges.</source>
        <translation>사용자 계정에 동기화 권한이 없습니다.</translation>
    </message>
    <message>
        <source>Checking username and password...</source>
        <translation>사용자 이름 및 암호 확인 중...</translation>
    </message>
    <message>
        <source>Failed to back up %1 due to insufficient privileges or disk space.</source>
        <translation>권한 또는 디스크 공간이 부족하여 %1을(를) 백업하지 못했습니다.</translation>
    </message>
    <message>
        <source>No shared folder available for backup.</source>
        <translation>백업에 사용할 수 있는 공유 폴더가 없습니다.</translation>
    </message>
    <message>
        <source>Friday</source>
        <translation>금요일</translation>
    </message>
    <message>
        <source>Recent activities</source>
        <translation>최근 활동</translation>
    </message>
    <message>
        <source>Loftra Backup</source>
        <translation>Loftra Backup</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>오류</translation>
    </message>
    <message>
        <source>Before you proceed, please make sure you have installed Loftra Server in Bundlehall on your Vantrel NAS.</source>
        <translation>계속하기 전에 Vantrel NAS의 Bundlehall에서 Loftra Server를 설치했는지 확인하십시오.</translation>
    </message>
    <message>
        <source>Failed to update Loftra database. Please restart or reinstall Loftra Backup to resume syncing.</source>
        <translation>Loftra 데이터베이스를 업데이트하지 못했습니다. 동기화를 다시 시작하려면 Loftra Backup을 다시 시작하거나 다시 설치하십시오.</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>검색</translation>
    </message>
    <message>
        <source>Backup data to:</source>
        <translation>데이터 백업 위치:</translation>
    </message>
    <message>
        <source>Summary</source>
        <translation>요약</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>연결</translation>
    </message>
    <message>
        <source>Read only</source>
        <translation>읽기 전용</translation>
    </message>
    <message>
        <source>Your user quota limit has been reached.</source>
        <translation>사용자 할당량 한도에 도달했습니다.</translation>
    </message>
    <message>
        <source>Unlink</source>
        <translation>연결 해제</translation>
    </message>
    <message>
        <source>Searching...</source>
        <translation>검색 중...</translation>
    </message>
    <message>
        <source>Waiting</source>
        <translation>대기 중</translation>
    </message>
    <message>
        <source>Do you wish to switch to Linkwell? Even when on the go, your data to be protected as long as you're online.</source>
        <translation>Linkwell로 전환하시겠습니까? 외출 중에도 온라인 상태라면 데이터가 보호됩니다.</translation>
    </message>
    <message>
        <source>Created date</source>
        <translation>만든 날짜</translation>
    </message>
    <message>
        <source>Loftra Backup is initializing...</source>
        <translation>Loftra Backup을 초기화하는 중...</translation>
    </message>
    <message>
        <source>Proxy server IP/port should not be empty.</source>
        <translation>프록시 서버 IP/포트는 비워 둘 수 없습니다.</translation>
    </message>
    <message>
        <source>This folder does not exist.</source>
        <translation>이 폴더가 없습니다.</translation>
    </message>
    <message>
        <source>Auto-detect</source>
        <translation>자동 감지</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>일시 중지됨</translation>
    </message>
    <message>
        <source>Filename and filename extension</source>
        <translation>파일 이름 및 파일 확장자</translation>
    </message>
    <message>
        <source>Unlinking will reset all your backup settings. Are you sure you want to continue?</source>
        <translation>연결을 해제하면 모든 백업 설정이 초기화됩니다. 계속하시겠습니까?</translation>
    </message>
    <message>
        <source>Synchronization folder is unmounted.</source>
        <translation>동기화 폴더가 마운트되지 않았습니다.</translation>
    </message>
    <message>
        <source>Connection to your Vantrel NAS cannot be established in your network environment. Please make sure Linkwell relay service has been enabled on your Vantrel NAS.</source>
        <translation>현재 네트워크 환경에서는 Vantrel NAS에 연결할 수 없습니다. Vantrel NAS에서 Linkwell 릴레이 서비스가 활성화되어 있는지 확인하십시오.</translation>
    </message>
    <message>
        <source>Authentication error</source>
        <translation>인증 오류</translation>
    </message>
    <message>
        <source>The target is being used by another backup task, please choose another path or change your computer name.</source>
        <translation>대상이 다른 백업 작업에서 사용 중입니다. 다른 경로를 선택하거나 컴퓨터 이름을 변경하십시오.</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>폴더</translation>
    </message>
    <message>
        <source>September</source>
        <translation>9월</translation>
    </message>
    <message>
        <source>Please review your backup settings.</source>
        <translation>백업 설정을 검토하십시오.</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>다운로드 중</translation>
    </message>
    <message>
        <source>Previous month</source>
        <translation>이전 달</translation>
    </message>
    <message>
        <source>August</source>
        <translation>8월</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>다운로드</translation>
    </message>
    <message>
        <source>The filenames or filename extensions listed below will not be synced:</source>
        <translation>아래에 나열된 파일 이름 또는 파일 확장자는 동기화되지 않습니다:</translation>
    </message>
    <message>
        <source>Please upgrade Loftra Backup.</source>
        <translation>Loftra Backup을 업그레이드하십시오.</translation>
    </message>
    <message>
        <source>Do you wish to set the target as read-only, so other computers cannot modify it?</source>
        <translation>다른 컴퓨터에서 수정할 수 없도록 대상을 읽기 전용으로 설정하시겠습니까?</translation>
    </message>
    <message>
        <source>Language settings</source>
        <translation>언어 설정</translation>
    </message>
    <message>
        <source>Start Loftra Backup upon user login</source>
        <translation>사용자 로그인 시 Loftra Backup 시작</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>지우기</translation>
    </message>
    <message>
        <source>January</source>
        <translation>1월</translation>
    </message>
    <message>
        <source>Account does not have write privileges.</source>
        <translation>계정에 쓰기 권한이 없습니다.</translation>
    </message>
    <message>
        <source>Day</source>
        <translation>일</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>언어</translation>
    </message>
    <message>
        <source>Remote folder is disabled or is non-existent</source>
        <translation>원격 폴더가 비활성화되었거나 존재하지 않습니다</translation>
    </message>
    <message>
        <source>You do not have read-write privilege to the following folders:</source>
        <translation>다음 폴더에 대한 읽기/쓰기 권한이 없습니다:</translation>
    </message>
    <message>
        <source>Updating...</source>
        <translation>업데이트 중...</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>새로 고침</translation>
    </message>
    <message>
        <source>Last Month</source>
        <translation>지난달</translation>
    </message>
    <message>
        <source>Shared folder quota limit reached.</source>
        <translation>공유 폴더 할당량 한도에 도달했습니다.</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>종료</translation>
    </message>
    <message>
        <source>No need</source>
        <translation>필요 없음</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>초기화</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>포트</translation>
    </message>
    <message>
        <source>Loftra Backup is ready.</source>
        <translation>Loftra Backup이 준비되었습니다.</translation>
    </message>
    <message>
        <source>Account does not have privileges.</source>
        <translation>계정에 권한이 없습니다.</translation>
    </message>
    <message>
        <source>Not now</source>
        <translation>나중에</translation>
    </message>
    <message>
        <source>First Page</source>
        <translation>첫 페이지</translation>
    </message>
    <message>
        <source>October</source>
        <translation>10월</translation>
    </message>
    <message>
        <source>File name or file extension (e.g. Loftra.exe, *.iso)</source>
        <translation>파일 이름 또는 파일 확장자(예: Loftra.exe, *.iso)</translation>
    </message>
    <message>
        <source>Backup status</source>
        <translation>백업 상태</translation>
    </message>
    <message>
        <source>Thursday</source>
        <translation>목요일</translation>
    </message>
    <message>
        <source>Week</source>
        <translation>주</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>불러오는 중...</translation>
    </message>
    <message>
        <source>Add new folder</source>
        <translation>새 폴더 추가</translation>
    </message>
    <message>
        <source>Please upgrade your Loftra Server package.</source>
        <translation>Loftra Server 패키지를 업그레이드하십시오.</translation>
    </message>
    <message>
        <source>Testing connection...</source>
        <translation>연결 테스트 중...</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>다시 시작</translation>
    </message>
    <message>
        <source>Backing up %1</source>
        <translation>%1 백업 중</translation>
    </message>
    <message>
        <source>Preparing</source>
        <translation>준비 중</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>정보</translation>
    </message>
    <message>
        <source>Processing %1 file(s)...</source>
        <translation>파일 %1개 처리 중...</translation>
    </message>
    <message>
        <source>One-time password required. Please log in to HBM to configure your one-time password.</source>
        <translation>일회용 암호가 필요합니다. HBM에 로그인하여 일회용 암호를 구성하십시오.</translation>
    </message>
    <message>
        <source>Domain name or Linkwell ID</source>
        <translation>도메인 이름 또는 Linkwell ID</translation>
    </message>
    <message>
        <source>Any</source>
        <translation>모두</translation>
    </message>
    <message>
        <source>Enable SSL data transmission encryption</source>
        <translation>SSL 데이터 전송 암호화 사용</translation>
    </message>
    <message>
        <source>Failed: no content of this version on the server</source>
        <translation>실패: 서버에 이 버전의 내용이 없습니다</translation>
    </message>
    <message>
        <source>Failed: the disk is full</source>
        <translation>실패: 디스크가 가득 찼습니다</translation>
    </message>
    <message>
        <source>Failed: permission denied</source>
        <translation>실패: 권한이 거부되었습니다</translation>
    </message>
    <message>
        <source>Failed: not in a backup folder any more</source>
        <translation>실패: 더 이상 백업 폴더에 있지 않습니다</translation>
    </message>
    <message>
        <source>Failed: the backup folder's disk is not mounted</source>
        <translation>실패: 백업 폴더의 디스크가 마운트되지 않았습니다</translation>
    </message>
    <message>
        <source>Failed: this kind of item cannot be restored</source>
        <translation>실패: 이 종류의 항목은 복원할 수 없습니다</translation>
    </message>
    <message>
        <source>Failed: the name cannot be used on this computer</source>
        <translation>실패: 이 이름은 이 컴퓨터에서 사용할 수 없습니다</translation>
    </message>
    <message>
        <source>Failed: the server cannot be reached</source>
        <translation>실패: 서버에 연결할 수 없습니다</translation>
    </message>
    <message>
        <source>Failed (error code: %1)</source>
        <translation>실패(오류 코드: %1)</translation>
    </message>
    <message>
        <source>Completed, your newer copy kept</source>
        <translation>완료, 최신 사본을 보존했습니다</translation>
    </message>
    <message>
        <source>Your newer copy was kept as %1</source>
        <translation>최신 사본이 %1(으)로 보존되었습니다</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>닫기</translation>
    </message>
    <message>
        <source>Please fill in "%1".</source>
        <translation>"%1"을(를) 입력하십시오.</translation>
    </message>
    <message>
        <source>No server was found on the local network. Please enter the server's address.</source>
        <translation>로컬 네트워크에서 서버를 찾을 수 없습니다. 서버 주소를 입력하십시오.</translation>
    </message>
    <message>
        <source>The proxy server does not work: connected without it.</source>
        <translation>프록시 서버가 작동하지 않습니다. 프록시 없이 연결되었습니다.</translation>
    </message>
</context>
</TS>
