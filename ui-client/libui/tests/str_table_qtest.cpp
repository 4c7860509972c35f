// The string table: its rows, look-ups by key, and translation through an
// installed translator (escapes included); and the focus chains of the widget
// utilities.
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTranslator>
#include <QVBoxLayout>
#include <QTest>

#include "str-table.h"
#include "desk_test.h"
#include "widget-utils.h"

namespace {

// A catalogue in memory: translates a few English texts of the context
// "global", with the escapes a real catalogue's translations carry.
class FakeCatalogue : public QTranslator {
public:
    // QCoreApplication::installTranslator returns false for a translator that says it is empty,
    // and the base class says so while no file is loaded. Without this override the QVERIFY on the
    // install would fail.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char* /*disambiguation*/,
                      int /*n*/) const override {
        // A null QString tells Qt that this translator has no such text, so the look-up falls back
        // to the English source. Row 146 ("OK") relies on that.
        if (QByteArray(context) != "global") return QString();
        const QByteArray text(source);
        if (text == "Cancel") return QStringLiteral("Abbrechen");
        if (text == "Backup destination") return QStringLiteral("Sicherungsziel");
        // In memory this holds a backslash followed by n, a backslash followed by t, and at the
        // end two backslashes and a capital N. LoadStr has to turn the first two pairs into a line
        // feed and a tab and leave the ending untouched, which catches a decoder that also folds
        // double backslashes or ignores case.
        if (text == "Loftra Backup is ready.") return QStringLiteral("Zeile eins\\nZeile\\tzwei\\\\N");
        return QString();
    }
};

}  // namespace

// All tests work on the one table behind StrTable's static functions, so they depend on each
// other's order. Qt Test runs the slots as declared: emptyUntilFilled sees the table empty and
// then fills it for the rest. A later table test run alone by name would find no rows.
class StrTableTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each data row. A test that expects a
    // warning has to announce it with ignoreMessage first.
    void init() { desktest::FailOnAnyWarning(); }

    void emptyUntilFilled();
    void englishRows_data();
    void englishRows();
    void everyRowHasKeyAndText();
    void lookupByKey_data();
    void lookupByKey();
    void translatedWithEscapes();
    void outsideTheTable();
    void focusChain_data();
    void focusChain();
};

// Must run first: nothing has filled the table yet.
void StrTableTest::emptyUntilFilled() {
    // The announcement must come before the call that warns and must match the text exactly. If
    // the warning does not appear, Qt Test fails the test, so this also checks that LoadStr
    // reports the missing row.
    QTest::ignoreMessage(QtWarningMsg, "StrTable::LoadStr: no text for id 150");
    QCOMPARE(StrTable::LoadStr(150), QString());
    QCOMPARE(StrTable::LookupStrID("btn_cancel"), -1);
    StrTable::InitStrTable();
}

void StrTableTest::englishRows_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    QTest::newRow("OK") << 146 << "OK";
    QTest::newRow("Cancel") << 150 << "Cancel";
    QTest::newRow("Upgrade") << 177 << "Upgrade";
    QTest::newRow("one-time code prompt") << 44 << "Enter 6-digit code";
    QTest::newRow("placeholders stay for the caller") << 148 << "%1 / %2";
    QTest::newRow("trailing blank kept") << 42 << "No data ";
    QTest::newRow("first row") << 0
                               << "An error occurred (error code: %1). Please contact Vantrel Online Support for help.";
    QTest::newRow("last row") << 272 << "Your newer copy was kept as %1";
    QTest::newRow("searching") << 193 << "Searching...";
    QTest::newRow("application name") << 182 << "Loftra Backup";
}

void StrTableTest::englishRows() {
    QFETCH(int, id);
    QFETCH(QString, text);
    QCOMPARE(StrTable::LoadStr(id), text);
}

void StrTableTest::everyRowHasKeyAndText() {
    QSet<QString> texts;
    QSet<QString> keys;
    for (int id = 0; id < StrTable::kRowCount; ++id) {
        const QString text = StrTable::LoadStr(id);
        QVERIFY2(!text.isEmpty(), qPrintable(QString::number(id)));
        // The set folds duplicates: rows 8, 29 and 251 all read "Backup destination" and add one
        // entry between them.
        texts.insert(text);
    }
    // Rows that share an English text share one translation: 262 texts.
    QCOMPARE(texts.size(), 262);
    for (const char* key : {"btn_ok", "btn_cancel", "app_name", "connection_ssl", "wizard_system_err_sync_folder_warning"}) {
        QVERIFY(StrTable::LookupStrID(key) >= 0);
        keys.insert(key);
    }
    QCOMPARE(keys.size(), 5);
}

void StrTableTest::lookupByKey_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("id");
    QTest::newRow("exact") << "btn_cancel" << 150;
    QTest::newRow("any case") << "BTN_Cancel" << 150;
    QTest::newRow("first row") << "wizard_system_err_sync_folder_warning" << 0;
    QTest::newRow("last row") << "task_copy_kept_as" << 272;
    QTest::newRow("unknown") << "btn_nothing" << -1;
    // A key has to match in full; the start of existing keys finds nothing.
    QTest::newRow("prefix only") << "btn_" << -1;
    QTest::newRow("empty") << "" << -1;
}

void StrTableTest::lookupByKey() {
    QFETCH(QString, key);
    QFETCH(int, id);
    QCOMPARE(StrTable::LookupStrID(key), id);
}

void StrTableTest::translatedWithEscapes() {
    FakeCatalogue catalogue;
    QVERIFY(QCoreApplication::installTranslator(&catalogue));
    QCOMPARE(StrTable::LoadStr(150), QStringLiteral("Abbrechen"));
    // Three rows, one English text, one translation.
    for (int id : {8, 29, 251}) QCOMPARE(StrTable::LoadStr(id), QStringLiteral("Sicherungsziel"));
    // Backslash-n and backslash-t become characters, exactly and only those.
    QCOMPARE(StrTable::LoadStr(238), QStringLiteral("Zeile eins\nZeile\tzwei\\\\N"));
    // A text the catalogue does not hold comes back in English.
    QCOMPARE(StrTable::LoadStr(146), QStringLiteral("OK"));
    QVERIFY(QCoreApplication::removeTranslator(&catalogue));
    // With the translator gone the same row is English again, so LoadStr must translate at each
    // call and not keep an earlier result.
    QCOMPARE(StrTable::LoadStr(150), QStringLiteral("Cancel"));
}

void StrTableTest::outsideTheTable() {
    QTest::ignoreMessage(QtWarningMsg, "StrTable::LoadStr: no text for id 277");
    QCOMPARE(StrTable::LoadStr(277), QString());
    // -1 is what LookupStrID returns for an unknown key, so passing its result straight to LoadStr
    // yields an empty string and a warning.
    QTest::ignoreMessage(QtWarningMsg, "StrTable::LoadStr: no text for id -1");
    QCOMPARE(StrTable::LoadStr(-1), QString());
}

// A window:
//   root (NoFocus)
//     a: label (NoFocus)
//     b: edit (StrongFocus)
//     box (TabFocus)   -- excluded in some rows; its children still count
//       c: button (StrongFocus)
//       d: button (ClickFocus)
//     hidden (StrongFocus, hidden)
//       e: edit (StrongFocus)   -- cut off with its hidden parent
void StrTableTest::focusChain_data() {
    QTest::addColumn<QString>("excluded");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("chain");
    QTest::newRow("default filter: every visible widget") << "" << int(Qt::NoFocus) << "root a b box c d";
    QTest::newRow("root left out") << "root" << int(Qt::NoFocus) << "a b box c d";
    QTest::newRow("left-out box keeps its children") << "box" << int(Qt::NoFocus) << "root a b c d";
    // The level is a numeric minimum, not a bit test: TabFocus is 1, ClickFocus 2 and StrongFocus
    // 11. So d, with 2, is listed here although Tab does not reach it, and box, with 1, drops out
    // in the next row.
    QTest::newRow("tab focus and up") << "" << int(Qt::TabFocus) << "b box c d";
    QTest::newRow("click focus and up") << "" << int(Qt::ClickFocus) << "b c d";
    QTest::newRow("strong focus") << "" << int(Qt::StrongFocus) << "b c";
    // "first-form" names no widget; it makes focusChain call the overload that takes a plain list,
    // and the level is then unused.
    QTest::newRow("first form: not NoFocus") << "first-form" << 0 << "b box c d";
}

void StrTableTest::focusChain() {
    QFETCH(QString, excluded);
    QFETCH(int, level);
    QFETCH(QString, chain);
    QWidget root;
    root.setObjectName("root");
    auto* layout = new QVBoxLayout(&root);
    auto add = [&](QWidget* w, const char* name, Qt::FocusPolicy policy, QLayout* into) {
        w->setObjectName(name);
        // Set explicitly because the widget classes bring their own defaults; a QPushButton such
        // as d would otherwise not be ClickFocus.
        w->setFocusPolicy(policy);
        // Adding to the layout also makes the layout's widget the parent, so everything allocated
        // here is deleted with root.
        into->addWidget(w);
        return w;
    };
    add(new QLabel("label"), "a", Qt::NoFocus, layout);
    add(new QLineEdit, "b", Qt::StrongFocus, layout);
    QWidget* box = add(new QWidget, "box", Qt::TabFocus, layout);
    auto* boxLayout = new QVBoxLayout(box);
    add(new QPushButton("c"), "c", Qt::StrongFocus, boxLayout);
    add(new QPushButton("d"), "d", Qt::ClickFocus, boxLayout);
    QWidget* hidden = add(new QWidget, "hidden", Qt::StrongFocus, layout);
    auto* hiddenLayout = new QVBoxLayout(hidden);
    add(new QLineEdit, "e", Qt::StrongFocus, hiddenLayout);
    root.show();
    hidden->hide();

    QList<QWidget*> result;
    if (excluded == "first-form") {
        result = accessibleList(&root, QList<QWidget*>{});
    } else {
        QList<QWidget*> out;
        // findChild searches only below root, so root itself has to be passed by address.
        if (!excluded.isEmpty()) out.append(excluded == "root" ? &root : root.findChild<QWidget*>(excluded));
        result = accessibleList(&root, AccessibleFilter(out, static_cast<Qt::FocusPolicy>(level)));
    }
    QStringList names;
    for (QWidget* w : result) names << w->objectName();
    // Joining the names compares order as well as membership.
    QCOMPARE(names.join(' '), chain);

    // An invisible root gives nothing at all.
    root.hide();
    QVERIFY(accessibleList(&root, AccessibleFilter()).isEmpty());
    QVERIFY(accessibleList(nullptr, AccessibleFilter()).isEmpty());
}

QTEST_MAIN(StrTableTest)
#include "str_table_qtest.moc"
