// The set-up wizard from the command line:
//   errtext CODE...          the sentence of each server error code, one a line
//   wizop OP [OPTION...]     one server operation of the wizard behind its
//                            sheet over a wizard window
//   wizard [OPTION...] [--page N] [--key NAME]... [--wait MS] [--grab FILE] [--close]
//                            the wizard window taken through the steps in
//                            order (--wait leaves it up for MS ms; --grab
//                            saves a picture of it, and on the backup folder
//                            page prints "destination row X Y W H", where
//                            the row's widgets lie in that picture); "page N"
//                            after each, "closed" once the window has closed
//   connect --server TEXT --user U --password P [--ssl 0|1]
//           [--proxy-user U --proxy-password P] [--answer ...]
//                            Next pressed once on the wizard's connection
//                            page with that form (the proxy setting, not
//                            used for the route, only stored), then
//                            "next=0|1 views=A,B server_name=X computer=X
//                            linked=0|1 session=set|empty" of the wizard,
//                            and "upgrade=BUILD" when the client's upgrade
//                            was asked for
//   select OPTION... --pc NAME --choose SHARE[/FOLDER]... [--build N]
//          [--rename NAME]
//                            Select pressed on the backup folder page's
//                            chooser: "dialog: SHARES" when the server
//                            folder dialog shows, "pc field: NAME" of it
//                            (the choice then made in it, the computer
//                            name typed over with --rename), "TEXT|DISPLAY"
//                            of the destination after,
//                            and "views=A,B" of the wizard
//   wizard-run --server TEXT --user U --password P [--src P]... [--uncheck P]...
//              [--choose SHARE[/FOLDER]] [--back] [--done N] [--answer ...]
//                            the connection page's Next with that form, the
//                            sources checked (and sub-folders unchecked) on
//                            the backup folder page, the destination chosen
//                            in its server folder dialog (the default one
//                            without --choose), Next (--back: Back), then Done on the finish
//                            page N times (default 1), reading a line of
//                            standard input before each further one: "page N"
//                            after each step, "finished" once the wizard
//                            has handed over; the link goes to the settings
//                            database data/db/sys.sqlite of the data root
//   enable-session OPTION... --conn-id N --dest TEXT --src P [--unchecked SUB]...
//                            one backup session made from the share
//                            templates of the account's shares: "result N
//                            session=ID"
// OP: testconn, auth, relink-auth, pkg, views, unlink, conflict, register.
// OPTIONs: --server HOST:PORT, --user U, --password P, --ssl 0|1 (default
// 1), --session T, --signature S (a pinned certificate, which is then the
// only check of it), --stored-signature S (the pin without that mark, as
// the preferences' re-link gives it), --view N, --path P (the computer's name is
// "loftra-probe"), and any number of
// --answer KIND:VALUE, which answer the sheets that ask something, in order:
// otp:CODE (the code sheet; "otp:" an empty code), cert:proceed|cancel,
// readonly:yes|no, relay:ok|notnow, ok, cancel. A sheet that only informs
// takes OK (and an "ok" answer when that is the next one).
// Output: "shown: TEXT" for every sheet or message box, as it shows; for
// wizop then "result N" and KEY=VALUE for what the operation wrote:
// session=set|empty and ssl_allow_untrust (auth), protocol_version and
// hb_id (testconn), build and alias (pkg), views=A,B (views). A signal that
// reaches the signal bus prints "bus NAME(ARGS)". Log lines go to standard
// error at level 7; passwords and sessions never appear in them.
#include "wizard_steps.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMessageBox>
#include <QMetaMethod>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QtMath>

#include <cstdio>
#include <list>
#include <memory>
#include <vector>

#include "Logger.h"
#include "Places.h"
#include "backup-chooser.h"
#include "connection-setting-page.h"
#include "treedialog/set-sync-folder.h"
#include "global-connecter.h"
#include "str-table.h"
#include "system-settings.h"
#include "vant-button.h"
#include "vant-combo-box.h"
#include "vant-input-sheet.h"
#include "vant-message-sheet.h"
#include "vant-tree-widget.h"
#include "wizard.h"
#include "wizard_sheets.h"

namespace {

using probesheets::BusPrinter;
using probesheets::Line;
using probesheets::Plain;
using probesheets::ProbeHost;
using probesheets::SheetAnswerer;


struct Options {
    ConnectionEntry entry;
    unsigned long long view = 0;
    QString path;
    QStringList answers;
    // The window's steps, in order: "page N", "key NAME", "wait MS",
    // "grab FILE", "close".
    QStringList steps;
};

// Reads the options; false for one it does not know or a bad value.
bool ReadOptions(const QStringList& args, bool windowSteps, Options* o)
{
    ConnectionInfo& info = o->entry.conn_info;
    // The name a log-in registers this computer under.
    info.computer_name = "loftra-probe";
    for (int i = 0; i < args.size(); ++i) {
        const QString& name = args[i];
        if (windowSteps && name == "--close") {
            o->steps << "close";
            continue;
        }
        if (i + 1 >= args.size()) return false;
        const QString value = args[++i];
        bool ok = true;
        if (name == "--server") {
            info.server_name = ustring(value.toStdString());
            const int colon = value.lastIndexOf(':');
            info.server_ip = ustring(value.left(colon < 0 ? value.size() : colon).toStdString());
            if (colon >= 0) info.server_port = value.mid(colon + 1).toInt(&ok);
        } else if (name == "--user") {
            info.username = ustring(value.toStdString());
        } else if (name == "--password") {
            info.password = ustring(value.toStdString());
        } else if (name == "--ssl") {
            ok = value == "0" || value == "1";
            info.use_ssl = value == "1";
        } else if (name == "--session") {
            info.session = ustring(value.toStdString());
        } else if (name == "--signature") {
            // A stored link to a self-signed server: the pin is its check.
            info.ssl_signature = ustring(value.toStdString());
            info.ssl_allow_untrust = true;
        } else if (name == "--stored-signature") {
            // The stored pin alone, as the preferences' re-link passes it.
            info.ssl_signature = ustring(value.toStdString());
        } else if (name == "--view") {
            o->view = value.toULongLong(&ok);
        } else if (name == "--path") {
            o->path = value;
        } else if (name == "--answer") {
            o->answers << value;
        } else if (windowSteps && name == "--page") {
            value.toInt(&ok);
            o->steps << "page " + value;
        } else if (windowSteps && name == "--wait") {
            const int ms = value.toInt(&ok);
            ok = ok && ms >= 0;
            o->steps << "wait " + value;
        } else if (windowSteps && name == "--grab") {
            o->steps << "grab " + value;
        } else if (windowSteps && name == "--key") {
            ok = !QKeySequence::fromString(value).isEmpty();
            o->steps << "key " + value;
        } else {
            return false;
        }
        if (!ok) return false;
    }
    // Qt takes "--session" off the command line for its session manager
    // before the probe sees it; the value comes back from there.
    if (qApp->isSessionRestored()) {
        const QString key = qApp->sessionKey();
        info.session = ustring((qApp->sessionId() + (key.isEmpty() ? QString() : "_" + key)).toStdString());
    }
    return true;
}

void StartLog()
{
    Logger::Initialize(Logger::TYPE_STDERR, ustring(), ustring(), 0);
    for (const char* component : {"wizard_debug", "proto_ui_debug"})
        Logger::SetThreshold(ustring(component), Logger::LV_DEBUG);
}

QString Names(const std::list<View>& views)
{
    QStringList names;
    for (const View& v : views) names << QString::fromUtf8(v.name.c_str());
    return names.join(',');
}

// One operation over `parent`; -1000 for an unknown one.
int Operate(const QString& op, Options& o, QWidget* parent, QStringList* written)
{
    ConnectionInfo& info = o.entry.conn_info;
    if (op == "testconn") {
        ConnectionInfo::VersionInfo version;
        const int r = Wizard::testConnection(info, o.entry.proxy_info, o.entry.tunnel_info, version, parent);
        *written << QString("protocol_version=%1").arg(info.protocol_ver)
                 << "hb_id=" + QString::fromUtf8(info.hb_id.c_str());
        return r;
    }
    if (op == "auth" || op == "relink-auth") {
        int r = 0;
        Wizard::authSessionAndHandleError(op == "auth" ? Wizard::AUTH_NEW : Wizard::AUTH_BY_SESSION, info,
                                          o.entry.tunnel_info, o.entry.proxy_info, std::string(), r, parent);
        *written << QString("session=%1").arg(info.session.empty() ? "empty" : "set")
                 << QString("ssl_allow_untrust=%1").arg(info.ssl_allow_untrust ? 1 : 0);
        return r;
    }
    if (op == "pkg") {
        ustring alias;
        ConnectionInfo::VersionInfo version;
        const bool ok = Wizard::queryPkgInfo(o.entry, alias, version, parent);
        *written << QString("build=%1").arg(version.build_number) << "alias=" + QString::fromUtf8(alias.c_str());
        return ok ? 1 : 0;
    }
    if (op == "views") {
        std::list<View> views;
        const int r = Wizard::getListView(info, o.entry.tunnel_info, o.entry.proxy_info, views, parent);
        *written << "views=" + Names(views);
        return r;
    }
    if (op == "unlink") return Wizard::unlinkConnection(o.entry, parent) ? 1 : 0;
    if (op == "conflict") return Wizard::checkConflictWithOtherBackup(o.entry, o.view, o.path, parent);
    if (op == "register") return Wizard::registerSession(o.entry, o.view, o.path, parent) ? 1 : 0;
    return -1000;
}

int Finish(const SheetAnswerer& answerer)
{
    if (!answerer.unused().isEmpty()) {
        std::fprintf(stderr, "answers left over: %s\n", qPrintable(answerer.unused().join(' ')));
        return 1;
    }
    return answerer.failed() ? 1 : 0;
}

int RunOperation(const QStringList& args)
{
    if (args.size() < 2) return 2;
    Options o;
    if (!ReadOptions(args.mid(2), false, &o)) return 2;
    const QString op = args[1];
    static const QStringList kOps{"testconn", "auth", "relink-auth", "pkg", "views", "unlink", "conflict", "register"};
    if (!kOps.contains(op)) return 2;
    StartLog();
    ProbeHost host;
    Wizard wizard(Wizard::MODE_FIRST_RUN, &host);
    wizard.setCurrentPage(1);
    wizard.show();
    if (!QTest::qWaitForWindowExposed(&wizard)) std::fprintf(stderr, "the wizard was not exposed\n");
    BusPrinter bus(GlobalConnecter::getInstance());
    SheetAnswerer answerer(o.answers);
    QStringList written;
    const int result = Operate(op, o, &wizard, &written);
    Line(QString("result %1").arg(result));
    for (const QString& line : written) Line(line);
    Logger::Destroy();
    return Finish(answerer);
}

// Saves the window's picture to `file`; on the backup folder page also
// prints where the destination row's shown widgets lie in it.
bool Grab(Wizard& wizard, const QString& file)
{
    const QPixmap picture = wizard.grab();
    if (!picture.save(file, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return false;
    }
    auto* page = wizard.findChild<SetSyncFolderPage*>();
    if (page == nullptr || !page->isVisible()) return true;
    const BackupChooser* chooser = page->chooser();
    QRect row;
    for (QWidget* part : {static_cast<QWidget*>(chooser->destinationLabel()),
                          static_cast<QWidget*>(chooser->pathLabel()), static_cast<QWidget*>(chooser->selectButton())}) {
        if (part->isVisible()) row |= QRect(part->mapTo(&wizard, QPoint(0, 0)), part->size());
    }
    const qreal ratio = picture.devicePixelRatio();
    const QRect shown(QPoint(qFloor(row.left() * ratio), qFloor(row.top() * ratio)),
                      QPoint(qCeil((row.right() + 1) * ratio) - 1, qCeil((row.bottom() + 1) * ratio) - 1));
    Line(QString("destination row %1 %2 %3 %4").arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height()));
    return true;
}

int RunWindow(const QStringList& args)
{
    Options o;
    if (!ReadOptions(args.mid(1), true, &o)) return 2;
    StartLog();
    ProbeHost host;
    BusPrinter bus(GlobalConnecter::getInstance());
    SheetAnswerer answerer(o.answers);
    {
        Wizard wizard(Wizard::MODE_FIRST_RUN, &host);
        if (!o.entry.conn_info.session.empty())
            wizard.setConnectionEntry(o.entry.conn_info, o.entry.proxy_info, o.entry.tunnel_info);
        wizard.show();
        if (!QTest::qWaitForWindowExposed(&wizard)) std::fprintf(stderr, "the wizard was not exposed\n");
        for (const QString& step : o.steps) {
            if (step.startsWith("page ")) {
                wizard.setCurrentPage(step.mid(5).toInt());
            } else if (step.startsWith("wait ")) {
                // The window stays up as it is, for a look at it.
                QTest::qWait(step.mid(5).toInt());
            } else if (step.startsWith("grab ")) {
                if (!Grab(wizard, step.mid(5))) return 1;
            } else if (step.startsWith("key ")) {
                const QKeyCombination key = QKeySequence::fromString(step.mid(4))[0];
                QTest::keyClick(&wizard, key.key(), key.keyboardModifiers());
            } else {
                wizard.close();
            }
            // What the step posted (a key handed to the page) is handled.
            QTest::qWait(50);
            if (!wizard.isVisible()) {
                Line("closed");
                break;
            }
            Line(QString("page %1").arg(wizard.currentPage()));
        }
    }
    Logger::Destroy();
    return Finish(answerer);
}

// The connection page's form and the proxy setting of a "connect" run.
struct ConnectOptions {
    QString server;
    QString user;
    QString password;
    bool ssl = true;
    ProxyInfo proxy;
    QStringList answers;
};

bool ReadConnectOptions(const QStringList& args, ConnectOptions* o)
{
    bool server = false;
    for (int i = 0; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) return false;
        const QString& name = args[i];
        const QString& value = args[i + 1];
        if (name == "--server") {
            o->server = value;
            server = true;
        } else if (name == "--user") {
            o->user = value;
        } else if (name == "--password") {
            o->password = value;
        } else if (name == "--ssl") {
            if (value != "0" && value != "1") return false;
            o->ssl = value == "1";
        } else if (name == "--proxy-user") {
            o->proxy.user_name = value.toStdString();
        } else if (name == "--proxy-password") {
            o->proxy.password = value.toStdString();
        } else if (name == "--answer") {
            o->answers << value;
        } else {
            return false;
        }
    }
    return server;
}

// The line edit of the form named (for screen readers) by string `text`.
QLineEdit* FormField(ConnectionSettingWidget* form, int text)
{
    for (QLineEdit* edit : form->findChildren<QLineEdit*>()) {
        if (edit->accessibleName() == StrTable::LoadStr(text)) return edit;
    }
    return nullptr;
}

// Fills the connection page's form, presses Next once and prints what the
// wizard holds after it; 1 when the form is not as the page builds it.
int PressNext(Wizard& wizard, const ConnectOptions& o)
{
    auto* page = wizard.findChild<ConnectionSettingPage*>();
    ConnectionSettingWidget* form = page->form();
    QLineEdit* user = FormField(form, 101);
    QLineEdit* password = FormField(form, 246);
    if (user == nullptr || password == nullptr) {
        std::fprintf(stderr, "the connection form has no user or password field\n");
        return 1;
    }
    form->serverField()->setEditText(o.server);
    user->setText(o.user);
    password->setText(o.password);
    form->m_sslCheckBox->setChecked(o.ssl);
    bool moved = false;
    QString upgrade;
    QObject::connect(page, &ConnectionSettingPage::sigChangeToNextPage, [&moved] { moved = true; });
    QObject::connect(&wizard, &Wizard::sigWizardUpgradeClient,
                     [&upgrade](long build) { upgrade = QString::number(build); });
    page->nextButton()->click();
    const ConnectionInfo& info = wizard.connectionEntry().conn_info;
    Line(QString("next=") + (moved ? "1" : "0") + " views=" + Names(wizard.views()) +
         " server_name=" + QString::fromUtf8(info.server_name.c_str()) +
         " computer=" + QString::fromUtf8(info.computer_name.c_str()) + " linked=" + QString::number(info.linked) +
         " session=" + (info.session.empty() ? "empty" : "set"));
    if (!upgrade.isEmpty()) Line("upgrade=" + upgrade);
    return 0;
}

int RunConnect(const QStringList& args)
{
    ConnectOptions o;
    if (!ReadConnectOptions(args.mid(1), &o)) return 2;
    StartLog();
    // The proxy setting is stored, as the preferences store it, in a
    // settings database of the probe's own data root.
    const std::string data = DataFolderPath();
    if (data.empty() || !QDir().mkpath(QString::fromStdString(data + "/db")) ||
        SystemDB::initialize(ustring(data + "/db/settings.sqlite")) != 0) {
        std::fprintf(stderr, "cannot open a settings database below \"%s\"\n", data.c_str());
        Logger::Destroy();
        return 1;
    }
    // Only the setting as the page reads it: no proxy is used for the route.
    SystemSettings::setProxySetting(o.proxy);
    ProbeHost host;
    SheetAnswerer answerer(o.answers);
    int status = 0;
    {
        Wizard wizard(Wizard::MODE_FIRST_RUN, &host);
        wizard.setCurrentPage(1);
        wizard.show();
        if (!QTest::qWaitForWindowExposed(&wizard)) std::fprintf(stderr, "the wizard was not exposed\n");
        status = PressNext(wizard, o);
    }
    SystemDB::destroy();
    Logger::Destroy();
    return status != 0 ? status : Finish(answerer);
}

// Picks `choice` ("SHARE" or "SHARE/FOLDER/...") in the server folder
// dialog once it shows, printing the shares it offers, and presses OK;
// closes the dialog when the choice is not in its tree.
class DialogChooser : public QObject {
public:
    DialogChooser(QString choice, QString rename, bool renames)
        : m_choice(std::move(choice)), m_rename(std::move(rename)), m_renames(renames)
    {
        qApp->installEventFilter(this);
    }
    ~DialogChooser() override { qApp->removeEventFilter(this); }

    bool missed = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* dialog = qobject_cast<VantTreeDialog*>(watched);
        if (dialog == nullptr || event->type() != QEvent::Show) return false;
        QPointer<VantTreeDialog> d(dialog);
        QTimer::singleShot(0, dialog, [this, d] {
            if (d) Choose(d);
        });
        return false;
    }

private:
    void Choose(VantTreeDialog* dialog)
    {
        QTreeWidget* tree = dialog->getContext()->treeWidget;
        QStringList shares;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) shares << tree->topLevelItem(i)->text(0);
        Line("dialog: " + shares.join(','));
        const QStringList names = m_choice.split('/', Qt::SkipEmptyParts);
        QTreeWidgetItem* at = nullptr;
        for (int i = 0; i < tree->topLevelItemCount() && !names.isEmpty(); ++i) {
            // A share by its name ("home" shows as "Loftra (home)").
            auto* share = dynamic_cast<FileSystemTreeWidgetItem*>(tree->topLevelItem(i));
            if (share != nullptr && share->path == names.first()) at = share;
        }
        for (int n = 1; n < names.size() && at != nullptr; ++n) {
            at->setExpanded(true);
            QTreeWidgetItem* next = nullptr;
            for (int c = 0; c < at->childCount(); ++c) {
                if (at->child(c)->text(0) == names[n]) next = at->child(c);
            }
            at = next;
        }
        if (at == nullptr) {
            std::fprintf(stderr, "no %s in the server folder dialog\n", qPrintable(m_choice));
            missed = true;
            dialog->reject();
            return;
        }
        tree->setCurrentItem(at);
        QLineEdit* name = dialog->getContext()->pcNameEdit;
        Line("pc field: " + (name != nullptr ? name->text() : QString("none")));
        if (m_renames && name != nullptr) name->setText(m_rename);
        dialog->getContext()->applyButton->click();
    }

    QString m_choice;
    QString m_rename;
    bool m_renames;
};

// Select pressed on a backup folder page's chooser, with the dialog's
// choice made by DialogChooser; then the destination "TEXT|DISPLAY" and the
// wizard's views.
int RunSelect(const QStringList& args)
{
    QStringList rest = args.mid(1);
    QString pc, choice, rename;
    bool hasPc = false, hasChoice = false, renames = false, buildOk = true;
    int build = 0;
    for (int i = 0; i + 1 < rest.size();) {
        if (rest[i] == "--pc") {
            pc = rest[i + 1];
            hasPc = true;
        } else if (rest[i] == "--choose") {
            choice = rest[i + 1];
            hasChoice = true;
        } else if (rest[i] == "--rename") {
            rename = rest[i + 1];
            renames = true;
        } else if (rest[i] == "--build") {
            build = rest[i + 1].toInt(&buildOk);
        } else {
            i += 2;
            continue;
        }
        rest.remove(i, 2);
    }
    Options o;
    if (!hasPc || !hasChoice || !buildOk || !ReadOptions(rest, false, &o)) return 2;
    o.entry.conn_info.computer_name = ustring(pc.toUtf8().constData());
    // The server's build decides whether the dialog lists folders.
    o.entry.conn_info.version_info.build_number = build;
    o.entry.conn_info.conn_id = 1;
    StartLog();
    ProbeHost host;
    int status = 0;
    {
        Wizard wizard(Wizard::MODE_FIRST_RUN, &host);
        auto* page = new SetSyncFolderPage(&wizard);
        BackupChooser* chooser = page->chooser();
        wizard.show();
        if (!QTest::qWaitForWindowExposed(&wizard)) std::fprintf(stderr, "the wizard was not exposed\n");
        chooser->setServerInfo(o.entry, {});
        SheetAnswerer answerer(o.answers);
        DialogChooser picker(choice, rename, renames);
        chooser->selectButton()->click();
        Line(chooser->getRemoteSyncPath() + "|" + chooser->displayPath);
        Line("views=" + Names(wizard.views()));
        status = Finish(answerer);
        if (picker.missed) status = 1;
    }
    Logger::Destroy();
    return status;
}

// Opens the settings database of the probe's data root; false after a line
// on stderr.
bool OpenSettings()
{
    const std::string data = DataFolderPath();
    if (data.empty() || !QDir().mkpath(QString::fromStdString(data + "/db")) ||
        SystemDB::initialize(ustring(data + "/db/sys.sqlite")) != 0) {
        std::fprintf(stderr, "cannot open a settings database below \"%s\"\n", data.c_str());
        return false;
    }
    return true;
}

// Takes every "NAME VALUE" of `names` out of `args` into `out` (in order);
// false when one has no value.
bool TakeRepeated(QStringList& args, const QStringList& names, QMap<QString, QStringList>& out)
{
    for (int i = 0; i < args.size();) {
        if (!names.contains(args[i])) {
            i += 2;
            continue;
        }
        if (i + 1 >= args.size()) return false;
        out[args[i]] << args[i + 1];
        args.remove(i, 2);
    }
    return true;
}

// Done on the finish page `times` times; "finished" once the wizard handed
// over, else "page N".
void PressDone(Wizard& wizard, const ProbeHost& host, int times)
{
    for (int i = 0; i < times; ++i) {
        if (i > 0) {
            // The caller changes the world between the presses.
            char line[256];
            if (std::fgets(line, sizeof line, stdin) == nullptr) break;
        }
        wizard.findChild<FinishPage*>()->doneButton()->click();
        QTest::qWait(20);
        if (host.wizardDone() && !wizard.isVisible()) {
            Line("finished");
            return;
        }
        Line(QString("page %1").arg(wizard.currentPage()));
    }
}

int RunWizardRun(const QStringList& args)
{
    QStringList rest = args.mid(1);
    const bool back = rest.removeAll("--back") > 0;
    QMap<QString, QStringList> taken;
    if (!TakeRepeated(rest, {"--src", "--uncheck", "--choose", "--done"}, taken)) return 2;
    ConnectOptions o;
    if (!ReadConnectOptions(rest, &o) || taken["--choose"].size() > 1 || taken["--done"].size() > 1) return 2;
    bool ok = true;
    const int done = taken["--done"].isEmpty() ? 1 : taken["--done"].first().toInt(&ok);
    if (!ok || done < 1) return 2;
    StartLog();
    if (!OpenSettings()) {
        Logger::Destroy();
        return 1;
    }
    ProbeHost host;
    SheetAnswerer answerer(o.answers);
    int status = 0;
    {
        Wizard wizard(Wizard::MODE_FIRST_RUN, &host);
        wizard.setCurrentPage(1);
        wizard.show();
        if (!QTest::qWaitForWindowExposed(&wizard)) std::fprintf(stderr, "the wizard was not exposed\n");
        auto* connection = wizard.findChild<ConnectionSettingPage*>();
        ConnectionSettingWidget* form = connection->form();
        QLineEdit* user = FormField(form, 101);
        QLineEdit* password = FormField(form, 246);
        if (user == nullptr || password == nullptr) {
            std::fprintf(stderr, "the connection form has no user or password field\n");
            status = 1;
        } else {
            form->serverField()->setEditText(o.server);
            user->setText(o.user);
            password->setText(o.password);
            form->m_sslCheckBox->setChecked(o.ssl);
            connection->nextButton()->click();
            Line(QString("page %1").arg(wizard.currentPage()));
        }
        auto* page = wizard.findChild<SetSyncFolderPage*>();
        if (status == 0 && wizard.currentPage() == 2) {
            BackupChooser* chooser = page->chooser();
            for (const QString& src : taken["--src"]) chooser->checkPath(src);
            for (const QString& sub : taken["--uncheck"]) chooser->uncheckPath(sub);
            std::unique_ptr<DialogChooser> picker;
            if (!taken["--choose"].isEmpty()) {
                picker = std::make_unique<DialogChooser>(taken["--choose"].first(), QString(), false);
                chooser->selectButton()->click();
                if (picker->missed) status = 1;
            }
            (back ? page->backButton() : page->nextButton())->click();
            QTest::qWait(20);
            Line(QString("page %1").arg(wizard.currentPage()));
        }
        if (status == 0 && wizard.currentPage() == 3) PressDone(wizard, host, done);
    }
    SystemDB::destroy();
    Logger::Destroy();
    return status != 0 ? status : Finish(answerer);
}

int RunEnableSession(const QStringList& args)
{
    QStringList rest = args.mid(1);
    QMap<QString, QStringList> taken;
    if (!TakeRepeated(rest, {"--conn-id", "--dest", "--src", "--unchecked"}, taken)) return 2;
    if (taken["--conn-id"].size() != 1 || taken["--dest"].size() != 1 || taken["--src"].size() != 1) return 2;
    bool ok = false;
    const qulonglong connId = taken["--conn-id"].first().toULongLong(&ok);
    Options o;
    if (!ok || connId == 0 || !ReadOptions(rest, false, &o)) return 2;
    o.entry.conn_info.conn_id = connId;
    StartLog();
    if (!OpenSettings()) {
        Logger::Destroy();
        return 1;
    }
    ProbeHost host;
    SheetAnswerer answerer(o.answers);
    {
        Wizard wizard(Wizard::MODE_FIRST_RUN, &host);
        wizard.setConnectionEntry(o.entry.conn_info, o.entry.proxy_info, o.entry.tunnel_info);
        wizard.setCurrentPage(1);
        wizard.show();
        if (!QTest::qWaitForWindowExposed(&wizard)) std::fprintf(stderr, "the wizard was not exposed\n");
        std::list<View> views;
        int result = Wizard::getListView(o.entry.conn_info, o.entry.tunnel_info, o.entry.proxy_info, views, &wizard);
        SessionInfo session;
        if (result == 0) {
            auto* page = wizard.findChild<SetSyncFolderPage*>();
            page->updateSessionList(views);
            const QString dest = taken["--dest"].first();
            result = page->findShareBySyncPath(dest, session);
            QString share, path;
            splitShareNameAndRemotePath(dest, share, path);
            session.remote_path = ustring(path.toUtf8().constData());
        }
        if (result == 0) {
            BackupSessionInfo source;
            source.path = taken["--src"].first();
            for (const QString& sub : taken["--unchecked"]) source.unchecked.append(sub);
            result = Wizard::enableSession(o.entry, session, source, &wizard);
        }
        Line(QString("result %1 session=%2").arg(result).arg(session.id));
    }
    SystemDB::destroy();
    Logger::Destroy();
    return Finish(answerer);
}

int RunErrorTexts(const QStringList& args)
{
    if (args.size() < 2) return 2;
    for (int i = 1; i < args.size(); ++i) {
        bool ok = false;
        const int code = args[i].toInt(&ok);
        if (!ok) return 2;
        Line(Wizard::ErrCode2ErrMsg(code));
    }
    return 0;
}

}  // namespace

bool IsWizardCommand(const QString& command)
{
    return command == "errtext" || command == "wizop" || command == "wizard" || command == "connect" ||
           command == "select" || command == "wizard-run" || command == "enable-session";
}

int RunWizardCommand(const QStringList& args)
{
    if (args.isEmpty()) return 2;
    if (args[0] == "errtext") return RunErrorTexts(args);
    if (args[0] == "wizop") return RunOperation(args);
    if (args[0] == "wizard") return RunWindow(args);
    if (args[0] == "connect") return RunConnect(args);
    if (args[0] == "select") return RunSelect(args);
    if (args[0] == "wizard-run") return RunWizardRun(args);
    if (args[0] == "enable-session") return RunEnableSession(args);
    return 2;
}
