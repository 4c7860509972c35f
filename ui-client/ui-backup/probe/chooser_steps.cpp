// The backup chooser from the command line:
//   chooser [--env NAME=VALUE]... STEP...
// --env sets a variable before the chooser is made. The steps run in
// order on one chooser:
//   --expand P           read the folder P (again, when it is open)
//   --check P, --uncheck P, --renew
//   --dest TEXT          the destination row given the server folder TEXT
//                        (computer name MyMac)
//   --dump P             one line per shown sub-folder of P, in tree order:
//                        "NAME checkable=0|1"
//   --unchecked-under P  "unchecked=R1,R2"
// Then "checked=P1,P2" (the checked-folder list in order) and "current=P".
// With --show [--quit-after MS] the chooser then stays on the screen in a
// 620x320 window titled "Backup chooser" (see shown_window.h).
// --expand and --dump walk the loaded tree by paths, expanding on the way,
// without the chooser's own walk. Log lines go to standard error.
#include "chooser_steps.h"

#include <QTest>
#include <QTreeWidget>

#include <cstdio>

#include "Logger.h"
#include "backup-chooser.h"
#include "shown_window.h"
#include "vant-tree-widget.h"

namespace {

void Print(const QString& text) {
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
}

bool Contains(const QString& folder, const QString& path) {
    if (path == folder) return true;
    const QString f = folder.endsWith('/') ? folder : folder + '/';
    return path.startsWith(f);
}

// The loaded item of `path`, its ancestors expanded (and so read) on the
// way; null when it is not in the tree.
FileSystemTreeWidgetItem* Find(QTreeWidget* tree, const QString& path) {
    FileSystemTreeWidgetItem* at = nullptr;
    for (int i = 0; i < tree->topLevelItemCount() && at == nullptr; ++i) {
        auto* top = dynamic_cast<FileSystemTreeWidgetItem*>(tree->topLevelItem(i));
        if (top != nullptr && Contains(top->path, path)) at = top;
    }
    while (at != nullptr && at->path != path) {
        tree->expandItem(at);
        FileSystemTreeWidgetItem* next = nullptr;
        for (int c = 0; c < at->childCount() && next == nullptr; ++c) {
            auto* child = dynamic_cast<FileSystemTreeWidgetItem*>(at->child(c));
            if (child != nullptr && !child->isFake && Contains(child->path, path)) next = child;
        }
        at = next;
    }
    if (at == nullptr) std::fprintf(stderr, "no folder %s in the tree\n", path.toUtf8().constData());
    return at;
}

}  // namespace

bool IsChooserCommand(const QString& command) { return command == "chooser"; }

int RunChooserCommand(const QStringList& given) {
    QStringList args = given;
    if (args.isEmpty() || args[0] != "chooser") return 2;
    int quitAfter = -1;
    if (!TakeQuitAfter(&args, &quitAfter)) return 2;
    const bool show = args.removeAll("--show") > 0;
    QList<QPair<QString, QString>> steps;
    for (int i = 1; i < args.size(); ++i) {
        const QString& option = args[i];
        if (option == "--renew") {
            steps << qMakePair(option, QString());
            continue;
        }
        if (i + 1 >= args.size()) return 2;
        const QString value = args[++i];
        if (option == "--env") {
            const qsizetype eq = value.indexOf('=');
            if (eq <= 0) return 2;
            qputenv(value.left(eq).toLocal8Bit().constData(), value.mid(eq + 1).toLocal8Bit());
        } else if (option == "--expand" || option == "--check" || option == "--uncheck" || option == "--dump" ||
                   option == "--unchecked-under" || option == "--dest") {
            steps << qMakePair(option, value);
        } else {
            return 2;
        }
    }

    Logger::Initialize(Logger::TYPE_STDERR, ustring(), ustring(), 0);
    Logger::SetThreshold(ustring("wizard_debug"), Logger::LV_DEBUG);
    int status = 0;
    {
        BackupChooser chooser(nullptr);
        QTreeWidget* tree = chooser.localTree();
        // On the screen before the steps, so that their scrolling is done
        // in the window's real size.
        if (show) {
            chooser.setWindowTitle(QStringLiteral("Backup chooser"));
            chooser.resize(620, 320);
            chooser.show();
            if (!QTest::qWaitForWindowExposed(&chooser)) std::fprintf(stderr, "the window was never shown\n");
        }
        for (const auto& [option, value] : steps) {
            if (option == "--renew") {
                chooser.renewLocalTree();
            } else if (option == "--dest") {
                // The destination row as the folder page fills it.
                chooser.pcName = QStringLiteral("MyMac");
                chooser.setRemotePureSyncPath(value);
                chooser.elidePath();
            } else if (option == "--check") {
                chooser.checkPath(value);
            } else if (option == "--uncheck") {
                chooser.uncheckPath(value);
            } else if (option == "--unchecked-under") {
                QVector<QString> unchecked;
                chooser.getUncheckedItemUnderPath(value, unchecked);
                Print("unchecked=" + QStringList(unchecked.cbegin(), unchecked.cend()).join(','));
            } else {
                FileSystemTreeWidgetItem* item = Find(tree, value);
                if (item == nullptr) {
                    status = 1;
                    break;
                }
                // A second expansion of an open folder is a collapse first.
                if (option == "--expand" && item->isExpanded()) tree->collapseItem(item);
                tree->expandItem(item);
                if (option == "--dump") {
                    for (int c = 0; c < item->childCount(); ++c) {
                        auto* child = dynamic_cast<FileSystemTreeWidgetItem*>(item->child(c));
                        if (child == nullptr || child->isFake) continue;
                        Print(QStringLiteral("%1 checkable=%2")
                                  .arg(child->text(0))
                                  .arg(child->flags().testFlag(Qt::ItemIsUserCheckable) ? 1 : 0));
                    }
                }
            }
        }
        if (status == 0) {
            Print("checked=" + chooser.checkedPaths.join(','));
            const auto* current = dynamic_cast<FileSystemTreeWidgetItem*>(tree->currentItem());
            Print("current=" + (current != nullptr ? current->path : QString()));
            std::fflush(stdout);
        }
        if (status == 0 && show) {
            status = RunShown(&chooser, quitAfter);
        }
    }
    Logger::Destroy();
    return status;
}
