/*
 * Each path-change reply on the shared bus becomes a new row of buttons, and each click on one
 * becomes a path request sent back over that bus. The reply's slot puts the root's name in front
 * of the path, and refresh() then drops the old row, builds the new one, measures it, fills the
 * overflow menu if needed and scrolls to the right end. A button's index in the list is also its
 * column number, and both signal mappers carry that number to one click slot. The node chain in
 * level_nodes is kept apart from the buttons: node-list updates and clicks change it, a rebuild
 * does not.
 */
#include "path-bar.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QIcon>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalMapper>
#include <QToolButton>

#include "DPIinfo.h"
#include "global-connecter.h"
#include "hb-manager.h"

namespace {

// Arrow columns are this wide on every screen.
const int kArrowColumn = 12;
const int kImageArrow = 54;

double Dpi() { return DPIinfo::getInstance()->getDPI(); }
int Scaled(double design) { return static_cast<int>(design * Dpi()); }

QString Utf8(const ustring& text) { return QString::fromUtf8(text.c_str()); }

// A button or menu text shows "&" only when doubled (a single one marks a
// shortcut); a folder's name is read back from its button by halving them.
QString Shown(QString name) { return name.replace(QLatin1Char('&'), QStringLiteral("&&")); }
QString NameOf(const QPushButton* button) { return button->text().replace(QStringLiteral("&&"), QStringLiteral("&")); }

// This computer's name on the server, the root level; empty when no server
// is linked (the explorer is opened only while one is, but a late unlink
// must not take the window down).
QString ComputerName() {
    QVector<ConnectionEntry> entries;
    HBManager::getInstance()->getConnectionEntryList(entries);
    return entries.isEmpty() ? QString() : Utf8(entries.first().conn_info.computer_name);
}

}  // namespace

PathBar::PathBar(QWidget* parent) : QTableWidget(parent) {
    DPIinfo* info = DPIinfo::getInstance();
    horizontalHeader()->hide();
    // Arrow columns are narrower than the style's least section.
    horizontalHeader()->setMinimumSectionSize(0);
    verticalHeader()->hide();
    setShowGrid(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Pixel scrolling makes the scroll bar count in pixels, which refresh() relies on when it
    // takes the page step as the visible width.
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFixedHeight(Scaled(30));
    setStyleSheet(info->getScaledStyleSheet(QStringLiteral("border: 1px solid #C8D2DC; padding-left: 5px;")));
    setRowCount(1);
    verticalHeader()->setDefaultSectionSize(Scaled(30));

    folder_button = new QToolButton(this);
    folder_button->setPopupMode(QToolButton::InstantPopup);
    folder_button->setMenu(new QMenu(folder_button));
    folder_button->setIcon(QIcon(DPIinfo::imageFolder() + QStringLiteral("folder.png")));
    const int icon = static_cast<int>(25 * info->getDPI() * info->getDPR());
    folder_button->setIconSize(QSize(icon, icon));
    folder_button->setFixedSize(Scaled(28), Scaled(27));
    folder_button->move(Scaled(1), Scaled(2));
    folder_button->setStyleSheet(info->getScaledStyleSheet(info->getOrigStyleSheet(25, 0)));
    folder_button->hide();

    button_mapper = new QSignalMapper(this);
    menu_mapper = new QSignalMapper(this);
    // Both mappers can share one slot because a button and its menu entry are mapped to the same
    // column number.
    connect(button_mapper, &QSignalMapper::mappedInt, this, &PathBar::slotPathBarClicked);
    connect(menu_mapper, &QSignalMapper::mappedInt, this, &PathBar::slotPathBarClicked);

    GlobalConnecter* bus = GlobalConnecter::getInstance();
    connect(this, &PathBar::sigRequestPathChange, bus, &GlobalConnecter::sigRequestPathChange);
    connect(this, &PathBar::sigRequestUnmaskNoSuchDirectory, bus, &GlobalConnecter::sigRequestUnmaskNoSuchDirectory);
    connect(bus, &GlobalConnecter::sigUpdateNodeList, this, &PathBar::slotUpdateNodeList);
    connect(bus, &GlobalConnecter::sigResponsePathChange, this, &PathBar::slotHandlePathChangeResponse);
    connect(bus, &GlobalConnecter::sigResponseDateTimeChangeForExplorer, this, &PathBar::slotHandlePathChangeResponse);

    level_nodes.emplace_back();  // the root, node id 0
}

// Runs before the base class deletes its children; each button leaves its parent as it dies, so
// none is deleted twice.
PathBar::~PathBar() { qDeleteAll(buttons); }

void PathBar::slotHandlePathChangeResponse(ServerResponse resp) {
    const QString root = ComputerName();
    refresh(resp.path.isEmpty() ? root : root + QLatin1Char('/') + resp.path, resp);
}

void PathBar::refresh(QString path, const ServerResponse& resp) {
    DPIinfo* info = DPIinfo::getInstance();
    visible_width = horizontalScrollBar()->pageStep();

    folder_button->hide();
    folder_button->menu()->clear();
    qDeleteAll(buttons);
    buttons.clear();
    clear();
    setColumnCount(0);

    // The root is the first component even when its name is empty.
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    // The root is split off first because SkipEmptyParts would drop an empty name and shift every
    // level by one. "/a//b" gives "", "a" and "b".
    QStringList levels{path.left(slash < 0 ? path.size() : slash)};
    if (slash >= 0) levels += path.mid(slash + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);

    const QString folder_style = info->getScaledStyleSheet(info->getOrigStyleSheet(27, 0));
    const QString arrow_style = info->getScaledStyleSheet(info->getOrigStyleSheet(26, 0));
    const size_t tree_size = resp.tree.size();
    for (int k = 0; k < levels.size(); ++k) {
        // Every level but the root brings its arrow first, so three levels fill columns 0 to 4
        // with folders at 0, 2 and 4. Arrows join the list too, which keeps index and column
        // equal, but they are not connected to a mapper.
        if (k > 0) {
            auto* arrow = new QPushButton;
            arrow->setFlat(true);
            arrow->setIcon(QIcon(info->getScaledPixmap(kImageArrow)));
            arrow->setFixedHeight(Scaled(30));
            arrow->setStyleSheet(arrow_style);
            buttons.append(arrow);
            insertColumn(columnCount());
            setCellWidget(0, columnCount() - 1, arrow);
        }
        auto* button = new QPushButton(Shown(levels[k]));
        button->setFlat(true);
        button->setFixedHeight(Scaled(30));
        button->setStyleSheet(folder_style);
        // Measured in the font the button draws with (the sheet's scaled
        // 13 px), so that no name is ever cut.
        button->ensurePolished();
        // Measured on the plain name, since the doubled "&" of the button text is drawn as one.
        const QString padded = QLatin1Char(' ') + levels[k] + QLatin1Char(' ');
        const int width = QFontMetrics(button->font()).horizontalAdvance(padded);
        button->setFixedWidth(width);

        // A level is there at the shown time when the level above lists it.
        bool enabled = true;
        // Level 2, for example, is looked up by tree[2]'s name among the nodes of tree[1]. The
        // root, and levels deeper than the reply's tree, stay enabled.
        const size_t level = static_cast<size_t>(k);
        if (k > 0 && level < tree_size) {
            const std::string wanted = resp.tree[level].name.toStdString();
            enabled = false;
            for (const Loftra::Node& node : resp.tree[level - 1].nodes) {
                if (node.name == wanted) {
                    enabled = true;
                    break;
                }
            }
        }
        button->setEnabled(enabled);

        connect(button, &QPushButton::clicked, button_mapper, qOverload<>(&QSignalMapper::map));
        button_mapper->setMapping(button, 2 * k);
        buttons.append(button);
        insertColumn(columnCount());
        setCellWidget(0, columnCount() - 1, button);
        setColumnWidth(columnCount() - 1, width);
    }
    updateColumnSize();
    updateScrollArea();
}

// Folder columns already have their widths from refresh(), so only the arrow columns are set here
// before summing. A row exactly as wide as the view still counts as fitting.
void PathBar::updateColumnSize() {
    int total = 0;
    for (int i = 0; i < columnCount(); ++i) {
        if (i % 2 == 1) setColumnWidth(i, kArrowColumn);
        total += columnWidth(i);
    }
    if (total > visible_width) setChangeFolderBtn(total);
}

void PathBar::setChangeFolderBtn(int total_width) {
    folder_button->show();
    if (columnCount() == 0) return;
    // The pixels that lie left of the view once the bar is scrolled to its right end. With columns
    // 80, 12, 90, 12 and 100 and a view of 200, the total is 294 and 94 are hidden: the menu gets
    // column 0, then column 2, which spans 92 to 182 and so is cut by the edge, and the loop
    // stops.
    const int hidden = total_width - visible_width;
    int start = 0;
    QMenu* menu = folder_button->menu();
    for (int i = 0; i < columnCount(); ++i) {
        if (i % 2 == 1) {
            start += columnWidth(i);
            continue;
        }
        // The text is taken with its "&" still doubled, as menus read it by the same rule.
        QAction* entry = menu->addAction(buttons.at(i)->text());
        connect(entry, &QAction::triggered, menu_mapper, qOverload<>(&QSignalMapper::map));
        menu_mapper->setMapping(entry, i);
        if (start + columnWidth(i) > hidden) break;
        start += columnWidth(i);
    }
}

void PathBar::updateScrollArea() {
    QScrollBar* bar = horizontalScrollBar();
    bar->setValue(bar->maximum());
}

// Halving the column gives the level: column 4 is level 2, so entries 0 to 2 of the chain are kept
// and the last one's id goes with the request. An empty chain sends id 0.
void PathBar::slotPathBarClicked(int btnID) {
    const size_t level = static_cast<size_t>(btnID / 2);
    if (level_nodes.size() > level + 1) level_nodes.resize(level + 1);
    emit sigRequestUnmaskNoSuchDirectory();
    emit sigRequestPathChange(getPath(btnID), level_nodes.empty() ? 0 : level_nodes.back().node_id);
}

// Starts at column 2 to leave out the root and steps by two over the arrows. With root, "a" and
// "b", id 4 gives "a/b" and id 0 gives "".
QString PathBar::getPath(int btnID) const {
    QStringList parts;
    for (int i = 2; i <= btnID && i < buttons.size(); i += 2) parts << NameOf(buttons.at(i));
    return parts.join(QLatin1Char('/'));
}

// The last button is a folder, never an arrow; before the first refresh() the id is -1 and the
// path is empty.
QString PathBar::getFullPath() const { return getPath(static_cast<int>(buttons.size()) - 1); }

// From the table, only the first node is appended, as one level deeper, and an empty list changes
// nothing. Otherwise the list replaces the whole chain, even when it is empty.
void PathBar::slotUpdateNodeList(std::vector<Loftra::Node> node_list, bool from_table) {
    if (from_table) {
        if (!node_list.empty()) level_nodes.push_back(node_list.front());
        return;
    }
    level_nodes = std::move(node_list);
}
