// The explorer's filter menu from the command line:
//   filtermenu CHOICE...
// chooses each date range in turn (CHOICE is the item's data: 0 Customize,
// 1 Today, 2 Yesterday, 3 Last Week, 4 Last Month) as a user does, and
// prints what the From and To selectors show after it, for checks that need
// the process's own "today" (a test runs it under faketime):
//   CHOICE from=TEXT to=TEXT
// (a date as yyyy-MM-dd, or the selector's placeholder).
//   filtermenu --show COUNT
// shows a window holding the filter bar with its menu, prints where the
// magnifier's centre is in the window ("magnifier X Y") and "shown <id>",
// then one line per filter that goes out on the bus, and ends after COUNT of
// them:
//   filter keyword=K type=T size=LIMIT:BYTES range=R from=DATE|- to=DATE|-
#include "filter_menu.h"

#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

#include "file-filter-menu.h"
#include "global-connecter.h"
#include "shown_window.h"
#include "str-table.h"
#include "vant-calendar.h"
#include "vant-combo-box.h"
#include "vant-icon-button.h"

namespace {

void Line(const QString& text) {
    const QByteArray line = text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fflush(stdout);
}

QString Date(const QDate& d) { return d.isValid() ? d.toString(Qt::ISODate) : QStringLiteral("-"); }

int ShowBar(int count) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* bar = new FileFilterBar;
    layout->addWidget(bar);
    layout->addStretch();
    window.resize(400, 120);
    FileFilterMenu menu;
    bar->setMenu(&menu);
    int left = count;
    QObject::connect(GlobalConnecter::getInstance(), &GlobalConnecter::sigRequestFilterChange, &window,
                     [&left](FilterStatus* f) {
                         Line(QStringLiteral("filter keyword=%1 type=%2 size=%3:%4 range=%5 from=%6 to=%7")
                                  .arg(f->keyword)
                                  .arg(f->file_type)
                                  .arg(f->size_limit)
                                  .arg(f->file_size)
                                  .arg(f->date_range)
                                  .arg(Date(f->begin_date), Date(f->end_date)));
                         if (--left == 0) QCoreApplication::quit();
                     });
    return RunShown(&window, -1, [&window, bar] {
        const QPoint c = bar->magnifier()->mapTo(&window, bar->magnifier()->rect().center());
        Line(QStringLiteral("magnifier %1 %2").arg(c.x()).arg(c.y()));
    });
}

}  // namespace

bool IsFilterMenuCommand(const QString& command) { return command == "filtermenu"; }

int RunFilterMenuCommand(const QStringList& args) {
    if (args.size() < 2) return 2;
    StrTable::InitStrTable();
    if (args.at(1) == "--show") {
        bool ok = false;
        const int count = args.value(2).toInt(&ok);
        if (args.size() != 3 || !ok || count < 1) return 2;
        RegisterBusMetaTypes();
        return ShowBar(count);
    }
    FileFilterMenu menu;
    for (const QString& choice : args.mid(1)) {
        bool ok = false;
        const int data = choice.toInt(&ok);
        const int index = ok ? menu.dateRangeBox()->findData(data) : -1;
        if (index < 0) return 2;
        menu.dateRangeBox()->setCurrentIndex(index);
        Line(QStringLiteral("%1 from=%2 to=%3")
                 .arg(choice, menu.fromSelector()->currentText(), menu.toSelector()->currentText()));
    }
    return 0;
}
