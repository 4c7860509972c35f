/*
 * Fills a table with the versions of one file and turns a click on a row's button into a download
 * order on the signal bus. setVerionDataList keeps a copy of the list and ties each button,
 * through one signal mapper, to its version's index in that copy. The mapper hands the index to
 * slotVersionDownload, which asks for a target file and emits sigRequestDownloadVersion with that
 * version and the list's node id. Children are placed by scaled design pixels, without a layout.
 */
#include "version-dialog.h"

#include <QDateTime>
#include <QFileDialog>
#include <QHeaderView>
#include <QPushButton>
#include <QSignalMapper>
#include <QStringList>
#include <QTableWidget>

#include "DPIinfo.h"
#include "global-connecter.h"
#include "save-target.h"
#include "str-table.h"
#include "vant-button.h"
#include "widget-utils.h"

namespace {

const int kTextAppName = 182;       // "Loftra Backup"
const int kTextCreated = 196;       // "Created date"
const int kTextModified = 167;      // "Modified Date"
const int kTextComputerName = 69;   // "Computer name"
const int kTextClose = 273;         // "Close"
const int kGreyButton = 1;
const int kHeaderSheet = 18;
const int kTableSheet = 19;
const int kFlatButtonSheet = 20;
const int kDownloadImage = 29;

// The text columns must stay contiguous from kNumber to kComputer, since the loops that create and
// align cells run over that range. kDownload holds a widget and no item, so it stays outside.
enum Column : int { kNumber = 0, kCreated = 1, kModified = 2, kComputer = 3, kDownload = 4, kColumns = 5 };

// Design pixels.
const int kWidth = 600;
const int kHeight = 400;
const int kRowHeight = 30;
// The row under the table that holds the Close button.
const int kButtonRow = 44;

// Truncates rather than rounds: at a factor of 1.25, a width of 50 becomes 62.
int Scaled(double design) { return static_cast<int>(design * DPIinfo::getInstance()->getDPI()); }

QString ScaledSheet(int number) {
    DPIinfo* info = DPIinfo::getInstance();
    return info->getScaledStyleSheet(info->getOrigStyleSheet(number, 0));
}

}  // namespace

QString timeToQString(uint32_t seconds) {
    // Widening to 64 bits keeps the unsigned range, so times after January 2038 do not turn
    // negative.
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds))
        .toLocalTime()
        .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QString getFileExtension(QString name) {
    // Empty parts do not count: "a.tar.gz" gives "gz", while "notes." has one part left and gives
    // nothing.
    const QStringList parts = name.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    return parts.size() < 2 ? QString() : parts.last();
}

VersionDialog::VersionDialog(QWidget* parent) : QDialog(parent, Qt::WindowFlags()) {
    table = new QTableWidget(0, kColumns, this);
    mapper = new QSignalMapper(nullptr);
    initializeTable();

    setWindowTitle(StrTable::LoadStr(kTextAppName));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::CustomizeWindowHint |
                   Qt::WindowCloseButtonHint);
    setWindowModality(Qt::ApplicationModal);

    connect(mapper, &QSignalMapper::mappedInt, this, &VersionDialog::slotVersionDownload);
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    connect(this, &VersionDialog::sigRequestDownloadVersion, bus, &GlobalConnecter::sigRequestDownloadVersion);
    // Connected second on purpose of order: slots run in the order of connection, so the download
    // is requested before the task queue is shown.
    connect(this, &VersionDialog::sigRequestDownloadVersion, bus, &GlobalConnecter::sigShowTaskQueue);

    // A Close button a mouse user sees, whatever the window manager draws.
    close_button = new VantButton(StrTable::LoadStr(kTextClose), kGreyButton);
    close_button->setParent(this);
    // The button needs its size before it is placed by it: at factor 1, an 80 by 24 button lands
    // at x 510, y 410.
    close_button->adjustSize();
    close_button->move(Scaled(kWidth) - close_button->width() - Scaled(10),
                       Scaled(kHeight) + (Scaled(kButtonRow) - close_button->height()) / 2);
    connect(close_button, &QPushButton::clicked, this, &QDialog::close);

    setFixedSize(Scaled(kWidth), Scaled(kHeight + kButtonRow));
}

// The mapper has no parent, so nothing else deletes it.
VersionDialog::~VersionDialog() { delete mapper; }

void VersionDialog::initializeTable() {
    table->setHorizontalHeaderLabels({QStringLiteral("#"), StrTable::LoadStr(kTextCreated),
                                      StrTable::LoadStr(kTextModified), StrTable::LoadStr(kTextComputerName),
                                      QString()});
    table->verticalHeader()->hide();
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);

    QHeaderView* header = table->horizontalHeader();
    header->setStyleSheet(ScaledSheet(kHeaderSheet));
    header->setFixedHeight(Scaled(kRowHeight));
    // Header items exist only once the labels are set, so this has to follow
    // setHorizontalHeaderLabels.
    for (int column = 0; column < kColumns; ++column) {
        if (QTableWidgetItem* item = table->horizontalHeaderItem(column))
            item->setTextAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    }
    table->verticalHeader()->setDefaultSectionSize(Scaled(kRowHeight));

    for (int column : {kNumber, kCreated, kModified, kDownload})
        header->setSectionResizeMode(column, QHeaderView::Fixed);
    // Takes what the fixed columns leave: 600 - (50 + 150 + 150 + 70) = 180 design pixels, less
    // any frame and scroll bar.
    header->setSectionResizeMode(kComputer, QHeaderView::Stretch);
    table->setColumnWidth(kNumber, Scaled(50));
    table->setColumnWidth(kCreated, Scaled(150));
    table->setColumnWidth(kModified, Scaled(150));
    table->setColumnWidth(kDownload, Scaled(70));

    table->setFixedSize(Scaled(kWidth), Scaled(kHeight));
    table->move(0, 0);
    table->setStyleSheet(ScaledSheet(kTableSheet));
    table->setShowGrid(false);
    table->setItemDelegate(new CustomDelegate(table));
}

void VersionDialog::initializeRow(int row) {
    for (int column = kNumber; column <= kComputer; ++column) {
        // Rows made by setRowCount have no items; without this the setText calls on them would go
        // through a null pointer.
        if (table->item(row, column) == nullptr) table->setItem(row, column, new QTableWidgetItem);
    }
}

void VersionDialog::setVerionDataList(VersionDataList const& list) {
    version_data = list;
    node_id = list.node_id;
    // Going through zero drops the previous list's rows with their items and buttons.
    table->setRowCount(0);
    table->setRowCount(static_cast<int>(version_data.version_list.size()));

    DPIinfo* info = DPIinfo::getInstance();
    const QPixmap download = info->getScaledPixmap(kDownloadImage);
    // Device pixels back to logical ones: a 48 pixel image at ratio 2 gives a 24 pixel icon.
    const QSize iconSize(qRound(download.width() / info->getDPR()), qRound(download.height() / info->getDPR()));
    const QString buttonSheet = ScaledSheet(kFlatButtonSheet);

    int row = 0;
    for (int i = 0; i < version_data.version_list.size(); ++i) {
        const VersionData& version = version_data.version_list.at(i);
        if (version.is_removed) {
            // The table was sized for the whole list, so each removal gives back the last row,
            // which is still unfilled. With three versions and the middle one removed, i runs 0,
            // 1, 2 but rows 0 and 1 are filled, numbered 1 and 2, and mapped to 0 and 2.
            table->removeRow(table->rowCount() - 1);
            continue;
        }
        initializeRow(row);
        table->item(row, kNumber)->setText(QString::number(row + 1));
        table->item(row, kCreated)->setText(timeToQString(version.ctime));
        table->item(row, kModified)->setText(timeToQString(version.mtime));
        table->item(row, kComputer)->setText(version.client_id);
        for (int column = kNumber; column <= kComputer; ++column)
            table->item(row, column)->setTextAlignment(Qt::AlignHCenter | Qt::AlignVCenter);

        auto* button = new QPushButton;
        button->setFlat(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setIcon(QIcon(download));
        button->setIconSize(iconSize);
        button->setStyleSheet(buttonSheet);
        table->setCellWidget(row, kDownload, button);
        // The element of the list, not the row: rows skip the removals.
        mapper->setMapping(button, i);
        // The overload without arguments finds the index by the signal's sender, so the button
        // itself must be connected to it.
        connect(button, &QPushButton::clicked, mapper, qOverload<>(&QSignalMapper::map));
        ++row;
    }
}

void VersionDialog::slotVersionDownload(int index) {
    if (index < 0 || index >= version_data.version_list.size()) return;
    const QString name = SaveProposedName(version_data.name);
    // Of the name only: a suffix holding "/" would lead the file elsewhere.
    const QString ext = getFileExtension(name);

    QFileDialog dialog(nullptr, StrTable::LoadStr(kTextAppName));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(ext.isEmpty() ? QStringLiteral("All Files (*)") : QStringLiteral("*.") + ext);
    dialog.setDefaultSuffix(ext);
    dialog.setDirectory(SaveStartFolder(version_data.location));
    dialog.selectFile(name);

    QString target;
    // On a cancel the target stays empty, and value(0) yields an empty string for an empty
    // selection, so neither case remembers a folder or sends an order.
    if (dialog.exec() == QDialog::Accepted) target = dialog.selectedFiles().value(0);
    if (target.isEmpty()) return;
    RememberSaveFolder(target);
    emit sigRequestDownloadVersion(target, version_data.version_list.at(index), node_id);
}
