// The connection and backup source tabs of the preferences window from the
// command line, over the settings database of the probe's data root
// (<root>/data/db/sys.sqlite):
//   prefs-connection [--server TEXT] [--password P] [--ssl 0|1] [--answer ...]
//                    [--apply]
//       the connection tab shown (then "form server=X user=U ssl=0|1"), its
//       fields typed over and Apply pressed
//   prefs-folders [--dump] [--check P]... [--uncheck P]... [--apply]
//       the backup source tab shown; --dump prints the restored
//       "checked=A,B" and "unchecked=/X,/Y" (the excluded sub-folders below
//       the checked folders, relative to them); the folders checked and
//       unchecked in the order given, then Apply pressed
// Every sheet or message box prints "shown: TEXT" as it shows (answers as
// the wizard's subcommands take them: ok, cancel, relay:ok|notnow,
// cert:proceed|cancel, otp:CODE); every bus signal prints "bus NAME(ARGS)".
// Log lines go to standard error at debug level; passwords and sessions
// never appear in them.
#include "prefs_pages_steps.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QStackedWidget>
#include <QTest>

#include <cstdio>
#include <memory>

#include "Logger.h"
#include "Places.h"
#include "backup-chooser.h"
#include "generalsetting.h"
#include "global-connecter.h"
#include "language-settings.h"
#include "pref-connection.h"
#include "pref-folder.h"
#include "system-settings.h"
#include "vant-button.h"
#include "vant-combo-box.h"
#include "wizard_sheets.h"

namespace {

using probesheets::BusPrinter;
using probesheets::Line;
using probesheets::SheetAnswerer;

using probesheets::Settings;


void StartLog() {
    Logger::Initialize(Logger::TYPE_STDERR, ustring(), ustring(), 0);
    for (const char* component : {"preference_debug", "controlcenter_debug", "wizard_debug", "proto_ui_debug"})
        Logger::SetThreshold(ustring(component), Logger::LV_DEBUG);
}

bool Show(GeneralSetting& w) {
    w.show();
    if (!QTest::qWaitForWindowExposed(&w)) {
        std::fprintf(stderr, "the preferences window was not exposed\n");
        return false;
    }
    // Warnings a page posts once shown come up now.
    QTest::qWait(20);
    return true;
}

bool Apply(GeneralSetting& w) {
    if (!w.applyButton()->isEnabled()) {
        std::fprintf(stderr, "apply is disabled\n");
        return false;
    }
    QTest::mouseClick(w.applyButton(), Qt::LeftButton);
    QTest::qWait(20);
    return true;
}

int End(const SheetAnswerer& answerer, int status) {
    if (answerer.failed()) return 1;
    if (!answerer.unused().isEmpty()) {
        std::fprintf(stderr, "answers left unused: %s\n", qPrintable(answerer.unused().join(' ')));
        return 1;
    }
    return status;
}

int RunConnection(const QStringList& args) {
    QString server, password;
    int ssl = -1;
    bool apply = false;
    QStringList answers;
    for (int i = 1; i < args.size(); ++i) {
        const QString& name = args[i];
        if (name == "--apply") {
            apply = true;
            continue;
        }
        if (i + 1 >= args.size()) return 2;
        const QString value = args[++i];
        if (name == "--server") {
            server = value;
        } else if (name == "--password") {
            password = value;
        } else if (name == "--ssl" && (value == "0" || value == "1")) {
            ssl = value.toInt();
        } else if (name == "--answer") {
            answers << value;
        } else {
            return 2;
        }
    }
    StartLog();
    int status = 0;
    {
        Settings settings;
        if (!settings.ok) {
            Logger::Destroy();
            return 1;
        }
        BusPrinter bus(GlobalConnecter::getInstance());
        SheetAnswerer answerer(answers);
        GeneralSetting w(false);
        w.showEditConnectionPage();
        EditConnectionPage* page = w.editConnectionPage();
        if (!Show(w)) status = 1;
        Line(QString("form server=%1 user=%2 ssl=%3")
                 .arg(page->serverField()->currentText(), page->userField()->text())
                 .arg(page->sslCheckBox()->isChecked() ? 1 : 0));
        if (!server.isEmpty()) page->serverField()->setEditText(server);
        if (!password.isEmpty()) page->passwordField()->setText(password);
        if (ssl >= 0) page->sslCheckBox()->setChecked(ssl == 1);
        if (status == 0 && apply && !Apply(w)) status = 1;
        status = End(answerer, status);
    }
    Logger::Destroy();
    return status;
}

void Dump(BackupChooser& chooser) {
    QStringList excluded;
    for (const QString& path : chooser.checkedPaths) {
        QVector<QString> under;
        chooser.getUncheckedItemUnderPath(path, under);
        for (const QString& sub : under) excluded << sub;
    }
    Line("checked=" + chooser.checkedPaths.join(','));
    Line("unchecked=" + excluded.join(','));
}

int RunFolders(const QStringList& args) {
    // The steps in order: "--check P", "--uncheck P", "--dump", "--apply".
    for (int i = 1; i < args.size(); ++i) {
        const QString& name = args[i];
        if (name == "--dump" || name == "--apply") continue;
        if ((name != "--check" && name != "--uncheck") || i + 1 >= args.size()) return 2;
        ++i;
    }
    StartLog();
    int status = 0;
    {
        Settings settings;
        if (!settings.ok) {
            Logger::Destroy();
            return 1;
        }
        BusPrinter bus(GlobalConnecter::getInstance());
        SheetAnswerer answerer({});
        GeneralSetting w(false);
        w.showFolderPage();
        if (!Show(w)) status = 1;
        BackupChooser* chooser = w.folderPage()->chooser();
        for (int i = 1; status == 0 && i < args.size(); ++i) {
            const QString& name = args[i];
            if (name == "--dump") {
                Dump(*chooser);
            } else if (name == "--apply") {
                if (!Apply(w)) status = 1;
            } else if (name == "--check") {
                chooser->checkPath(args[++i]);
            } else {
                chooser->uncheckPath(args[++i]);
            }
        }
        status = End(answerer, status);
    }
    Logger::Destroy();
    return status;
}

}  // namespace

bool IsPrefsPagesCommand(const QString& command) {
    return command == "prefs-connection" || command == "prefs-folders";
}

int RunPrefsPagesCommand(const QStringList& args) {
    if (args.isEmpty()) return 2;
    if (args[0] == "prefs-connection") return RunConnection(args);
    if (args[0] == "prefs-folders") return RunFolders(args);
    return 2;
}
