<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES" sourcelanguage="en_US">
<context>
    <name>global</name>
    <message>
        <source>An error occurred (error code: %1). Please contact Vantrel Online Support for help.</source>
        <translation>Se ha producido un error (código de error: %1). Póngase en contacto con el soporte en línea de Vantrel.</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>Servidor</translation>
    </message>
    <message>
        <source>Untrusted SSL certificate</source>
        <translation>Certificado SSL no fiable</translation>
    </message>
    <message>
        <source>Initialization failed.</source>
        <translation>Error de inicialización.</translation>
    </message>
    <message>
        <source>February</source>
        <translation>Febrero</translation>
    </message>
    <message>
        <source>July</source>
        <translation>Julio</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Siguiente</translation>
    </message>
    <message>
        <source>Connection failed. Please check your network settings and try again.</source>
        <translation>Error de conexión. Compruebe la configuración de red e inténtelo de nuevo.</translation>
    </message>
    <message>
        <source>Backup destination</source>
        <translation>Destino de la copia de seguridad</translation>
    </message>
    <message>
        <source>System default</source>
        <translation>Predeterminado del sistema</translation>
    </message>
    <message>
        <source>Select backup source:</source>
        <translation>Seleccione el origen de la copia de seguridad:</translation>
    </message>
    <message>
        <source>Not yet selected</source>
        <translation>Aún no seleccionado</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nombre</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Completado</translation>
    </message>
    <message>
        <source>Backup completed.</source>
        <translation>Copia de seguridad completada.</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>Conectando</translation>
    </message>
    <message>
        <source>Select your backup dataset and destination.</source>
        <translation>Seleccione los datos de la copia de seguridad y el destino.</translation>
    </message>
    <message>
        <source>Authentication error. Remote folder list could not be accessed.</source>
        <translation>Error de autenticación. No se pudo acceder a la lista de carpetas remotas.</translation>
    </message>
    <message>
        <source>User account information is unavailable.</source>
        <translation>La información de la cuenta de usuario no está disponible.</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Estado</translation>
    </message>
    <message>
        <source>The connection information is incorrect. Please check your IP address, username and password. If you are connecting to a different server or have reinstalled Loftra Server, please unlink and create a new task.</source>
        <translation>La información de conexión es incorrecta. Compruebe la dirección IP, el nombre de usuario y la contraseña. Si se conecta a otro servidor o ha reinstalado Loftra Server, desvincule y cree una tarea nueva.</translation>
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
        <translation>Falta la carpeta local.</translation>
    </message>
    <message>
        <source>Link to your NAS and start backing up your data immediately.</source>
        <translation>Vincule su NAS y empiece a hacer copias de seguridad de sus datos de inmediato.</translation>
    </message>
    <message>
        <source>Today</source>
        <translation>Hoy</translation>
    </message>
    <message>
        <source>Saturday</source>
        <translation>Sábado</translation>
    </message>
    <message>
        <source>November</source>
        <translation>Noviembre</translation>
    </message>
    <message>
        <source>items</source>
        <translation>elementos</translation>
    </message>
    <message>
        <source>less than</source>
        <translation>menor que</translation>
    </message>
    <message>
        <source>An unknown issue has occurred, please restart Loftra Backup.</source>
        <translation>Se ha producido un problema desconocido. Reinicie Loftra Backup.</translation>
    </message>
    <message>
        <source>Backup rules</source>
        <translation>Reglas de copia de seguridad</translation>
    </message>
    <message>
        <source>Main app</source>
        <translation>Aplicación principal</translation>
    </message>
    <message>
        <source>Specify the file size between 0-10240000 MB, with 0 MB being unlimited.</source>
        <translation>Indique un tamaño de archivo entre 0 y 10240000 MB; 0 MB significa ilimitado.</translation>
    </message>
    <message>
        <source>Manual</source>
        <translation>Manual</translation>
    </message>
    <message>
        <source>This folder is invalid. Please choose another folder to sync.</source>
        <translation>Esta carpeta no es válida. Elija otra carpeta para sincronizar.</translation>
    </message>
    <message>
        <source>Add file name or file extension</source>
        <translation>Añadir nombre o extensión de archivo</translation>
    </message>
    <message>
        <source>Enable proxy authentication</source>
        <translation>Habilitar la autenticación del proxy</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Progreso</translation>
    </message>
    <message>
        <source>Minute</source>
        <translation>Minuto</translation>
    </message>
    <message>
        <source>No data </source>
        <translation>Sin datos </translation>
    </message>
    <message>
        <source>Enter 6-digit code</source>
        <translation>Introduzca el código de 6 dígitos</translation>
    </message>
    <message>
        <source>Previous %1 pages</source>
        <translation>%1 páginas anteriores</translation>
    </message>
    <message>
        <source>Authentication error. Your user account has been disabled.</source>
        <translation>Error de autenticación. Su cuenta de usuario ha sido deshabilitada.</translation>
    </message>
    <message>
        <source>Next month</source>
        <translation>Mes siguiente</translation>
    </message>
    <message>
        <source>Max file size (MB):</source>
        <translation>Tamaño máximo de archivo (MB):</translation>
    </message>
    <message>
        <source>Please restart %1 to apply the new language settings.</source>
        <translation>Reinicie %1 para aplicar la nueva configuración de idioma.</translation>
    </message>
    <message>
        <source>Sync folder on the server has been re-enabled. Please remove this task and create a new one.</source>
        <translation>La carpeta de sincronización del servidor se ha vuelto a habilitar. Elimine esta tarea y cree una nueva.</translation>
    </message>
    <message>
        <source>Vantrel Loftra Backup helps you secure your data effortlessly</source>
        <translation>Vantrel Loftra Backup protege sus datos sin esfuerzo</translation>
    </message>
    <message>
        <source>Date &amp; Time</source>
        <translation>Fecha y hora</translation>
    </message>
    <message>
        <source>greater than</source>
        <translation>mayor que</translation>
    </message>
    <message>
        <source>Customize</source>
        <translation>Personalizar</translation>
    </message>
    <message>
        <source>June</source>
        <translation>Junio</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Avanzado</translation>
    </message>
    <message>
        <source>Contents in following subfolders will not be backed up:</source>
        <translation>El contenido de las siguientes subcarpetas no se incluirá en la copia de seguridad:</translation>
    </message>
    <message>
        <source>Invalid port number.</source>
        <translation>Número de puerto no válido.</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Archivo</translation>
    </message>
    <message>
        <source>Copyright (C) %1 Vantrel. All rights reserved.</source>
        <translation>Copyright (C) %1 Vantrel. Todos los derechos reservados.</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>Cuenta</translation>
    </message>
    <message>
        <source>Hide deleted files</source>
        <translation>Ocultar archivos eliminados</translation>
    </message>
    <message>
        <source>Server incompatibility. Please align the version of Loftra Backup and Loftra Server.</source>
        <translation>Servidor incompatible. Ajuste las versiones de Loftra Backup y Loftra Server.</translation>
    </message>
    <message>
        <source>Your user quota limit reached.</source>
        <translation>Se ha alcanzado su cuota de usuario.</translation>
    </message>
    <message>
        <source>Welcome</source>
        <translation>Bienvenido</translation>
    </message>
    <message>
        <source>Browse previous versions</source>
        <translation>Examinar versiones anteriores</translation>
    </message>
    <message>
        <source>Keyword</source>
        <translation>Palabra clave</translation>
    </message>
    <message>
        <source>File path</source>
        <translation>Ruta del archivo</translation>
    </message>
    <message>
        <source>Computer name</source>
        <translation>Nombre del equipo</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Tamaño</translation>
    </message>
    <message>
        <source>Server mismatched. Please correct your server address, or unlink and start a new connection.</source>
        <translation>El servidor no coincide. Corrija la dirección del servidor, o desvincule e inicie una conexión nueva.</translation>
    </message>
    <message>
        <source>Backup destination is read-only.</source>
        <translation>El destino de la copia de seguridad es de solo lectura.</translation>
    </message>
    <message>
        <source>Server shared folder is unmounted</source>
        <translation>La carpeta compartida del servidor no está montada</translation>
    </message>
    <message>
        <source>Access from your current IP address is denied.</source>
        <translation>Se ha denegado el acceso desde su dirección IP actual.</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Aplicar</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Configuración</translation>
    </message>
    <message>
        <source>A new version of Loftra Backup is available. Click here to update.</source>
        <translation>Hay una nueva versión de Loftra Backup disponible. Haga clic aquí para actualizar.</translation>
    </message>
    <message>
        <source>The SSL certificate of the Hostbay is not trusted. This may mean that it is a self-signed certificate, or someone may be trying to intercept your connection.</source>
        <translation>El certificado SSL del Hostbay no es de confianza. Puede que sea un certificado autofirmado o que alguien esté intentando interceptar su conexión.</translation>
    </message>
    <message>
        <source>Month</source>
        <translation>Mes</translation>
    </message>
    <message>
        <source>Operation</source>
        <translation>Operación</translation>
    </message>
    <message>
        <source>Wednesday</source>
        <translation>Miércoles</translation>
    </message>
    <message>
        <source>Out of space</source>
        <translation>Sin espacio</translation>
    </message>
    <message>
        <source>You do not have the write privilege to this folder. Please select a different folder.</source>
        <translation>No tiene permiso de escritura en esta carpeta. Seleccione otra carpeta.</translation>
    </message>
    <message>
        <source>Date Range</source>
        <translation>Intervalo de fechas</translation>
    </message>
    <message>
        <source>Next %1 pages</source>
        <translation>%1 páginas siguientes</translation>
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
        <translation>Mayo</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Hecho</translation>
    </message>
    <message>
        <source>Locked</source>
        <translation>Bloqueado</translation>
    </message>
    <message>
        <source>Last uploaded:</source>
        <translation>Última subida:</translation>
    </message>
    <message>
        <source>You have read only access to this shared folder. This means you will be able to receive the latest files on Loftra Server, but the modifications you make will not be uploaded.</source>
        <translation>Tiene acceso de solo lectura a esta carpeta compartida. Recibirá los archivos más recientes de Loftra Server, pero sus cambios no se subirán.</translation>
    </message>
    <message>
        <source>Show deleted files</source>
        <translation>Mostrar archivos eliminados</translation>
    </message>
    <message>
        <source>No proxy</source>
        <translation>Sin proxy</translation>
    </message>
    <message>
        <source>User account successfully changed. Please make sure that the account has authorization to sync, or set up a new connection.</source>
        <translation>La cuenta de usuario se ha cambiado. Asegúrese de que la cuenta tiene autorización para sincronizar o configure una conexión nueva.</translation>
    </message>
    <message>
        <source>Server user home service is disabled</source>
        <translation>El servicio de carpeta personal de usuarios del servidor está deshabilitado</translation>
    </message>
    <message>
        <source>Use minimalist system tray icon</source>
        <translation>Usar un icono minimalista en la bandeja del sistema</translation>
    </message>
    <message>
        <source>Search for Vantrel NAS in LAN.</source>
        <translation>Buscar Vantrel NAS en la red local.</translation>
    </message>
    <message>
        <source>Failed to back up the following paths:</source>
        <translation>No se pudo hacer copia de seguridad de las siguientes rutas:</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Contraseña</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Nombre de usuario</translation>
    </message>
    <message>
        <source>March</source>
        <translation>Marzo</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Opciones</translation>
    </message>
    <message>
        <source>To</source>
        <translation>Hasta</translation>
    </message>
    <message>
        <source>Dialog box</source>
        <translation>Cuadro de diálogo</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Ayuda</translation>
    </message>
    <message>
        <source>Unlinking...</source>
        <translation>Desvinculando...</translation>
    </message>
    <message>
        <source>Back up files and folders with the prefix %1.</source>
        <translation>Hacer copia de seguridad de archivos y carpetas con el prefijo %1.</translation>
    </message>
    <message>
        <source>User name</source>
        <translation>Nombre de usuario</translation>
    </message>
    <message>
        <source>Maximum retries reached.</source>
        <translation>Se ha alcanzado el número máximo de intentos.</translation>
    </message>
    <message>
        <source>The password of this account has expired. Please contact the system administrator.</source>
        <translation>La contraseña de esta cuenta ha caducado. Póngase en contacto con el administrador del sistema.</translation>
    </message>
    <message>
        <source>Proxy</source>
        <translation>Proxy</translation>
    </message>
    <message>
        <source>Invalid Linkwell ID, or Loftra has not been enabled in Linkwell settings.</source>
        <translation>ID de Linkwell no válido, o Loftra no se ha habilitado en la configuración de Linkwell.</translation>
    </message>
    <message>
        <source>Backup Settings</source>
        <translation>Configuración de la copia de seguridad</translation>
    </message>
    <message>
        <source>SSL Certificate Warning</source>
        <translation>Advertencia de certificado SSL</translation>
    </message>
    <message>
        <source>%1 changes</source>
        <translation>%1 cambios</translation>
    </message>
    <message>
        <source>Status abnormal</source>
        <translation>Estado anómalo</translation>
    </message>
    <message>
        <source>Connect your Vantrel NAS</source>
        <translation>Conecte su Vantrel NAS</translation>
    </message>
    <message>
        <source>Yesterday</source>
        <translation>Ayer</translation>
    </message>
    <message>
        <source>Server IP</source>
        <translation>IP del servidor</translation>
    </message>
    <message>
        <source>equal to</source>
        <translation>igual a</translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation>Actualizar</translation>
    </message>
    <message>
        <source>Sunday</source>
        <translation>Domingo</translation>
    </message>
    <message>
        <source>Uploading...</source>
        <translation>Subiendo...</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pausar</translation>
    </message>
    <message>
        <source>Applying changes...</source>
        <translation>Aplicando cambios...</translation>
    </message>
    <message>
        <source>Proceed anyway</source>
        <translation>Continuar de todos modos</translation>
    </message>
    <message>
        <source>A Vantrel NAS is required to perform Loftra Backup.</source>
        <translation>Se necesita un Vantrel NAS para usar Loftra Backup.</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Atrás</translation>
    </message>
    <message>
        <source>Failed to connect to the Linkwell server. Please check your network settings.</source>
        <translation>No se pudo conectar con el servidor de Linkwell. Compruebe la configuración de red.</translation>
    </message>
    <message>
        <source>Available storage for Loftra Server on NAS under 2GB, please remove the files on your NAS and restart Loftra services.</source>
        <translation>El almacenamiento disponible para Loftra Server en el NAS es inferior a 2 GB. Elimine archivos de su NAS y reinicie los servicios de Loftra.</translation>
    </message>
    <message>
        <source>0 means unlimited</source>
        <translation>0 significa ilimitado</translation>
    </message>
    <message>
        <source>December</source>
        <translation>Diciembre</translation>
    </message>
    <message>
        <source>April</source>
        <translation>Abril</translation>
    </message>
    <message>
        <source>One-time password required.</source>
        <translation>Se requiere una contraseña de un solo uso.</translation>
    </message>
    <message>
        <source>Backing up...</source>
        <translation>Haciendo copia de seguridad...</translation>
    </message>
    <message>
        <source>One-time password incorrect.</source>
        <translation>Contraseña de un solo uso incorrecta.</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Ruta</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Versión</translation>
    </message>
    <message>
        <source>SSL certificate has been changed.</source>
        <translation>El certificado SSL ha cambiado.</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>Seleccionar</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Continuar</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <source>The SSL certificate has been changed. This may mean that the Hostbay's certificate has been changed, or someone may be trying to intercept your connection.</source>
        <translation>El certificado SSL ha cambiado. Puede que se haya cambiado el certificado del Hostbay o que alguien esté intentando interceptar su conexión.</translation>
    </message>
    <message>
        <source>%1 / %2</source>
        <translation>%1 / %2</translation>
    </message>
    <message>
        <source>Version Explorer</source>
        <translation>Explorador de versiones</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Start Now</source>
        <translation>Iniciar ahora</translation>
    </message>
    <message>
        <source>Backup source</source>
        <translation>Origen de la copia de seguridad</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>This directory cannot be synced because one of the subfolders in this directory is being used in an existing sync task. Please select a different folder.</source>
        <translation>Este directorio no se puede sincronizar porque una de sus subcarpetas ya se usa en una tarea de sincronización existente. Seleccione otra carpeta.</translation>
    </message>
    <message>
        <source>Failed to load information. Please try again.</source>
        <translation>No se pudo cargar la información. Inténtelo de nuevo.</translation>
    </message>
    <message>
        <source>Don't remove files in the remote backup folder when they are removed from the source.</source>
        <translation>No eliminar archivos de la carpeta de copia de seguridad remota cuando se eliminen del origen.</translation>
    </message>
    <message>
        <source>%1 upgrade failed (error code: %2).</source>
        <translation>Error al actualizar %1 (código de error: %2).</translation>
    </message>
    <message>
        <source>Database error occurs, please try again.</source>
        <translation>Error de base de datos, inténtelo de nuevo.</translation>
    </message>
    <message>
        <source>Tuesday</source>
        <translation>Martes</translation>
    </message>
    <message>
        <source>Invalid username/password or insufficient user privilege.</source>
        <translation>Nombre de usuario o contraseña no válidos, o privilegios de usuario insuficientes.</translation>
    </message>
    <message>
        <source>Last Week</source>
        <translation>Semana pasada</translation>
    </message>
    <message>
        <source>This shared folder is already in sync with your computer.</source>
        <translation>Esta carpeta compartida ya está sincronizada con su equipo.</translation>
    </message>
    <message>
        <source>Your user account has been disabled or has insufficient user privileges.</source>
        <translation>Su cuenta de usuario se ha deshabilitado o no tiene privilegios suficientes.</translation>
    </message>
    <message>
        <source>Calendar</source>
        <translation>Calendario</translation>
    </message>
    <message>
        <source>Modified Date</source>
        <translation>Fecha de modificación</translation>
    </message>
    <message>
        <source>Monday</source>
        <translation>Lunes</translation>
    </message>
    <message>
        <source>Please select backup source and destination.</source>
        <translation>Seleccione el origen y el destino de la copia de seguridad.</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>Restaurar</translation>
    </message>
    <message>
        <source>From</source>
        <translation>Desde</translation>
    </message>
    <message>
        <source>User name should not be empty.</source>
        <translation>El nombre de usuario no puede estar vacío.</translation>
    </message>
    <message>
        <source>Now</source>
        <translation>Ahora</translation>
    </message>
    <message>
        <source>Your user account does not have sync privileges.</source>
        <translation>Su cuenta de usuario no tiene privilegios de sincronización.</translation>
    </message>
    <message>
        <source>Checking username and password...</source>
        <translation>Comprobando el nombre de usuario y la contraseña...</translation>
    </message>
    <message>
        <source>Failed to back up %1 due to insufficient privileges or disk space.</source>
        <translation>No se pudo hacer copia de seguridad de %1 por falta de privilegios o de espacio en disco.</translation>
    </message>
    <message>
        <source>No shared folder available for backup.</source>
        <translation>No hay ninguna carpeta compartida disponible para la copia de seguridad.</translation>
    </message>
    <message>
        <source>Friday</source>
        <translation>Viernes</translation>
    </message>
    <message>
        <source>Recent activities</source>
        <translation>Actividades recientes</translation>
    </message>
    <message>
        <source>Loftra Backup</source>
        <translation>Loftra Backup</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Before you proceed, please make sure you have installed Loftra Server in Bundlehall on your Vantrel NAS.</source>
        <translation>Antes de continuar, asegúrese de haber instalado Loftra Server desde Bundlehall en su Vantrel NAS.</translation>
    </message>
    <message>
        <source>Failed to update Loftra database. Please restart or reinstall Loftra Backup to resume syncing.</source>
        <translation>No se pudo actualizar la base de datos de Loftra. Reinicie o vuelva a instalar Loftra Backup para reanudar la sincronización.</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Buscar</translation>
    </message>
    <message>
        <source>Backup data to:</source>
        <translation>Copiar datos en:</translation>
    </message>
    <message>
        <source>Summary</source>
        <translation>Resumen</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Conexión</translation>
    </message>
    <message>
        <source>Read only</source>
        <translation>Solo lectura</translation>
    </message>
    <message>
        <source>Your user quota limit has been reached.</source>
        <translation>Se ha alcanzado su cuota de usuario.</translation>
    </message>
    <message>
        <source>Unlink</source>
        <translation>Desvincular</translation>
    </message>
    <message>
        <source>Searching...</source>
        <translation>Buscando...</translation>
    </message>
    <message>
        <source>Waiting</source>
        <translation>En espera</translation>
    </message>
    <message>
        <source>Do you wish to switch to Linkwell? Even when on the go, your data to be protected as long as you're online.</source>
        <translation>¿Desea cambiar a Linkwell? Incluso fuera de casa, sus datos estarán protegidos mientras tenga conexión.</translation>
    </message>
    <message>
        <source>Created date</source>
        <translation>Fecha de creación</translation>
    </message>
    <message>
        <source>Loftra Backup is initializing...</source>
        <translation>Loftra Backup se está inicializando...</translation>
    </message>
    <message>
        <source>Proxy server IP/port should not be empty.</source>
        <translation>La IP y el puerto del servidor proxy no pueden estar vacíos.</translation>
    </message>
    <message>
        <source>This folder does not exist.</source>
        <translation>Esta carpeta no existe.</translation>
    </message>
    <message>
        <source>Auto-detect</source>
        <translation>Detección automática</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>En pausa</translation>
    </message>
    <message>
        <source>Filename and filename extension</source>
        <translation>Nombre y extensión de archivo</translation>
    </message>
    <message>
        <source>Unlinking will reset all your backup settings. Are you sure you want to continue?</source>
        <translation>Al desvincular se restablecerá toda la configuración de la copia de seguridad. ¿Seguro que desea continuar?</translation>
    </message>
    <message>
        <source>Synchronization folder is unmounted.</source>
        <translation>La carpeta de sincronización no está montada.</translation>
    </message>
    <message>
        <source>Connection to your Vantrel NAS cannot be established in your network environment. Please make sure Linkwell relay service has been enabled on your Vantrel NAS.</source>
        <translation>No se puede establecer la conexión con su Vantrel NAS en su entorno de red. Asegúrese de que el servicio de retransmisión de Linkwell esté habilitado en su Vantrel NAS.</translation>
    </message>
    <message>
        <source>Authentication error</source>
        <translation>Error de autenticación</translation>
    </message>
    <message>
        <source>The target is being used by another backup task, please choose another path or change your computer name.</source>
        <translation>Otra tarea de copia de seguridad está usando el destino. Elija otra ruta o cambie el nombre del equipo.</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Carpeta</translation>
    </message>
    <message>
        <source>September</source>
        <translation>Septiembre</translation>
    </message>
    <message>
        <source>Please review your backup settings.</source>
        <translation>Revise la configuración de la copia de seguridad.</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>Descargando</translation>
    </message>
    <message>
        <source>Previous month</source>
        <translation>Mes anterior</translation>
    </message>
    <message>
        <source>August</source>
        <translation>Agosto</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Descargar</translation>
    </message>
    <message>
        <source>The filenames or filename extensions listed below will not be synced:</source>
        <translation>Los nombres o extensiones de archivo que se indican a continuación no se sincronizarán:</translation>
    </message>
    <message>
        <source>Please upgrade Loftra Backup.</source>
        <translation>Actualice Loftra Backup.</translation>
    </message>
    <message>
        <source>Do you wish to set the target as read-only, so other computers cannot modify it?</source>
        <translation>¿Desea que el destino sea de solo lectura para que otros equipos no puedan modificarlo?</translation>
    </message>
    <message>
        <source>Language settings</source>
        <translation>Configuración de idioma</translation>
    </message>
    <message>
        <source>Start Loftra Backup upon user login</source>
        <translation>Iniciar Loftra Backup al iniciar sesión</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Borrar</translation>
    </message>
    <message>
        <source>January</source>
        <translation>Enero</translation>
    </message>
    <message>
        <source>Account does not have write privileges.</source>
        <translation>La cuenta no tiene privilegios de escritura.</translation>
    </message>
    <message>
        <source>Day</source>
        <translation>Día</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Idioma</translation>
    </message>
    <message>
        <source>Remote folder is disabled or is non-existent</source>
        <translation>La carpeta remota está deshabilitada o no existe</translation>
    </message>
    <message>
        <source>You do not have read-write privilege to the following folders:</source>
        <translation>No tiene privilegios de lectura y escritura en las siguientes carpetas:</translation>
    </message>
    <message>
        <source>Updating...</source>
        <translation>Actualizando...</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Actualizar lista</translation>
    </message>
    <message>
        <source>Last Month</source>
        <translation>Mes pasado</translation>
    </message>
    <message>
        <source>Shared folder quota limit reached.</source>
        <translation>Se ha alcanzado la cuota de la carpeta compartida.</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Salir</translation>
    </message>
    <message>
        <source>No need</source>
        <translation>No es necesario</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Restablecer</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Puerto</translation>
    </message>
    <message>
        <source>Loftra Backup is ready.</source>
        <translation>Loftra Backup está listo.</translation>
    </message>
    <message>
        <source>Account does not have privileges.</source>
        <translation>La cuenta no tiene privilegios.</translation>
    </message>
    <message>
        <source>Not now</source>
        <translation>Ahora no</translation>
    </message>
    <message>
        <source>First Page</source>
        <translation>Primera página</translation>
    </message>
    <message>
        <source>October</source>
        <translation>Octubre</translation>
    </message>
    <message>
        <source>File name or file extension (e.g. Loftra.exe, *.iso)</source>
        <translation>Nombre o extensión de archivo (p. ej., Loftra.exe, *.iso)</translation>
    </message>
    <message>
        <source>Backup status</source>
        <translation>Estado de la copia de seguridad</translation>
    </message>
    <message>
        <source>Thursday</source>
        <translation>Jueves</translation>
    </message>
    <message>
        <source>Week</source>
        <translation>Semana</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Cargando...</translation>
    </message>
    <message>
        <source>Add new folder</source>
        <translation>Añadir carpeta nueva</translation>
    </message>
    <message>
        <source>Please upgrade your Loftra Server package.</source>
        <translation>Actualice su paquete de Loftra Server.</translation>
    </message>
    <message>
        <source>Testing connection...</source>
        <translation>Probando la conexión...</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Reanudar</translation>
    </message>
    <message>
        <source>Backing up %1</source>
        <translation>Haciendo copia de seguridad de %1</translation>
    </message>
    <message>
        <source>Preparing</source>
        <translation>Preparando</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Información</translation>
    </message>
    <message>
        <source>Processing %1 file(s)...</source>
        <translation>Procesando %1 archivo(s)...</translation>
    </message>
    <message>
        <source>One-time password required. Please log in to HBM to configure your one-time password.</source>
        <translation>Se requiere una contraseña de un solo uso. Inicie sesión en HBM para configurar su contraseña de un solo uso.</translation>
    </message>
    <message>
        <source>Domain name or Linkwell ID</source>
        <translation>Nombre de dominio o ID de Linkwell</translation>
    </message>
    <message>
        <source>Any</source>
        <translation>Cualquiera</translation>
    </message>
    <message>
        <source>Enable SSL data transmission encryption</source>
        <translation>Habilitar el cifrado SSL de la transmisión de datos</translation>
    </message>
    <message>
        <source>Failed: no content of this version on the server</source>
        <translation>Error: el servidor no tiene el contenido de esta versión</translation>
    </message>
    <message>
        <source>Failed: the disk is full</source>
        <translation>Error: el disco está lleno</translation>
    </message>
    <message>
        <source>Failed: permission denied</source>
        <translation>Error: permiso denegado</translation>
    </message>
    <message>
        <source>Failed: not in a backup folder any more</source>
        <translation>Error: ya no está en una carpeta de copia de seguridad</translation>
    </message>
    <message>
        <source>Failed: the backup folder's disk is not mounted</source>
        <translation>Error: el disco de la carpeta de copia de seguridad no está montado</translation>
    </message>
    <message>
        <source>Failed: this kind of item cannot be restored</source>
        <translation>Error: este tipo de elemento no se puede restaurar</translation>
    </message>
    <message>
        <source>Failed: the name cannot be used on this computer</source>
        <translation>Error: el nombre no se puede usar en este equipo</translation>
    </message>
    <message>
        <source>Failed: the server cannot be reached</source>
        <translation>Error: no se puede acceder al servidor</translation>
    </message>
    <message>
        <source>Failed (error code: %1)</source>
        <translation>Error (código de error: %1)</translation>
    </message>
    <message>
        <source>Completed, your newer copy kept</source>
        <translation>Completado, se conservó su copia más reciente</translation>
    </message>
    <message>
        <source>Your newer copy was kept as %1</source>
        <translation>Su copia más reciente se conservó como %1</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message>
    <message>
        <source>Please fill in "%1".</source>
        <translation>Rellene el campo "%1".</translation>
    </message>
    <message>
        <source>No server was found on the local network. Please enter the server's address.</source>
        <translation>No se encontró ningún servidor en la red local. Introduzca la dirección del servidor.</translation>
    </message>
    <message>
        <source>The proxy server does not work: connected without it.</source>
        <translation>El servidor proxy no funciona: conectado sin él.</translation>
    </message>
</context>
</TS>
