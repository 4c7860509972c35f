<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR" sourcelanguage="en_US">
<context>
    <name>global</name>
    <message>
        <source>An error occurred (error code: %1). Please contact Vantrel Online Support for help.</source>
        <translation>Une erreur s'est produite (code d'erreur : %1). Veuillez contacter le support en ligne Vantrel.</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>Serveur</translation>
    </message>
    <message>
        <source>Untrusted SSL certificate</source>
        <translation>Certificat SSL non approuvé</translation>
    </message>
    <message>
        <source>Initialization failed.</source>
        <translation>Échec de l'initialisation.</translation>
    </message>
    <message>
        <source>February</source>
        <translation>Février</translation>
    </message>
    <message>
        <source>July</source>
        <translation>Juillet</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Suivant</translation>
    </message>
    <message>
        <source>Connection failed. Please check your network settings and try again.</source>
        <translation>Échec de la connexion. Veuillez vérifier vos paramètres réseau et réessayer.</translation>
    </message>
    <message>
        <source>Backup destination</source>
        <translation>Destination de sauvegarde</translation>
    </message>
    <message>
        <source>System default</source>
        <translation>Valeur par défaut du système</translation>
    </message>
    <message>
        <source>Select backup source:</source>
        <translation>Sélectionnez la source de sauvegarde :</translation>
    </message>
    <message>
        <source>Not yet selected</source>
        <translation>Pas encore sélectionné</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nom</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Terminé</translation>
    </message>
    <message>
        <source>Backup completed.</source>
        <translation>Sauvegarde terminée.</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>Connexion en cours</translation>
    </message>
    <message>
        <source>Select your backup dataset and destination.</source>
        <translation>Sélectionnez les données à sauvegarder et la destination.</translation>
    </message>
    <message>
        <source>Authentication error. Remote folder list could not be accessed.</source>
        <translation>Erreur d'authentification. Impossible d'accéder à la liste des dossiers distants.</translation>
    </message>
    <message>
        <source>User account information is unavailable.</source>
        <translation>Les informations du compte utilisateur ne sont pas disponibles.</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>État</translation>
    </message>
    <message>
        <source>The connection information is incorrect. Please check your IP address, username and password. If you are connecting to a different server or have reinstalled Loftra Server, please unlink and create a new task.</source>
        <translation>Les informations de connexion sont incorrectes. Veuillez vérifier l'adresse IP, le nom d'utilisateur et le mot de passe. Si vous vous connectez à un autre serveur ou avez réinstallé Loftra Server, supprimez la liaison et créez une nouvelle tâche.</translation>
    </message>
    <message>
        <source>About</source>
        <translation>À propos</translation>
    </message>
    <message>
        <source>Last Page</source>
        <translation>Dernière page</translation>
    </message>
    <message>
        <source>Local folder missing.</source>
        <translation>Dossier local manquant.</translation>
    </message>
    <message>
        <source>Link to your NAS and start backing up your data immediately.</source>
        <translation>Associez votre NAS et commencez immédiatement à sauvegarder vos données.</translation>
    </message>
    <message>
        <source>Today</source>
        <translation>Aujourd'hui</translation>
    </message>
    <message>
        <source>Saturday</source>
        <translation>Samedi</translation>
    </message>
    <message>
        <source>November</source>
        <translation>Novembre</translation>
    </message>
    <message>
        <source>items</source>
        <translation>éléments</translation>
    </message>
    <message>
        <source>less than</source>
        <translation>inférieur à</translation>
    </message>
    <message>
        <source>An unknown issue has occurred, please restart Loftra Backup.</source>
        <translation>Un problème inconnu est survenu. Veuillez redémarrer Loftra Backup.</translation>
    </message>
    <message>
        <source>Backup rules</source>
        <translation>Règles de sauvegarde</translation>
    </message>
    <message>
        <source>Main app</source>
        <translation>Application principale</translation>
    </message>
    <message>
        <source>Specify the file size between 0-10240000 MB, with 0 MB being unlimited.</source>
        <translation>Indiquez une taille de fichier comprise entre 0 et 10240000 Mo ; 0 Mo signifie illimité.</translation>
    </message>
    <message>
        <source>Manual</source>
        <translation>Manuel</translation>
    </message>
    <message>
        <source>This folder is invalid. Please choose another folder to sync.</source>
        <translation>Ce dossier n'est pas valide. Veuillez choisir un autre dossier à synchroniser.</translation>
    </message>
    <message>
        <source>Add file name or file extension</source>
        <translation>Ajouter un nom ou une extension de fichier</translation>
    </message>
    <message>
        <source>Enable proxy authentication</source>
        <translation>Activer l'authentification du proxy</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Progression</translation>
    </message>
    <message>
        <source>Minute</source>
        <translation>Minute</translation>
    </message>
    <message>
        <source>No data </source>
        <translation>Aucune donnée </translation>
    </message>
    <message>
        <source>Enter 6-digit code</source>
        <translation>Saisissez le code à 6 chiffres</translation>
    </message>
    <message>
        <source>Previous %1 pages</source>
        <translation>%1 pages précédentes</translation>
    </message>
    <message>
        <source>Authentication error. Your user account has been disabled.</source>
        <translation>Erreur d'authentification. Votre compte utilisateur a été désactivé.</translation>
    </message>
    <message>
        <source>Next month</source>
        <translation>Mois suivant</translation>
    </message>
    <message>
        <source>Max file size (MB):</source>
        <translation>Taille de fichier max. (Mo) :</translation>
    </message>
    <message>
        <source>Please restart %1 to apply the new language settings.</source>
        <translation>Veuillez redémarrer %1 pour appliquer les nouveaux paramètres de langue.</translation>
    </message>
    <message>
        <source>Sync folder on the server has been re-enabled. Please remove this task and create a new one.</source>
        <translation>Le dossier de synchronisation sur le serveur a été réactivé. Veuillez supprimer cette tâche et en créer une nouvelle.</translation>
    </message>
    <message>
        <source>Vantrel Loftra Backup helps you secure your data effortlessly</source>
        <translation>Vantrel Loftra Backup protège vos données sans effort</translation>
    </message>
    <message>
        <source>Date &amp; Time</source>
        <translation>Date et heure</translation>
    </message>
    <message>
        <source>greater than</source>
        <translation>supérieur à</translation>
    </message>
    <message>
        <source>Customize</source>
        <translation>Personnaliser</translation>
    </message>
    <message>
        <source>June</source>
        <translation>Juin</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Avancé</translation>
    </message>
    <message>
        <source>Contents in following subfolders will not be backed up:</source>
        <translation>Le contenu des sous-dossiers suivants ne sera pas sauvegardé :</translation>
    </message>
    <message>
        <source>Invalid port number.</source>
        <translation>Numéro de port non valide.</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Fichier</translation>
    </message>
    <message>
        <source>Copyright (C) %1 Vantrel. All rights reserved.</source>
        <translation>Copyright (C) %1 Vantrel. Tous droits réservés.</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>Compte</translation>
    </message>
    <message>
        <source>Hide deleted files</source>
        <translation>Masquer les fichiers supprimés</translation>
    </message>
    <message>
        <source>Server incompatibility. Please align the version of Loftra Backup and Loftra Server.</source>
        <translation>Serveur incompatible. Veuillez aligner les versions de Loftra Backup et de Loftra Server.</translation>
    </message>
    <message>
        <source>Your user quota limit reached.</source>
        <translation>Votre quota utilisateur est atteint.</translation>
    </message>
    <message>
        <source>Welcome</source>
        <translation>Bienvenue</translation>
    </message>
    <message>
        <source>Browse previous versions</source>
        <translation>Parcourir les versions précédentes</translation>
    </message>
    <message>
        <source>Keyword</source>
        <translation>Mot-clé</translation>
    </message>
    <message>
        <source>File path</source>
        <translation>Chemin du fichier</translation>
    </message>
    <message>
        <source>Computer name</source>
        <translation>Nom de l'ordinateur</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Taille</translation>
    </message>
    <message>
        <source>Server mismatched. Please correct your server address, or unlink and start a new connection.</source>
        <translation>Le serveur ne correspond pas. Veuillez corriger l'adresse du serveur, ou supprimer la liaison et créer une nouvelle connexion.</translation>
    </message>
    <message>
        <source>Backup destination is read-only.</source>
        <translation>La destination de sauvegarde est en lecture seule.</translation>
    </message>
    <message>
        <source>Server shared folder is unmounted</source>
        <translation>Le dossier partagé du serveur n'est pas monté</translation>
    </message>
    <message>
        <source>Access from your current IP address is denied.</source>
        <translation>L'accès depuis votre adresse IP actuelle est refusé.</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Appliquer</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Paramètres</translation>
    </message>
    <message>
        <source>A new version of Loftra Backup is available. Click here to update.</source>
        <translation>Une nouvelle version de Loftra Backup est disponible. Cliquez ici pour la mettre à jour.</translation>
    </message>
    <message>
        <source>The SSL certificate of the Hostbay is not trusted. This may mean that it is a self-signed certificate, or someone may be trying to intercept your connection.</source>
        <translation>Le certificat SSL du Hostbay n'est pas approuvé. Il s'agit peut-être d'un certificat auto-signé, ou quelqu'un tente peut-être d'intercepter votre connexion.</translation>
    </message>
    <message>
        <source>Month</source>
        <translation>Mois</translation>
    </message>
    <message>
        <source>Operation</source>
        <translation>Opération</translation>
    </message>
    <message>
        <source>Wednesday</source>
        <translation>Mercredi</translation>
    </message>
    <message>
        <source>Out of space</source>
        <translation>Espace insuffisant</translation>
    </message>
    <message>
        <source>You do not have the write privilege to this folder. Please select a different folder.</source>
        <translation>Vous n'avez pas le droit d'écriture sur ce dossier. Veuillez sélectionner un autre dossier.</translation>
    </message>
    <message>
        <source>Date Range</source>
        <translation>Plage de dates</translation>
    </message>
    <message>
        <source>Next %1 pages</source>
        <translation>%1 pages suivantes</translation>
    </message>
    <message>
        <source>Hour</source>
        <translation>Heure</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>May</source>
        <translation>Mai</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Terminé</translation>
    </message>
    <message>
        <source>Locked</source>
        <translation>Verrouillé</translation>
    </message>
    <message>
        <source>Last uploaded:</source>
        <translation>Dernier envoi :</translation>
    </message>
    <message>
        <source>You have read only access to this shared folder. This means you will be able to receive the latest files on Loftra Server, but the modifications you make will not be uploaded.</source>
        <translation>Vous avez un accès en lecture seule à ce dossier partagé. Vous recevrez les derniers fichiers de Loftra Server, mais vos modifications ne seront pas envoyées.</translation>
    </message>
    <message>
        <source>Show deleted files</source>
        <translation>Afficher les fichiers supprimés</translation>
    </message>
    <message>
        <source>No proxy</source>
        <translation>Aucun proxy</translation>
    </message>
    <message>
        <source>User account successfully changed. Please make sure that the account has authorization to sync, or set up a new connection.</source>
        <translation>Le compte utilisateur a été modifié. Vérifiez que ce compte est autorisé à synchroniser, ou configurez une nouvelle connexion.</translation>
    </message>
    <message>
        <source>Server user home service is disabled</source>
        <translation>Le service de dossier personnel des utilisateurs du serveur est désactivé</translation>
    </message>
    <message>
        <source>Use minimalist system tray icon</source>
        <translation>Utiliser une icône minimaliste dans la zone de notification</translation>
    </message>
    <message>
        <source>Search for Vantrel NAS in LAN.</source>
        <translation>Rechercher un Vantrel NAS sur le réseau local.</translation>
    </message>
    <message>
        <source>Failed to back up the following paths:</source>
        <translation>Impossible de sauvegarder les chemins suivants :</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Mot de passe</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Nom d'utilisateur</translation>
    </message>
    <message>
        <source>March</source>
        <translation>Mars</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>To</source>
        <translation>À</translation>
    </message>
    <message>
        <source>Dialog box</source>
        <translation>Boîte de dialogue</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Aide</translation>
    </message>
    <message>
        <source>Unlinking...</source>
        <translation>Suppression de la liaison...</translation>
    </message>
    <message>
        <source>Back up files and folders with the prefix %1.</source>
        <translation>Sauvegarder les fichiers et dossiers ayant le préfixe %1.</translation>
    </message>
    <message>
        <source>User name</source>
        <translation>Nom d'utilisateur</translation>
    </message>
    <message>
        <source>Maximum retries reached.</source>
        <translation>Nombre maximal de tentatives atteint.</translation>
    </message>
    <message>
        <source>The password of this account has expired. Please contact the system administrator.</source>
        <translation>Le mot de passe de ce compte a expiré. Veuillez contacter l'administrateur système.</translation>
    </message>
    <message>
        <source>Proxy</source>
        <translation>Proxy</translation>
    </message>
    <message>
        <source>Invalid Linkwell ID, or Loftra has not been enabled in Linkwell settings.</source>
        <translation>ID Linkwell non valide, ou Loftra n'a pas été activé dans les paramètres Linkwell.</translation>
    </message>
    <message>
        <source>Backup Settings</source>
        <translation>Paramètres de sauvegarde</translation>
    </message>
    <message>
        <source>SSL Certificate Warning</source>
        <translation>Avertissement de certificat SSL</translation>
    </message>
    <message>
        <source>%1 changes</source>
        <translation>%1 modifications</translation>
    </message>
    <message>
        <source>Status abnormal</source>
        <translation>État anormal</translation>
    </message>
    <message>
        <source>Connect your Vantrel NAS</source>
        <translation>Connectez votre Vantrel NAS</translation>
    </message>
    <message>
        <source>Yesterday</source>
        <translation>Hier</translation>
    </message>
    <message>
        <source>Server IP</source>
        <translation>IP du serveur</translation>
    </message>
    <message>
        <source>equal to</source>
        <translation>égal à</translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation>Mettre à niveau</translation>
    </message>
    <message>
        <source>Sunday</source>
        <translation>Dimanche</translation>
    </message>
    <message>
        <source>Uploading...</source>
        <translation>Envoi en cours...</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Applying changes...</source>
        <translation>Application des modifications...</translation>
    </message>
    <message>
        <source>Proceed anyway</source>
        <translation>Continuer quand même</translation>
    </message>
    <message>
        <source>A Vantrel NAS is required to perform Loftra Backup.</source>
        <translation>Un Vantrel NAS est nécessaire pour utiliser Loftra Backup.</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Retour</translation>
    </message>
    <message>
        <source>Failed to connect to the Linkwell server. Please check your network settings.</source>
        <translation>Impossible de se connecter au serveur Linkwell. Veuillez vérifier vos paramètres réseau.</translation>
    </message>
    <message>
        <source>Available storage for Loftra Server on NAS under 2GB, please remove the files on your NAS and restart Loftra services.</source>
        <translation>L'espace disponible pour Loftra Server sur le NAS est inférieur à 2 Go. Veuillez supprimer des fichiers de votre NAS et redémarrer les services Loftra.</translation>
    </message>
    <message>
        <source>0 means unlimited</source>
        <translation>0 signifie illimité</translation>
    </message>
    <message>
        <source>December</source>
        <translation>Décembre</translation>
    </message>
    <message>
        <source>April</source>
        <translation>Avril</translation>
    </message>
    <message>
        <source>One-time password required.</source>
        <translation>Mot de passe à usage unique requis.</translation>
    </message>
    <message>
        <source>Backing up...</source>
        <translation>Sauvegarde en cours...</translation>
    </message>
    <message>
        <source>One-time password incorrect.</source>
        <translation>Mot de passe à usage unique incorrect.</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Chemin</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>SSL certificate has been changed.</source>
        <translation>Le certificat SSL a été modifié.</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>Sélectionner</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Continuer</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>The SSL certificate has been changed. This may mean that the Hostbay's certificate has been changed, or someone may be trying to intercept your connection.</source>
        <translation>Le certificat SSL a été modifié. Le certificat du Hostbay a peut-être été changé, ou quelqu'un tente peut-être d'intercepter votre connexion.</translation>
    </message>
    <message>
        <source>%1 / %2</source>
        <translation>%1 / %2</translation>
    </message>
    <message>
        <source>Version Explorer</source>
        <translation>Explorateur de versions</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Start Now</source>
        <translation>Démarrer maintenant</translation>
    </message>
    <message>
        <source>Backup source</source>
        <translation>Source de sauvegarde</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Échec</translation>
    </message>
    <message>
        <source>This directory cannot be synced because one of the subfolders in this directory is being used in an existing sync task. Please select a different folder.</source>
        <translation>Ce répertoire ne peut pas être synchronisé, car l'un de ses sous-dossiers est déjà utilisé par une tâche de synchronisation existante. Veuillez sélectionner un autre dossier.</translation>
    </message>
    <message>
        <source>Failed to load information. Please try again.</source>
        <translation>Impossible de charger les informations. Veuillez réessayer.</translation>
    </message>
    <message>
        <source>Don't remove files in the remote backup folder when they are removed from the source.</source>
        <translation>Ne pas supprimer les fichiers du dossier de sauvegarde distant lorsqu'ils sont supprimés de la source.</translation>
    </message>
    <message>
        <source>%1 upgrade failed (error code: %2).</source>
        <translation>Échec de la mise à niveau de %1 (code d'erreur : %2).</translation>
    </message>
    <message>
        <source>Database error occurs, please try again.</source>
        <translation>Erreur de base de données, veuillez réessayer.</translation>
    </message>
    <message>
        <source>Tuesday</source>
        <translation>Mardi</translation>
    </message>
    <message>
        <source>Invalid username/password or insufficient user privilege.</source>
        <translation>Nom d'utilisateur ou mot de passe non valide, ou droits utilisateur insuffisants.</translation>
    </message>
    <message>
        <source>Last Week</source>
        <translation>Semaine dernière</translation>
    </message>
    <message>
        <source>This shared folder is already in sync with your computer.</source>
        <translation>Ce dossier partagé est déjà synchronisé avec votre ordinateur.</translation>
    </message>
    <message>
        <source>Your user account has been disabled or has insufficient user privileges.</source>
        <translation>Votre compte utilisateur a été désactivé ou ne dispose pas de droits suffisants.</translation>
    </message>
    <message>
        <source>Calendar</source>
        <translation>Calendrier</translation>
    </message>
    <message>
        <source>Modified Date</source>
        <translation>Date de modification</translation>
    </message>
    <message>
        <source>Monday</source>
        <translation>Lundi</translation>
    </message>
    <message>
        <source>Please select backup source and destination.</source>
        <translation>Veuillez sélectionner la source et la destination de sauvegarde.</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>Restaurer</translation>
    </message>
    <message>
        <source>From</source>
        <translation>De</translation>
    </message>
    <message>
        <source>User name should not be empty.</source>
        <translation>Le nom d'utilisateur ne doit pas être vide.</translation>
    </message>
    <message>
        <source>Now</source>
        <translation>Maintenant</translation>
    </message>
    <message>
        <source>Your user account does not have sync privileges.</source>
        <translation>Votre compte utilisateur n'a pas le droit de synchroniser.</translation>
    </message>
    <message>
        <source>Checking username and password...</source>
        <translation>Vérification du nom d'utilisateur et du mot de passe...</translation>
    </message>
    <message>
        <source>Failed to back up %1 due to insufficient privileges or disk space.</source>
        <translation>Impossible de sauvegarder %1 : droits ou espace disque insuffisants.</translation>
    </message>
    <message>
        <source>No shared folder available for backup.</source>
        <translation>Aucun dossier partagé disponible pour la sauvegarde.</translation>
    </message>
    <message>
        <source>Friday</source>
        <translation>Vendredi</translation>
    </message>
    <message>
        <source>Recent activities</source>
        <translation>Activités récentes</translation>
    </message>
    <message>
        <source>Loftra Backup</source>
        <translation>Loftra Backup</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Erreur</translation>
    </message>
    <message>
        <source>Before you proceed, please make sure you have installed Loftra Server in Bundlehall on your Vantrel NAS.</source>
        <translation>Avant de continuer, assurez-vous d'avoir installé Loftra Server depuis Bundlehall sur votre Vantrel NAS.</translation>
    </message>
    <message>
        <source>Failed to update Loftra database. Please restart or reinstall Loftra Backup to resume syncing.</source>
        <translation>Impossible de mettre à jour la base de données Loftra. Veuillez redémarrer ou réinstaller Loftra Backup pour reprendre la synchronisation.</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Rechercher</translation>
    </message>
    <message>
        <source>Backup data to:</source>
        <translation>Sauvegarder les données vers :</translation>
    </message>
    <message>
        <source>Summary</source>
        <translation>Récapitulatif</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Connexion</translation>
    </message>
    <message>
        <source>Read only</source>
        <translation>Lecture seule</translation>
    </message>
    <message>
        <source>Your user quota limit has been reached.</source>
        <translation>Votre quota utilisateur a été atteint.</translation>
    </message>
    <message>
        <source>Unlink</source>
        <translation>Supprimer la liaison</translation>
    </message>
    <message>
        <source>Searching...</source>
        <translation>Recherche en cours...</translation>
    </message>
    <message>
        <source>Waiting</source>
        <translation>En attente</translation>
    </message>
    <message>
        <source>Do you wish to switch to Linkwell? Even when on the go, your data to be protected as long as you're online.</source>
        <translation>Voulez-vous passer à Linkwell ? Même en déplacement, vos données restent protégées tant que vous êtes en ligne.</translation>
    </message>
    <message>
        <source>Created date</source>
        <translation>Date de création</translation>
    </message>
    <message>
        <source>Loftra Backup is initializing...</source>
        <translation>Initialisation de Loftra Backup...</translation>
    </message>
    <message>
        <source>Proxy server IP/port should not be empty.</source>
        <translation>L'adresse IP et le port du serveur proxy ne doivent pas être vides.</translation>
    </message>
    <message>
        <source>This folder does not exist.</source>
        <translation>Ce dossier n'existe pas.</translation>
    </message>
    <message>
        <source>Auto-detect</source>
        <translation>Détection automatique</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>En pause</translation>
    </message>
    <message>
        <source>Filename and filename extension</source>
        <translation>Nom et extension de fichier</translation>
    </message>
    <message>
        <source>Unlinking will reset all your backup settings. Are you sure you want to continue?</source>
        <translation>La suppression de la liaison réinitialisera tous vos paramètres de sauvegarde. Voulez-vous vraiment continuer ?</translation>
    </message>
    <message>
        <source>Synchronization folder is unmounted.</source>
        <translation>Le dossier de synchronisation n'est pas monté.</translation>
    </message>
    <message>
        <source>Connection to your Vantrel NAS cannot be established in your network environment. Please make sure Linkwell relay service has been enabled on your Vantrel NAS.</source>
        <translation>Impossible d'établir la connexion à votre Vantrel NAS dans votre environnement réseau. Vérifiez que le service de relais Linkwell est activé sur votre Vantrel NAS.</translation>
    </message>
    <message>
        <source>Authentication error</source>
        <translation>Erreur d'authentification</translation>
    </message>
    <message>
        <source>The target is being used by another backup task, please choose another path or change your computer name.</source>
        <translation>La cible est utilisée par une autre tâche de sauvegarde. Veuillez choisir un autre chemin ou changer le nom de votre ordinateur.</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Dossier</translation>
    </message>
    <message>
        <source>September</source>
        <translation>Septembre</translation>
    </message>
    <message>
        <source>Please review your backup settings.</source>
        <translation>Veuillez vérifier vos paramètres de sauvegarde.</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>Téléchargement</translation>
    </message>
    <message>
        <source>Previous month</source>
        <translation>Mois précédent</translation>
    </message>
    <message>
        <source>August</source>
        <translation>Août</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Télécharger</translation>
    </message>
    <message>
        <source>The filenames or filename extensions listed below will not be synced:</source>
        <translation>Les noms et extensions de fichier ci-dessous ne seront pas synchronisés :</translation>
    </message>
    <message>
        <source>Please upgrade Loftra Backup.</source>
        <translation>Veuillez mettre à niveau Loftra Backup.</translation>
    </message>
    <message>
        <source>Do you wish to set the target as read-only, so other computers cannot modify it?</source>
        <translation>Voulez-vous mettre la cible en lecture seule afin que d'autres ordinateurs ne puissent pas la modifier ?</translation>
    </message>
    <message>
        <source>Language settings</source>
        <translation>Paramètres de langue</translation>
    </message>
    <message>
        <source>Start Loftra Backup upon user login</source>
        <translation>Démarrer Loftra Backup à l'ouverture de session</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Effacer</translation>
    </message>
    <message>
        <source>January</source>
        <translation>Janvier</translation>
    </message>
    <message>
        <source>Account does not have write privileges.</source>
        <translation>Le compte n'a pas le droit d'écriture.</translation>
    </message>
    <message>
        <source>Day</source>
        <translation>Jour</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Langue</translation>
    </message>
    <message>
        <source>Remote folder is disabled or is non-existent</source>
        <translation>Le dossier distant est désactivé ou n'existe pas</translation>
    </message>
    <message>
        <source>You do not have read-write privilege to the following folders:</source>
        <translation>Vous n'avez pas les droits de lecture et d'écriture sur les dossiers suivants :</translation>
    </message>
    <message>
        <source>Updating...</source>
        <translation>Mise à jour...</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Actualiser</translation>
    </message>
    <message>
        <source>Last Month</source>
        <translation>Mois dernier</translation>
    </message>
    <message>
        <source>Shared folder quota limit reached.</source>
        <translation>Quota du dossier partagé atteint.</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Quitter</translation>
    </message>
    <message>
        <source>No need</source>
        <translation>Pas nécessaire</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Réinitialiser</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Loftra Backup is ready.</source>
        <translation>Loftra Backup est prêt.</translation>
    </message>
    <message>
        <source>Account does not have privileges.</source>
        <translation>Le compte n'a pas les droits nécessaires.</translation>
    </message>
    <message>
        <source>Not now</source>
        <translation>Pas maintenant</translation>
    </message>
    <message>
        <source>First Page</source>
        <translation>Première page</translation>
    </message>
    <message>
        <source>October</source>
        <translation>Octobre</translation>
    </message>
    <message>
        <source>File name or file extension (e.g. Loftra.exe, *.iso)</source>
        <translation>Nom ou extension de fichier (par ex. Loftra.exe, *.iso)</translation>
    </message>
    <message>
        <source>Backup status</source>
        <translation>État de la sauvegarde</translation>
    </message>
    <message>
        <source>Thursday</source>
        <translation>Jeudi</translation>
    </message>
    <message>
        <source>Week</source>
        <translation>Semaine</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Chargement...</translation>
    </message>
    <message>
        <source>Add new folder</source>
        <translation>Ajouter un nouveau dossier</translation>
    </message>
    <message>
        <source>Please upgrade your Loftra Server package.</source>
        <translation>Veuillez mettre à niveau votre paquet Loftra Server.</translation>
    </message>
    <message>
        <source>Testing connection...</source>
        <translation>Test de la connexion...</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Reprendre</translation>
    </message>
    <message>
        <source>Backing up %1</source>
        <translation>Sauvegarde de %1</translation>
    </message>
    <message>
        <source>Preparing</source>
        <translation>Préparation</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Infos</translation>
    </message>
    <message>
        <source>Processing %1 file(s)...</source>
        <translation>Traitement de %1 fichier(s)...</translation>
    </message>
    <message>
        <source>One-time password required. Please log in to HBM to configure your one-time password.</source>
        <translation>Mot de passe à usage unique requis. Connectez-vous à HBM pour configurer votre mot de passe à usage unique.</translation>
    </message>
    <message>
        <source>Domain name or Linkwell ID</source>
        <translation>Nom de domaine ou ID Linkwell</translation>
    </message>
    <message>
        <source>Any</source>
        <translation>Tous</translation>
    </message>
    <message>
        <source>Enable SSL data transmission encryption</source>
        <translation>Activer le chiffrement SSL des transferts de données</translation>
    </message>
    <message>
        <source>Failed: no content of this version on the server</source>
        <translation>Échec : le serveur ne contient pas le contenu de cette version</translation>
    </message>
    <message>
        <source>Failed: the disk is full</source>
        <translation>Échec : le disque est plein</translation>
    </message>
    <message>
        <source>Failed: permission denied</source>
        <translation>Échec : autorisation refusée</translation>
    </message>
    <message>
        <source>Failed: not in a backup folder any more</source>
        <translation>Échec : ne se trouve plus dans un dossier de sauvegarde</translation>
    </message>
    <message>
        <source>Failed: the backup folder's disk is not mounted</source>
        <translation>Échec : le disque du dossier de sauvegarde n'est pas monté</translation>
    </message>
    <message>
        <source>Failed: this kind of item cannot be restored</source>
        <translation>Échec : ce type d'élément ne peut pas être restauré</translation>
    </message>
    <message>
        <source>Failed: the name cannot be used on this computer</source>
        <translation>Échec : ce nom ne peut pas être utilisé sur cet ordinateur</translation>
    </message>
    <message>
        <source>Failed: the server cannot be reached</source>
        <translation>Échec : le serveur est injoignable</translation>
    </message>
    <message>
        <source>Failed (error code: %1)</source>
        <translation>Échec (code d'erreur : %1)</translation>
    </message>
    <message>
        <source>Completed, your newer copy kept</source>
        <translation>Terminé, votre copie plus récente a été conservée</translation>
    </message>
    <message>
        <source>Your newer copy was kept as %1</source>
        <translation>Votre copie plus récente a été conservée sous le nom %1</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
    <message>
        <source>Please fill in "%1".</source>
        <translation>Veuillez renseigner « %1 ».</translation>
    </message>
    <message>
        <source>No server was found on the local network. Please enter the server's address.</source>
        <translation>Aucun serveur n'a été trouvé sur le réseau local. Veuillez saisir l'adresse du serveur.</translation>
    </message>
    <message>
        <source>The proxy server does not work: connected without it.</source>
        <translation>Le serveur proxy ne fonctionne pas : connecté sans lui.</translation>
    </message>
</context>
</TS>
