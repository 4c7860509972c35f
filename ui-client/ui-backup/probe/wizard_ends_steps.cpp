// The wizard's first and last pages from the command line:
//   welcome [--choose CODE] [--overlay] [--key NAME]... [--grab FILE] [--wait MS]
//            a wizard on its welcome page, the steps in order: --choose
//            picks the language menu's entry CODE ("def" or a language
//            code; the settings database is data/db/sys.sqlite of the data
//            root), --overlay clicks the info button, --key sends a key to
//            the window, --grab saves a picture of the window, --wait
//            leaves the window up for MS ms or until it closes (keys from
//            outside reach it meanwhile). Prints "bus NAME(ARGS)" for a
//            signal on the bus, "overlay shown" and "overlay hidden" as the
//            overlay changes, after each key "page N", and "closed" once
//            the window has closed. An overlay still shown at the end is
//            closed without a line.
//   finish --server S --user U --share SH --path P --src PATH[:SUB,SUB]...
//          [--dump] [--grab FILE]
//            the finish page summarising that destination and those sources
//            (SUB: the unchecked sub-folders below PATH); it is shown, left
//            with Back and shown again, so its summary is refreshed twice.
//            --dump prints "LABEL|VALUE" of the destination's rows, "source
//            PATH tooltip=TEXT" per source row (the tooltip as it is set)
//            and "heights A B" of the two tables.
#include "wizard_ends_steps.h"

#include <QAction>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QKeySequence>
#include <QSignalMapper>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>

#include "Logger.h"
#include "global-connecter.h"
#include "page-mask.h"
#include "summarize-table.h"
#include "vant-button.h"
#include "vant-icon-button.h"
#include "vant-icon-menu.h"
#include "wizard.h"
#include "wizard_sheets.h"

namespace {

using probesheets::BusPrinter;
using probesheets::Line;
using probesheets::ProbeHost;


bool ShowWizard(Wizard& wizard)
{
    wizard.show();
    if (QTest::qWaitForWindowExposed(&wizard)) return true;
    std::fprintf(stderr, "the wizard was not exposed\n");
    return false;
}

bool Grab(QWidget& window, const QString& file)
{
    if (window.grab().save(file, "PNG")) return true;
    std::fprintf(stderr, "cannot save the picture to %s\n", qPrintable(file));
    return false;
}

// The welcome page's steps, run in order; the overlay's loop runs the steps
// after it from inside.
class WelcomeRun {
public:
    WelcomeRun(Wizard& wizard, QStringList steps) : m_wizard(wizard), m_steps(std::move(steps))
    {
        m_page = wizard.welcomePage();
        // An overlay closed by a key from outside (during a wait) is told
        // once the page has hidden it.
        QObject::connect(m_page->mask(), &PageMask::buttonClick, m_page, [this] { noteOverlay(); },
                         Qt::QueuedConnection);
    }

    int run()
    {
        runFrom(0);
        return m_status;
    }

private:
    void runFrom(int first)
    {
        for (int i = first; i < m_steps.size() && m_status == 0; ++i) {
            const QString& step = m_steps[i];
            if (step == "overlay") {
                // The click returns once the overlay is hidden: the rest
                // runs inside its loop.
                QTimer::singleShot(0, m_page, [this, i] {
                    noteOverlay();
                    runFrom(i + 1);
                    if (m_page->overlayShown()) m_page->hideMask();
                });
                m_page->infoButton()->click();
                return;
            }
            if (step.startsWith("choose ")) {
                choose(step.mid(7));
            } else if (step.startsWith("key ")) {
                const QKeyCombination key = QKeySequence::fromString(step.mid(4))[0];
                QTest::keyClick(&m_wizard, key.key(), key.keyboardModifiers());
                // The key the window hands to its page is posted.
                QCoreApplication::sendPostedEvents();
                noteOverlay();
                if (!m_wizard.isVisible()) {
                    Line("closed");
                    return;
                }
                Line(QString("page %1").arg(m_wizard.currentPage()));
            } else if (step.startsWith("grab ")) {
                if (!Grab(m_wizard, step.mid(5))) m_status = 1;
            } else if (step.startsWith("wait ")) {
                QDeadlineTimer deadline(step.mid(5).toInt());
                while (m_wizard.isVisible() && !deadline.hasExpired()) QTest::qWait(20);
                if (!m_wizard.isVisible()) {
                    Line("closed");
                    return;
                }
            }
        }
    }

    void choose(const QString& code)
    {
        auto* mapper = m_page->languageMenu()->findChild<QSignalMapper*>();
        auto* action = mapper != nullptr ? qobject_cast<QAction*>(mapper->mapping(code)) : nullptr;
        if (action == nullptr) {
            std::fprintf(stderr, "the language menu has no entry %s\n", qPrintable(code));
            m_status = 1;
            return;
        }
        action->trigger();
    }

    void noteOverlay()
    {
        const bool shown = m_page->overlayShown();
        if (shown != m_shown) Line(shown ? "overlay shown" : "overlay hidden");
        m_shown = shown;
    }

    Wizard& m_wizard;
    WelcomePage* m_page;
    QStringList m_steps;
    bool m_shown = false;
    int m_status = 0;
};

int RunWelcome(const QStringList& args)
{
    QStringList steps;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--overlay") {
            steps << "overlay";
            continue;
        }
        if (i + 1 >= args.size()) return 2;
        const QString value = args[++i];
        if (args[i - 1] == "--choose") {
            steps << "choose " + value;
        } else if (args[i - 1] == "--key" && !QKeySequence::fromString(value).isEmpty()) {
            steps << "key " + value;
        } else if (args[i - 1] == "--grab") {
            steps << "grab " + value;
        } else if (args[i - 1] == "--wait" && value.toInt() > 0) {
            steps << "wait " + value;
        } else {
            return 2;
        }
    }
    Logger::Initialize(Logger::TYPE_STDERR, ustring(), ustring(), 0);
    int status = 1;
    {
        probesheets::Settings settings;
        if (settings.ok) {
            ProbeHost host;
            BusPrinter bus(GlobalConnecter::getInstance());
            Wizard wizard(Wizard::MODE_FIRST_RUN, &host);
            if (ShowWizard(wizard)) status = WelcomeRun(wizard, steps).run();
        }
    }
    Logger::Destroy();
    return status;
}

// "PATH[:SUB,SUB]" as a source.
BackupSessionInfo Source(const QString& text)
{
    BackupSessionInfo source;
    const qsizetype colon = text.indexOf(':');
    source.path = colon < 0 ? text : text.left(colon);
    if (colon >= 0) {
        for (const QString& sub : text.mid(colon + 1).split(',', Qt::SkipEmptyParts)) source.unchecked.append(sub);
    }
    return source;
}

void DumpSummary(const SummarizeTable& summary)
{
    const QTableWidget* server = summary.serverTable();
    for (int row = 0; row < server->rowCount(); ++row)
        Line(server->item(row, 1)->text() + "|" + server->item(row, 2)->text());
    const QTableWidget* client = summary.clientTable();
    for (int row = 0; row < client->rowCount(); ++row) {
        const QTableWidgetItem* item = client->item(row, 1);
        Line("source " + item->text() + " tooltip=" + item->toolTip());
    }
    Line(QString("heights %1 %2").arg(server->height()).arg(client->height()));
}

int RunFinish(const QStringList& args)
{
    QString server, user, share, path, grab;
    bool dump = false;
    QVector<BackupSessionInfo> sources;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--dump") {
            dump = true;
            continue;
        }
        if (i + 1 >= args.size()) return 2;
        const QString& name = args[i];
        const QString& value = args[++i];
        if (name == "--server") {
            server = value;
        } else if (name == "--user") {
            user = value;
        } else if (name == "--share") {
            share = value;
        } else if (name == "--path") {
            path = value;
        } else if (name == "--src") {
            sources << Source(value);
        } else if (name == "--grab") {
            grab = value;
        } else {
            return 2;
        }
    }
    if (server.isEmpty() || user.isEmpty() || share.isEmpty() || sources.isEmpty()) return 2;
    Logger::Initialize(Logger::TYPE_STDERR, ustring(), ustring(), 0);
    int status = 1;
    {
        ProbeHost host;
        Wizard wizard(Wizard::MODE_FIRST_RUN, &host);
        ConnectionInfo info;
        info.server_name = ustring(server.toUtf8().constData());
        info.username = ustring(user.toUtf8().constData());
        wizard.setConnectionEntry(info, ProxyInfo(), TunnelInfo());
        SessionInfo destination;
        destination.share_name = ustring(share.toUtf8().constData());
        destination.remote_path = ustring(path.toUtf8().constData());
        wizard.findChild<SetSyncFolderPage*>()->restoreChoice(destination, sources);
        wizard.setCurrentPage(3);
        if (ShowWizard(wizard)) {
            auto* page = wizard.findChild<FinishPage*>();
            page->backButton()->click();
            wizard.slotChangeToNextPage();
            status = 0;
            if (wizard.currentPage() != 3) {
                std::fprintf(stderr, "the wizard did not come back to the finish page\n");
                status = 1;
            }
            if (status == 0 && dump) DumpSummary(*page->summary());
            if (status == 0 && !grab.isEmpty() && !Grab(wizard, grab)) status = 1;
        }
    }
    Logger::Destroy();
    return status;
}

}  // namespace

bool IsWizardEndsCommand(const QString& command) { return command == "welcome" || command == "finish"; }

int RunWizardEndsCommand(const QStringList& args)
{
    if (args.isEmpty()) return 2;
    if (args[0] == "welcome") return RunWelcome(args);
    if (args[0] == "finish") return RunFinish(args);
    return 2;
}
