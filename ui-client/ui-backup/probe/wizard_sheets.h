// The probe's sheet answerer and bus printer, shared by the wizard's and
// the preferences pages' subcommands: every sheet or message box prints
// "shown: TEXT" as it shows and takes the next answer where it asks; every
// bus signal prints "bus NAME(ARGS)" as it is emitted.
#ifndef LOFTRA_PROBE_WIZARD_SHEETS_H
#define LOFTRA_PROBE_WIZARD_SHEETS_H

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaMethod>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTextDocument>
#include <QTimer>
#include <QVariant>

#include <cstdio>
#include <utility>
#include <list>
#include <vector>

#include "Places.h"
#include "SystemDB.h"
#include "language-settings.h"
#include "system-settings.h"
#include "desk-meta-types.h"
#include "vant-input-sheet.h"
#include "vant-message-sheet.h"
#include "wizard-host.h"

namespace probesheets {

// The host of a probe's wizard: set-up is never done, nothing starts; a
// wish for the preferences prints "preferences N".
class ProbeHost : public WizardHost {
public:
    // Keeps what the wizard last reported. The wizard-run command reads it back, together with the
    // window being hidden, to tell that the wizard has handed over.
    void setWizardDone(bool done) override { m_done = done; }
    bool wizardDone() const override { return m_done; }
    void startService(bool) override {}
    void showGeneralPreference(int page) override;

private:
    bool m_done = false;
};

// The settings database of the probe's data root and the caches read from
// it, open for the run.
class Settings {
public:
    // Callers must look at `ok` before using the settings: a failed open prints its reason, leaves
    // the caches unloaded and gives the destructor nothing to close.
    Settings() {
        const std::string data = DataFolderPath();
        // The checks stop at the first failure, so an empty data root never turns into creating
        // "/db" at the root of the file system.
        ok = !data.empty() && QDir().mkpath(QString::fromStdString(data + "/db")) &&
             SystemDB::initialize(ustring(data + "/db/sys.sqlite")) == 0;
        if (!ok) {
            std::fprintf(stderr, "cannot open a settings database below \"%s\"\n", data.c_str());
            return;
        }
        SystemSettings::initialize();
        CLanguageSettings::initialize();
    }
    ~Settings() {
        if (ok) SystemDB::destroy();
    }
    // A copy would close the one shared database a second time when it is destroyed.
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    bool ok = false;
};


inline void Line(const QString& text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    // Flushed per line, so a caller reading through a pipe sees each line as it happens, even
    // while a sheet or a wait blocks the run.
    std::fflush(stdout);
}

// Defined outside the class because Line is declared only after it.
inline void ProbeHost::showGeneralPreference(int page) { Line(QString("preferences %1").arg(page)); }

// Gives label text as one line without markup: "<b>A</b><br>B" becomes "A", a line break and "B",
// which simplified() turns into "A B".
inline QString Plain(const QString& html)
{
    QTextDocument doc;
    doc.setHtml(html);
    return doc.toPlainText().simplified();
}

// Prints each signal of the bus as it is emitted, with its arguments.
class BusPrinter : public QObject {
public:
    explicit BusPrinter(QObject* bus)
    {
        const QMetaObject* meta = bus->metaObject();
        // Starting at methodOffset() leaves out inherited signals such as QObject's destroyed().
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() != QMetaMethod::Signal) continue;
            // The class has no Q_OBJECT, so its slots exist only as numbers. With N methods in
            // QObject, the third signal gets slot N + 2; qt_metacall takes N off again and finds
            // index 2 in m_signals. The number must be computed before the push_back.
            const int slot = QObject::staticMetaObject.methodCount() + static_cast<int>(m_signals.size());
            m_signals.push_back(method);
            // Direct, so the line is printed inside the emit, while `args` still points at the
            // emitter's own values.
            QMetaObject::connect(bus, i, this, slot, Qt::DirectConnection);
        }
    }

    // The slots above QObject's own, one per bus signal.
    int qt_metacall(QMetaObject::Call call, int id, void** args) override
    {
        // QObject handles its own methods and returns a negative id for them; otherwise it returns
        // the id less its method count, which is the index of the bus signal.
        id = QObject::qt_metacall(call, id, args);
        if (id < 0 || call != QMetaObject::InvokeMetaMethod) return id;
        if (id < static_cast<int>(m_signals.size())) Print(m_signals[static_cast<size_t>(id)], args);
        return -1;
    }

private:
    // Types with no useful text form are cut down to their ids: sessions 3 and 7 give "[3,7]", an
    // empty list "[]", a connection just its conn_id. Anything else prints as a string if it
    // converts to one, or else as its type name.
    static QString Argument(QMetaType type, const void* value)
    {
        if (type == QMetaType::fromType<QVector<SessionInfo>>()) {
            QStringList ids;
            for (const SessionInfo& s : *static_cast<const QVector<SessionInfo>*>(value)) ids << QString::number(s.id);
            return "[" + ids.join(',') + "]";
        }
        if (type == QMetaType::fromType<std::list<uint64_t>>()) {
            QStringList ids;
            for (uint64_t id : *static_cast<const std::list<uint64_t>*>(value)) ids << QString::number(id);
            return "[" + ids.join(',') + "]";
        }
        if (type == QMetaType::fromType<ConnectionEntry>())
            return QString::number(static_cast<const ConnectionEntry*>(value)->conn_info.conn_id);
        const QVariant v(type, value);
        if (v.canConvert<QString>()) return v.toString();
        return QString::fromLatin1(type.name());
    }

    static void Print(const QMetaMethod& method, void** args)
    {
        QStringList parts;
        // args[0] is the place for a return value, so parameter i is at args[i + 1].
        for (int i = 0; i < method.parameterCount(); ++i) parts << Argument(method.parameterMetaType(i), args[i + 1]);
        Line(QString("bus %1(%2)").arg(QString::fromLatin1(method.name()), parts.join(',')));
    }

    // A signal's position here is its slot number, so the order must not change once the
    // constructor has connected them.
    std::vector<QMetaMethod> m_signals;
};

// Prints every sheet and message box as it shows and answers those that
// ask, from the answers given, in order.
class SheetAnswerer : public QObject {
public:
    // The filter sits on the application, so it also sees sheets opened deep inside a blocking
    // wizard call. The application object must outlive this one.
    explicit SheetAnswerer(QStringList answers) : m_answers(std::move(answers)) { qApp->installEventFilter(this); }
    ~SheetAnswerer() override { qApp->removeEventFilter(this); }

    bool failed() const { return m_failed; }
    QStringList unused() const { return m_answers; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Events are only watched, never swallowed. A sheet that is hidden and shown again is
        // printed again and, if it asks, takes another answer.
        if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
        if (auto* sheet = qobject_cast<VantMessageSheet*>(watched)) {
            Shown(sheet);
            Answer(sheet);
        } else if (auto* input = qobject_cast<VantInputSheet*>(watched)) {
            Shown(input);
            Answer(input);
        } else if (auto* box = qobject_cast<QMessageBox*>(watched)) {
            Line("shown: " + Plain(box->text()));
            QPointer<QMessageBox> b(box);
            // The Show event comes before a modal box enters its own event loop, so the click
            // waits for that loop. The pointer covers a box that is gone by then; a box without an
            // OK button stays open.
            QTimer::singleShot(0, box, [b] {
                if (b && b->button(QMessageBox::Ok)) b->button(QMessageBox::Ok)->click();
            });
        }
        return false;
    }

private:
    static void Shown(QWidget* sheet)
    {
        QStringList texts;
        for (QLabel* label : sheet->findChildren<QLabel*>()) {
            const QString text = Plain(label->text());
            if (!text.isEmpty()) texts << text;
        }
        Line("shown: " + texts.join(' '));
    }

    // Records the failure without stopping the run: the sheet is still closed as a refusal, so
    // nothing hangs, and failed() turns the exit status to 1 at the end.
    void Refuse(const QString& why)
    {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        m_failed = true;
    }

    void Answer(VantMessageSheet* sheet)
    {
        // A Discard button marks a question; OK without Discard marks a sheet that only informs.
        const bool asks = sheet->button(QMessageBox::Discard) != nullptr;
        const bool informs = !asks && sheet->button(QMessageBox::Ok) != nullptr;
        if (!asks && !informs) return;  // a busy notice: its work ends it
        int button = QMessageBox::Ok;
        if (informs) {
            // An "ok" is used up here, but another answer stays for the next question: with
            // "cancel" first in the list, this sheet closes with OK and "cancel" is kept.
            if (!m_answers.isEmpty() && m_answers.first() == "ok") m_answers.removeFirst();
        } else if (m_answers.isEmpty()) {
            Refuse("no answer for a question sheet");
            button = QMessageBox::Discard;
        } else {
            const QString answer = m_answers.takeFirst();
            static const QStringList yes{"ok", "cert:proceed", "readonly:yes", "relay:ok"};
            static const QStringList no{"cancel", "cert:cancel", "readonly:no", "relay:notnow"};
            if (no.contains(answer)) {
                button = QMessageBox::Discard;
            } else if (!yes.contains(answer)) {
                Refuse("the answer \"" + answer + "\" does not fit a question sheet");
                button = QMessageBox::Discard;
            }
        }
        QPointer<VantMessageSheet> s(sheet);
        QTimer::singleShot(0, sheet, [s, button] {
            if (s) s->done(button);
        });
    }

    void Answer(VantInputSheet* sheet)
    {
        // Discard stands unless an "otp:" answer is found, so a missing or unfitting answer
        // cancels the code sheet.
        int button = QMessageBox::Discard;
        QString code;
        if (m_answers.isEmpty()) {
            Refuse("no answer for the code sheet");
        } else {
            const QString answer = m_answers.takeFirst();
            if (answer.startsWith("otp:")) {
                // Skips the four characters of "otp:", so "otp:123" enters "123".
                code = answer.mid(4);
                button = QMessageBox::Ok;
            } else if (answer != "cancel") {
                Refuse("the answer \"" + answer + "\" does not fit the code sheet");
            }
        }
        QPointer<VantInputSheet> s(sheet);
        QTimer::singleShot(0, sheet, [s, button, code] {
            if (!s) return;
            // The field is filled before done() ends the sheet; on a cancel it is set to empty
            // text.
            if (QLineEdit* edit = s->findChild<QLineEdit*>()) edit->setText(code);
            s->done(button);
        });
    }

    // Used up from the front; what remains at the end is reported by the commands as left over and
    // fails the run.
    QStringList m_answers;
    bool m_failed = false;
};

}  // namespace probesheets

#endif
