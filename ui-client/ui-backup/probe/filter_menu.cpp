// The explorer's filter menu from the command line, for checks that need
// the process's own "today" (a test runs it under faketime):
//   filtermenu CHOICE...
// chooses each date range in turn (CHOICE is the item's data: 0 Customize,
// 1 Today, 2 Yesterday, 3 Last Week, 4 Last Month) as a user does, and
// prints what the From and To selectors show after it:
//   CHOICE from=TEXT to=TEXT
// (a date as yyyy-MM-dd, or the selector's placeholder).
#include "filter_menu.h"

#include <cstdio>

#include "file-filter-menu.h"
#include "str-table.h"
#include "vant-calendar.h"
#include "vant-combo-box.h"

bool IsFilterMenuCommand(const QString& command) { return command == "filtermenu"; }

int RunFilterMenuCommand(const QStringList& args) {
    if (args.size() < 2) return 2;
    StrTable::InitStrTable();
    FileFilterMenu menu;
    for (const QString& choice : args.mid(1)) {
        bool ok = false;
        const int data = choice.toInt(&ok);
        const int index = ok ? menu.dateRangeBox()->findData(data) : -1;
        if (index < 0) return 2;
        menu.dateRangeBox()->setCurrentIndex(index);
        const QByteArray line = QStringLiteral("%1 from=%2 to=%3\n")
                                    .arg(choice, menu.fromSelector()->currentText(), menu.toSelector()->currentText())
                                    .toUtf8();
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    }
    std::fflush(stdout);
    return 0;
}
