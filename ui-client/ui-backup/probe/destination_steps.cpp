// The backup destination, the session filter files and the folder checks
// of the wizard from the command line:
//   dest --pc NAME (--set TEXT | --stored TEXT) [--hide-select] [--width W]
//        a chooser with that computer name, given a server folder text
//        (--set, as the dialog or the folder page gives it) or a stored
//        destination (--stored); prints "TEXT|DISPLAY|COLOUR" (the
//        destination, the display path, blue or red) and, with --width,
//        "shown=ELIDED" once the chooser is shown W pixels wide
//   session-filter ID SRC [SUB...]
//        the filter file of session ID for the source folder SRC with the
//        unchecked sub-folders SUB; prints "result N"
//   locked PATH...      the locked-folder message of the paths
//   failed-msg PATH...  the failed-source warning's text of the paths
//        both print "rich: TEXT" and "plain: TEXT" (the rich text's plain
//        form, its lines joined by "|")
// Log lines go to standard error.
#include "destination_steps.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTextDocument>

#include <cstdio>

#include "Logger.h"
#include "backup-chooser.h"
#include "wizard.h"

namespace {

void Print(const QString& text) {
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
}

QString PlainLines(const QString& rich) {
    QTextDocument document;
    document.setHtml(rich);
    QString plain = document.toPlainText();
    plain.replace(QChar::LineSeparator, '\n').replace(QChar::ParagraphSeparator, '\n');
    return plain.split('\n').join('|');
}

int RunDest(const QStringList& args) {
    QString pc, set, stored;
    bool hasPc = false, hasSet = false, hasStored = false, hide = false;
    int width = -1;
    for (int i = 1; i < args.size(); ++i) {
        const QString& option = args[i];
        if (option == "--hide-select") {
            hide = true;
            continue;
        }
        if (i + 1 >= args.size()) return 2;
        const QString value = args[++i];
        if (option == "--pc") {
            pc = value;
            hasPc = true;
        } else if (option == "--set") {
            set = value;
            hasSet = true;
        } else if (option == "--stored") {
            stored = value;
            hasStored = true;
        } else if (option == "--width") {
            bool ok = false;
            width = value.toInt(&ok);
            if (!ok || width <= 0) return 2;
        } else {
            return 2;
        }
    }
    if (!hasPc || hasSet == hasStored) return 2;
    BackupChooser chooser(nullptr);
    chooser.pcName = pc;
    chooser.setSelectButtonHidden(hide);
    if (width > 0) {
        chooser.resize(width, 320);
        chooser.show();
    }
    int emitted = 0;
    QObject::connect(&chooser, &BackupChooser::sigUpdateServerSyncInfo, [&emitted] { ++emitted; });
    if (hasSet) {
        chooser.setRemotePureSyncPath(set);
    } else {
        chooser.setRemoteSyncPath(stored);
    }
    const QString sheet = chooser.pathLabel()->styleSheet();
    const QString colour = sheet.contains("red") ? "red" : sheet.contains("#0086E6") ? "blue" : "none";
    Print(chooser.getRemoteSyncPath() + "|" + chooser.displayPath + "|" + colour);
    if (emitted != (hasSet ? 1 : 0)) {
        std::fprintf(stderr, "the destination signalled %d times\n", emitted);
        return 1;
    }
    if (width > 0) {
        // As the folder page does once it is shown: the row has its sizes.
        QCoreApplication::processEvents();
        chooser.elidePath();
        Print("shown=" + chooser.pathLabel()->text());
    }
    return 0;
}

int RunSessionFilter(const QStringList& args) {
    if (args.size() < 3) return 2;
    bool ok = false;
    const unsigned long long id = args[1].toULongLong(&ok);
    if (!ok) return 2;
    BackupSessionInfo source;
    source.path = args[2];
    for (int i = 3; i < args.size(); ++i) source.unchecked.append(args[i]);
    Print(QStringLiteral("result %1").arg(Wizard::updateSessionFilter(id, source)));
    return 0;
}

int RunMessage(const QStringList& args) {
    QString rich;
    if (args[0] == "locked") {
        rich = Wizard::getLockedPathsErrorMessage(args.mid(1));
    } else {
        rich = Wizard::errorSessionMessage(QVector<QString>(args.begin() + 1, args.end()));
    }
    Print("rich: " + rich);
    Print("plain: " + PlainLines(rich));
    return 0;
}

}  // namespace

bool IsDestinationCommand(const QString& command) {
    return command == "dest" || command == "session-filter" || command == "locked" || command == "failed-msg";
}

int RunDestinationCommand(const QStringList& args) {
    if (args.isEmpty()) return 2;
    Logger::Initialize(Logger::TYPE_STDERR, ustring(), ustring(), 0);
    int status = 2;
    if (args[0] == "dest") {
        status = RunDest(args);
    } else if (args[0] == "session-filter") {
        status = RunSessionFilter(args);
    } else if (args[0] == "locked" || args[0] == "failed-msg") {
        status = RunMessage(args);
    }
    Logger::Destroy();
    return status;
}
