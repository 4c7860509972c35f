// The probe's subcommands for the folder-tree dialog's free functions:
//   treesplit PATH        a server path split into "SHARE|PATH"
//   treehome SHARE PATH   the folder as the user is shown it
//   treename [CHILD...]   the next new-folder name under children CHILD...
//   treetrim NAME         NAME without trailing spaces and full stops,
//                         between vertical bars
//   treeerror CODE        the user-facing text of error CODE
//   pcname NAME           what the computer-name field of a real dialog
//                         makes of NAME: acceptable, intermediate, invalid
//   remotefilter BUILD NAME  whether the server folder tree of a server of
//                         BUILD lets a new folder be called NAME: refused,
//                         passes
//   remotetree PORT SESSION PIN BUILD [SHARE]
//                         the server folder tree of the test storage server
//                         on 127.0.0.1:PORT over TLS (certificate pinned to
//                         PIN), as a server of BUILD: each share as
//                         "TEXT expandable=0|1", then, with SHARE, that
//                         share expanded and its folders indented
// Each prints one line.
#include "kit_treedialog.h"

#include <QLineEdit>
#include <QValidator>

#include "proto-ui.h"
#include "protocol-ui.h"

#include <cstdio>

#include "treedialog/remote-tree-helper.h"
#include "wizard-manager.h"
#include "treedialog/set-sync-folder.h"
#include "vant-tree-widget.h"

namespace {

void PrintLine(const QString& text) {
    const QByteArray bytes = (text + "\n").toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
}

// The dialog needs a tree helper; the field under test does not use it, so
// this one offers a tree of no folders.
class EmptyTreeHelper : public VantTreeHelper {
public:
    void initTreeItem(VantTreeDialog*) override {}
    void expandItem(VantTreeDialog*) override {}
    void insertSubItem(VantTreeDialog*) override {}
    bool needDrawItem(FileSystemTreeWidgetItem*, const QString&) override { return false; }
    void startEditItem(VantTreeDialog*) override {}
    void endEditItem(VantTreeDialog*) override {}
    void createItem(VantTreeDialog*) override {}
    void createDir(VantTreeDialog*) override {}
    void modifyDir(VantTreeDialog*) override {}
    bool applyNewItem(VantTreeDialog*, FileSystemTreeWidgetItem*) override { return false; }
    bool canAddNewFolder(QTreeWidgetItem*) override { return false; }
};

int ComputerName(const QString& name) {
    EmptyTreeHelper helper;
    VantTreeDialog dialog(TreeDialogWithComputerName, nullptr);
    dialog.setHelper(&helper);
    dialog.initialize();
    QString text = name;
    int pos = 0;
    switch (dialog.getContext()->pcNameEdit->validator()->validate(text, pos)) {
    case QValidator::Acceptable: PrintLine("acceptable"); break;
    case QValidator::Intermediate: PrintLine("intermediate"); break;
    case QValidator::Invalid: PrintLine("invalid"); break;
    }
    return 0;
}

// The shares come from the server's own view list, as the wizard gets them.
int RemoteTree(const QStringList& args) {
    bool portOk = false;
    bool buildOk = false;
    const int port = args[1].toInt(&portOk);
    const int build = args[4].toInt(&buildOk);
    if (!portOk || !buildOk) return 2;
    ConnectionEntry entry;
    ConnectionInfo& info = entry.conn_info;
    info.conn_id = 1;
    info.server_name = "127.0.0.1";
    info.server_ip = "127.0.0.1";
    info.server_port = port;
    info.session = args[2].toUtf8().constData();
    info.ssl_allow_untrust = true;
    info.ssl_signature = args[3].toUtf8().constData();
    info.version_info.build_number = build;

    Loftra client;
    client.SetServer("127.0.0.1", static_cast<unsigned>(port));
    client.SetSSL(true, false, "", info.ssl_signature.c_str());
    client.SetSession(info.session.c_str());
    client.SetServerVersion(build);
    client.SetTimeout(60);
    Loftra::UserInfo user;
    if (client.QueryUser(user) != 0) {
        PrintLine("views failed " + QString::number(ProtoErrorToSystemCode(client.GetLastError())));
        return 1;
    }
    ServerInfo server;
    server.conn_id = info.conn_id;
    for (const Loftra::View& view : user.views) server.views.push_back(ViewFromServer(view));

    // The wizard's worker lists the folders, as in the wizard.
    WizardManager lister;
    lister.startThread();
    struct Join {
        WizardManager& lister;
        ~Join() { lister.joinThread(); }
    } join{lister};
    RemoteTreeHelper helper;
    helper.setServerInfo(server);
    helper.setConnectionEntry(entry);
    helper.setFolderLister(&lister);
    helper.skipConflictCheck = true;
    VantTreeDialog dialog(TreeDialogWithComputerName, nullptr);
    dialog.setHelper(&helper);
    dialog.initialize();
    dialog.show();
    QTreeWidget* tree = dialog.getContext()->treeWidget;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree->topLevelItem(i);
        PrintLine(item->text(0) + " expandable=" + (item->childCount() > 0 ? "1" : "0"));
    }
    if (args.size() == 6) {
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            auto* item = static_cast<FileSystemTreeWidgetItem*>(tree->topLevelItem(i));
            if (item->path != args[5]) continue;
            item->setExpanded(true);
            for (int c = 0; c < item->childCount(); ++c) PrintLine("  " + item->child(c)->text(0));
        }
    }
    return 0;
}

}  // namespace

bool IsTreeDialogCommand(const QString& command) {
    return command == "treesplit" || command == "treehome" || command == "treename" || command == "treetrim" ||
           command == "treeerror" || command == "pcname" || command == "remotefilter" ||
           command == "remotetree";
}

int RunTreeDialogCommand(const QStringList& args) {
    const QString& command = args.first();
    if (command == "treesplit" && args.size() == 2) {
        QString share, path;
        splitShareNameAndRemotePath(args[1], share, path);
        PrintLine(share + "|" + path);
    } else if (command == "treehome" && args.size() == 3) {
        PrintLine(modifyHomeToHomeLoftra(args[1], args[2]));
    } else if (command == "treename") {
        FileSystemTreeWidgetItem parent;
        for (int i = 1; i < args.size(); ++i) {
            auto* child = new FileSystemTreeWidgetItem;
            child->setText(0, args[i]);
            parent.addChild(child);
        }
        PrintLine(VantTreeHelper::getNextNewLoftraFolderName(&parent));
    } else if (command == "treetrim" && args.size() == 2) {
        PrintLine("|" + VantTreeDialog::trimTailingChars(args[1]) + "|");
    } else if (command == "treeerror" && args.size() == 2) {
        bool ok = false;
        const int code = args[1].toInt(&ok);
        if (!ok) return 2;
        PrintLine(VantTreeHelper::errorCode2String(code));
    } else if (command == "pcname" && args.size() == 2) {
        return ComputerName(args[1]);
    } else if (command == "remotetree" && (args.size() == 5 || args.size() == 6)) {
        return RemoteTree(args);
    } else if (command == "remotefilter" && args.size() == 3) {
        bool ok = false;
        const int build = args[1].toInt(&ok);
        if (!ok) return 2;
        RemoteTreeHelper helper;
        ConnectionEntry entry;
        entry.conn_info.version_info.build_number = build;
        helper.setConnectionEntry(entry);
        PrintLine(helper.filteredBySystem(args[2].toUtf8().constData()) ? "refused" : "passes");
    } else {
        return 2;
    }
    return 0;
}
