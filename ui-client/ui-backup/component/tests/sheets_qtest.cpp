// The sheets in process at factor 1: the frame's margins and pixels, the mask
// following its sheet, the message sheet's run with its results driven by
// keys, the input sheet, and the message functions.
#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <QTest>

#include <functional>

#include "DPIinfo.h"
#include "Logger.h"
#include "str-table.h"
#include "close_button.h"
#include "desk_test.h"
#include "vant-input-sheet.h"
#include "vant-mask.h"
#include "vant-message-sheet.h"

namespace {

// The two results a sheet's button gives are QMessageBox values: 1024 is 0x400, Ok, and 8388608 is
// 0x800000, Discard. The button labelled Cancel is therefore asked for as QMessageBox::Discard
// throughout these tests.
constexpr int kOk = 1024;
constexpr int kCancel = 8388608;
// What a run returns when the keys of a case did not end it.
constexpr int kNotEnded = 4242;

using Keys = QList<int>;

// A plain white window, shown and active, so keys reach its focus widget.
class Window : public QWidget {
public:
    // The constructor only sizes the window. Tests that send keys or read pixels under a mask must
    // call showActive() first, while those that only measure or inspect leave it hidden.
    explicit Window(int width = 600, int height = 400) {
        // A palette, not a style sheet: a sheet would cascade into the mask.
        QPalette white = palette();
        white.setColor(QPalette::Window, Qt::white);
        setPalette(white);
        setAutoFillBackground(true);
        resize(width, height);
    }
    // Waits until the window system has made the window active, because
    // QApplication::focusWidget() has nothing to return while no window of the application is
    // active. False on a timeout, so callers wrap it in QVERIFY.
    bool showActive() {
        show();
        activateWindow();
        return QTest::qWaitForWindowActive(this);
    }
};

// Presses `keys` on whatever has the focus, the way typing does, once the
// run has started; then ends a run the keys left going with kNotEnded.
template <typename Sheet>
void PressThenEnd(Sheet* sheet, const Keys& keys) {
    // The zero timer is queued before exec() blocks and fires inside the sheet's own event loop.
    // `keys` is captured by copy because a caller may pass a temporary, as secondExecReturnsAtOnce
    // does, which is gone before the timer fires. With the sheet as context, nothing runs if the
    // sheet has died.
    QTimer::singleShot(0, sheet, [sheet, keys] {
        for (int key : keys) {
            // Looked up again for each key, since Tab and Backtab move the focus: {Backtab, Space}
            // must send Space to the button that Backtab reached.
            QWidget* target = QApplication::focusWidget();
            if (target == nullptr) target = sheet->window();
            QTest::keyClick(target, static_cast<Qt::Key>(key));
        }
        // Without this a row whose keys do nothing would leave exec() waiting for good. A sheet
        // already ended by a key is hidden and is left alone, so its result is not overwritten and
        // finished is not emitted twice.
        if (sheet->isVisible()) sheet->done(kNotEnded);
    });
}

// Reads HTML through Qt's rich text parser, so a comparison sees what a user would: "&lt;disk&gt;"
// comes back as "<disk>" and "<br>" as a line break.
QString Rendered(const QString& html) {
    QTextDocument doc;
    doc.setHtml(html);
    return doc.toPlainText();
}

// Paints the widget and its visible children into an image. The position is in the widget's
// coordinates, which match image pixels only at a device pixel ratio of 1.
QColor PixelAt(QWidget* widget, QPoint at) { return widget->grab().toImage().pixelColor(at); }

}  // namespace

// The tests share only the string table and build their own window and sheet. The sheet is a local
// that is also a child of the window or of a mask in it, so it must be declared after the window:
// it is then destroyed first and detaches itself, instead of being deleted by its parent. As
// exec() blocks, whatever drives a sheet is queued with a timer beforehand.
class SheetsTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before all tests; inputKeys later loads string 44 from this table.
    void initTestCase() { StrTable::InitStrTable(); }
    // Qt Test calls init before each test function and again before each data row, so every row is
    // covered and not just the first.
    void init() { desktest::FailOnAnyWarning(); }

    void frameMargins();
    void widthRule_data();
    void widthRule();
    void pixelsUnderTheMask();

    void maskRefusals();
    void maskFollowsItsContent();
    void maskEndsWithItsContent_data();
    void maskEndsWithItsContent();
    void maskLogs();

    void messageKeys_data();
    void messageKeys();
    void buttonsByType_data();
    void buttonsByType();
    void tabRing();
    void hiddenSheetFreesTheWindow();
    void closeRefusedWhileRunning();
    void secondExecReturnsAtOnce();
    void informativeText();
    void namesShowAsWritten();

    void inputKeys_data();
    void inputKeys();
    void inputTabStaysInside();
    void inputHiddenFreesTheWindow();

    void messageFunctionsWithParent_data();
    void messageFunctionsWithParent();
    void messageFunctionsWithoutParent_data();
    void messageFunctionsWithoutParent();
};

// The shadow is part of the sheet's own area: 22 pixels on each side are kept as contents margins,
// which is why pixelsUnderTheMask finds the card 22 pixels inside the sheet.
void SheetsTest::frameMargins() {
    Window window;
    VantSheet sheet(&window);
    QCOMPARE(sheet.shadowWidth(), 22);
    QCOMPARE(sheet.contentsMargins(), QMargins(22, 22, 22, 22));
    // setWidget twice: one layout, the second widget in it, the first still a child.
    auto* first = new QLabel("first", &sheet);
    auto* second = new QLabel("second", &sheet);
    sheet.setWidget(first);
    // The second call swaps the layout's only item. The replaced widget stays a child of the sheet
    // and is still freed with it.
    sheet.setWidget(second);
    QCOMPARE(sheet.layout()->count(), 1);
    QCOMPARE(sheet.layout()->itemAt(0)->widget(), second);
    QCOMPARE(first->parentWidget(), &sheet);
}

// The expected widths follow the parent's width less 40, capped at 480: 400 gives 360, 519 gives
// 479, and from 520 on the result stays at 480. The rows at 519 and 520 sit on either side of the
// cap.
void SheetsTest::widthRule_data() {
    QTest::addColumn<int>("parentWidth");
    QTest::addColumn<int>("sheetWidth");
    QTest::newRow("400 gives 360") << 400 << 360;
    QTest::newRow("519 gives 479") << 519 << 479;
    QTest::newRow("520 gives 480") << 520 << 480;
    QTest::newRow("600 gives 480") << 600 << 480;
    QTest::newRow("1200 gives 480") << 1200 << 480;
}

void SheetsTest::widthRule() {
    QFETCH(int, parentWidth);
    QFETCH(int, sheetWidth);
    Window window(parentWidth, 300);
    VantMessageSheet message(VantMessageSheet::Question, "Proceed?", &window);
    VantInputSheet input("Enter 6-digit code", &window);
    QCOMPARE(message.width(), sheetWidth);
    QCOMPARE(input.width(), sheetWidth);
    // The accessibility factory knows the kit's classes by these names.
    QCOMPARE(QByteArray(message.metaObject()->className()), "VantMessageSheet");
    QCOMPARE(QByteArray(input.metaObject()->className()), "VantInputSheet");
    // A text set after the mask measures the mask, as wide as the window.
    Window wide(900, 300);
    // Starts on a 900 pixel window so the later steps show which parent is measured. Under the
    // narrow holder setText() gives the row's width, 360 for 400; on the mask, 900 wide, the same
    // call gives the cap of 480.
    VantMessageSheet later(VantMessageSheet::Information, &wide);
    auto* narrowHolder = new QWidget(&wide);
    narrowHolder->resize(parentWidth, 100);
    later.setParent(narrowHolder);
    later.setText("measured again");
    QCOMPARE(later.width(), sheetWidth);
    VantMask::createMask(&later, &wide);
    later.setText("measured on the mask");
    QCOMPARE(later.width(), 480);
}

void SheetsTest::pixelsUnderTheMask() {
    Window window(600, 400);
    QVERIFY(window.showActive());
    VantMessageSheet sheet(VantMessageSheet::Notice, "Working...", &window);
    VantMask::createMask(&sheet, &window);
    QImage shot;
    // Grabs the window while the sheet is up, then hides the sheet, which ends exec() with 0. The
    // image must be taken here because the mask disappears with the sheet.
    QTimer::singleShot(0, &sheet, [&] {
        shot = window.grab().toImage();
        sheet.hide();
    });
    QCOMPARE(sheet.exec(), 0);
    // The window's white through black at alpha 20.
    QCOMPARE(shot.pixelColor(3, 3), QColor(235, 235, 235));
    // The card is the sheet without its shadow: moved in by 22 on the left and top, and 44 smaller
    // in each direction to take off both sides.
    const QRect card = QRect(sheet.mapTo(&window, QPoint(22, 22)), sheet.size() - QSize(44, 44));
    QCOMPARE(shot.pixelColor(card.center().x(), card.bottom() - 2), QColor(Qt::white));
    QCOMPARE(shot.pixelColor(card.left() + 1, card.top() + 1), QColor(Qt::white));
    // The shadow band is darker than the mask and fades outward.
    const QPoint outer = sheet.mapTo(&window, QPoint(1, sheet.height() / 2));
    // The card starts at x 22, so x 20 lies in the shadow two pixels from it, and x 1 lies at the
    // shadow's outer rim.
    const QPoint inner = sheet.mapTo(&window, QPoint(20, sheet.height() / 2));
    QVERIFY(shot.pixelColor(inner).red() < shot.pixelColor(outer).red());
    QVERIFY(shot.pixelColor(outer).red() <= 235);
    // Once the sheet is hidden the mask is too: the window is white again.
    QCOMPARE(PixelAt(&window, QPoint(3, 3)), QColor(Qt::white));
}

// createMask() returns null and changes nothing when there is no content, or when neither the
// argument nor the content supplies a parent. A null parent alone is accepted:
// maskFollowsItsContent passes one for a label that already has a parent.
void SheetsTest::maskRefusals() {
    Window window;
    QCOMPARE(VantMask::createMask(nullptr, &window), nullptr);
    QVERIFY(window.findChildren<VantMask*>().isEmpty());
    QLabel orphan("no parent");
    QCOMPARE(VantMask::createMask(&orphan, nullptr), nullptr);
    QCOMPARE(orphan.parentWidget(), nullptr);
}

void SheetsTest::maskFollowsItsContent() {
    Window window(640, 480);
    QVERIFY(window.showActive());
    auto* holder = new QWidget(&window);
    holder->setGeometry(10, 10, 200, 100);
    holder->show();
    QLabel* content = new QLabel("content", holder);
    // The call returns the content, not the mask. The mask is found as the content's new parent,
    // having been put between the content and its former parent, holder.
    QCOMPARE(VantMask::createMask(content, nullptr), content);
    auto* mask = qobject_cast<VantMask*>(content->parentWidget());
    QVERIFY(mask != nullptr);
    QCOMPARE(mask->parentWidget(), holder);
    QCOMPARE(QByteArray(mask->metaObject()->className()), "VantMask");
    // The mask takes the size of the window, not of its direct parent, which is only 200 by 100.
    QCOMPARE(mask->size(), QSize(640, 480));
    QVERIFY(!mask->isVisible());
    // The mask must appear together with its content, because Qt does not show a child whose
    // parent is hidden.
    content->show();
    QVERIFY(mask->isVisible());
    content->hide();
    QVERIFY(!mask->isVisible());
    content->show();
    QVERIFY(mask->isVisible());
    QCOMPARE(content->parentWidget(), mask);
    // The window grows; the mask keeps its first size.
    window.resize(800, 600);
    QCOMPARE(mask->size(), QSize(640, 480));
}

void SheetsTest::maskEndsWithItsContent_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("content deleted") << "delete";
    QTest::newRow("content moved elsewhere") << "reparent";
    QTest::newRow("content put in a new mask") << "again";
}

// Covers the three ways a content can leave its mask. Both are watched through QPointer, which
// turns null on deletion, so the test can tell a mask still waiting to be deleted from one already
// gone.
void SheetsTest::maskEndsWithItsContent() {
    QFETCH(QString, how);
    Window window;
    QPointer<QLabel> content = new QLabel("content", &window);
    VantMask::createMask(content, &window);
    QPointer<VantMask> mask = qobject_cast<VantMask*>(content->parentWidget());
    QVERIFY(mask);
    if (how == "delete") {
        delete content;
    } else if (how == "reparent") {
        content->setParent(&window);
    } else {
        VantMask::createMask(content, &window);
        QVERIFY(content->parentWidget() != mask);
    }
    // Gone at the next turn of the event loop, not before.
    QVERIFY(mask);
    QTRY_VERIFY(mask.isNull());
    // The content has to outlive the mask it left. Were it still a child of the old mask, it would
    // be deleted along with it.
    if (how != "delete") QVERIFY(content);
}

void SheetsTest::maskLogs() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString levels = dir.filePath("levels");
    const QString log = dir.filePath("desk.log");
    QFile file(levels);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("ui_component=7\n");
    // Closing flushes the level line to disk before the logger is given the file's path.
    file.close();
    QCOMPARE(Logger::Initialize(Logger::TYPE_FILE, ustring(log.toUtf8().constData()),
                                ustring(levels.toUtf8().constData()), 0),
             0);
    Window window;
    VantMask::createMask(nullptr, &window);  // refused: no line
    QPointer<QLabel> content = new QLabel("content", &window);
    VantMask::createMask(content, &window);
    QPointer<QWidget> mask = content->parentWidget();
    delete content;
    // The destructor's line is written only when the event loop deletes the mask, so this wait has
    // to come before Logger::Destroy().
    QTRY_VERIFY(mask.isNull());
    Logger::Destroy();
    QFile written(log);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(written.readAll());
    QCOMPARE(text.count("VantMask is constructed"), 1);
    // The text has to match the logged message letter for letter, including its spelling. The
    // counts of 1 also show that the refused call above built no mask.
    QCOMPARE(text.count("VantMask is desctructed"), 1);
    QVERIFY(text.contains("[DEBUG] vant-mask.cpp("));
}

// The type column holds the raw MessageType value, which lets a row go outside the enum, as type 7
// does. The focus starts on the text, with OK one Tab ahead and Cancel one Backtab back. Rows that
// expect kNotEnded claim that none of their keys ends the run.
void SheetsTest::messageKeys_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<Keys>("keys");
    QTest::addColumn<int>("result");
    QTest::newRow("question: Return") << 3 << Keys{Qt::Key_Return} << kOk;
    QTest::newRow("question: Enter") << 3 << Keys{Qt::Key_Enter} << kOk;
    QTest::newRow("question: Escape") << 3 << Keys{Qt::Key_Escape} << kCancel;
    // Backtab from the text reaches Cancel; Space there must not accept.
    QTest::newRow("question: Space on Cancel") << 3 << Keys{Qt::Key_Backtab, Qt::Key_Space} << kCancel;
    QTest::newRow("question: Space on OK") << 3 << Keys{Qt::Key_Tab, Qt::Key_Space} << kOk;
    QTest::newRow("question: Return on Cancel presses the default") << 3 << Keys{Qt::Key_Backtab, Qt::Key_Return}
                                                                    << kOk;
    QTest::newRow("question: Space on the text does nothing") << 3 << Keys{Qt::Key_Space} << kNotEnded;
    QTest::newRow("information: Escape does nothing") << 1 << Keys{Qt::Key_Escape} << kNotEnded;
    // Escape is sent first to show that it is ignored: had it ended the sheet, Return could not
    // have produced kOk.
    QTest::newRow("information: Return") << 1 << Keys{Qt::Key_Escape, Qt::Key_Return} << kOk;
    QTest::newRow("message: Enter") << 2 << Keys{Qt::Key_Enter} << kOk;
    QTest::newRow("upgrade: Return") << 4 << Keys{Qt::Key_Return} << kOk;
    QTest::newRow("notice: no key ends it")
        << 0 << Keys{Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_Escape, Qt::Key_A} << kNotEnded;
    QTest::newRow("type 7: no buttons either") << 7 << Keys{Qt::Key_Return, Qt::Key_Escape} << kNotEnded;
}

void SheetsTest::messageKeys() {
    QFETCH(int, type);
    QFETCH(Keys, keys);
    QFETCH(int, result);
    Window window;
    QVERIFY(window.showActive());
    VantMessageSheet sheet(static_cast<VantMessageSheet::MessageType>(type), "Proceed anyway?", &window);
    VantMask::createMask(&sheet, &window);
    QSignalSpy finished(&sheet, &VantMessageSheet::finished);
    PressThenEnd(&sheet, keys);
    QCOMPARE(sheet.exec(), result);
    // finished comes exactly once and carries the value exec() returned, also when the run was
    // ended by done(kNotEnded).
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), result);
    QVERIFY(!sheet.isVisible());
    QCOMPARE(closeButtonRequest(&window), CloseButtonRequest::Enabled);
    // The keys stayed with the sheet: the window still closes afterwards.
    QVERIFY(window.close());
}

void SheetsTest::buttonsByType_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("okText");
    QTest::addColumn<QString>("cancelText");
    QTest::addColumn<bool>("icon");
    QTest::newRow("notice") << 0 << "" << "" << true;
    QTest::newRow("information") << 1 << "OK" << "" << true;
    QTest::newRow("message") << 2 << "OK" << "" << true;
    QTest::newRow("question") << 3 << "OK" << "Cancel" << true;
    QTest::newRow("upgrade") << 4 << "Upgrade" << "" << true;
    QTest::newRow("outside the types") << 5 << "" << "" << false;
}

void SheetsTest::buttonsByType() {
    QFETCH(int, type);
    QFETCH(QString, okText);
    QFETCH(QString, cancelText);
    QFETCH(bool, icon);
    Window window;
    VantMessageSheet sheet(static_cast<VantMessageSheet::MessageType>(type), "text", &window);
    QPushButton* ok = sheet.button(QMessageBox::Ok);
    // button() gives null for a button the type does not have, and the checks below turn that into
    // an empty string to match the row.
    QPushButton* cancel = sheet.button(QMessageBox::Discard);
    QCOMPARE(ok ? ok->text() : QString(), okText);
    QCOMPARE(cancel ? cancel->text() : QString(), cancelText);
    if (ok) QVERIFY(ok->isDefault());
    // Text-only buttons: none of the style's stock icons.
    if (ok) QVERIFY(ok->icon().isNull());
    if (cancel) QVERIFY(cancel->icon().isNull());
    QLabel* iconLabel = nullptr;
    // The icon label is told apart from the text labels by having a pixmap. A type outside the
    // enum leaves no label with one, so the pointer stays null.
    for (QLabel* l : sheet.findChildren<QLabel*>()) {
        if (!l->pixmap().isNull()) iconLabel = l;
    }
    QCOMPARE(iconLabel != nullptr, icon);
    if (iconLabel) QCOMPARE(iconLabel->pixmap().size(), QSize(48, 48));
}

void SheetsTest::tabRing() {
    Window window;
    QVERIFY(window.showActive());
    VantMessageSheet sheet(VantMessageSheet::Question, "Unlink?", &window);
    VantMask::createMask(&sheet, &window);
    // A focusable button in the window beneath the mask. If Tab escaped from the sheet, its class
    // name would turn up in the visited list.
    auto* outside = new QPushButton("outside", &window);
    outside->show();
    QStringList visited;
    QTimer::singleShot(0, &sheet, [&] {
        const auto name = [&](QWidget* w) {
            if (w == sheet.button(QMessageBox::Ok)) return QStringLiteral("ok");
            if (w == sheet.button(QMessageBox::Discard)) return QStringLiteral("cancel");
            if (qobject_cast<QLabel*>(w)) return QStringLiteral("text");
            return w ? w->metaObject()->className() : QStringLiteral("none");
        };
        visited << name(QApplication::focusWidget());
        // From the text, three Tabs give ok, cancel, text, and two Backtabs give cancel, ok. With
        // the starting focus that makes the six names compared below.
        for (int key : {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_Backtab}) {
            QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key));
            visited << name(QApplication::focusWidget());
        }
        sheet.done(0);
    });
    QCOMPARE(sheet.exec(), 0);
    QCOMPARE(visited.join(' '), QStringLiteral("text ok cancel text cancel ok"));
}

void SheetsTest::hiddenSheetFreesTheWindow() {
    Window window;
    QVERIFY(window.showActive());
    VantMessageSheet sheet(VantMessageSheet::Notice, "Searching...", &window);
    VantMask::createMask(&sheet, &window);
    QSignalSpy finished(&sheet, &VantMessageSheet::finished);
    // A busy notice ends when its work's watcher hides it.
    QTimer::singleShot(0, &sheet, &QWidget::hide);
    QCOMPARE(sheet.exec(), 0);
    // Hiding a sheet ends exec() with 0 but emits no finished, unlike done(). Code that waits for
    // finished hears nothing when a notice is simply hidden.
    QCOMPARE(finished.count(), 0);
    QCOMPARE(closeButtonRequest(&window), CloseButtonRequest::Enabled);
    // Keys reach the window's own widgets and the window closes again.
    auto* edit = new QLineEdit(&window);
    edit->show();
    edit->setFocus();
    // The keys are sent straight to the edit, so they arrive only if the ended sheet no longer
    // holds back the window's input.
    QTest::keyClicks(edit, "ab");
    QCOMPARE(edit->text(), QStringLiteral("ab"));
    QVERIFY(window.close());
}

void SheetsTest::closeRefusedWhileRunning() {
    Window window;
    QVERIFY(window.showActive());
    VantMessageSheet sheet(VantMessageSheet::Information, "Saved.", &window);
    VantMask::createMask(&sheet, &window);
    // Starts as true so that the check after exec() fails if the timer's code never ran.
    bool closed = true;
    CloseButtonRequest during = CloseButtonRequest::None;
    QTimer::singleShot(0, &sheet, [&] {
        closed = window.close();
        during = closeButtonRequest(&window);
        sheet.button(QMessageBox::Ok)->click();
    });
    QCOMPARE(sheet.exec(), kOk);
    QVERIFY(!closed);
    QCOMPARE(during, CloseButtonRequest::Disabled);
    QVERIFY(window.close());
}

void SheetsTest::secondExecReturnsAtOnce() {
    Window window;
    QVERIFY(window.showActive());
    VantMessageSheet sheet(VantMessageSheet::Question, "Again?", &window);
    VantMask::createMask(&sheet, &window);
    int second = 0;
    QTimer::singleShot(0, &sheet, [&] {
        // The inner call must return without starting a loop of its own; otherwise the done()
        // after it, which ends the outer run, would never be reached.
        second = sheet.exec();
        sheet.done(kCancel);
    });
    QCOMPARE(sheet.exec(), kCancel);
    QCOMPARE(second, -1);
    // Another run after the first has ended works as the first did.
    PressThenEnd(&sheet, {Qt::Key_Return});
    QCOMPARE(sheet.exec(), kOk);
}

void SheetsTest::informativeText() {
    Window window;
    // No icon, so the text column alone sets the height.
    VantMessageSheet sheet(static_cast<VantMessageSheet::MessageType>(5), "Main text", &window);
    const int plain = sheet.sizeHint().height();
    sheet.setInformativeText("Details under it");
    const auto second = [&] {
        QLabel* found = nullptr;
        for (QLabel* l : sheet.findChildren<QLabel*>()) {
            // The second text is kept exactly as given, so it can be found by comparison. The main
            // text is wrapped in a paragraph with a line height, as namesShowAsWritten shows.
            if (l->text() == QLatin1String("Details under it")) found = l;
        }
        return found;
    };
    QVERIFY(second() != nullptr);
    QVERIFY(sheet.sizeHint().height() > plain + 8);
    sheet.setInformativeText("Other details");
    // Changing the text must not add another label. The icon's label counts here although this
    // type shows no picture.
    QCOMPARE(sheet.findChildren<QLabel*>().size(), 3);  // text, icon, second text
    sheet.setInformativeText(QString());
    QCOMPARE(sheet.sizeHint().height(), plain);
    // The height drops at once, but the label itself goes only when the event loop runs, hence the
    // retrying comparison.
    QTRY_COMPARE(sheet.findChildren<QLabel*>().size(), 2);
}

void SheetsTest::namesShowAsWritten() {
    Window window;
    // The name holds what rich text would swallow: "<b>" reads as a tag and "&" starts an entity.
    // The caller escapes it once and the sheet must not escape it again, or "&lt;b&gt;" would
    // show.
    const QString name = "a<b>&c 10px.png";
    VantMessageSheet sheet(VantMessageSheet::Information, "Restored " + name.toHtmlEscaped(), &window);
    // Relies on the order of creation: the main text's label is the first found, and the second
    // text's label, made later, is the last.
    const QString html = sheet.findChildren<QLabel*>().at(0)->text();
    QCOMPARE(Rendered(html), "Restored " + name);
    sheet.setInformativeText("From " + name.toHtmlEscaped());
    QLabel* second = sheet.findChildren<QLabel*>().last();
    QCOMPARE(second->textFormat(), Qt::RichText);
    QCOMPARE(Rendered(second->text()), "From " + name);
    QVERIFY(html.startsWith("<p style='line-height: 20px;'>"));
    // Rich text from the caller still works: lines apart.
    VantInputSheet input("Folders:<br>" + name.toHtmlEscaped(), &window);
    QCOMPARE(Rendered(input.findChildren<QLabel*>().at(0)->text()), "Folders:\n" + name);
}

void SheetsTest::inputKeys_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<Keys>("keys");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("content");
    QTest::newRow("code and Return") << "123456" << Keys{Qt::Key_Return} << kOk << "123456";
    QTest::newRow("code and Enter") << "654321" << Keys{Qt::Key_Enter} << kOk << "654321";
    QTest::newRow("Escape keeps the text") << "12" << Keys{Qt::Key_Escape} << kCancel << "12";
    QTest::newRow("Space is typed, not OK") << "1 2" << Keys{} << kNotEnded << "1 2";
    // Tab goes from the edit to OK and then to Cancel, so two Tabs reach Cancel, while one Backtab
    // gets there directly in the next row.
    QTest::newRow("Space on Cancel") << "9" << Keys{Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Space} << kCancel << "9";
    QTest::newRow("Return on Cancel presses OK") << "7" << Keys{Qt::Key_Backtab, Qt::Key_Return} << kOk << "7";
    QTest::newRow("nothing typed") << "" << Keys{Qt::Key_Return} << kOk << "";
}

void SheetsTest::inputKeys() {
    QFETCH(QString, typed);
    QFETCH(Keys, keys);
    QFETCH(int, result);
    QFETCH(QString, content);
    Window window;
    QVERIFY(window.showActive());
    VantInputSheet sheet(StrTable::LoadStr(44), &window);
    VantMask::createMask(&sheet, &window);
    QSignalSpy finished(&sheet, &VantInputSheet::finished);
    // This timer must be queued before the one in PressThenEnd, so the text is typed before a
    // Return or Escape ends the sheet.
    QTimer::singleShot(0, &sheet, [&] { QTest::keyClicks(QApplication::focusWidget(), typed); });
    PressThenEnd(&sheet, keys);
    QCOMPARE(sheet.exec(), result);
    QCOMPARE(sheet.getContent(), content);
    QCOMPARE(finished.count(), 1);
    QVERIFY(window.close());
}

void SheetsTest::inputTabStaysInside() {
    Window window;
    QVERIFY(window.showActive());
    // A button of the window beneath, as the wizard's sign-in button.
    auto* signIn = new QPushButton("Sign in", &window);
    signIn->show();
    VantInputSheet sheet("Enter 6-digit code", &window);
    VantMask::createMask(&sheet, &window);
    QStringList visited;
    QTimer::singleShot(0, &sheet, [&] {
        const auto name = [&](QWidget* w) {
            if (w == sheet.button(QMessageBox::Ok)) return QStringLiteral("ok");
            if (w == sheet.button(QMessageBox::Discard)) return QStringLiteral("cancel");
            if (qobject_cast<QLineEdit*>(w)) return QStringLiteral("edit");
            if (w == signIn) return QStringLiteral("sign-in");
            return QStringLiteral("other");
        };
        visited << name(QApplication::focusWidget());
        // From the edit, four Tabs give ok, cancel, edit, ok, and two Backtabs give edit, cancel.
        // "sign-in" anywhere in the list would mean that the focus had left the sheet.
        for (int key : {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_Backtab}) {
            QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key));
            visited << name(QApplication::focusWidget());
        }
        // quit() ends the run with 0 rather than with either button's value.
        sheet.quit();
    });
    QCOMPARE(sheet.exec(), 0);
    QCOMPARE(visited.join(' '), QStringLiteral("edit ok cancel edit ok edit cancel"));
}

void SheetsTest::inputHiddenFreesTheWindow() {
    Window window;
    QVERIFY(window.showActive());
    VantInputSheet sheet("Enter 6-digit code", &window);
    VantMask::createMask(&sheet, &window);
    QSignalSpy finished(&sheet, &VantInputSheet::finished);
    int second = 0;
    bool closedDuring = true;
    QTimer::singleShot(0, &sheet, [&] {
        second = sheet.exec();
        closedDuring = window.close();
        // Hiding the whole window hides the sheet with it and so ends the run, although close()
        // was refused just before. The window must then show and close normally again.
        window.hide();
    });
    QCOMPARE(sheet.exec(), 0);
    QCOMPARE(second, -1);
    QVERIFY(!closedDuring);
    QCOMPARE(finished.count(), 0);
    QVERIFY(window.showActive());
    QVERIFY(window.close());
}

void SheetsTest::messageFunctionsWithParent_data() {
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("button");
    QTest::newRow("info") << "info" << "OK";
    QTest::newRow("warning") << "warning" << "OK";
    QTest::newRow("upgrading") << "upgrading" << "Upgrade";
}

void SheetsTest::messageFunctionsWithParent() {
    QFETCH(QString, function);
    QFETCH(QString, button);
    Window window;
    QVERIFY(window.showActive());
    auto* child = new QWidget(&window);
    QString seen;
    QColor tint;
    // Queued before the call because each message function blocks until its sheet is answered; the
    // Return at the end is what lets it come back.
    QTimer::singleShot(0, &window, [&] {
        auto* sheet = window.findChild<VantMessageSheet*>();
        if (sheet == nullptr) return;
        // The sheet sits in a mask over the whole window, not the child.
        tint = window.grab().toImage().pixelColor(2, 2);
        QPushButton* ok = sheet->button(QMessageBox::Ok);
        seen = ok->text();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    if (function == "info") showInfoMsg("Title", "Saved.", child);
    if (function == "warning") showWarningMsg("Title", "Careful.", child);
    if (function == "upgrading") showUpgradingMsg("Title", "New version.", child);
    QCOMPARE(seen, button);
    // White, 255, under black at alpha 20 leaves 235, so the mask covered the window's corner
    // while the sheet was up.
    QCOMPARE(tint, QColor(235, 235, 235));
    QVERIFY(window.findChildren<VantMessageSheet*>().isEmpty());
    // The sheet is gone as soon as the function returns, but its mask needs a turn of the event
    // loop.
    QTRY_VERIFY(window.findChildren<VantMask*>().isEmpty());
}

void SheetsTest::messageFunctionsWithoutParent_data() {
    QTest::addColumn<QString>("function");
    QTest::newRow("info") << "info";
    QTest::newRow("warning") << "warning";
    QTest::newRow("upgrading") << "upgrading";
}

// Before any window exists the message is a plain box, still in the kit's
// look: its information picture, not the platform style's stock icons.
void SheetsTest::messageFunctionsWithoutParent() {
    QFETCH(QString, function);
    QString title;
    QString button;
    QString text;
    QImage picture;
    // Starts as true, so the check below fails if no message box was found.
    bool buttonIcon = true;
    QTimer::singleShot(0, [&] {
        // With no window to search, the box is found as the application's active modal widget.
        // Clicking its button ends the blocking call.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        title = box->windowTitle();
        picture = box->iconPixmap().toImage();
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        button = ok->text();
        buttonIcon = !ok->icon().isNull();
        text = Rendered(box->text());
        ok->click();
    });
    const QString name = QStringLiteral("<disk>");
    if (function == "info") showInfoMsg("Loftra Backup", "Cannot open " + name.toHtmlEscaped(), nullptr);
    if (function == "warning") showWarningMsg("Loftra Backup", "Cannot open " + name.toHtmlEscaped(), nullptr);
    if (function == "upgrading") showUpgradingMsg("Loftra Backup", "Cannot open " + name.toHtmlEscaped(), nullptr);
    QCOMPARE(title, QStringLiteral("Loftra Backup"));
    QVERIFY(!picture.isNull());
    // Compares the pictures pixel by pixel, so all three functions must use the same one.
    QVERIFY(picture == DPIinfo::getInstance()->getScaledPixmap(30).toImage());
    QVERIFY(!buttonIcon);
    // The upgrading message also gets a plain OK here, whereas on a parent its button reads
    // "Upgrade".
    QCOMPARE(button, QStringLiteral("OK"));
    QCOMPARE(text, "Cannot open " + name);
}

QTEST_MAIN(SheetsTest)
#include "sheets_qtest.moc"
