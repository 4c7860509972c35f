<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_PT" sourcelanguage="en_US">
<context>
    <name>global</name>
    <message>
        <source>An error occurred (error code: %1). Please contact Vantrel Online Support for help.</source>
        <translation>Ocorreu um erro (código de erro: %1). Contacte o apoio online da Vantrel.</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>Servidor</translation>
    </message>
    <message>
        <source>Untrusted SSL certificate</source>
        <translation>Certificado SSL não fidedigno</translation>
    </message>
    <message>
        <source>Initialization failed.</source>
        <translation>Falha na inicialização.</translation>
    </message>
    <message>
        <source>February</source>
        <translation>Fevereiro</translation>
    </message>
    <message>
        <source>July</source>
        <translation>Julho</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Seguinte</translation>
    </message>
    <message>
        <source>Connection failed. Please check your network settings and try again.</source>
        <translation>Falha na ligação. Verifique as definições de rede e tente novamente.</translation>
    </message>
    <message>
        <source>Backup destination</source>
        <translation>Destino da cópia de segurança</translation>
    </message>
    <message>
        <source>System default</source>
        <translation>Predefinição do sistema</translation>
    </message>
    <message>
        <source>Select backup source:</source>
        <translation>Selecione a origem da cópia de segurança:</translation>
    </message>
    <message>
        <source>Not yet selected</source>
        <translation>Ainda não selecionado</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nome</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Concluído</translation>
    </message>
    <message>
        <source>Backup completed.</source>
        <translation>Cópia de segurança concluída.</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>A ligar</translation>
    </message>
    <message>
        <source>Select your backup dataset and destination.</source>
        <translation>Selecione os dados da cópia de segurança e o destino.</translation>
    </message>
    <message>
        <source>Authentication error. Remote folder list could not be accessed.</source>
        <translation>Erro de autenticação. Não foi possível aceder à lista de pastas remotas.</translation>
    </message>
    <message>
        <source>User account information is unavailable.</source>
        <translation>As informações da conta de utilizador não estão disponíveis.</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Estado</translation>
    </message>
    <message>
        <source>The connection information is incorrect. Please check your IP address, username and password. If you are connecting to a different server or have reinstalled Loftra Server, please unlink and create a new task.</source>
        <translation>As informações de ligação estão incorretas. Verifique o endereço IP, o nome de utilizador e a palavra-passe. Se estiver a ligar-se a outro servidor ou tiver reinstalado o Loftra Server, desassocie e crie uma nova tarefa.</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Acerca de</translation>
    </message>
    <message>
        <source>Last Page</source>
        <translation>Última página</translation>
    </message>
    <message>
        <source>Local folder missing.</source>
        <translation>Pasta local em falta.</translation>
    </message>
    <message>
        <source>Link to your NAS and start backing up your data immediately.</source>
        <translation>Associe o seu NAS e comece já a fazer cópias de segurança dos seus dados.</translation>
    </message>
    <message>
        <source>Today</source>
        <translation>Hoje</translation>
    </message>
    <message>
        <source>Saturday</source>
        <translation>Sábado</translation>
    </message>
    <message>
        <source>November</source>
        <translation>Novembro</translation>
    </message>
    <message>
        <source>items</source>
        <translation>itens</translation>
    </message>
    <message>
        <source>less than</source>
        <translation>inferior a</translation>
    </message>
    <message>
        <source>An unknown issue has occurred, please restart Loftra Backup.</source>
        <translation>Ocorreu um problema desconhecido. Reinicie o Loftra Backup.</translation>
    </message>
    <message>
        <source>Backup rules</source>
        <translation>Regras de cópia de segurança</translation>
    </message>
    <message>
        <source>Main app</source>
        <translation>Aplicação principal</translation>
    </message>
    <message>
        <source>Specify the file size between 0-10240000 MB, with 0 MB being unlimited.</source>
        <translation>Indique um tamanho de ficheiro entre 0 e 10240000 MB; 0 MB significa ilimitado.</translation>
    </message>
    <message>
        <source>Manual</source>
        <translation>Manual</translation>
    </message>
    <message>
        <source>This folder is invalid. Please choose another folder to sync.</source>
        <translation>Esta pasta é inválida. Escolha outra pasta para sincronizar.</translation>
    </message>
    <message>
        <source>Add file name or file extension</source>
        <translation>Adicionar nome ou extensão de ficheiro</translation>
    </message>
    <message>
        <source>Enable proxy authentication</source>
        <translation>Ativar autenticação do proxy</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Progresso</translation>
    </message>
    <message>
        <source>Minute</source>
        <translation>Minuto</translation>
    </message>
    <message>
        <source>No data </source>
        <translation>Sem dados </translation>
    </message>
    <message>
        <source>Enter 6-digit code</source>
        <translation>Introduza o código de 6 dígitos</translation>
    </message>
    <message>
        <source>Previous %1 pages</source>
        <translation>%1 páginas anteriores</translation>
    </message>
    <message>
        <source>Authentication error. Your user account has been disabled.</source>
        <translation>Erro de autenticação. A sua conta de utilizador foi desativada.</translation>
    </message>
    <message>
        <source>Next month</source>
        <translation>Mês seguinte</translation>
    </message>
    <message>
        <source>Max file size (MB):</source>
        <translation>Tamanho máximo do ficheiro (MB):</translation>
    </message>
    <message>
        <source>Please restart %1 to apply the new language settings.</source>
        <translation>Reinicie o %1 para aplicar as novas definições de idioma.</translation>
    </message>
    <message>
        <source>Sync folder on the server has been re-enabled. Please remove this task and create a new one.</source>
        <translation>A pasta de sincronização no servidor foi reativada. Remova esta tarefa e crie uma nova.</translation>
    </message>
    <message>
        <source>Vantrel Loftra Backup helps you secure your data effortlessly</source>
        <translation>O Vantrel Loftra Backup protege os seus dados sem esforço</translation>
    </message>
    <message>
        <source>Date &amp; Time</source>
        <translation>Data e hora</translation>
    </message>
    <message>
        <source>greater than</source>
        <translation>superior a</translation>
    </message>
    <message>
        <source>Customize</source>
        <translation>Personalizar</translation>
    </message>
    <message>
        <source>June</source>
        <translation>Junho</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Avançado</translation>
    </message>
    <message>
        <source>Contents in following subfolders will not be backed up:</source>
        <translation>O conteúdo das seguintes subpastas não será incluído na cópia de segurança:</translation>
    </message>
    <message>
        <source>Invalid port number.</source>
        <translation>Número de porta inválido.</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Ficheiro</translation>
    </message>
    <message>
        <source>Copyright (C) %1 Vantrel. All rights reserved.</source>
        <translation>Copyright (C) %1 Vantrel. Todos os direitos reservados.</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>Conta</translation>
    </message>
    <message>
        <source>Hide deleted files</source>
        <translation>Ocultar ficheiros eliminados</translation>
    </message>
    <message>
        <source>Server incompatibility. Please align the version of Loftra Backup and Loftra Server.</source>
        <translation>Servidor incompatível. Alinhe as versões do Loftra Backup e do Loftra Server.</translation>
    </message>
    <message>
        <source>Your user quota limit reached.</source>
        <translation>A sua quota de utilizador foi atingida.</translation>
    </message>
    <message>
        <source>Welcome</source>
        <translation>Bem-vindo</translation>
    </message>
    <message>
        <source>Browse previous versions</source>
        <translation>Procurar versões anteriores</translation>
    </message>
    <message>
        <source>Keyword</source>
        <translation>Palavra-chave</translation>
    </message>
    <message>
        <source>File path</source>
        <translation>Caminho do ficheiro</translation>
    </message>
    <message>
        <source>Computer name</source>
        <translation>Nome do computador</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Tamanho</translation>
    </message>
    <message>
        <source>Server mismatched. Please correct your server address, or unlink and start a new connection.</source>
        <translation>O servidor não corresponde. Corrija o endereço do servidor, ou desassocie e inicie uma nova ligação.</translation>
    </message>
    <message>
        <source>Backup destination is read-only.</source>
        <translation>O destino da cópia de segurança é só de leitura.</translation>
    </message>
    <message>
        <source>Server shared folder is unmounted</source>
        <translation>A pasta partilhada do servidor não está montada</translation>
    </message>
    <message>
        <source>Access from your current IP address is denied.</source>
        <translation>O acesso a partir do seu endereço IP atual foi negado.</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Aplicar</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Definições</translation>
    </message>
    <message>
        <source>A new version of Loftra Backup is available. Click here to update.</source>
        <translation>Está disponível uma nova versão do Loftra Backup. Clique aqui para atualizar.</translation>
    </message>
    <message>
        <source>The SSL certificate of the Hostbay is not trusted. This may mean that it is a self-signed certificate, or someone may be trying to intercept your connection.</source>
        <translation>O certificado SSL do Hostbay não é fidedigno. Pode ser um certificado autoassinado, ou alguém pode estar a tentar intercetar a sua ligação.</translation>
    </message>
    <message>
        <source>Month</source>
        <translation>Mês</translation>
    </message>
    <message>
        <source>Operation</source>
        <translation>Operação</translation>
    </message>
    <message>
        <source>Wednesday</source>
        <translation>Quarta-feira</translation>
    </message>
    <message>
        <source>Out of space</source>
        <translation>Sem espaço</translation>
    </message>
    <message>
        <source>You do not have the write privilege to this folder. Please select a different folder.</source>
        <translation>Não tem permissão de escrita nesta pasta. Selecione outra pasta.</translation>
    </message>
    <message>
        <source>Date Range</source>
        <translation>Intervalo de datas</translation>
    </message>
    <message>
        <source>Next %1 pages</source>
        <translation>%1 páginas seguintes</translation>
    </message>
    <message>
        <source>Hour</source>
        <translation>Hora</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Tipo</translation>
    </message>
    <message>
        <source>May</source>
        <translation>Maio</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Concluído</translation>
    </message>
    <message>
        <source>Locked</source>
        <translation>Bloqueado</translation>
    </message>
    <message>
        <source>Last uploaded:</source>
        <translation>Último envio:</translation>
    </message>
    <message>
        <source>You have read only access to this shared folder. This means you will be able to receive the latest files on Loftra Server, but the modifications you make will not be uploaded.</source>
        <translation>Tem acesso só de leitura a esta pasta partilhada. Receberá os ficheiros mais recentes do Loftra Server, mas as alterações que fizer não serão enviadas.</translation>
    </message>
    <message>
        <source>Show deleted files</source>
        <translation>Mostrar ficheiros eliminados</translation>
    </message>
    <message>
        <source>No proxy</source>
        <translation>Sem proxy</translation>
    </message>
    <message>
        <source>User account successfully changed. Please make sure that the account has authorization to sync, or set up a new connection.</source>
        <translation>A conta de utilizador foi alterada. Certifique-se de que a conta tem autorização para sincronizar, ou configure uma nova ligação.</translation>
    </message>
    <message>
        <source>Server user home service is disabled</source>
        <translation>O serviço de pasta pessoal dos utilizadores do servidor está desativado</translation>
    </message>
    <message>
        <source>Use minimalist system tray icon</source>
        <translation>Utilizar ícone minimalista na área de notificação</translation>
    </message>
    <message>
        <source>Search for Vantrel NAS in LAN.</source>
        <translation>Procurar Vantrel NAS na rede local.</translation>
    </message>
    <message>
        <source>Failed to back up the following paths:</source>
        <translation>Não foi possível fazer cópia de segurança dos seguintes caminhos:</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Palavra-passe</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Nome de utilizador</translation>
    </message>
    <message>
        <source>March</source>
        <translation>Março</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Opções</translation>
    </message>
    <message>
        <source>To</source>
        <translation>Até</translation>
    </message>
    <message>
        <source>Dialog box</source>
        <translation>Caixa de diálogo</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Ajuda</translation>
    </message>
    <message>
        <source>Unlinking...</source>
        <translation>A desassociar...</translation>
    </message>
    <message>
        <source>Back up files and folders with the prefix %1.</source>
        <translation>Fazer cópia de segurança de ficheiros e pastas com o prefixo %1.</translation>
    </message>
    <message>
        <source>User name</source>
        <translation>Nome de utilizador</translation>
    </message>
    <message>
        <source>Maximum retries reached.</source>
        <translation>Número máximo de tentativas atingido.</translation>
    </message>
    <message>
        <source>The password of this account has expired. Please contact the system administrator.</source>
        <translation>A palavra-passe desta conta expirou. Contacte o administrador do sistema.</translation>
    </message>
    <message>
        <source>Proxy</source>
        <translation>Proxy</translation>
    </message>
    <message>
        <source>Invalid Linkwell ID, or Loftra has not been enabled in Linkwell settings.</source>
        <translation>ID do Linkwell inválido, ou o Loftra não foi ativado nas definições do Linkwell.</translation>
    </message>
    <message>
        <source>Backup Settings</source>
        <translation>Definições da cópia de segurança</translation>
    </message>
    <message>
        <source>SSL Certificate Warning</source>
        <translation>Aviso de certificado SSL</translation>
    </message>
    <message>
        <source>%1 changes</source>
        <translation>%1 alterações</translation>
    </message>
    <message>
        <source>Status abnormal</source>
        <translation>Estado anómalo</translation>
    </message>
    <message>
        <source>Connect your Vantrel NAS</source>
        <translation>Ligue o seu Vantrel NAS</translation>
    </message>
    <message>
        <source>Yesterday</source>
        <translation>Ontem</translation>
    </message>
    <message>
        <source>Server IP</source>
        <translation>IP do servidor</translation>
    </message>
    <message>
        <source>equal to</source>
        <translation>igual a</translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation>Atualizar</translation>
    </message>
    <message>
        <source>Sunday</source>
        <translation>Domingo</translation>
    </message>
    <message>
        <source>Uploading...</source>
        <translation>A enviar...</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pausa</translation>
    </message>
    <message>
        <source>Applying changes...</source>
        <translation>A aplicar alterações...</translation>
    </message>
    <message>
        <source>Proceed anyway</source>
        <translation>Continuar mesmo assim</translation>
    </message>
    <message>
        <source>A Vantrel NAS is required to perform Loftra Backup.</source>
        <translation>É necessário um Vantrel NAS para utilizar o Loftra Backup.</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Anterior</translation>
    </message>
    <message>
        <source>Failed to connect to the Linkwell server. Please check your network settings.</source>
        <translation>Não foi possível ligar ao servidor Linkwell. Verifique as definições de rede.</translation>
    </message>
    <message>
        <source>Available storage for Loftra Server on NAS under 2GB, please remove the files on your NAS and restart Loftra services.</source>
        <translation>O armazenamento disponível para o Loftra Server no NAS é inferior a 2 GB. Remova ficheiros do seu NAS e reinicie os serviços do Loftra.</translation>
    </message>
    <message>
        <source>0 means unlimited</source>
        <translation>0 significa ilimitado</translation>
    </message>
    <message>
        <source>December</source>
        <translation>Dezembro</translation>
    </message>
    <message>
        <source>April</source>
        <translation>Abril</translation>
    </message>
    <message>
        <source>One-time password required.</source>
        <translation>É necessária uma palavra-passe de utilização única.</translation>
    </message>
    <message>
        <source>Backing up...</source>
        <translation>A fazer cópia de segurança...</translation>
    </message>
    <message>
        <source>One-time password incorrect.</source>
        <translation>Palavra-passe de utilização única incorreta.</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Caminho</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Versão</translation>
    </message>
    <message>
        <source>SSL certificate has been changed.</source>
        <translation>O certificado SSL foi alterado.</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>Selecionar</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Continuar</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>The SSL certificate has been changed. This may mean that the Hostbay's certificate has been changed, or someone may be trying to intercept your connection.</source>
        <translation>O certificado SSL foi alterado. O certificado do Hostbay pode ter sido substituído, ou alguém pode estar a tentar intercetar a sua ligação.</translation>
    </message>
    <message>
        <source>%1 / %2</source>
        <translation>%1 / %2</translation>
    </message>
    <message>
        <source>Version Explorer</source>
        <translation>Explorador de versões</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Start Now</source>
        <translation>Iniciar agora</translation>
    </message>
    <message>
        <source>Backup source</source>
        <translation>Origem da cópia de segurança</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Falhou</translation>
    </message>
    <message>
        <source>This directory cannot be synced because one of the subfolders in this directory is being used in an existing sync task. Please select a different folder.</source>
        <translation>Este diretório não pode ser sincronizado porque uma das suas subpastas já está a ser utilizada numa tarefa de sincronização existente. Selecione outra pasta.</translation>
    </message>
    <message>
        <source>Failed to load information. Please try again.</source>
        <translation>Não foi possível carregar as informações. Tente novamente.</translation>
    </message>
    <message>
        <source>Don't remove files in the remote backup folder when they are removed from the source.</source>
        <translation>Não remover ficheiros da pasta de cópia de segurança remota quando forem removidos da origem.</translation>
    </message>
    <message>
        <source>%1 upgrade failed (error code: %2).</source>
        <translation>Falha na atualização do %1 (código de erro: %2).</translation>
    </message>
    <message>
        <source>Database error occurs, please try again.</source>
        <translation>Erro na base de dados, tente novamente.</translation>
    </message>
    <message>
        <source>Tuesday</source>
        <translation>Terça-feira</translation>
    </message>
    <message>
        <source>Invalid username/password or insufficient user privilege.</source>
        <translation>Nome de utilizador ou palavra-passe inválidos, ou privilégios de utilizador insuficientes.</translation>
    </message>
    <message>
        <source>Last Week</source>
        <translation>Semana passada</translation>
    </message>
    <message>
        <source>This shared folder is already in sync with your computer.</source>
        <translation>Esta pasta partilhada já está sincronizada com o seu computador.</translation>
    </message>
    <message>
        <source>Your user account has been disabled or has insufficient user privileges.</source>
        <translation>A sua conta de utilizador foi desativada ou não tem privilégios suficientes.</translation>
    </message>
    <message>
        <source>Calendar</source>
        <translation>Calendário</translation>
    </message>
    <message>
        <source>Modified Date</source>
        <translation>Data de modificação</translation>
    </message>
    <message>
        <source>Monday</source>
        <translation>Segunda-feira</translation>
    </message>
    <message>
        <source>Please select backup source and destination.</source>
        <translation>Selecione a origem e o destino da cópia de segurança.</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>Restaurar</translation>
    </message>
    <message>
        <source>From</source>
        <translation>De</translation>
    </message>
    <message>
        <source>User name should not be empty.</source>
        <translation>O nome de utilizador não pode estar vazio.</translation>
    </message>
    <message>
        <source>Now</source>
        <translation>Agora</translation>
    </message>
    <message>
        <source>Your user account does not have sync privileges.</source>
        <translation>A sua conta de utilizador não tem privilégios de sincronização.</translation>
    </message>
    <message>
        <source>Checking username and password...</source>
        <translation>A verificar o nome de utilizador e a palavra-passe...</translation>
    </message>
    <message>
        <source>Failed to back up %1 due to insufficient privileges or disk space.</source>
        <translation>Não foi possível fazer cópia de segurança de %1 por falta de privilégios ou de espaço em disco.</translation>
    </message>
    <message>
        <source>No shared folder available for backup.</source>
        <translation>Nenhuma pasta partilhada disponível para cópia de segurança.</translation>
    </message>
    <message>
        <source>Friday</source>
        <translation>Sexta-feira</translation>
    </message>
    <message>
        <source>Recent activities</source>
        <translation>Atividades recentes</translation>
    </message>
    <message>
        <source>Loftra Backup</source>
        <translation>Loftra Backup</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Erro</translation>
    </message>
    <message>
        <source>Before you proceed, please make sure you have installed Loftra Server in Bundlehall on your Vantrel NAS.</source>
        <translation>Antes de continuar, certifique-se de que instalou o Loftra Server a partir do Bundlehall no seu Vantrel NAS.</translation>
    </message>
    <message>
        <source>Failed to update Loftra database. Please restart or reinstall Loftra Backup to resume syncing.</source>
        <translation>Não foi possível atualizar a base de dados do Loftra. Reinicie ou reinstale o Loftra Backup para retomar a sincronização.</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Pesquisar</translation>
    </message>
    <message>
        <source>Backup data to:</source>
        <translation>Copiar dados para:</translation>
    </message>
    <message>
        <source>Summary</source>
        <translation>Resumo</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Ligação</translation>
    </message>
    <message>
        <source>Read only</source>
        <translation>Só de leitura</translation>
    </message>
    <message>
        <source>Your user quota limit has been reached.</source>
        <translation>A sua quota de utilizador foi atingida.</translation>
    </message>
    <message>
        <source>Unlink</source>
        <translation>Desassociar</translation>
    </message>
    <message>
        <source>Searching...</source>
        <translation>A pesquisar...</translation>
    </message>
    <message>
        <source>Waiting</source>
        <translation>Em espera</translation>
    </message>
    <message>
        <source>Do you wish to switch to Linkwell? Even when on the go, your data to be protected as long as you're online.</source>
        <translation>Pretende mudar para o Linkwell? Mesmo em viagem, os seus dados ficam protegidos enquanto estiver online.</translation>
    </message>
    <message>
        <source>Created date</source>
        <translation>Data de criação</translation>
    </message>
    <message>
        <source>Loftra Backup is initializing...</source>
        <translation>A inicializar o Loftra Backup...</translation>
    </message>
    <message>
        <source>Proxy server IP/port should not be empty.</source>
        <translation>O IP e a porta do servidor proxy não podem estar vazios.</translation>
    </message>
    <message>
        <source>This folder does not exist.</source>
        <translation>Esta pasta não existe.</translation>
    </message>
    <message>
        <source>Auto-detect</source>
        <translation>Deteção automática</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>Em pausa</translation>
    </message>
    <message>
        <source>Filename and filename extension</source>
        <translation>Nome e extensão de ficheiro</translation>
    </message>
    <message>
        <source>Unlinking will reset all your backup settings. Are you sure you want to continue?</source>
        <translation>Desassociar irá repor todas as definições de cópia de segurança. Tem a certeza de que pretende continuar?</translation>
    </message>
    <message>
        <source>Synchronization folder is unmounted.</source>
        <translation>A pasta de sincronização não está montada.</translation>
    </message>
    <message>
        <source>Connection to your Vantrel NAS cannot be established in your network environment. Please make sure Linkwell relay service has been enabled on your Vantrel NAS.</source>
        <translation>Não é possível estabelecer a ligação ao seu Vantrel NAS no seu ambiente de rede. Certifique-se de que o serviço de retransmissão Linkwell está ativado no seu Vantrel NAS.</translation>
    </message>
    <message>
        <source>Authentication error</source>
        <translation>Erro de autenticação</translation>
    </message>
    <message>
        <source>The target is being used by another backup task, please choose another path or change your computer name.</source>
        <translation>O destino está a ser utilizado por outra tarefa de cópia de segurança. Escolha outro caminho ou altere o nome do computador.</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Pasta</translation>
    </message>
    <message>
        <source>September</source>
        <translation>Setembro</translation>
    </message>
    <message>
        <source>Please review your backup settings.</source>
        <translation>Reveja as definições da cópia de segurança.</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>A transferir</translation>
    </message>
    <message>
        <source>Previous month</source>
        <translation>Mês anterior</translation>
    </message>
    <message>
        <source>August</source>
        <translation>Agosto</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Transferir</translation>
    </message>
    <message>
        <source>The filenames or filename extensions listed below will not be synced:</source>
        <translation>Os nomes ou extensões de ficheiro indicados abaixo não serão sincronizados:</translation>
    </message>
    <message>
        <source>Please upgrade Loftra Backup.</source>
        <translation>Atualize o Loftra Backup.</translation>
    </message>
    <message>
        <source>Do you wish to set the target as read-only, so other computers cannot modify it?</source>
        <translation>Pretende definir o destino como só de leitura, para que outros computadores não o possam modificar?</translation>
    </message>
    <message>
        <source>Language settings</source>
        <translation>Definições de idioma</translation>
    </message>
    <message>
        <source>Start Loftra Backup upon user login</source>
        <translation>Iniciar o Loftra Backup ao iniciar sessão</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Limpar</translation>
    </message>
    <message>
        <source>January</source>
        <translation>Janeiro</translation>
    </message>
    <message>
        <source>Account does not have write privileges.</source>
        <translation>A conta não tem privilégios de escrita.</translation>
    </message>
    <message>
        <source>Day</source>
        <translation>Dia</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Idioma</translation>
    </message>
    <message>
        <source>Remote folder is disabled or is non-existent</source>
        <translation>A pasta remota está desativada ou não existe</translation>
    </message>
    <message>
        <source>You do not have read-write privilege to the following folders:</source>
        <translation>Não tem privilégios de leitura e escrita nas seguintes pastas:</translation>
    </message>
    <message>
        <source>Updating...</source>
        <translation>A atualizar...</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Recarregar</translation>
    </message>
    <message>
        <source>Last Month</source>
        <translation>Mês passado</translation>
    </message>
    <message>
        <source>Shared folder quota limit reached.</source>
        <translation>Quota da pasta partilhada atingida.</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Sair</translation>
    </message>
    <message>
        <source>No need</source>
        <translation>Não é necessário</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Repor</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Porta</translation>
    </message>
    <message>
        <source>Loftra Backup is ready.</source>
        <translation>O Loftra Backup está pronto.</translation>
    </message>
    <message>
        <source>Account does not have privileges.</source>
        <translation>A conta não tem privilégios.</translation>
    </message>
    <message>
        <source>Not now</source>
        <translation>Agora não</translation>
    </message>
    <message>
        <source>First Page</source>
        <translation>Primeira página</translation>
    </message>
    <message>
        <source>October</source>
        <translation>Outubro</translation>
    </message>
    <message>
        <source>File name or file extension (e.g. Loftra.exe, *.iso)</source>
        <translation>Nome ou extensão de ficheiro (por exemplo, Loftra.exe, *.iso)</translation>
    </message>
    <message>
        <source>Backup status</source>
        <translation>Estado da cópia de segurança</translation>
    </message>
    <message>
        <source>Thursday</source>
        <translation>Quinta-feira</translation>
    </message>
    <message>
        <source>Week</source>
        <translation>Semana</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>A carregar...</translation>
    </message>
    <message>
        <source>Add new folder</source>
        <translation>Adicionar nova pasta</translation>
    </message>
    <message>
        <source>Please upgrade your Loftra Server package.</source>
        <translation>Atualize o seu pacote do Loftra Server.</translation>
    </message>
    <message>
        <source>Testing connection...</source>
        <translation>A testar a ligação...</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Retomar</translation>
    </message>
    <message>
        <source>Backing up %1</source>
        <translation>A fazer cópia de segurança de %1</translation>
    </message>
    <message>
        <source>Preparing</source>
        <translation>A preparar</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Informações</translation>
    </message>
    <message>
        <source>Processing %1 file(s)...</source>
        <translation>A processar %1 ficheiro(s)...</translation>
    </message>
    <message>
        <source>One-time password required. Please log in to HBM to configure your one-time password.</source>
        <translation>É necessária uma palavra-passe de utilização única. Inicie sessão no HBM para configurar a sua palavra-passe de utilização única.</translation>
    </message>
    <message>
        <source>Domain name or Linkwell ID</source>
        <translation>Nome de domínio ou ID do Linkwell</translation>
    </message>
    <message>
        <source>Any</source>
        <translation>Qualquer</translation>
    </message>
    <message>
        <source>Enable SSL data transmission encryption</source>
        <translation>Ativar a encriptação SSL da transmissão de dados</translation>
    </message>
    <message>
        <source>Failed: no content of this version on the server</source>
        <translation>Falhou: o servidor não tem o conteúdo desta versão</translation>
    </message>
    <message>
        <source>Failed: the disk is full</source>
        <translation>Falhou: o disco está cheio</translation>
    </message>
    <message>
        <source>Failed: permission denied</source>
        <translation>Falhou: permissão negada</translation>
    </message>
    <message>
        <source>Failed: not in a backup folder any more</source>
        <translation>Falhou: já não está numa pasta de cópia de segurança</translation>
    </message>
    <message>
        <source>Failed: the backup folder's disk is not mounted</source>
        <translation>Falhou: o disco da pasta de cópia de segurança não está montado</translation>
    </message>
    <message>
        <source>Failed: this kind of item cannot be restored</source>
        <translation>Falhou: este tipo de item não pode ser restaurado</translation>
    </message>
    <message>
        <source>Failed: the name cannot be used on this computer</source>
        <translation>Falhou: o nome não pode ser utilizado neste computador</translation>
    </message>
    <message>
        <source>Failed: the server cannot be reached</source>
        <translation>Falhou: não é possível contactar o servidor</translation>
    </message>
    <message>
        <source>Failed (error code: %1)</source>
        <translation>Falhou (código de erro: %1)</translation>
    </message>
    <message>
        <source>Completed, your newer copy kept</source>
        <translation>Concluído, a sua cópia mais recente foi mantida</translation>
    </message>
    <message>
        <source>Your newer copy was kept as %1</source>
        <translation>A sua cópia mais recente foi mantida como %1</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fechar</translation>
    </message>
    <message>
        <source>Please fill in "%1".</source>
        <translation>Preencha o campo "%1".</translation>
    </message>
    <message>
        <source>No server was found on the local network. Please enter the server's address.</source>
        <translation>Não foi encontrado nenhum servidor na rede local. Introduza o endereço do servidor.</translation>
    </message>
    <message>
        <source>The proxy server does not work: connected without it.</source>
        <translation>O servidor proxy não funciona: ligado sem ele.</translation>
    </message>
</context>
</TS>
