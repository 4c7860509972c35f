// The preferences window from the command line, over the settings database
// of the probe's data root (<root>/data/db/sys.sqlite, made when missing):
//   prefs FORM [--tab N | --edit | --apply | --dump | --wait MS]...
//       FORM status (backup source, connection, options), proxy,
//       wizard-proxy or wizard-rules, as the shell builds them; prints
//       "tabs=A,B", then "tab=N apply=0|1 unlink=0|1 rules=0|1" once shown
//       and after each step (--edit: the shown page reports a change;
//       --dump: each tab in turn; --wait: the window left up MS ms, for a
//       look at it). The settings database is opened only for --apply.
//   proxy (--none | --auto | --manual [--ip X] [--port Y])
//         [--auth --user U --pass P] [--apply]... [--show]
//       the proxy window with the choices clicked and the fields typed,
//       Apply pressed each time; --show: "shown mode=... ip=... port=...
//       auth=0|1 user=... pass=set|empty" of a fresh window's page
//   options [--startup 0|1] [--bw 0|1] [--language CODE] [--apply]
//       the status form's options tab edited and applied, then "stored
//       startup=0|1 bw=0|1 language=CODE"
//   unlink --answer ok|cancel [--local ok|fail|none] [--wait MS]
//       Unlink on the connection tab, confirmed or not; the probe stands
//       in for the shell and reports the local unlink done (ok), failed, or
//       nothing (none; the sheet's bound, MS ms, ends it)
// Every sheet prints "shown: TEXT" as it shows; every bus signal the window
// raises prints "bus NAME()". Log lines go to standard error at debug level
// for the preferences.
#include "prefs_steps.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <cstdio>
#include <memory>

#include "DPIinfo.h"
#include "Logger.h"
#include "Places.h"
#include "generalsetting.h"
#include "global-connecter.h"
#include "language-settings.h"
#include "pref-option.h"
#include "pref-proxy.h"
#include "str-table.h"
#include "system-settings.h"
#include "vant-button.h"
#include "vant-combo-box.h"
#include "vant-message-sheet.h"
#include "wizard_sheets.h"

namespace {

void Line(const QString& text) {
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

QString Plain(const QString& html) {
    QTextDocument doc;
    doc.setHtml(html);
    return doc.toPlainText().simplified();
}

int Scaled(double design) { return static_cast<int>(design * DPIinfo::getInstance()->getDPI()); }

// Prints the bus signals a preferences window raises, as they are emitted.
class BusLines : public QObject {
public:
    BusLines() {
        GlobalConnecter* bus = GlobalConnecter::getInstance();
        const std::pair<void (GlobalConnecter::*)(), const char*> watched[] = {
            {&GlobalConnecter::sigProxySettingChange, "sigProxySettingChange"},
            {&GlobalConnecter::sigUpdateTray, "sigUpdateTray"},
            {&GlobalConnecter::sigUnlinkClient, "sigUnlinkClient"},
            {&GlobalConnecter::sigSyncRuleChanged, "sigSyncRuleChanged"},
            {&GlobalConnecter::sigCloseSettingDialog, "sigCloseSettingDialog"},
            {&GlobalConnecter::sigProxyButtonClicked, "sigProxyButtonClicked"},
        };
        for (const auto& [signal, name] : watched) {
            const QString line = QString("bus %1()").arg(QLatin1String(name));
            connect(bus, signal, this, [line] { Line(line); }, Qt::DirectConnection);
        }
    }
};

// Prints each message sheet as it shows; an informing one takes OK, a
// question the next answer (ok or cancel).
class Sheets : public QObject {
public:
    explicit Sheets(QStringList answers) : answers(std::move(answers)) { qApp->installEventFilter(this); }
    ~Sheets() override { qApp->removeEventFilter(this); }

    bool failed = false;
    QStringList answers;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show) return false;
        auto* sheet = qobject_cast<VantMessageSheet*>(watched);
        if (sheet == nullptr) return false;
        QStringList texts;
        for (QLabel* label : sheet->findChildren<QLabel*>()) {
            const QString text = Plain(label->text());
            if (!text.isEmpty()) texts << text;
        }
        Line("shown: " + texts.join(' '));
        const bool asks = sheet->button(QMessageBox::Discard) != nullptr;
        const bool informs = !asks && sheet->button(QMessageBox::Ok) != nullptr;
        if (!asks && !informs) return false;  // a waiting sheet: its work ends it
        int button = QMessageBox::Ok;
        if (asks) {
            const QString answer = answers.isEmpty() ? QString() : answers.takeFirst();
            if (answer == "cancel") {
                button = QMessageBox::Discard;
            } else if (answer != "ok") {
                std::fprintf(stderr, "no answer for a question sheet\n");
                failed = true;
                button = QMessageBox::Discard;
            }
        }
        QPointer<VantMessageSheet> s(sheet);
        QTimer::singleShot(0, sheet, [s, button] {
            if (s) s->done(button);
        });
        return false;
    }
};

using probesheets::Settings;


void StartLog() {
    Logger::Initialize(Logger::TYPE_STDERR, ustring(), ustring(), 0);
    Logger::SetThreshold(ustring("preference_debug"), Logger::LV_DEBUG);
}

// A window as the shell builds it for `form`; null for an unknown form.
std::unique_ptr<GeneralSetting> Build(const QString& form) {
    std::unique_ptr<GeneralSetting> w;
    if (form == "status") {
        w = std::make_unique<GeneralSetting>(false);
        w->showFolderPage();
        w->showEditConnectionPage();
        w->showOptionPage();
        w->setFixedSize(Scaled(620), Scaled(420));
    } else if (form == "proxy" || form == "wizard-proxy") {
        w = std::make_unique<GeneralSetting>(form == "wizard-proxy");
        w->showProxyPage();
        w->setFixedSize(Scaled(620), Scaled(420));
    } else if (form == "wizard-rules") {
        w = std::make_unique<GeneralSetting>(true);
        w->showFileFilterPage();
        w->setFixedSize(Scaled(420), Scaled(480));
        w->setAccessibleName(StrTable::LoadStr(118));
        w->setTabHidden(true);
    }
    return w;
}

bool Show(GeneralSetting& w) {
    w.show();
    w.raise();
    if (QTest::qWaitForWindowExposed(&w)) return true;
    std::fprintf(stderr, "the preferences window was not exposed\n");
    return false;
}

void State(const GeneralSetting& w) {
    Line(QString("tab=%1 apply=%2 unlink=%3 rules=%4")
             .arg(w.tabList()->currentRow())
             .arg(w.applyButton()->isEnabled() ? 1 : 0)
             .arg(w.unlinkButton()->isVisible() ? 1 : 0)
             .arg(w.syncRuleButton()->isVisible() ? 1 : 0));
}

int RunForm(const QStringList& args) {
    if (args.size() < 2) return 2;
    std::unique_ptr<Settings> settings;
    if (args.contains("--apply")) {
        settings = std::make_unique<Settings>();
        if (!settings->ok) return 1;
    }
    std::unique_ptr<GeneralSetting> w = Build(args[1]);
    if (!w) return 2;
    // A page's warning on Apply prints and takes OK instead of waiting.
    Sheets sheets({});
    QStringList titles;
    for (int row = 0; row < w->tabList()->count(); ++row)
        titles << w->tabList()->item(row)->data(Qt::AccessibleTextRole).toString();
    Line("tabs=" + titles.join(','));
    if (!Show(*w)) return 1;
    State(*w);
    for (int i = 2; i < args.size(); ++i) {
        const QString& step = args[i];
        if (step == "--tab" && i + 1 < args.size()) {
            bool ok = false;
            const int row = args[++i].toInt(&ok);
            if (!ok || row < 0 || row >= w->tabList()->count()) return 2;
            w->tabList()->setCurrentRow(row);
        } else if (step == "--edit") {
            auto* page = qobject_cast<PreferencePage*>(w->pageStack()->currentWidget());
            if (page != nullptr) emit page->sigContentChanged();
        } else if (step == "--apply") {
            if (!w->applyButton()->isEnabled()) {
                Line("apply is disabled");
            } else {
                QTest::mouseClick(w->applyButton(), Qt::LeftButton);
            }
        } else if (step == "--wait" && i + 1 < args.size()) {
            bool ok = false;
            const int ms = args[++i].toInt(&ok);
            if (!ok || ms < 0) return 2;
            QTest::qWait(ms);
            continue;
        } else if (step == "--dump") {
            for (int row = 0; row < w->tabList()->count(); ++row) {
                w->tabList()->setCurrentRow(row);
                State(*w);
            }
            continue;
        } else {
            return 2;
        }
        State(*w);
    }
    return 0;
}

// Types `text` into `field` as a user would (textEdited included).
void Type(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
}

void Click(QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(Scaled(8), button->height() / 2));
}

int RunProxy(const QStringList& args) {
    QString mode;
    QString ip;
    QString port;
    QString user;
    QString pass;
    bool auth = false;
    bool show = false;
    int applies = 0;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool has_value = i + 1 < args.size();
        if (a == "--none" || a == "--auto" || a == "--manual") {
            mode = a.mid(2);
        } else if (a == "--ip" && has_value) {
            ip = args[++i];
        } else if (a == "--port" && has_value) {
            port = args[++i];
        } else if (a == "--user" && has_value) {
            user = args[++i];
        } else if (a == "--pass" && has_value) {
            pass = args[++i];
        } else if (a == "--auth") {
            auth = true;
        } else if (a == "--apply") {
            ++applies;
        } else if (a == "--show") {
            show = true;
        } else {
            return 2;
        }
    }
    if (mode.isEmpty() && applies > 0) return 2;
    Settings settings;
    if (!settings.ok) return 1;
    StartLog();
    BusLines bus;
    Sheets sheets({});
    int status = 0;
    if (!mode.isEmpty()) {
        std::unique_ptr<GeneralSetting> w = Build("proxy");
        if (!Show(*w)) status = 1;
        ProxySettingPage* page = w->proxyPage();
        Click(mode == "none" ? page->noProxyChoice() : mode == "auto" ? page->autoDetectChoice() : page->manualChoice());
        if (mode == "manual") {
            Type(page->addressField(), ip);
            Type(page->portField(), port);
        }
        if (auth != page->authBox()->isChecked()) Click(page->authBox());
        if (auth) {
            Type(page->userField(), user);
            Type(page->passwordField(), pass);
        }
        for (int i = 0; i < applies; ++i) {
            // A second Apply without a change: Apply is off again, the
            // window's slot is what the button would run.
            w->slotOkButtonClicked();
        }
    }
    if (show) {
        std::unique_ptr<GeneralSetting> w = Build("proxy");
        if (!Show(*w)) status = 1;
        const ProxySettingPage* page = w->proxyPage();
        const QString shown_mode = page->manualChoice()->isChecked()       ? "manual"
                                   : page->autoDetectChoice()->isChecked() ? "auto"
                                                                           : "none";
        Line(QString("shown mode=%1 ip=%2 port=%3 auth=%4 user=%5 pass=%6")
                 .arg(shown_mode, page->addressField()->text(), page->portField()->text())
                 .arg(page->authBox()->isChecked() ? 1 : 0)
                 .arg(page->userField()->text(), page->passwordField()->text().isEmpty() ? "empty" : "set"));
    }
    Logger::Destroy();
    return status != 0 ? status : (sheets.failed ? 1 : 0);
}

int RunOptions(const QStringList& args) {
    int startup = -1;
    int bw = -1;
    QString language;
    bool apply = false;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool has_value = i + 1 < args.size();
        if ((a == "--startup" || a == "--bw") && has_value && (args[i + 1] == "0" || args[i + 1] == "1")) {
            (a == "--startup" ? startup : bw) = args[++i].toInt();
        } else if (a == "--language" && has_value) {
            language = args[++i];
        } else if (a == "--apply") {
            apply = true;
        } else {
            return 2;
        }
    }
    Settings settings;
    if (!settings.ok) return 1;
    StartLog();
    BusLines bus;
    Sheets sheets({});
    int status = 0;
    {
        std::unique_ptr<GeneralSetting> w = Build("status");
        if (!Show(*w)) status = 1;
        w->tabList()->setCurrentRow(2);
        OptionSettingPage* page = w->optionPage();
        if (startup >= 0 && page->startupBox()->isChecked() != (startup == 1)) Click(page->startupBox());
        if (bw >= 0 && page->trayIconBox()->isChecked() != (bw == 1)) Click(page->trayIconBox());
        if (!language.isEmpty()) {
            const int row = page->languageList()->findData(language);
            if (row < 0) {
                std::fprintf(stderr, "no language \"%s\" in the list\n", qPrintable(language));
                status = 1;
            } else {
                page->languageList()->setCurrentIndex(row);
            }
        }
        if (apply) QTest::mouseClick(w->applyButton(), Qt::LeftButton);
    }
    const GeneralOptions stored = SystemSettings::getGeneralOption();
    Line(QString("stored startup=%1 bw=%2 language=%3")
             .arg(stored.enable_startup ? 1 : 0)
             .arg(stored.use_black_white_icon ? 1 : 0)
             .arg(CLanguageSettings::getLanguage()));
    Logger::Destroy();
    return status != 0 ? status : (sheets.failed ? 1 : 0);
}

int RunUnlink(const QStringList& args) {
    QString answer;
    QString local = "ok";
    int wait = 30000;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool has_value = i + 1 < args.size();
        if (a == "--answer" && has_value && (args[i + 1] == "ok" || args[i + 1] == "cancel")) {
            answer = args[++i];
        } else if (a == "--local" && has_value && QStringList{"ok", "fail", "none"}.contains(args[i + 1])) {
            local = args[++i];
        } else if (a == "--wait" && has_value) {
            bool ok = false;
            wait = args[++i].toInt(&ok);
            if (!ok || wait < 0) return 2;
        } else {
            return 2;
        }
    }
    if (answer.isEmpty()) return 2;
    Settings settings;
    if (!settings.ok) return 1;
    StartLog();
    BusLines bus;
    Sheets sheets({answer});
    // The shell's part: its answer comes back queued, as engine
    // supervision's does.
    GlobalConnecter* connecter = GlobalConnecter::getInstance();
    QObject shell;
    QObject::connect(connecter, &GlobalConnecter::sigUnlinkClient, &shell, [connecter, local] {
        if (local == "ok") QMetaObject::invokeMethod(connecter, &GlobalConnecter::sigUnlinkSuccess, Qt::QueuedConnection);
        if (local == "fail") QMetaObject::invokeMethod(connecter, &GlobalConnecter::sigUnlinkFailed, Qt::QueuedConnection);
    });
    int status = 0;
    {
        std::unique_ptr<GeneralSetting> w = Build("status");
        w->setUnlinkWait(wait);
        if (!Show(*w)) status = 1;
        w->tabList()->setCurrentRow(1);
        QTest::mouseClick(w->unlinkButton(), Qt::LeftButton);
        Line(QString("sheets left=%1").arg(w->findChildren<VantMessageSheet*>().size()));
    }
    Logger::Destroy();
    return status != 0 ? status : (sheets.failed ? 1 : 0);
}

}  // namespace

bool IsPrefsCommand(const QString& command) {
    return command == "prefs" || command == "proxy" || command == "options" || command == "unlink";
}

int RunPrefsCommand(const QStringList& args) {
    if (args.isEmpty()) return 2;
    if (args[0] == "prefs") return RunForm(args);
    if (args[0] == "proxy") return RunProxy(args);
    if (args[0] == "options") return RunOptions(args);
    if (args[0] == "unlink") return RunUnlink(args);
    return 2;
}
