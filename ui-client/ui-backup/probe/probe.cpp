// loftra-desk-probe: a test-only program that lives in the bundle beside the
// desktop application (so it finds the same data root) and prints what the
// catalogue hands out, one subcommand per question:
//   dpi                      the two scale factors
//   pixmap N                 image N: device size and pixel ratio, or "null"
//   filetype EXT REMOVED     the file-type icon of EXT (REMOVED 0 or 1)
//   extmap                   the extension map, one "extension key" a line
//   scale TEXT               TEXT through the style-sheet scaler
//   style N [ARG]            style sheet N (margin ARG) as widgets get it, scaled
//   window [--quit-after MS] a window of styled controls and images, shown
//                            until the probe is ended (or for MS ms); prints
//                            "shown <id>"
//   calendar [YEAR MONTH]    the calendar's month button, month menu (data and
//                            text), weekday header and Today button
//   dateselect STEP...       a date selector taken through STEPs (a date
//                            yyyy-MM-dd, "none", "clear", "today"); after each,
//                            its text and the calendar's page
//   ticker WIDTH SPEED TEXT  a scrolling text WIDTH pixels wide: still or
//                            scrolling, loop duration and loop count; the
//                            logger writes to standard error
//   sizes TEXT               the kit's sizes at this screen's factor: a tab
//                            labelled TEXT, a date selector and its popup
//   kit [--open monthmenu|datepopup] [--quit-after MS]
//                            a window of the kit's tabs, calendar, date
//                            selectors and ticker, shown like "window"; with
//                            --open the calendar's month menu or the first
//                            date selector's popup open
//   sheet TYPE [KEY...]      a message sheet of TYPE over a window, the keys
//                            (Return, Enter, Escape, Space, Tab, Backtab)
//                            typed into it; prints "result N" (4242 when the
//                            keys left it running) and whether the window
//                            closes afterwards
//   sheet-hide               a busy notice hidden by its work's watcher
//   sheet-twice              exec called again while a run is active
//   width W                  the widths of a message and an input sheet on a
//                            parent W design pixels wide
//   sheet-grab FILE          a white window under a busy notice and its
//                            mask, saved to FILE; prints a point of the mask
//                            and one of the card
//   paragraph TEXT           TEXT as a sheet shows it (markup scaled)
//   sheet-show WIDTH TEXT    an information sheet with TEXT over a window
//                            WIDTH design pixels wide, shown until the probe
//                            is ended; prints "shown <id>"
//   sheet-fit WIDTH TEXT     the same sheet run in place: prints "fits yes"
//                            when its whole text lies on the card, else
//                            "fits no" with the label's height, the height
//                            its text needs and where label and card end
//   msgbox KIND              the message box of showInfoMsg, showWarningMsg
//                            or showUpgradingMsg (KIND info, warning,
//                            upgrading) without a parent window, shown until
//                            the probe is ended; prints "shown <id>"
//   input                    a real window asking for a code; prints
//                            "shown <id>", then "result N" and "text T"
//   batch                    several of the above from standard input, one
//                            request a line, its arguments separated by tabs,
//                            in this one process (Qt and the sanitizers start
//                            once); after each, "\x1e status N" on standard
//                            output and "\x1e" on standard error, N being the
//                            status the request alone would end with
//   button, iconmenu, tree, footbar, controls: the kit's controls and folder
//                            trees (kit_controls.cpp)
//   treesplit, treehome, treename, treetrim, treeerror, pcname,
//   remotefilter: the folder-tree dialog and the server folder tree
//                            (kit_treedialog.cpp)
//   text --lang CODE ID..., size N...: string-table rows in a language and
//                            size texts (desk_texts.cpp)
//   explorer --db FILE [--log FILE] STEP...: the restore explorer's
//       controller driven through the bus (explorer_steps.cpp).
//   server CALL --conn FILE [--log FILE] [ARGS]: one of the desktop's own
//                            server calls (server_calls.cpp)
//   transfer restore|download --db FILE --node N --sync S --view V --to PATH
//       [--abort-after S] [--log FILE] [--levels FILE]: one restore or
//       download job on a transfer task (transfer_job.cpp)
//   restore-queue --db FILE --view V --location FOLDER [--time T]
//       [--item NODE:SYNC:SIZE:MTIME:f|d:NAME]... [--log FILE] [--levels FILE]
//       [--unwatch-gate FILE]: the restore queue through the bus, a line per task signal
//       (restore_queue.cpp)
//   filtermenu CHOICE... | --show COUNT: the explorer's filter menu through
//       date-range choices on this clock, or its bar in a window
//       (filter_menu.cpp)
//   timeline [--log FILE] [--now TIME] STEP...: the explorer's time line taken through
//       steps, its requests printed (timeline_steps.cpp)
//   errtext CODE..., wizop OP [OPTION...], wizard [OPTION...], connect
//                            [OPTION...]: the set-up
//                            wizard's error texts, server operations and
//                            window (wizard_steps.cpp)
//   chooser [--env NAME=VALUE]... STEP...: the backup chooser's tree and
//                            selection (chooser_steps.cpp)
//   dest, session-filter, locked, failed-msg: the chooser's destination
//                            row, session filter files and the folder
//                            messages (destination_steps.cpp); select
//                            [OPTION...]: Select on the chooser
//                            (wizard_steps.cpp)
//   prefs, proxy, options, unlink: the preferences window's forms, its
//                            proxy and options pages and the unlink
//                            (prefs_steps.cpp)
//   prefs-connection, prefs-folders: the preferences' connection and backup
//                            source tabs (prefs_pages_steps.cpp)
//   help [--ca FILE] [--show], about [--show]: the help
//                            window and the about box of this bundle
//                            (help_steps.cpp); blacklist ROOT: a
//                            folder's default exclusions (black_list_steps.cpp);
//                            a11y: the wizard through the accessibility
//                            factory (accessible_steps.cpp)
//   rules [STEP...], rule-valid TEXT...: the backup rules page and its
//                            editor's validator (rules_steps.cpp)
// Any Qt warning makes the exit status 3, after the output.
#include <QApplication>
#include <QCalendarWidget>
#include <QFontMetrics>
#include <QMenu>
#include <QPropertyAnimation>
#include <QTableWidget>
#include <QToolButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>
#include <QFutureWatcher>
#include <QTest>
#include <QVBoxLayout>
#include <QtConcurrentRun>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "DPIinfo.h"
#include "Logger.h"
#include "str-table.h"
#include "close_button.h"
#include "browse_view.h"
#include "desk_texts.h"
#include "explorer_steps.h"
#include "filter_menu.h"
#include "server_calls.h"
#include "timeline_steps.h"
#include "restore_queue.h"
#include "transfer_job.h"
#include "prefs_steps.h"
#include "rules_steps.h"
#include "prefs_pages_steps.h"
#include "wizard_steps.h"
#include "wizard_ends_steps.h"
#include "chooser_steps.h"
#include "destination_steps.h"
#include "black_list_steps.h"
#include "help_steps.h"
#include "accessible_steps.h"
#include "kit_controls.h"
#include "kit_treedialog.h"
#include "shown_window.h"
#include "tab-widget.h"
#include "vant-calendar.h"
#include "vant-input-sheet.h"
#include "vant-mask.h"
#include "vant-message-sheet.h"
#include "vant-scrolling-text.h"

namespace {

int g_warnings = 0;

void CountWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    // The offscreen platform's notes on what it has no window manager for
    // (size hints, raising a popup, grabbing the keyboard) are not faults.
    if (QGuiApplication::platformName() == "offscreen" && message.startsWith("This plugin does not support ")) return;
    if (type != QtDebugMsg && type != QtInfoMsg) ++g_warnings;
    std::fprintf(stderr, "%s\n", qPrintable(message));
}

int Usage() {
    std::fprintf(stderr,
                 "usage: loftra-desk-probe dpi | pixmap N | filetype EXT REMOVED | extmap | scale TEXT | "
                 "style N [ARG] | window [--quit-after MS] | calendar [YEAR MONTH] | dateselect STEP... | ticker WIDTH SPEED TEXT | "
                 "sizes TEXT | kit [--open monthmenu|datepopup] [--quit-after MS] | sheet TYPE [KEY...] | sheet-hide | sheet-twice | width W | sheet-grab FILE | "
                 "paragraph TEXT | sheet-show WIDTH TEXT | sheet-fit WIDTH TEXT | msgbox KIND | input | button TYPE | "
                 "iconmenu N KEY... | tree FILE | footbar L R | controls [--quit-after MS] | "
                 "treesplit PATH | treehome SHARE PATH | treename [CHILD...] | treetrim NAME | treeerror CODE | "
                 "pcname NAME | remotefilter BUILD NAME | remotetree PORT SESSION PIN BUILD [SHARE] | "
                 "text --lang CODE ID... | size N... | server CALL --conn FILE [--log FILE] [ARGS]\n"
                 "       | explorer --db FILE [--log FILE] STEP...\n"
                 "       | browse --fixture FILE --shot PNG\n"
                 "       | transfer restore|download --db FILE --node N --sync S --view V --to PATH "
                 "[--abort-after S] [--log FILE] [--levels FILE]\n"
                 "       | restore-queue --db FILE --view V --location FOLDER [--time T] "
                 "[--item NODE:SYNC:SIZE:MTIME:f|d:NAME]... [--log FILE] [--levels FILE] [--unwatch-gate FILE]\n"
                 "       | filtermenu CHOICE... | filtermenu --show COUNT\n"
                 "       | timeline [--log FILE] [--now TIME] STEP...\n"
                 "       | errtext CODE... | wizop OP [OPTION...] | wizard [OPTION...] | connect [OPTION...] | select [OPTION...]\n"
                 "       | chooser [--env NAME=VALUE]... [--expand P | --check P | --uncheck P | --renew | --dump P |"
                 " --unchecked-under P]... [--show [--quit-after MS]]\n"
                 "       | dest --pc NAME (--set TEXT | --stored TEXT) [--hide-select] [--width W]\n"
                 "       | session-filter ID SRC [SUB...] | locked PATH... | failed-msg PATH...\n"
                 "       | prefs FORM [--tab N | --edit | --apply | --dump | --wait MS]... | proxy [OPTION...] | options [OPTION...]"
                 " | unlink --answer ok|cancel [--local ok|fail|none] [--wait MS]\n"
                 "       | prefs-connection [--server TEXT] [--password P] [--ssl 0|1] [--answer ...] [--apply]"
                 " | prefs-folders [--dump] [--check P]... [--uncheck P]... [--apply]\n"
                 "       | wizard-run --server TEXT --user U --password P [--src P]... [--uncheck P]... "
                 "[--choose SHARE[/FOLDER]] [--back] [--done N] [--answer ...]\n"
                 "       | enable-session [OPTION...] --conn-id N --dest TEXT --src P [--unchecked SUB]...\n"
                 "       | help [--ca FILE] [--show] | about [--show] | blacklist ROOT | a11y\n"
                 "       | rules [--add TEXT]... [--delete TEXT]... [--size N] [--dot 0|1] [--keep-remove 0|1] "
                 "[--hide-show] [--apply] | rule-valid TEXT...\n"
                 "       | welcome [--choose CODE] [--overlay] [--key NAME]... [--grab FILE] [--wait MS]\n"
                 "       | finish --server S --user U --share SH --path P --src PATH[:SUB,SUB]... [--dump] [--grab FILE]\n");
    return 2;
}

bool ToInt(const char* text, int* value) {
    bool ok = false;
    *value = QString::fromUtf8(text).toInt(&ok);
    return ok;
}

void Print(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
}

QString Describe(const QPixmap& pixmap) {
    if (pixmap.isNull()) return "null\n";
    return QStringLiteral("%1x%2 ratio %3\n").arg(pixmap.width()).arg(pixmap.height()).arg(pixmap.devicePixelRatio());
}

QLabel* ImageLabel(int id) {
    auto* label = new QLabel;
    label->setPixmap(DPIinfo::getInstance()->getScaledPixmap(id));
    return label;
}

// A sample of the catalogue in a real window: buttons, check boxes, radio
// buttons, combo boxes, a tree, a progress bar, images and file-type icons.
QWidget* Gallery() {
    DPIinfo* info = DPIinfo::getInstance();
    const auto sheet = [info](int a, int b = -1, double value = 0) {
        QString text = info->getOrigStyleSheet(a, value);
        if (b >= 0) text += info->getOrigStyleSheet(b, 0);
        return info->getScaledStyleSheet(text);
    };
    auto* window = new QWidget;
    window->setWindowTitle("Loftra catalogue");
    window->setStyleSheet("QWidget#gallery { background: white; }");
    window->setObjectName("gallery");
    auto* layout = new QVBoxLayout(window);

    auto* images = new QHBoxLayout;
    for (int id : {0, 19, 20, 21, 22, 23, 30, 31, 62, 63}) images->addWidget(ImageLabel(id));
    layout->addLayout(images);
    auto* small = new QHBoxLayout;
    for (int id : {11, 12, 17, 26, 28, 29, 32, 35, 37, 46, 50, 54, 55, 59, 64, 68, 70, 71}) small->addWidget(ImageLabel(id));
    small->addStretch();
    layout->addLayout(small);
    auto* icons = new QHBoxLayout;
    for (const char* ext : {"jpg", "html", "mkv", "flac", "iso", "docx", "xlsx", "pptx", "mdb", "swf", "otf", "cpp",
                            "ai", "exe", "fla", "idn", "psd", "pdf", "txt", "zip", "docm"}) {
        auto* label = new QLabel;
        label->setPixmap(info->getFileTypePixmap(ext, false));
        icons->addWidget(label);
    }
    icons->addStretch();
    layout->addLayout(icons);
    auto* removed = new QHBoxLayout;
    for (const char* ext : {"jpg", "mp3", "pdf", "zip", "docm"}) {
        auto* label = new QLabel;
        label->setPixmap(info->getFileTypePixmap(ext, true));
        removed->addWidget(label);
    }
    removed->addStretch();
    layout->addLayout(removed);

    auto* buttons = new QHBoxLayout;
    const std::pair<const char*, int> styled[] = {{"Start", 6}, {"OK", 7}, {"Cancel", 8}, {"Unlink", 9}};
    for (const auto& [text, style] : styled) {
        auto* b = new QPushButton(text);
        b->setStyleSheet(sheet(style, -1, 4));
        buttons->addWidget(b);
    }
    auto* grey = new QPushButton("Browse");
    grey->setStyleSheet(sheet(10));
    buttons->addWidget(grey);
    buttons->addStretch();
    layout->addLayout(buttons);

    auto* choices = new QHBoxLayout;
    auto* on = new QCheckBox("Back up hidden files");
    on->setChecked(true);
    auto* off = new QCheckBox("Pause on battery");
    auto* radio = new QRadioButton("No proxy");
    radio->setChecked(true);
    auto* radio2 = new QRadioButton("HTTP proxy");
    for (QWidget* w : {static_cast<QWidget*>(on), static_cast<QWidget*>(off)}) w->setStyleSheet(sheet(0));
    for (QWidget* w : {static_cast<QWidget*>(radio), static_cast<QWidget*>(radio2)}) w->setStyleSheet(sheet(1));
    for (QWidget* w : {static_cast<QWidget*>(on), static_cast<QWidget*>(off), static_cast<QWidget*>(radio),
                       static_cast<QWidget*>(radio2)}) {
        choices->addWidget(w);
    }
    choices->addStretch();
    layout->addLayout(choices);

    auto* combos = new QHBoxLayout;
    auto* combo = new QComboBox;
    combo->addItems({"Every hour", "Every day"});
    combo->setStyleSheet(sheet(3, 21));
    combo->setMinimumWidth(static_cast<int>(160 * info->getDPI()));
    auto* servers = new QComboBox;
    servers->setEditable(true);
    servers->addItem("storage.local");
    servers->setStyleSheet(sheet(22, 21));
    servers->setMinimumWidth(static_cast<int>(180 * info->getDPI()));
    auto* progress = new QProgressBar;
    progress->setValue(62);
    progress->setTextVisible(false);
    progress->setStyleSheet(sheet(31));
    for (QWidget* w : {static_cast<QWidget*>(combo), static_cast<QWidget*>(servers)}) {
        w->setFixedHeight(static_cast<int>(28 * info->getDPI()));
    }
    combos->addWidget(combo);
    combos->addWidget(servers);
    combos->addWidget(progress);
    layout->addLayout(combos);

    auto* tree = new QTreeWidget;
    tree->setHeaderHidden(true);
    tree->setStyleSheet(sheet(16, 21));
    auto* top = new QTreeWidgetItem(tree, {"Documents"});
    top->setCheckState(0, Qt::PartiallyChecked);
    auto* child = new QTreeWidgetItem(top, {"Letters"});
    child->setCheckState(0, Qt::Checked);
    auto* other = new QTreeWidgetItem(top, {"Drafts"});
    other->setCheckState(0, Qt::Unchecked);
    auto* photos = new QTreeWidgetItem(tree, {"Photos"});
    photos->setCheckState(0, Qt::Unchecked);
    new QTreeWidgetItem(photos, {"2026"});
    tree->expandItem(top);
    tree->setMinimumHeight(static_cast<int>(110 * info->getDPI()));
    layout->addWidget(tree);
    return window;
}

void DumpCalendar(VantCalanderView& view) {
    Print("month " + view.findChild<QToolButton*>("qt_calendar_monthbutton")->text() + "\n");
    for (QAction* action : view.findChild<QToolButton*>("qt_calendar_monthbutton")->menu()->actions()) {
        Print(QStringLiteral("menu %1 %2\n").arg(action->data().toInt()).arg(action->text()));
    }
    auto* header = view.findChild<QTableWidget*>("qt_calendar_weekdayview");
    QStringList days;
    for (int i = 0; i < header->columnCount(); ++i) days << header->item(0, i)->text();
    Print("weekdays " + days.join(' ') + "\n");
    Print("today " + view.findChild<QPushButton*>("qt_calendar_today_button")->text() + "\n");
}

// One step of "dateselect"; false for a step it does not know.
bool DateStep(VantDateSelector& selector, const QString& step) {
    if (step == "today") {
        selector.calendarView()->findChild<QPushButton*>("qt_calendar_today_button")->click();
    } else if (step == "none") {
        selector.dateSelect(QDate());
    } else if (step == "clear") {
        selector.clearDate();
    } else {
        const QDate date = QDate::fromString(step, "yyyy-MM-dd");
        if (!date.isValid()) return false;
        selector.dateSelect(date);
    }
    const QCalendarWidget* calendar = selector.calendarView()->calendarWidget();
    Print(QStringLiteral("%1 page %2-%3\n")
              .arg(selector.currentText())
              .arg(calendar->yearShown())
              .arg(calendar->monthShown(), 2, 10, QChar('0')));
    return true;
}

QWidget* KitWindow() {
    auto* window = new QWidget;
    window->setWindowTitle("Loftra widget kit");
    window->setObjectName("kit");
    window->setStyleSheet("QWidget#kit { background: white; }");
    auto* layout = new QVBoxLayout(window);
    auto* tabs = new QHBoxLayout;
    tabs->setSpacing(0);
    int n = 0;
    for (const char* text : {"General", "Connection and proxy", "Filters", "Advanced"}) {
        auto* tab = new TabWidget(text, nullptr, n == 0);
        n++ == 1 ? tab->handleSelected() : tab->handleUnSelected();
        tabs->addWidget(tab);
    }
    tabs->addStretch();
    layout->addLayout(tabs);
    auto* row = new QHBoxLayout;
    auto* calendar = new VantCalanderView(nullptr);
    calendar->setObjectName("kitcalendar");
    calendar->setFixedSize(static_cast<int>(240 * DPIinfo::getInstance()->getDPI()),
                           static_cast<int>(260 * DPIinfo::getInstance()->getDPI()));
    calendar->setCurrentPage(2014, 3);
    row->addWidget(calendar);
    auto* dates = new QVBoxLayout;
    auto* from = new VantDateSelector("From", nullptr);
    from->setObjectName("kitfrom");
    from->dateSelect(QDate(2014, 3, 7));
    auto* to = new VantDateSelector("To", nullptr);
    for (VantDateSelector* selector : {from, to}) {
        selector->setFixedWidth(static_cast<int>(150 * DPIinfo::getInstance()->getDPI()));
        dates->addWidget(selector);
    }
    dates->addStretch();
    row->addLayout(dates);
    row->addStretch();
    layout->addLayout(row);
    auto* ticker = new VantScrollingText(nullptr);
    ticker->setFixedSize(static_cast<int>(300 * DPIinfo::getInstance()->getDPI()),
                         static_cast<int>(30 * DPIinfo::getInstance()->getDPI()));
    layout->addWidget(ticker);
    // Set once the window has its size, so the text knows its room.
    QTimer::singleShot(0, ticker, [ticker] {
        ticker->setText("Backing up /home/ann/Documents/Letters and /home/ann/Pictures/2026 to storage.local: 1 204 files left");
    });
    return window;
}

// Opens the popup "--open" names in the kit window and waits until it is on
// the screen; nothing for an empty name.
void OpenKitPopup(QWidget* window, const QString& open) {
    QWidget* popup = nullptr;
    if (open == "monthmenu") {
        auto* button = window->findChild<VantCalanderView*>("kitcalendar")->findChild<QToolButton*>("qt_calendar_monthbutton");
        // popup(), not the button's showMenu(): that one waits in the menu.
        button->menu()->popup(button->mapToGlobal(QPoint(0, button->height())));
        popup = button->menu();
    } else if (open == "datepopup") {
        auto* selector = window->findChild<VantDateSelector*>("kitfrom");
        selector->showPopup();
        popup = selector->calendarView();
    }
    if (popup != nullptr && !QTest::qWaitForWindowExposed(popup->window())) {
        std::fprintf(stderr, "the popup was never shown\n");
    }
}

// What a run returns when the keys given did not end it.
constexpr int kNotEnded = 4242;

// A plain white window of `width` x `height` design pixels, shown and active.
QWidget* WhiteWindow(int width = 600, int height = 400) {
    const double dpi = DPIinfo::getInstance()->getDPI();
    auto* window = new QWidget;
    window->setWindowTitle("Loftra sheets");
    QPalette white = window->palette();
    white.setColor(QPalette::Window, Qt::white);
    window->setPalette(white);
    window->setAutoFillBackground(true);
    window->resize(static_cast<int>(width * dpi), static_cast<int>(height * dpi));
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window)) std::fprintf(stderr, "the window did not become active\n");
    return window;
}

bool KeyByName(const QByteArray& name, Qt::Key* key) {
    static const std::pair<const char*, Qt::Key> keys[] = {
        {"Return", Qt::Key_Return}, {"Enter", Qt::Key_Enter}, {"Escape", Qt::Key_Escape},
        {"Space", Qt::Key_Space},   {"Tab", Qt::Key_Tab},     {"Backtab", Qt::Key_Backtab}};
    for (const auto& [text, value] : keys) {
        if (name == text) {
            *key = value;
            return true;
        }
    }
    return false;
}

void PrintEnd(int result, QWidget* window) {
    Print(QStringLiteral("result %1\nwindow closes %2\n").arg(result).arg(window->close() ? "yes" : "no"));
}

int RunSheet(int type, const QList<Qt::Key>& keys) {
    QWidget* window = WhiteWindow();
    auto* sheet = new VantMessageSheet(static_cast<VantMessageSheet::MessageType>(type), "Proceed anyway?", window);
    VantMask::createMask(sheet, window);
    QTimer::singleShot(0, sheet, [sheet, keys] {
        for (Qt::Key key : keys) {
            QWidget* target = QApplication::focusWidget();
            QTest::keyClick(target != nullptr ? target : sheet->window(), key);
        }
        if (sheet->isVisible()) sheet->done(kNotEnded);
    });
    PrintEnd(sheet->exec(), window);
    delete window;
    return 0;
}

int RunHidden() {
    QWidget* window = WhiteWindow();
    auto* sheet = new VantMessageSheet(VantMessageSheet::Notice, StrTable::LoadStr(193), window);
    VantMask::createMask(sheet, window);
    // A busy notice: work on a worker thread, the watcher hides the sheet.
    QFutureWatcher<int> watcher;
    QObject::connect(&watcher, &QFutureWatcher<int>::finished, sheet, &QWidget::hide);
    int finished = 0;
    QObject::connect(sheet, &VantMessageSheet::finished, [&finished] { ++finished; });
    watcher.setFuture(QtConcurrent::run([] {
        QThread::msleep(50);
        return 0;
    }));
    const int result = sheet->exec();
    Print(QStringLiteral("finished emitted %1\n").arg(finished));
    PrintEnd(result, window);
    delete window;
    return 0;
}

int RunTwice() {
    QWidget* window = WhiteWindow();
    auto* sheet = new VantMessageSheet(VantMessageSheet::Question, "Again?", window);
    VantMask::createMask(sheet, window);
    QTimer::singleShot(0, sheet, [sheet] {
        Print(QStringLiteral("second %1\n").arg(sheet->exec()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    });
    PrintEnd(sheet->exec(), window);
    delete window;
    return 0;
}

int RunWidth(int designWidth) {
    QWidget* window = WhiteWindow(designWidth, 300);
    // Children of the window, gone with it.
    auto* message = new VantMessageSheet(VantMessageSheet::Question, "Proceed?", window);
    auto* input = new VantInputSheet(StrTable::LoadStr(44), window);
    const double dpi = DPIinfo::getInstance()->getDPI();
    Print(QStringLiteral("message %1 input %2 (design %3)\n")
              .arg(message->width())
              .arg(input->width())
              .arg(static_cast<int>(message->width() / dpi)));
    delete window;
    return 0;
}

int RunGrab(const QString& file) {
    QWidget* window = WhiteWindow();
    auto* sheet = new VantMessageSheet(VantMessageSheet::Notice, StrTable::LoadStr(248), window);
    VantMask::createMask(sheet, window);
    bool saved = false;
    QTimer::singleShot(0, sheet, [&] {
        saved = window->grab().save(file, "PNG");
        const int s = sheet->shadowWidth();
        const QPoint card = sheet->mapTo(window, QPoint(s + 2, sheet->height() - s - 3));
        Print(QStringLiteral("mask 3 3\ncard %1 %2\n").arg(card.x()).arg(card.y()));
        sheet->hide();
    });
    sheet->exec();
    delete window;
    if (!saved) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return 1;
    }
    return 0;
}

// Prints the id of `window` once it has been shown a moment, for a
// screenshot taken from outside.
void AnnounceShown(QWidget* window) {
    QTimer::singleShot(300, window, [window] {
        Print(QStringLiteral("shown %1\n").arg(window->winId()));
        std::fflush(stdout);
    });
}

int RunSheetShown(int designWidth, const QString& text) {
    QWidget* window = WhiteWindow(designWidth, 400);
    auto* sheet = new VantMessageSheet(VantMessageSheet::Information, text, window);
    VantMask::createMask(sheet, window);
    AnnounceShown(window);
    sheet->exec();
    delete window;
    return 0;
}

int RunSheetFit(int designWidth, const QString& text) {
    QWidget* window = WhiteWindow(designWidth, 400);
    auto* sheet = new VantMessageSheet(VantMessageSheet::Information, text, window);
    VantMask::createMask(sheet, window);
    QTimer::singleShot(0, sheet, [sheet, text] {
        const QLabel* label = nullptr;
        for (const QLabel* l : sheet->findChildren<QLabel*>()) {
            if (l->text().contains(text)) label = l;
        }
        if (label == nullptr) {
            Print("no label\n");
        } else {
            const int needs = label->heightForWidth(label->width());
            const int labelEnd = label->mapTo(sheet, QPoint(0, label->height())).y();
            const int cardEnd = sheet->height() - sheet->shadowWidth();
            const bool fits = label->height() >= needs && labelEnd <= cardEnd;
            Print(fits ? QStringLiteral("fits yes\n")
                       : QStringLiteral("fits no: label %1 of %2, ends at %3, card at %4\n")
                             .arg(label->height())
                             .arg(needs)
                             .arg(labelEnd)
                             .arg(cardEnd));
        }
        sheet->done(0);
    });
    sheet->exec();
    delete window;
    return 0;
}

int RunMessageBox(const QString& kind) {
    QTimer::singleShot(0, [] {
        if (QWidget* box = QApplication::activeModalWidget()) AnnounceShown(box);
    });
    const QString text = "Loftra could not read its settings. Your backup folders are kept.";
    if (kind == "info") showInfoMsg("Loftra Backup", text, nullptr);
    if (kind == "warning") showWarningMsg("Loftra Backup", text, nullptr);
    if (kind == "upgrading") showUpgradingMsg("Loftra Backup", text, nullptr);
    return 0;
}

int RunInput(QApplication& app) {
    QWidget* window = WhiteWindow();
    auto* sheet = new VantInputSheet(StrTable::LoadStr(44), window);
    VantMask::createMask(sheet, window);
    QTimer::singleShot(300, window, [window] {
        Print(QStringLiteral("shown %1\n").arg(window->winId()));
        std::fflush(stdout);
    });
    const int result = sheet->exec();
    Print(QStringLiteral("result %1\ntext %2\n").arg(result).arg(sheet->getContent()));
    delete window;
    app.processEvents();
    return 0;
}

}  // namespace

static int Answer(QApplication& app, int argc, char** argv);

// "batch": each line of standard input answered as if it were the command
// line. A request that waits for the probe to be ended would wait forever.
static int RunBatch(QApplication& app, char* program) {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::vector<std::string> fields;
        for (size_t from = 0; !line.empty();) {
            const size_t tab = line.find('\t', from);
            fields.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
            if (tab == std::string::npos) break;
            from = tab + 1;
        }
        std::vector<char*> argv{program};
        for (std::string& field : fields) argv.push_back(field.data());
        argv.push_back(nullptr);
        // A warning while starting counts against the first request, as it
        // would against a command line.
        const int status = Answer(app, static_cast<int>(argv.size()) - 1, argv.data());
        g_warnings = 0;
        std::printf("\x1e status %d\n", status);
        std::fflush(stdout);
        std::fprintf(stderr, "\x1e\n");
    }
    return 0;
}

int main(int argc, char** argv) {
    qInstallMessageHandler(CountWarnings);
    QApplication app(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "batch") == 0) return RunBatch(app, argv[0]);
    return Answer(app, argc, argv);
}

// One request, from the command line or a line of "batch".
static int Answer(QApplication& app, int argc, char** argv) {
    if (argc < 2) return Usage();
    const QByteArray command = argv[1];
    DPIinfo* info = DPIinfo::getInstance();
    StrTable::InitStrTable();
    int number = 0;
    int status = 0;
    if (command == "dpi" && argc == 2) {
        Print(QStringLiteral("dpi %1\ndpr %2\n").arg(info->getDPI(), 0, 'g', 10).arg(info->getDPR(), 0, 'g', 10));
    } else if (command == "pixmap" && argc == 3 && ToInt(argv[2], &number)) {
        Print(Describe(info->getScaledPixmap(number)));
    } else if (command == "filetype" && argc == 4 && (std::strcmp(argv[3], "0") == 0 || std::strcmp(argv[3], "1") == 0)) {
        Print(Describe(info->getFileTypePixmap(QString::fromUtf8(argv[2]), argv[3][0] == '1')));
    } else if (command == "extmap" && argc == 2) {
        for (const auto& [ext, key] : info->getExtensionMap()) Print(ext + " " + key + "\n");
    } else if (command == "scale" && argc == 3) {
        Print(info->getScaledStyleSheet(QString::fromUtf8(argv[2])));
    } else if (command == "style" && (argc == 3 || argc == 4) && ToInt(argv[2], &number)) {
        double value = 0;
        bool ok = true;
        if (argc == 4) value = QString::fromUtf8(argv[3]).toDouble(&ok);
        if (!ok) return Usage();
        Print(info->getScaledStyleSheet(info->getOrigStyleSheet(number, value)));
    } else if (command == "calendar" && (argc == 2 || argc == 4)) {
        VantCalanderView view(nullptr);
        if (argc == 4) {
            int month = 0;
            if (!ToInt(argv[2], &number) || !ToInt(argv[3], &month)) return Usage();
            view.setCurrentPage(number, month);
        }
        DumpCalendar(view);
    } else if (command == "dateselect" && argc >= 3) {
        VantDateSelector selector("Date", nullptr);
        for (int i = 2; i < argc; ++i) {
            if (!DateStep(selector, QString::fromUtf8(argv[i]))) return Usage();
        }
    } else if (command == "ticker" && argc == 5) {
        int speed = 0;
        if (!ToInt(argv[2], &number) || number <= 0 || !ToInt(argv[3], &speed)) return Usage();
        Logger::Initialize(Logger::TYPE_STDERR, ustring(), ustring(), 0);
        VantScrollingText ticker(nullptr);
        ticker.setFixedWidth(number);
        ticker.setSpeed(speed);
        ticker.show();
        ticker.setText(QString::fromUtf8(argv[4]));
        const QPropertyAnimation* motion = ticker.animation();
        const int copies = ticker.text().count(QString::fromUtf8(argv[4]));
        if (motion->state() == QAbstractAnimation::Running) {
            const int wide = QFontMetrics(ticker.widget()->font()).horizontalAdvance(ticker.text());
            Print(QStringLiteral("scrolling width %1 duration %2 loops %3 copies %4\n")
                      .arg(wide).arg(motion->duration()).arg(motion->loopCount()).arg(copies));
        } else {
            Print(QStringLiteral("still copies %1\n").arg(copies));
        }
        Logger::Destroy();
    } else if (command == "sizes" && argc == 3) {
        TabWidget tab(QString::fromUtf8(argv[2]), nullptr, false);
        tab.handleSelected();
        QLabel* label = nullptr;
        for (QLabel* child : tab.findChildren<QLabel*>()) {
            if (!child->text().isEmpty()) label = child;
        }
        VantDateSelector selector("Date", nullptr);
        Print(QStringLiteral("tab label %1x%2 height %3\nselector height %4 popup %5x%6\n")
                  .arg(label ? label->width() : 0)
                  .arg(label ? label->height() : 0)
                  .arg(tab.height())
                  .arg(selector.height())
                  .arg(selector.calendarView()->width())
                  .arg(selector.calendarView()->height()));
    } else if (command == "window" || command == "kit") {
        QStringList args;
        for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
        int quitAfter = -1;
        if (!TakeQuitAfter(&args, &quitAfter)) return Usage();
        QString open;
        const qsizetype at = args.indexOf("--open");
        if (command == "kit" && at > 0 && at + 1 < args.size()) {
            open = args.at(at + 1);
            args.remove(at, 2);
            if (open != "monthmenu" && open != "datepopup") return Usage();
        }
        if (args.size() != 1) return Usage();
        QWidget* window = command == "kit" ? KitWindow() : Gallery();
        status = RunShown(window, quitAfter, [window, open] { OpenKitPopup(window, open); });
        delete window;
    } else if (command == "sheet" && argc >= 3 && ToInt(argv[2], &number)) {
        QList<Qt::Key> keys;
        for (int i = 3; i < argc; ++i) {
            Qt::Key key;
            if (!KeyByName(argv[i], &key)) return Usage();
            keys << key;
        }
        status = RunSheet(number, keys);
    } else if (command == "sheet-hide" && argc == 2) {
        status = RunHidden();
    } else if (command == "sheet-twice" && argc == 2) {
        status = RunTwice();
    } else if (command == "width" && argc == 3 && ToInt(argv[2], &number)) {
        status = RunWidth(number);
    } else if (command == "sheet-grab" && argc == 3) {
        status = RunGrab(QString::fromUtf8(argv[2]));
    } else if (command == "paragraph" && argc == 3) {
        Print(VantSheet::sheetParagraph(QString::fromUtf8(argv[2])) + "\n");
    } else if (command == "sheet-show" && argc == 4 && ToInt(argv[2], &number) && number > 0) {
        status = RunSheetShown(number, QString::fromUtf8(argv[3]));
    } else if (command == "sheet-fit" && argc == 4 && ToInt(argv[2], &number) && number > 0) {
        status = RunSheetFit(number, QString::fromUtf8(argv[3]));
    } else if (command == "msgbox" && argc == 3 &&
               QByteArrayList({"info", "warning", "upgrading"}).contains(QByteArray(argv[2]))) {
        status = RunMessageBox(QString::fromUtf8(argv[2]));
    } else if (command == "input" && argc == 2) {
        status = RunInput(app);
    } else if (IsKitCommand(command)) {
        QStringList args;
        for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
        status = RunKitCommand(args);
        if (status == 2) return Usage();
    } else if (IsTreeDialogCommand(command)) {
        QStringList args;
        for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
        status = RunTreeDialogCommand(args);
        if (status == 2) return Usage();
    } else if (IsTextCommand(command)) {
        QStringList args;
        for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
        status = RunTextCommand(args);
        if (status == 2) return Usage();
    } else if (IsBrowseCommand(command)) {
        QStringList args;
        for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
        status = RunBrowseCommand(args);
        if (status == 2) return Usage();
    } else if (IsExplorerCommand(command)) {
        QStringList args;
        for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
        status = RunExplorerCommand(args);
        if (status == 2) return Usage();
    } else if (IsServerCommand(command)) {
        QStringList args;
        for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
        status = RunServerCommand(args);
        if (status == 2) return Usage();
    } else if (IsFilterMenuCommand(command)) {
        QStringList args;
        for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
        status = RunFilterMenuCommand(args);
        if (status == 2) return Usage();
    } else if (IsTimelineCommand(command)) {
        QStringList args;
        for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
        status = RunTimelineCommand(args);
        if (status == 2) return Usage();
    } else if (IsTransferCommand(command)) {
        QStringList args;
        for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
        status = RunTransferCommand(args);
        if (status == 2) return Usage();
    } else if (IsRestoreQueueCommand(command)) {
        QStringList args;
        for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
        status = RunRestoreQueueCommand(args);
        if (status == 2) return Usage();
    } else if (IsWizardCommand(command)) {
        QStringList args;
        for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
        status = RunWizardCommand(args);
        if (status == 2) return Usage();
    } else if (IsChooserCommand(command)) {
        QStringList args;
        for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
        status = RunChooserCommand(args);
        if (status == 2) return Usage();
    } else if (IsDestinationCommand(command)) {
        QStringList args;
        for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
        status = RunDestinationCommand(args);
        if (status == 2) return Usage();
    } else if (IsRulesCommand(command)) {
        QStringList args;
        for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
        status = RunRulesCommand(args);
    } else if (IsPrefsPagesCommand(command)) {
        QStringList args;
        for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
        status = RunPrefsPagesCommand(args);
        if (status == 2) return Usage();
    } else if (IsPrefsCommand(command)) {
        QStringList args;
        for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
        status = RunPrefsCommand(args);
        if (status == 2) return Usage();
    } else if (IsWizardEndsCommand(command)) {
        QStringList args;
        for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
        status = RunWizardEndsCommand(args);
        if (status == 2) return Usage();
    } else if (IsHelpCommand(command) || IsBlackListCommand(command) || IsAccessibleCommand(command)) {
        QStringList args;
        for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
        status = IsHelpCommand(command)       ? RunHelpCommand(args)
                 : IsBlackListCommand(command) ? RunBlackListCommand(args)
                                               : RunAccessibleCommand(args);
        if (status == 2) return Usage();
    } else {
        return Usage();
    }
    std::fflush(stdout);
    if (g_warnings > 0) return 3;
    return status;
}
