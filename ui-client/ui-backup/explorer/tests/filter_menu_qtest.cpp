// The explorer's filter bar and menu as a user drives them: what goes out on
// the bus (a copy taken during the emit, as the controller takes it), what
// Reset and reopening do to the widgets, the size field, and the date
// windows of the date-range choices, on this clock and, through the probe,
// on faketime's.
#include <QDate>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "DPIinfo.h"
#include "desk_probe.h"
#include "desk_test.h"
#include "file-filter-menu.h"
#include "global-connecter.h"
#include "str-table.h"
#include "vant-button.h"
#include "vant-calendar.h"
#include "vant-combo-box.h"
#include "vant-icon-button.h"

namespace {

// Every filter the bus carried while it lived, copied during the emit.
class Sent : public QObject {
public:
    // The bus is one shared object that outlives the tests. With this as the context object, the
    // connection ends when the recorder is destroyed, so a later test's filters don't reach an
    // earlier one.
    Sent() {
        // The signal passes a pointer, but the list keeps values. A record taken early therefore
        // stays as it was sent, whatever the menu does to its status afterwards.
        connect(GlobalConnecter::getInstance(), &GlobalConnecter::sigRequestFilterChange, this,
                [this](FilterStatus* f) { records << *f; }, Qt::DirectConnection);
    }
    QList<FilterStatus> records;
};

// Picks by item data, not by position. findData gives -1 for a missing value, and QVERIFY then
// leaves this helper only: the failure is recorded, but the calling test runs on. Choosing the
// item already current changes nothing, and QComboBox reports no index change for it.
void Choose(VantComboBox* box, int data) {
    const int index = box->findData(data);
    QVERIFY(index >= 0);
    box->setCurrentIndex(index);
}

// A box with no current item also reads as 0, because toInt gives 0 for an empty variant.
int Data(const QComboBox* box) { return box->currentData().toInt(); }
// Gives a null date when the selector's data holds no date, which is how the tests tell an empty
// selector from a filled one.
QDate DateOf(const VantDateSelector* s) { return s->currentData().toDate(); }

// The placeholders' texts.
QString From() { return StrTable::LoadStr(172); }
// Looked up at each call, because the string table is loaded in initTestCase, after file-scope
// constants would have been built.
QString To() { return StrTable::LoadStr(104); }

}  // namespace

// QTest runs the private slots in order and feeds each function from the slot of the same name
// ending in _data, where there is one. Each test that needs a menu or bar builds its own; the bus
// and the string table are shared by the whole run.
class FilterMenuTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        StrTable::InitStrTable();
        RegisterBusMetaTypes();
    }
    // QTest calls init before each test function and again before each data row, so this is set
    // anew every time.
    void init() { desktest::FailOnAnyWarning(); }

    void builtEmptyAndSized();
    void clickBetweenFieldsKeepsItOpen();
    void barReturnBeforeAnySearch();
    void searchTakesTheWidgets();
    void resetSendsNothing();
    void sizeBoxEmptiesItsField_data();
    void sizeBoxEmptiesItsField();
    void sizeTextAsBytes_data();
    void sizeTextAsBytes();
    void reopeningShowsTheAppliedState();
    void customizeClearsAndDatesGoOutUnchanged();
    void dateWindows_data();
    void dateWindows();
    void dateWindowsOnFaketime_data();
    void dateWindowsOnFaketime();
};

// A menu and a bar as constructed, before any input: scaled sizes, default choices, and how the
// bar's magnifier is joined to the menu.
void FilterMenuTest::builtEmptyAndSized() {
    const double s = DPIinfo::getInstance()->getDPI();
    FileFilterMenu menu;
    // Each product is cut to an int, not rounded: with a factor of 1.25, 370 gives 462.5 and so
    // 462, while 340 gives exactly 425.
    QCOMPARE(menu.size(), QSize(static_cast<int>(370 * s), static_cast<int>(340 * s)));
    // With no actions in it, the QMenu has no entry that could be triggered; its fields are
    // ordinary child widgets.
    QVERIFY(menu.actions().isEmpty());
    QCOMPARE(menu.keywordField()->height(), static_cast<int>(28 * s));
    QVERIFY(!menu.sizeField()->isEnabled());
    QCOMPARE(menu.fromSelector()->currentText(), From());
    QCOMPARE(menu.toSelector()->currentText(), To());
    QCOMPARE(menu.typeBox()->count(), 3);
    QCOMPARE(menu.dateRangeBox()->count(), 5);
    QCOMPARE(menu.sizeBox()->count(), 4);
    QCOMPARE(menu.searchButton()->text(), QStringLiteral("Search"));
    QCOMPARE(menu.resetButton()->text(), QStringLiteral("Reset"));
    // These getters report the applied filter, not what the widgets show. Nothing has been applied
    // yet, so they give 0 and a null date.
    QCOMPARE(menu.getFilterFileType(), 0);
    QCOMPARE(menu.getFilterSizeLimit(), 0);
    QVERIFY(menu.getBeginDate().isNull());

    // Declared after the menu and so destroyed before it, which means the bar's button does not
    // outlive the menu it points to.
    FileFilterBar bar;
    QCOMPARE(bar.size(), QSize(static_cast<int>(212 * s), static_cast<int>(28 * s)));
    QCOMPARE(bar.magnifier()->parentWidget(), &bar);
    // Position and size are each scaled and cut on their own: a factor of 1.25 gives 1, 3, 42 and
    // 30.
    QCOMPARE(bar.magnifier()->geometry(),
             QRect(static_cast<int>(1 * s), static_cast<int>(3 * s), static_cast<int>(34 * s),
                   static_cast<int>(24 * s)));
    QVERIFY(!bar.testAttribute(Qt::WA_MacShowFocusRect));
    bar.setMenu(&menu);
    QCOMPARE(bar.magnifier()->menu(), &menu);
    // InstantPopup opens the menu on the press itself, with no delay and no separate arrow to hit.
    QCOMPARE(bar.magnifier()->popupMode(), QToolButton::InstantPopup);
}

// A click on the menu's own surface, away from where it opened, is not a
// choice: the menu stays open (QMenu alone would close on the release).
void FilterMenuTest::clickBetweenFieldsKeepsItOpen() {
    FileFilterMenu menu;
    // popup returns at once, whereas exec would block here until the menu closed and the clicks
    // below would never be sent.
    menu.popup(QPoint(300, 300));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    // Three pixels inside the bottom right corner: on a menu of 370 by 340 that is the point (367,
    // 337).
    QTest::mouseClick(&menu, Qt::LeftButton, Qt::NoModifier, QPoint(menu.width() - 3, menu.height() - 3));
    QVERIFY(menu.isVisible());
    // On a label too: it passes the click on to the menu.
    QLabel* label = nullptr;
    // The label is found by the text it shows, so rewording it in the menu means changing it here
    // too.
    for (QLabel* l : menu.findChildren<QLabel*>())
        if (l->text() == QStringLiteral("Keyword")) label = l;
    QVERIFY(label != nullptr);
    QTest::mouseClick(label, Qt::LeftButton);
    QVERIFY(menu.isVisible());
    menu.hide();
}

// The keyword alone, whatever the menu's widgets show.
void FilterMenuTest::barReturnBeforeAnySearch() {
    // Built before the menu so that anything sent during construction or while choosing would be
    // counted. The single record further down then shows that only Return sent something.
    Sent sent;
    FileFilterMenu menu;
    FileFilterBar bar;
    bar.setMenu(&menu);
    // The widgets are moved off their defaults but never applied. If the bar read them, each of
    // these choices would show up as a non-zero field in the record.
    Choose(menu.typeBox(), FilterStatus::kFoldersOnly);
    Choose(menu.sizeBox(), FilterStatus::kGreaterThan);
    menu.sizeField()->setText("10");
    Choose(menu.dateRangeBox(), FilterStatus::kToday);
    bar.setText("report");
    QTest::keyClick(&bar, Qt::Key_Return);
    QCOMPARE(sent.records.size(), 1);
    const FilterStatus& f = sent.records.first();
    QCOMPARE(f.keyword, QStringLiteral("report"));
    QCOMPARE(f.file_type, 0);
    QCOMPARE(f.size_limit, 0);
    QCOMPARE(f.date_range, 0);
    QVERIFY(f.begin_date.isNull() && f.end_date.isNull());
    // The keyword also travels back into the menu, so both fields show the same text after a
    // search from the bar.
    QCOMPARE(menu.keywordField()->text(), QStringLiteral("report"));
}

void FilterMenuTest::searchTakesTheWidgets() {
    Sent sent;
    FileFilterMenu menu;
    menu.keywordField()->setText("tax");
    Choose(menu.typeBox(), FilterStatus::kFilesOnly);
    // Has to come before the size is typed, because changing this box empties the field, as
    // sizeBoxEmptiesItsField shows.
    Choose(menu.sizeBox(), FilterStatus::kEqualTo);
    menu.sizeField()->setText("4096");
    // Hands the date to the selector directly; the route through its calendar is tested in
    // customizeClearsAndDatesGoOutUnchanged.
    menu.fromSelector()->dateSelect(QDate(2024, 1, 2));
    menu.toSelector()->dateSelect(QDate(2024, 1, 3));
    QTest::mouseClick(menu.searchButton(), Qt::LeftButton);
    // Return in the menu's own field applies too, and the menu stays as it is.
    QTest::keyClick(menu.keywordField(), Qt::Key_Return);
    QCOMPARE(sent.records.size(), 2);
    // Both records must hold the same values. If the first search cleared or changed a widget, the
    // second record would differ.
    for (const FilterStatus& f : sent.records) {
        QCOMPARE(f.keyword, QStringLiteral("tax"));
        // The cast puts both sides of the comparison in the same type, int, since the field is an
        // int and the constant an enumerator.
        QCOMPARE(f.file_type, int(FilterStatus::kFilesOnly));
        QCOMPARE(f.size_limit, int(FilterStatus::kEqualTo));
        QCOMPARE(f.file_size, uint64_t{4096});
        QCOMPARE(f.begin_date, QDate(2024, 1, 2));
        QCOMPARE(f.end_date, QDate(2024, 1, 3));
    }
    QCOMPARE(menu.getFileSize(), uint64_t{4096});
}

// Reset empties the widgets and the applied state but sends nothing; the
// bar's next Return sends the keyword with everything else reset.
void FilterMenuTest::resetSendsNothing() {
    Sent sent;
    FileFilterMenu menu;
    FileFilterBar bar;
    bar.setMenu(&menu);
    menu.keywordField()->setText("a");
    Choose(menu.typeBox(), FilterStatus::kFilesOnly);
    Choose(menu.dateRangeBox(), FilterStatus::kYesterday);
    // Applies and sends without a click, so there is a non-default applied state for Reset to
    // clear.
    menu.applyStatus();
    QCOMPARE(sent.records.size(), 1);

    menu.popup(QPoint(0, 0));
    QTest::mouseClick(menu.resetButton(), Qt::LeftButton);
    QCOMPARE(menu.keywordField()->text(), QString());
    QCOMPARE(Data(menu.typeBox()), 0);
    QCOMPARE(Data(menu.dateRangeBox()), 0);
    QCOMPARE(menu.fromSelector()->currentText(), From());
    menu.hide();
    // Still the one record from applyStatus: neither the click on Reset nor closing the menu sent
    // anything.
    QCOMPARE(sent.records.size(), 1);

    bar.setText("b");
    QTest::keyClick(&bar, Qt::Key_Return);
    QCOMPARE(sent.records.size(), 2);
    QCOMPARE(sent.records.last().keyword, QStringLiteral("b"));
    // The bar's Return does not take the type from the widgets, as barReturnBeforeAnySearch shows.
    // A 0 here therefore proves that the applied state was cleared, not just the boxes.
    QCOMPARE(sent.records.last().file_type, 0);
    QVERIFY(sent.records.last().begin_date.isNull());
}

// The numbers are the items' data, in the order any, greater, less, equal. The rows go round in a
// circle, so each choice is left once and entered once, and the two values in a row always differ.
void FilterMenuTest::sizeBoxEmptiesItsField_data() {
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("then");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("any to greater") << 0 << 1 << true;
    QTest::newRow("greater to less") << 1 << 2 << true;
    QTest::newRow("less to equal") << 2 << 3 << true;
    QTest::newRow("equal to any") << 3 << 0 << false;
}

void FilterMenuTest::sizeBoxEmptiesItsField() {
    QFETCH(int, first);
    QFETCH(int, then);
    QFETCH(bool, enabled);
    FileFilterMenu menu;
    Choose(menu.sizeBox(), first);
    // setText works on a disabled field too, so in the row that starts from "any" there is also
    // text to be emptied.
    menu.sizeField()->setText("123");
    Choose(menu.sizeBox(), then);
    QCOMPARE(menu.sizeField()->text(), QString());
    QCOMPARE(menu.sizeField()->isEnabled(), enabled);
}

void FilterMenuTest::sizeTextAsBytes_data() {
    QTest::addColumn<QString>("text");
    // Declared as quint64, which may be a different type from uint64_t: on 64-bit Linux one is
    // unsigned long long and the other unsigned long. Hence the cast where the record is compared.
    QTest::addColumn<quint64>("bytes");
    QTest::newRow("empty") << "" << quint64{0};
    QTest::newRow("decimal") << "1048576" << quint64{1048576};
    QTest::newRow("largest") << "18446744073709551615" << quint64{18446744073709551615ULL};
    // One more than 64 bits can hold. The result is 0, not the largest value that the row above
    // expects.
    QTest::newRow("too large") << "18446744073709551616" << quint64{0};
    // Wrapping round would turn -1 into 18446744073709551615, a limit that no file exceeds; 0 is
    // expected instead.
    QTest::newRow("negative") << "-1" << quint64{0};
    // The leading digits are not used on their own: 12kb gives 0, not 12.
    QTest::newRow("not a number") << "12kb" << quint64{0};
}

// "greater than" with whatever is in the field: anything but a decimal
// count of bytes goes out as 0, never refused.
void FilterMenuTest::sizeTextAsBytes() {
    QFETCH(QString, text);
    QFETCH(quint64, bytes);
    Sent sent;
    FileFilterMenu menu;
    Choose(menu.sizeBox(), FilterStatus::kGreaterThan);
    menu.sizeField()->setText(text);
    menu.applyStatus();
    QCOMPARE(sent.records.size(), 1);
    QCOMPARE(sent.records.first().size_limit, int(FilterStatus::kGreaterThan));
    QCOMPARE(sent.records.first().file_size, static_cast<uint64_t>(bytes));
}

// Edits never sent are dropped when the menu opens again: every widget shows
// what was applied, the typed size included.
void FilterMenuTest::reopeningShowsTheAppliedState() {
    FileFilterMenu menu;
    menu.keywordField()->setText("kept");
    Choose(menu.typeBox(), FilterStatus::kFilesOnly);
    // Chosen before the size is typed, since the change of choice empties the size field.
    Choose(menu.sizeBox(), FilterStatus::kLessThan);
    menu.sizeField()->setText("500");
    menu.fromSelector()->dateSelect(QDate(2023, 5, 1));
    menu.toSelector()->dateSelect(QDate(2023, 5, 9));
    menu.applyStatus();

    menu.popup(QPoint(0, 0));
    menu.keywordField()->setText("unsent");
    Choose(menu.typeBox(), FilterStatus::kFoldersOnly);
    // Only the text changes here; the size box stays on "less than", so the field keeps its unsent
    // 7 until the menu is reopened.
    menu.sizeField()->setText("7");
    // Also puts last month's dates into both selectors, so the dates have to be restored along
    // with the range.
    Choose(menu.dateRangeBox(), FilterStatus::kLastMonth);
    menu.hide();

    menu.popup(QPoint(0, 0));
    QCOMPARE(menu.keywordField()->text(), QStringLiteral("kept"));
    QCOMPARE(Data(menu.typeBox()), int(FilterStatus::kFilesOnly));
    QCOMPARE(Data(menu.sizeBox()), int(FilterStatus::kLessThan));
    // Setting the size box can empty this field, so a restore has to write the text after the
    // choice, or 500 would be lost.
    QCOMPARE(menu.sizeField()->text(), QStringLiteral("500"));
    QVERIFY(menu.sizeField()->isEnabled());
    // No named range was applied, only picked dates. The box has to come back to customize, the
    // choice that stands for dates set by hand.
    QCOMPARE(Data(menu.dateRangeBox()), int(FilterStatus::kCustomize));
    QCOMPARE(DateOf(menu.fromSelector()), QDate(2023, 5, 1));
    QCOMPARE(DateOf(menu.toSelector()), QDate(2023, 5, 9));
    menu.hide();
}

// Customize empties both selectors; dates then picked go out as picked, a
// From after the To included.
void FilterMenuTest::customizeClearsAndDatesGoOutUnchanged() {
    Sent sent;
    FileFilterMenu menu;
    // Fills both selectors first; otherwise finding them empty after customize would prove
    // nothing.
    Choose(menu.dateRangeBox(), FilterStatus::kLastWeek);
    QVERIFY(DateOf(menu.fromSelector()).isValid());
    Choose(menu.dateRangeBox(), FilterStatus::kCustomize);
    QCOMPARE(menu.fromSelector()->currentText(), From());
    QCOMPARE(menu.toSelector()->currentText(), To());
    // The text alone could show the placeholder over a date still held in the data, so the data is
    // checked as well.
    QVERIFY(DateOf(menu.fromSelector()).isNull());

    // Emitted on the calendar view itself, so the connection from calendar to selector is tested
    // as well, which a direct call to dateSelect would skip.
    emit menu.fromSelector()->calendarView()->sigDateSelect(QDate(2024, 1, 10));
    emit menu.toSelector()->calendarView()->sigDateSelect(QDate(2024, 1, 5));
    menu.applyStatus();
    QCOMPARE(sent.records.size(), 1);
    // 10 January stays the begin date although the end is 5 January: the pair is neither swapped
    // nor refused.
    QCOMPARE(sent.records.first().begin_date, QDate(2024, 1, 10));
    QCOMPARE(sent.records.first().end_date, QDate(2024, 1, 5));
    QCOMPARE(sent.records.first().date_range, int(FilterStatus::kCustomize));
}

void FilterMenuTest::dateWindows_data() {
    QTest::addColumn<QDate>("today");
    QTest::addColumn<int>("choice");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    // Weeks run from Sunday to Saturday. Sunday 7 January already opens a new week, so last week
    // is the seven days that end the day before, 31 December to 6 January.
    QTest::newRow("Sunday, last week") << QDate(2024, 1, 7) << 3 << QDate(2023, 12, 31) << QDate(2024, 1, 6);
    QTest::newRow("Monday, last week") << QDate(2024, 1, 8) << 3 << QDate(2023, 12, 31) << QDate(2024, 1, 6);
    // Saturday 13 January is the last day of the week that began on the 7th, so it still gives the
    // same window as that Sunday.
    QTest::newRow("Saturday, last week") << QDate(2024, 1, 13) << 3 << QDate(2023, 12, 31) << QDate(2024, 1, 6);
    QTest::newRow("January, last month") << QDate(2024, 1, 15) << 4 << QDate(2023, 12, 1) << QDate(2023, 12, 31);
    // February has no 31st, so the window cannot come from moving today's day number back a month.
    // It runs from the 1st to the month's real end, the 29th in a leap year.
    QTest::newRow("31 March, last month") << QDate(2024, 3, 31) << 4 << QDate(2024, 2, 1) << QDate(2024, 2, 29);
    QTest::newRow("2023, February") << QDate(2023, 3, 1) << 4 << QDate(2023, 2, 1) << QDate(2023, 2, 28);
    QTest::newRow("today") << QDate(2024, 3, 31) << 1 << QDate(2024, 3, 31) << QDate(2024, 3, 31);
    QTest::newRow("yesterday") << QDate(2024, 3, 1) << 2 << QDate(2024, 2, 29) << QDate(2024, 2, 29);
    // Customize has no window of its own: both dates are null.
    QTest::newRow("customize") << QDate(2024, 3, 1) << 0 << QDate() << QDate();
}

// dateRangeWindow takes today as an argument, so these rows need no clock and give the same result
// on any day.
void FilterMenuTest::dateWindows() {
    QFETCH(QDate, today);
    QFETCH(int, choice);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    const DateWindow w = dateRangeWindow(choice, today);
    QCOMPARE(w.from, from);
    QCOMPARE(w.to, to);
}

// Noon keeps the faked time well away from midnight, so the few seconds a probe runs cannot move
// it to another date. The probe prints one line per choice, in the order given.
void FilterMenuTest::dateWindowsOnFaketime_data() {
    QTest::addColumn<QString>("now");
    QTest::addColumn<QStringList>("choices");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("Sun 2024-01-07") << "2024-01-07 12:00:00" << QStringList{"3"}
                                    << QStringList{"3 from=2023-12-31 to=2024-01-06"};
    QTest::newRow("Mon 2024-01-08") << "2024-01-08 12:00:00" << QStringList{"3"}
                                    << QStringList{"3 from=2023-12-31 to=2024-01-06"};
    QTest::newRow("2024-01-15") << "2024-01-15 12:00:00" << QStringList{"4"}
                                << QStringList{"4 from=2023-12-01 to=2023-12-31"};
    QTest::newRow("2024-03-31") << "2024-03-31 12:00:00" << QStringList{"4", "1", "2"}
                                << QStringList{"4 from=2024-02-01 to=2024-02-29", "1 from=2024-03-31 to=2024-03-31",
                                               "2 from=2024-03-30 to=2024-03-30"};
    // 31 March 2024 is a Sunday, so choice 3 fills in 24 to 30 March. Choice 0 then has something
    // to clear, and the placeholders show again.
    QTest::newRow("customize") << "2024-03-31 12:00:00" << QStringList{"3", "0"}
                               << QStringList{"3 from=2024-03-24 to=2024-03-30", "0 from=From to=To"};
}

// The menu's own "today" is the process's clock: the probe under faketime.
void FilterMenuTest::dateWindowsOnFaketime() {
    QFETCH(QString, now);
    QFETCH(QStringList, choices);
    QFETCH(QStringList, shown);
    desktest::Bundle bundle;
    QVERIFY(bundle.ok);
    QProcess p;
    // Starts from this process's environment so that PATH and the rest still reach the child; the
    // entries below then override single values.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_FONT_DPI", "72");
    env.insert("QT_SCALE_FACTOR", "1");
    env.insert("XDG_RUNTIME_DIR", bundle.root() + "/runtime");
    // With the zone fixed, the faked time and the date read from it don't depend on where the test
    // runs.
    env.insert("TZ", "UTC");
    // AddressSanitizer must let faketime's library load first and must not
    // read the clock while its allocator starts.
    env.insert("ASAN_OPTIONS",
               env.value("ASAN_OPTIONS") + ":verify_asan_link_order=0:allocator_release_to_os_interval_ms=-1");
    // Has to be set before start, which passes it to the child. The sanitizer settings are added
    // after any inherited ones, so options given for the whole run are kept.
    p.setProcessEnvironment(env);
    // The @ makes the clock start at the given time and run on from there; a bare time would
    // freeze it, and with it anything that waits for time to pass.
    p.start("faketime", QStringList{"-f", "@" + now, bundle.root() + "/Loftra.app/Contents/MacOS/loftra-desk-probe",
                                    "filtermenu"} + choices);
    QVERIFY(p.waitForFinished(60000));
    // Read before the exit check so that a failing probe's own messages appear in the test's
    // output.
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, qPrintable(err));
    // Compares the number and order of lines as well as their text. SkipEmptyParts drops the empty
    // piece after the last newline.
    QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts), shown);
}

// Supplies a main with a QApplication, which widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(FilterMenuTest)
#include "filter_menu_qtest.moc"
