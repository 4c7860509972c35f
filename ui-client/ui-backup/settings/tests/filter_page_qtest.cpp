// The backup rules page in the test's own process: what the editor adds
// (NFC, "*." refused, a listed text kept in the editor), what typing cannot
// enter, the table's order, each delete button and Space deleting the row it
// stands for after the table was rebuilt, Tab into the table, the rule
// texts a filter record shows and what each text becomes in the file, and a
// don't-remove option that cannot be stored.
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "BlackList2.h"
#include "desk_test.h"
#include "generalsetting.h"
#include "global-connecter.h"
#include "pref-filter.h"
#include "str-table.h"
#include "vant-button.h"
#include "vant-icon-button.h"
#include "vant-message-sheet.h"

namespace {

QStringList Shown(const FileFilterPage& page) {
    QStringList texts;
    for (int row = 0; row < page.ruleTable()->rowCount(); ++row) texts << page.ruleTable()->item(row, 0)->text();
    return texts;
}

void Add(FileFilterPage& page, const QString& text) {
    page.ruleField()->setText(text);
    QTest::mouseClick(page.addRuleButton(), Qt::LeftButton);
}

// The rules window as the shell builds it, shown; its page is read.
struct Window {
    Window() {
        w.showFileFilterPage();
        w.setTabHidden(true);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        page = w.fileFilterPage();
    }
    GeneralSetting w{true};
    FileFilterPage* page = nullptr;
};

}  // namespace

class FilterPageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { StrTable::InitStrTable(); }
    void init();
    void cleanup() { QFile::remove(FileFilterPage::userFilterPath()); }

    void editorAdds_data();
    void editorAdds();
    void typingRefused();
    void tableOrderAndDeleteButtons();
    void spaceAndTab();
    void ruleTextsOfARecord();
    void classifyRule_data();
    void classifyRule();
    void unstoredOptionWarnsAndAnnouncesNothing();
};

void FilterPageTest::init() {
    desktest::FailOnAnyWarning();
    // The page starts from an empty user filter, not the bundle's default.
    QFile file(FileFilterPage::userFilterPath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(file.write("[Version]\nmajor = 1\nminor = 1\n") > 0);
}

void FilterPageTest::editorAdds_data() {
    QTest::addColumn<QStringList>("texts");  // added in turn
    QTest::addColumn<QStringList>("table");
    QTest::addColumn<QString>("editor");  // left in the editor
    QTest::addColumn<int>("changes");     // sigContentChanged
    QTest::newRow("one") << QStringList{"Thumbs.db"} << QStringList{"Thumbs.db"} << QString() << 1;
    QTest::newRow("*. refused, editor emptied") << QStringList{"*."} << QStringList{} << QString() << 0;
    QTest::newRow("empty") << QStringList{""} << QStringList{} << QString() << 0;
    QTest::newRow("listed stays in the editor") << QStringList{"a", "a"} << QStringList{"a"} << "a" << 1;
    QTest::newRow("case differs: both") << QStringList{"a", "A"} << QStringList{"A", "a"} << QString() << 2;
    QTest::newRow("decomposed then composed")
        << QStringList{QString::fromUtf8("Cafe\xcc\x81"), QString::fromUtf8("Caf\xc3\xa9")}
        << QStringList{QString::fromUtf8("Caf\xc3\xa9")} << QString::fromUtf8("Caf\xc3\xa9") << 1;
    QTest::newRow("lone star") << QStringList{"*"} << QStringList{"*"} << QString() << 1;
}

void FilterPageTest::editorAdds() {
    QFETCH(QStringList, texts);
    QFETCH(QStringList, table);
    QFETCH(QString, editor);
    QFETCH(int, changes);
    Window win;
    QSignalSpy changed(win.page, &PreferencePage::sigContentChanged);
    for (const QString& text : texts) Add(*win.page, text);
    QCOMPARE(Shown(*win.page), table);
    QCOMPARE(win.page->ruleField()->text(), editor);
    QCOMPARE(changed.size(), changes);
    QVERIFY(win.w.applyButton()->isEnabled() == (changes > 0));
}

// Keystrokes the validators refuse never reach the fields; a space never
// reaches the editor.
void FilterPageTest::typingRefused() {
    Window win;
    const struct {
        const char* typed;
        const char* shown;
    } editor[] = {{"a*b", "a*"}, {"**a", "*a"}, {"a:b?c", "abc"}, {"a b", "ab"}, {"*x*y", "*x*"}, {"a/\\|<>\"", "a"}};
    for (const auto& c : editor) {
        win.page->ruleField()->clear();
        win.page->ruleField()->setFocus();
        QTest::keyClicks(win.page->ruleField(), QString::fromLatin1(c.typed));
        QCOMPARE(win.page->ruleField()->text(), QString::fromLatin1(c.shown));
    }
    QLineEdit* size = win.page->sizeField();
    size->clear();
    QTest::keyClicks(size, "102400001");
    QCOMPARE(size->text(), QString("10240000"));
    size->clear();
    QTest::keyClicks(size, "-5x");
    QCOMPARE(win.page->getFileSizeLineFromEdit(), quint64(5));
    size->clear();
    QCOMPARE(win.page->getFileSizeLineFromEdit(), quint64(0));
}

// UTF-16 order; after each rebuild every delete button stands for its own
// row.
void FilterPageTest::tableOrderAndDeleteButtons() {
    Window win;
    for (const char* text : {"b", "B", "1", ".x", "*y", "z"}) Add(*win.page, QString::fromLatin1(text));
    QCOMPARE(Shown(*win.page), (QStringList{"*y", ".x", "1", "B", "b", "z"}));
    auto click_row = [&](int row) {
        auto* cell = qobject_cast<BlackNameDelBtn*>(win.page->ruleTable()->cellWidget(row, 0));
        QVERIFY(cell != nullptr);
        win.page->ruleTable()->scrollToItem(win.page->ruleTable()->item(row, 0));
        QTest::mouseClick(cell->button(), Qt::LeftButton);
        // The clicked button goes with the event loop, as it would in use.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    click_row(2);
    QCOMPARE(Shown(*win.page), (QStringList{"*y", ".x", "B", "b", "z"}));
    click_row(2);
    QCOMPARE(Shown(*win.page), (QStringList{"*y", ".x", "b", "z"}));
    click_row(3);
    QCOMPARE(Shown(*win.page), (QStringList{"*y", ".x", "b"}));
    QCOMPARE(win.page->ruleTable()->findChildren<BlackNameDelBtn*>().size(), 3);
}

void FilterPageTest::spaceAndTab() {
    Window win;
    for (const char* text : {"a", "b", "c"}) Add(*win.page, QString::fromLatin1(text));
    win.w.applyButton()->setEnabled(false);
    QSignalSpy changed(win.page, &PreferencePage::sigContentChanged);
    QTableWidget* table = win.page->ruleTable();
    table->setFocus();
    table->setCurrentCell(-1, -1);
    QTest::keyClick(table, Qt::Key_Space);
    QCOMPARE(Shown(*win.page), (QStringList{"a", "b", "c"}));
    QCOMPARE(changed.size(), 0);
    table->setCurrentCell(1, 0);
    QTest::keyClick(table, Qt::Key_Space);
    QCOMPARE(Shown(*win.page), (QStringList{"a", "c"}));
    QCOMPARE(changed.size(), 1);
    QVERIFY(win.w.applyButton()->isEnabled());

    // Tab from the label enters the table at its first row; Backtab from
    // the editor comes back to the table.
    table->setCurrentCell(-1, -1);
    win.page->ruleLabel()->setFocus();
    QTest::keyClick(win.page->ruleLabel(), Qt::Key_Tab);
    QVERIFY(table->hasFocus());
    QCOMPARE(table->currentRow(), 0);
    QTest::keyClick(table, Qt::Key_Tab);
    QVERIFY(win.page->ruleField()->hasFocus());
    table->setCurrentCell(1, 0);
    QTest::keyClick(win.page->ruleField(), Qt::Key_Backtab);
    QVERIFY(table->hasFocus());
    QCOMPARE(table->currentRow(), 1);
}

void FilterPageTest::ruleTextsOfARecord() {
    BlackList2 filter;
    Filter* f = filter.GetFilter();
    filter.ReturnFilter();
    for (const char* t : {"Thumbs.db", "a*b*"}) QCOMPARE(filter.InsertFilter(&f->file, BlackList2::BLACK_NAME, t), 0);
    QCOMPARE(filter.InsertFilter(&f->file, BlackList2::BLACK_EXT, "iso"), 0);
    QCOMPARE(filter.InsertFilter(&f->file, BlackList2::BLACK_PREFIX, "tmp"), 0);
    QCOMPARE(filter.InsertFilter(&f->file, BlackList2::BLACK_SUFFIX, ".iso"), 0);
    QCOMPARE(filter.InsertFilter(&f->file, BlackList2::BLACK_GLOB, "*a*"), 0);
    QCOMPARE(filter.InsertFilter(&f->file, BlackList2::BLACK_GLOB, "plain"), 0);
    // Not shown: the Common and Directory rules.
    QCOMPARE(filter.InsertFilter(&f->common, BlackList2::BLACK_NAME, "common"), 0);
    QCOMPARE(filter.InsertFilter(&f->directory, BlackList2::BLACK_NAME, "dir"), 0);
    const std::set<QString> texts = FileFilterPage::ruleTexts(*f);
    // "*.iso" from the extension and from the suffix is one text.
    QCOMPARE(QStringList(texts.begin(), texts.end()),
             (QStringList{"*.iso", "*a*", "Thumbs.db", "a*b*", "plain", "tmp*"}));
}

void FilterPageTest::classifyRule_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("stored");
    using K = FileFilterPage::RuleKind;
    QTest::newRow("name") << "Thumbs.db" << int(K::Name) << "Thumbs.db";
    QTest::newRow("prefix") << "tmp*" << int(K::Prefix) << "tmp";
    QTest::newRow("suffix") << "*.iso" << int(K::Suffix) << ".iso";
    QTest::newRow("both ends") << "*a*" << int(K::Glob) << "*a*";
    QTest::newRow("middle") << "a*b" << int(K::Glob) << "a*b";
    QTest::newRow("two at the end") << "ab**" << int(K::Glob) << "ab**";
    QTest::newRow("lone star") << "*" << int(K::Glob) << "*";
    QTest::newRow("non-ASCII suffix") << QString::fromUtf8("*\xc3\xa9") << int(K::Suffix) << QString::fromUtf8("\xc3\xa9");
}

void FilterPageTest::classifyRule() {
    QFETCH(QString, text);
    QFETCH(int, kind);
    QFETCH(QString, stored);
    QString out;
    QCOMPARE(int(FileFilterPage::classifyRule(text, &out)), kind);
    QCOMPARE(out, stored);
    // What a save stores reads back as the same text.
    BlackList2 filter;
    Filter* f = filter.GetFilter();
    filter.ReturnFilter();
    const BlackList2::FilterKey keys[] = {BlackList2::BLACK_NAME, BlackList2::BLACK_PREFIX, BlackList2::BLACK_SUFFIX,
                                          BlackList2::BLACK_GLOB};
    QCOMPARE(filter.InsertFilter(&f->file, keys[kind], ustring(out.toUtf8().constData())), 0);
    QCOMPARE(FileFilterPage::ruleTexts(*f), std::set<QString>{text});
}

// Without a settings database the option cannot be stored: the user
// filter is written, then a warning shows and nothing is announced.
void FilterPageTest::unstoredOptionWarnsAndAnnouncesNothing() {
    Window win;
    Add(*win.page, "x");
    QSignalSpy announced(GlobalConnecter::getInstance(), &GlobalConnecter::sigSyncRuleChanged);
    QString shown;
    QTimer::singleShot(0, &win.w, [&] {
        for (VantMessageSheet* sheet : win.w.findChildren<VantMessageSheet*>()) {
            for (QLabel* label : sheet->findChildren<QLabel*>()) shown += label->text();
            sheet->done(QMessageBox::Ok);
        }
    });
    QTest::mouseClick(win.w.applyButton(), Qt::LeftButton);
    QVERIFY2(shown.contains(StrTable::LoadStr(159)), qPrintable(shown));
    QCOMPARE(announced.size(), 0);
    QVERIFY(win.w.isVisible());
    BlackList2 written;
    QCOMPARE(written.Load(ustring(FileFilterPage::userFilterPath().toUtf8().constData())), 0);
    QCOMPARE(written.GetFilter()->file.black_name.count, 1u);
    written.ReturnFilter();
}

QTEST_MAIN(FilterPageTest)
#include "filter_page_qtest.moc"
