// browse --fixture FILE --shot PNG
// FILE is one reply of the explorer's controller as JSON:
//   {"computer": NAME,            this computer's name on the server (absent:
//                                 no linked server)
//    "path": "a/b",               the shown folder
//    "total": N,                  items over all pages
//    "nodes": [NODE...],          the page
//    "tree": [{"name": N, "path": P, "node_id": ID, "nodes": [NODE...]}...]}
// NODE: {"name": N, "id": ID, "dir": bool, "size": BYTES, "mtime": SECS,
//        "removed": bool}.
// The reply reaches the widgets as the date-change reply does; the window
// is then shown and saved from the screen. Printed:
//   treerow X Y W H     the selected tree row, in the picture's pixels
//   table ROWS          rows of the file table
//   levels N FULLPATH   folder levels of the path bar and its full path
//   pages TEXT...       the page-number buttons' texts
//   shot FILE
#include "browse_view.h"

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

#include "DPIinfo.h"
#include "global-connecter.h"
#include "hb-manager.h"
#include "paging-bar.h"
#include "path-bar.h"
#include "table-widget.h"
#include "tree-widget.h"
#include "vant-button.h"
#include "vant-tree-widget.h"

namespace {

void Say(const QString& text) {
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
}

// The value at `key` as a count; false when it is there and is not one.
bool Count(const QJsonObject& o, const char* key, uint64_t* out) {
    *out = 0;
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined()) return true;
    const double d = v.toDouble(-1);
    if (!v.isDouble() || d < 0 || d > 9007199254740992.0 || d != static_cast<double>(static_cast<uint64_t>(d))) {
        return false;
    }
    *out = static_cast<uint64_t>(d);
    return true;
}

bool ReadNodes(const QJsonValue& value, std::vector<Loftra::Node>* out) {
    if (!value.isUndefined() && !value.isArray()) return false;
    for (const QJsonValue& entry : value.toArray()) {
        if (!entry.isObject()) return false;
        const QJsonObject o = entry.toObject();
        Loftra::Node n;
        uint64_t mtime = 0;
        if (!o.value("name").isString() || !Count(o, "id", &n.node_id) || !Count(o, "size", &n.file_size) ||
            !Count(o, "mtime", &mtime) || mtime > UINT32_MAX) {
            return false;
        }
        n.name = o.value("name").toString().toStdString();
        n.sync_id = n.node_id;
        n.mtime = static_cast<uint32_t>(mtime);
        n.is_dir = o.value("dir").toBool();
        n.file_type = n.is_dir ? 1 : 0;
        n.is_removed = o.value("removed").toBool();
        out->push_back(std::move(n));
    }
    return true;
}

// The reply and the computer name; an error line on failure.
bool ReadFixture(const QString& file, ServerResponse* resp, QString* computer, bool* linked, QString* error) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(file, f.errorString());
        return false;
    }
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &parse);
    if (!doc.isObject()) {
        *error = QStringLiteral("%1: not a JSON object (%2)").arg(file, parse.errorString());
        return false;
    }
    const QJsonObject o = doc.object();
    uint64_t total = 0;
    *linked = o.contains("computer");
    *computer = o.value("computer").toString();
    resp->path = o.value("path").toString();
    bool ok = Count(o, "total", &total) && total <= INT32_MAX && ReadNodes(o.value("nodes"), &resp->node_list);
    resp->total_count = static_cast<int>(total);
    const QJsonValue tree = o.value("tree");
    ok = ok && (tree.isUndefined() || tree.isArray());
    for (const QJsonValue& level : tree.toArray()) {
        NodeList l;
        const QJsonObject lo = level.toObject();
        ok = ok && level.isObject() && Count(lo, "node_id", &l.node_id) && ReadNodes(lo.value("nodes"), &l.nodes);
        l.name = lo.value("name").toString();
        l.path = lo.value("path").toString();
        resp->tree.push_back(std::move(l));
    }
    if (!ok) *error = QStringLiteral("%1: a field has the wrong type").arg(file);
    return ok;
}

int Scaled(double design) { return static_cast<int>(design * DPIinfo::getInstance()->getDPI()); }

}  // namespace

bool IsBrowseCommand(const QString& command) { return command == QLatin1String("browse"); }

int RunBrowseCommand(const QStringList& args) {
    QString fixture, shot;
    for (int i = 1; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) return 2;
        if (args[i] == QLatin1String("--fixture")) {
            fixture = args[i + 1];
        } else if (args[i] == QLatin1String("--shot")) {
            shot = args[i + 1];
        } else {
            return 2;
        }
    }
    if (fixture.isEmpty() || shot.isEmpty()) return 2;

    ServerResponse resp;
    QString computer, error;
    bool linked = false;
    if (!ReadFixture(fixture, &resp, &computer, &linked, &error)) {
        std::fprintf(stderr, "%s\n", error.toUtf8().constData());
        return 1;
    }
    RegisterBusMetaTypes();
    RegisterExplorerMetaTypes();
    HBManager* registry = HBManager::getInstance();
    if (linked) {
        ConnectionEntry entry;
        entry.conn_info.conn_id = 1;
        entry.conn_info.computer_name = ustring(computer.toUtf8().constData());
        registry->addConnectionMember(entry);
    }

    // Laid out as the explorer's browse view lays them out.
    DPIinfo* info = DPIinfo::getInstance();
    auto window = std::make_unique<QWidget>();
    QPalette pal = window->palette();
    pal.setColor(QPalette::Window, Qt::white);
    window->setPalette(pal);
    window->setAutoFillBackground(true);
    window->resize(Scaled(900), Scaled(500));
    auto* layout = new QVBoxLayout(window.get());
    auto* bar = new PathBar(nullptr);
    layout->addWidget(bar);
    auto* row = new QHBoxLayout;
    auto* tree = new TreeWidget(nullptr);
    tree->setItemDelegate(new ItemDelegate(tree));
    tree->setStyleSheet(info->getScaledStyleSheet(info->getOrigStyleSheet(28, 0) + info->getOrigStyleSheet(21, 0)));
    tree->setFixedWidth(Scaled(220));
    row->addWidget(tree);
    auto* table = new TableWidget(nullptr);
    row->addWidget(table);
    layout->addLayout(row);
    auto* model = new VantPagingModel(1000, window.get());
    auto* paging = new VantPagingBar(model, nullptr);
    layout->addWidget(paging);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) {
        std::fprintf(stderr, "the window was never shown\n");
        registry->clearHBPools();
        return 1;
    }

    emit GlobalConnecter::getInstance()->sigResponseDateTimeChangeForExplorer(resp);
    paging->setItemCount(resp.total_count);
    paging->blockSignals(true);
    paging->reset();
    paging->blockSignals(false);
    // The views lay out their new items on a zero timer; then one paint,
    // flushed to the X server before the picture is asked from it.
    QTest::qWait(50);
    QCoreApplication::processEvents();
    window->repaint();

    QTreeWidgetItem* current = tree->currentItem();
    if (current != nullptr) {
        // The row spans the view; the picture is in device pixels.
        const QRect item = tree->visualItemRect(current);
        const QPoint at = tree->viewport()->mapTo(window.get(), QPoint(0, item.top()));
        const double dpr = window->devicePixelRatioF();
        Say(QStringLiteral("treerow %1 %2 %3 %4")
                .arg(static_cast<int>(at.x() * dpr))
                .arg(static_cast<int>(at.y() * dpr))
                .arg(static_cast<int>(tree->viewport()->width() * dpr))
                .arg(static_cast<int>(item.height() * dpr)));
    }
    Say(QStringLiteral("table %1").arg(table->rowCount()));
    Say(QStringLiteral("levels %1 %2").arg((bar->buttonList().size() + 1) / 2).arg(bar->getFullPath()));
    QStringList pages;
    for (int i = 0; i < 5; ++i) pages << paging->pageButton(i)->text();
    Say(QStringLiteral("pages %1").arg(pages.join(QLatin1Char(' '))));

    // From the screen, as the user sees it (the X server's copy under Xvfb).
    const QPixmap picture = window->screen()->grabWindow(window->winId());
    const bool saved = picture.save(shot, "PNG");
    window.reset();
    registry->clearHBPools();
    if (!saved) {
        std::fprintf(stderr, "cannot write %s\n", shot.toUtf8().constData());
        return 1;
    }
    Say(QStringLiteral("shot %1").arg(shot));
    return 0;
}
