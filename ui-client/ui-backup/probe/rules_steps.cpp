// The backup rules page from the command line, over the user filter and the
// settings database of the probe's data root (<root>/data/db/sys.sqlite,
// made when missing):
//   rules [--add TEXT]... [--delete TEXT]... [--size N] [--dot 0|1]
//         [--keep-remove 0|1] [--hide-show] [--apply]
//       the backup rules window as the wizard opens it, the steps taken in
//       order: a rule typed and added, a rule's delete button clicked, the
//       size typed, a check box clicked to the state given, the window
//       hidden and shown again, Apply pressed. Prints "table=T1|T2|..." once
//       shown and after each step; every sheet prints "shown: TEXT" and the
//       bus signal "bus sigSyncRuleChanged()" as they come.
//   rule-valid TEXT...
//       "TEXT acceptable|intermediate|invalid": the rule editor's validator
//       on each text.
// Log lines go to standard error at debug level for the preferences.
#include "rules_steps.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <cstdio>
#include <memory>

#include "DPIinfo.h"
#include "Logger.h"
#include "Places.h"
#include "SystemDB.h"
#include "generalsetting.h"
#include "global-connecter.h"
#include "pref-filter.h"
#include "str-table.h"
#include "vant-button.h"
#include "vant-icon-button.h"
#include "vant-message-sheet.h"

namespace {

void Line(const QString& text) {
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

int Scaled(double design) { return static_cast<int>(design * DPIinfo::getInstance()->getDPI()); }

// Prints each message sheet as it shows and takes its OK.
class SheetLines : public QObject {
public:
    SheetLines() { qApp->installEventFilter(this); }
    ~SheetLines() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show) return false;
        auto* sheet = qobject_cast<VantMessageSheet*>(watched);
        if (sheet == nullptr) return false;
        QStringList texts;
        for (QLabel* label : sheet->findChildren<QLabel*>()) {
            QTextDocument doc;
            doc.setHtml(label->text());
            const QString text = doc.toPlainText().simplified();
            if (!text.isEmpty()) texts << text;
        }
        Line("shown: " + texts.join(' '));
        QPointer<VantMessageSheet> s(sheet);
        QTimer::singleShot(0, sheet, [s] {
            if (s) s->done(QMessageBox::Ok);
        });
        return false;
    }
};

void Table(const FileFilterPage& page) {
    QStringList texts;
    for (int row = 0; row < page.ruleTable()->rowCount(); ++row) {
        const QTableWidgetItem* item = page.ruleTable()->item(row, 0);
        texts << (item != nullptr ? item->text() : QStringLiteral("<none>"));
    }
    Line("table=" + texts.join('|'));
}

bool Show(QWidget& w) {
    w.show();
    w.raise();
    if (QTest::qWaitForWindowExposed(&w)) return true;
    std::fprintf(stderr, "the backup rules window was not exposed\n");
    return false;
}

void Click(QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(button->width() / 2, button->height() / 2));
}

void ClickBox(QCheckBox* box) {
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(Scaled(8), box->height() / 2));
}

int RunRules(const QStringList& args) {
    // The steps, checked before anything is opened.
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool has_value = i + 1 < args.size();
        if ((a == "--add" || a == "--delete" || a == "--size") && has_value) {
            ++i;
        } else if ((a == "--dot" || a == "--keep-remove") && has_value && (args[i + 1] == "0" || args[i + 1] == "1")) {
            ++i;
        } else if (a != "--hide-show" && a != "--apply") {
            return 2;
        }
    }
    const std::string data = DataFolderPath();
    if (data.empty() || !QDir().mkpath(QString::fromStdString(data + "/db")) ||
        SystemDB::initialize(ustring(data + "/db/sys.sqlite")) != 0) {
        std::fprintf(stderr, "cannot open a settings database below \"%s\"\n", data.c_str());
        return 1;
    }
    Logger::Initialize(Logger::TYPE_STDERR, ustring(), ustring(), 0);
    Logger::SetThreshold(ustring("preference_debug"), Logger::LV_DEBUG);
    QObject bus_lines;
    QObject::connect(GlobalConnecter::getInstance(), &GlobalConnecter::sigSyncRuleChanged, &bus_lines,
                     [] { Line("bus sigSyncRuleChanged()"); }, Qt::DirectConnection);
    SheetLines sheets;
    int status = 0;
    {
        // As the wizard's request builds it (the preferences' Backup rules
        // button makes the same window).
        GeneralSetting w(true);
        w.showFileFilterPage();
        w.setFixedSize(Scaled(420), Scaled(480));
        w.setAccessibleName(StrTable::LoadStr(118));
        w.setTabHidden(true);
        FileFilterPage* page = w.fileFilterPage();
        if (!Show(w)) status = 1;
        Table(*page);
        for (int i = 1; status == 0 && i < args.size(); ++i) {
            const QString& step = args[i];
            if (step == "--add") {
                page->ruleField()->setText(args[++i]);
                Click(page->addRuleButton());
            } else if (step == "--delete") {
                const QString text = args[++i];
                const QList<QTableWidgetItem*> found = page->ruleTable()->findItems(text, Qt::MatchExactly);
                auto* cell = found.isEmpty()
                                 ? nullptr
                                 : qobject_cast<BlackNameDelBtn*>(page->ruleTable()->cellWidget(found.first()->row(), 0));
                if (cell == nullptr) {
                    std::fprintf(stderr, "no row \"%s\" to delete\n", qPrintable(text));
                    status = 1;
                    break;
                }
                page->ruleTable()->scrollToItem(found.first());
                Click(cell->button());
            } else if (step == "--size") {
                QLineEdit* field = page->sizeField();
                field->setFocus();
                field->selectAll();
                QTest::keyClick(field, Qt::Key_Delete);
                QTest::keyClicks(field, args[++i]);
            } else if (step == "--dot" || step == "--keep-remove") {
                QCheckBox* box = step == "--dot" ? page->dotBox() : page->keepRemovedBox();
                if (box->isChecked() != (args[++i] == "1")) ClickBox(box);
            } else if (step == "--hide-show") {
                w.hide();
                if (!Show(w)) status = 1;
            } else if (step == "--apply") {
                if (!w.applyButton()->isEnabled()) {
                    Line("apply is disabled");
                } else {
                    QTest::mouseClick(w.applyButton(), Qt::LeftButton);
                }
            }
            Table(*page);
        }
        // What is shown in the size field and the boxes at the end.
        Line(QString("size=%1 dot=%2 keep-remove=%3")
                 .arg(page->sizeField()->text())
                 .arg(page->dotBox()->isChecked() ? 1 : 0)
                 .arg(page->keepRemovedBox()->isChecked() ? 1 : 0));
        // Buttons clicked away wait for the event loop to go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    Logger::Destroy();
    SystemDB::destroy();
    return status;
}

int RunRuleValid(const QStringList& args) {
    if (args.size() < 2) return 2;
    QWidget parent;
    FileFilterPage page(&parent);
    const QValidator* validator = page.ruleValidator();
    for (int i = 1; i < args.size(); ++i) {
        QString text = args[i];
        int pos = 0;
        const QValidator::State state = validator->validate(text, pos);
        Line(args[i] + " " +
             (state == QValidator::Acceptable     ? "acceptable"
              : state == QValidator::Intermediate ? "intermediate"
                                                  : "invalid"));
    }
    return 0;
}

}  // namespace

bool IsRulesCommand(const QString& command) { return command == "rules" || command == "rule-valid"; }

int RunRulesCommand(const QStringList& args) {
    if (args.isEmpty()) return 2;
    if (args[0] == "rules") return RunRules(args);
    if (args[0] == "rule-valid") return RunRuleValid(args);
    return 2;
}
