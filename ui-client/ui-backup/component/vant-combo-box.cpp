#include "vant-combo-box.h"

#include <arpa/inet.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QFutureWatcher>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>
#include <QtConcurrentRun>
#include <algorithm>
#include <cstring>

#include "DPIinfo.h"
#include "Logger.h"
#include "str-table.h"
#include "vant-mask.h"
#include "vant-message-sheet.h"

VantComboBox::VantComboBox(QWidget* parent) : QComboBox(parent) {
    DPIinfo* info = DPIinfo::getInstance();
    setStyleSheet(info->getScaledStyleSheet(info->getOrigStyleSheet(3, 0) + info->getOrigStyleSheet(21, 0)));
    // The popup's rows drawn by the styled delegate follow the style sheet's
    // item rules. The combo box owns it, so it goes with the combo box.
    view()->setItemDelegate(new QStyledItemDelegate(this));
}

VantComboBox::~VantComboBox() = default;

// ---- the LAN server field ----

namespace {

constexpr unsigned short kDiscoveryPort = 9999;
constexpr int kSearchSeconds = 4;
// Text 275: "No server was found on the local network. ..."
constexpr int kTextNoServerFound = 275;
constexpr int kQueryInterval = 4;

// inet_ntoa's static buffer is shared by the worker and the GUI thread: each
// caller formats into its own.
QString AddressText(const NASINFO& record) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr in{record.ulIP};
    inet_ntop(AF_INET, &in, text, sizeof text);
    return QString::fromLatin1(text);
}

// Answers are packet types 2 and 6; a query of another client (1) and
// everything else is not a server.
int isAccept(const NASINFO* record) {
    if (record == nullptr) return -1;
    return (record->nPktType | 4) == FHOST_TYPE_ANSWER_EX ? 1 : 0;
}

// The first answer from an address wins, whatever name a later one carries.
int addNasinfoToList(const NASINFO* record) {
    if (record == nullptr) return -1;
    HBList& list = HBList::getInstance();
    if (list.find(*record) == list.constEnd()) list.append(*record);
    return 0;
}

void findHB() {
    NASINFO query;
    memset(&query, 0, sizeof query);
    query.nPktType = FHOST_TYPE_QUERY;
    query.nVersion = 0x01020000;
    query.nFieldA6 = 120;
    FHOSTSEND send;
    memset(&send, 0, sizeof send);
    send.pnasInfo = &query;
    FHOSTSendPktIDAdd(nullptr, &send, FHOST_ID_VERSION, FHOST_ID_A6, FHOST_ID_TYPE, 0);

    FHOSTCONN listen;
    memset(&listen, 0, sizeof listen);
    strcpy(listen.szIP, "0.0.0.0");
    listen.usPort = kDiscoveryPort;
    listen.nSeconds = kSearchSeconds;
    FHOSTCONN broadcast;
    memset(&broadcast, 0, sizeof broadcast);
    strcpy(broadcast.szIP, "255.255.255.255");
    broadcast.usPort = kDiscoveryPort;
    broadcast.nSeconds = kQueryInterval;
    FHOSTRECV callbacks{nullptr, isAccept, addNasinfoToList, nullptr};

    HBList::getInstance().clear();
    if (FHOSTUDPServer(&listen, &callbacks, &broadcast, &send) == -1) LF_ERROR("default_component", "Fail to search!");
}

}  // namespace

HBList& HBList::getInstance() {
    static HBList list;
    return list;
}

bool HBList::LessThanComparator(const NASINFO& a, const NASINFO& b) { return AddressText(a) < AddressText(b); }

void HBList::sort() { std::sort(begin(), end(), LessThanComparator); }

HBList::const_iterator HBList::find(const NASINFO& record) const {
    const QString address = AddressText(record);
    for (auto it = constBegin(); it != constEnd(); ++it)
        if (AddressText(*it) == address) return it;
    return constEnd();
}

HBListComboBox::HBListComboBox(QWidget* parent) : QComboBox(parent) {
    DPIinfo* info = DPIinfo::getInstance();
    setStyleSheet(info->getScaledStyleSheet(info->getOrigStyleSheet(22, 0) + info->getOrigStyleSheet(21, 0)));
    // Owned by the combo box, so it goes with it.
    view()->setItemDelegate(new QStyledItemDelegate(this));
    setToolTip(StrTable::LoadStr(98));
}

HBListComboBox::~HBListComboBox() = default;

bool HBListComboBox::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        // The tooltip tells what the arrow does: over the text it would hide
        // what the user is typing.
        QStyleOptionComboBox option;
        initStyleOption(&option);
        const QPoint at = static_cast<QHelpEvent*>(event)->pos();
        if (style()->hitTestComplexControl(QStyle::CC_ComboBox, &option, at, this) != QStyle::SC_ComboBoxArrow)
            return true;
    }
    return QComboBox::event(event);
}

void HBListComboBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space) {
        showPopup();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void HBListComboBox::showPopup() {
    QFutureWatcher<void> watcher;
    // The sheet sits on the field's form; a field not yet in a form uses its window.
    QWidget* host = parentWidget() != nullptr ? parentWidget() : window();
    auto* sheet = new VantMessageSheet(VantMessageSheet::Notice, StrTable::LoadStr(193), host);
    VantMask::createMask(sheet, window(), QColor(0, 0, 0, 20));
    // Ending the run, not only hiding the sheet: a sheet on a form that is not
    // on screen never gets the hide event that would end it.
    connect(&watcher, &QFutureWatcher<void>::finished, sheet, [sheet] { sheet->quit(); });
    watcher.setFuture(QtConcurrent::run(findHB));
    // Ends when the search does: the sheet has no buttons and refuses keys
    // and the window's close.
    sheet->exec();
    delete sheet;

    HBList& list = HBList::getInstance();
    list.sort();
    const QString typed = currentText();
    clear();
    for (const NASINFO& record : list) {
        const QString address = AddressText(record);
        insertItem(count(), QIcon(), address + "(" + QString::fromUtf8(record.szServerName) + ")", address);
    }
    if (count() == 0) {
        // An empty list would end the search without a word: say so, and
        // leave what the user typed for the address to be entered.
        auto* none = new VantMessageSheet(VantMessageSheet::Message, StrTable::LoadStr(kTextNoServerFound), host);
        VantMask::createMask(none, window(), QColor(0, 0, 0, 20));
        none->exec();
        delete none;
        setEditText(typed);
        return;
    }
    if (QLineEdit* edit = lineEdit()) edit->setText(QString());
    view()->scrollToTop();
    if (QApplication::activeWindow() != nullptr) QComboBox::showPopup();
}
