// loftra-desk-probe: a test-only program that lives in the bundle beside the
// desktop application (so it finds the same data root) and prints what the
// catalogue hands out, one subcommand per question:
//   dpi                      the two scale factors
//   pixmap N                 image N: device size and pixel ratio, or "null"
//   filetype EXT REMOVED     the file-type icon of EXT (REMOVED 0 or 1)
//   extmap                   the extension map, one "extension key" a line
//   scale TEXT               TEXT through the style-sheet scaler
//   style N [ARG]            style sheet N (margin ARG) as widgets get it, scaled
//   window                   a window of styled controls and images, shown
//                            until the probe is ended; prints "shown <id>"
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
//   kit                      a window of the kit's tabs, calendar, date
//                            selector and ticker, shown like "window"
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
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>

#include "DPIinfo.h"
#include "Logger.h"
#include "close_button.h"
#include "tab-widget.h"
#include "vant-calendar.h"
#include "vant-scrolling-text.h"

namespace {

int g_warnings = 0;

void CountWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg) ++g_warnings;
    std::fprintf(stderr, "%s\n", qPrintable(message));
}

int Usage() {
    std::fprintf(stderr,
                 "usage: loftra-desk-probe dpi | pixmap N | filetype EXT REMOVED | extmap | scale TEXT | "
                 "style N [ARG] | window | calendar [YEAR MONTH] | dateselect STEP... | ticker WIDTH SPEED TEXT | sizes TEXT | kit\n");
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
    for (const char* text : {"General", "Connection", "Filters", "Advanced"}) {
        auto* tab = new TabWidget(text, nullptr, n == 0);
        n++ == 1 ? tab->handleSelected() : tab->handleUnSelected();
        tabs->addWidget(tab);
    }
    tabs->addStretch();
    layout->addLayout(tabs);
    auto* row = new QHBoxLayout;
    auto* calendar = new VantCalanderView(nullptr);
    calendar->setFixedSize(static_cast<int>(240 * DPIinfo::getInstance()->getDPI()),
                           static_cast<int>(260 * DPIinfo::getInstance()->getDPI()));
    calendar->setCurrentPage(2014, 3);
    row->addWidget(calendar);
    auto* dates = new QVBoxLayout;
    auto* from = new VantDateSelector("From", nullptr);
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

}  // namespace

int main(int argc, char** argv) {
    qInstallMessageHandler(CountWarnings);
    QApplication app(argc, argv);
    if (argc < 2) return Usage();
    const QByteArray command = argv[1];
    DPIinfo* info = DPIinfo::getInstance();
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
    } else if ((command == "window" || command == "kit") && argc == 2) {
        QWidget* window = command == "kit" ? KitWindow() : Gallery();
        window->show();
        QTimer::singleShot(300, window, [window] {
            Print(QStringLiteral("shown %1\n").arg(window->winId()));
            std::fflush(stdout);
        });
        status = app.exec();
        delete window;
    } else {
        return Usage();
    }
    std::fflush(stdout);
    if (g_warnings > 0) return 3;
    return status;
}
