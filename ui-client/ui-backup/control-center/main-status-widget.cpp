/*
 * Turns the shared status code, the registry's errors and the last failed path into one of five
 * views and draws it. updateStatus picks the view, a helper for that view composes the rich-text
 * lines, and showView writes them to the labels together with the pause button's mode. A failed
 * path outranks the status code until slotUpdateErrorPath delivers an empty one. Button presses
 * leave as signals, and what the pause button emits depends on the mode and view that showView
 * last recorded.
 */
#include "main-status-widget.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <list>
#include <mutex>

#include "DPIinfo.h"
#include "HistoryDB.h"
#include "Logger.h"
#include "global-connecter.h"
#include "hb-manager.h"
#include "str-table.h"
#include "system-info-manager.h"
#include "vant-button.h"
#include "widget-utils.h"

namespace {

const char* const kLog = "main_status_debug";

// Both are design pixels: formatText and addLineHeight scale them, so they must be passed on
// unscaled.
constexpr int kFontSize = 12;
constexpr int kLineHeight = 20;

int Scaled(double design) { return static_cast<int>(design * DPIinfo::getInstance()->getDPI()); }
QString ScaledSheet(const QString& sheet) { return DPIinfo::getInstance()->getScaledStyleSheet(sheet); }

// `code` is the numeric value of a ConnectionError or SessionError, `string` the id given to
// StrTable::LoadStr.
struct ErrorText {
    int code;
    int string;
};

// The first connection's error, then its sessions' errors, each to its text.
constexpr ErrorText kConnectionErrors[] = {
    {-12, 18}, {-11, 175}, {-10, 46}, {-9, 74}, {-8, 165}, {-7, 217},
    {-6, 206}, {-5, 71},   {-4, 63},  {-3, 216}, {-2, 250},
};
// The two tables number their errors separately: -12 is string 18 above but 72 here, so a code
// must be looked up in the table of its own kind. -8 and -7 have no row here and get the fallback
// text.
constexpr ErrorText kSessionErrors[] = {
    {-15, 96}, {-14, 232}, {-13, 226}, {-12, 72}, {-11, 3}, {-10, 204}, {-9, 73},
    {-6, 23},  {-5, 82},   {-4, 82},   {-3, 64},  {-2, 223}, {-1, 226},
};

// N is deduced from the array, so a row added to a table is searched without further changes. A
// code without a row, say -99, is shown as the fallback text followed by -99.
template <size_t N>
QString ErrorDescription(const ErrorText (&table)[N], int code) {
    for (const ErrorText& e : table) {
        if (e.code == code) return StrTable::LoadStr(e.string);
    }
    // Spelled as the product has always shown it.
    return QStringLiteral("un mappped error code: ") + QString::number(code);
}

// Works on a copy, so the label's own font stays as it is; the result serves to measure names at
// the weight they are drawn in.
QFont BoldOf(QFont font) {
    font.setWeight(QFont::Bold);
    return font;
}

// The error of the first connection, the one the headline speaks of.
HBManager::ConnectionError FirstConnectionError() {
    HBManager* registry = HBManager::getInstance();
    QVector<ConnectionEntry> connections;
    registry->getConnectionEntryList(connections);
    HBManager::ConnectionError error = HBManager::ConnectionError::None;
    // An empty registry skips the query and yields None, so callers see it as having no connection
    // error.
    if (!connections.isEmpty()) registry->getConnectionError(connections.front().conn_info.conn_id, error);
    return error;
}

// Copies the code and releases the lock on return, so no drawing happens while it is held.
int ReadSystemStatus() {
    SystemInfoManager* info = SystemInfoManager::getInstance();
    std::lock_guard<std::mutex> lock(info->m_status_lock);
    return info->m_system_status;
}

// Takes the same m_status_lock as ReadSystemStatus. std::mutex is not recursive, so neither
// function may be called with that lock already held.
bool ReadProxyFailed() {
    SystemInfoManager* info = SystemInfoManager::getInstance();
    std::lock_guard<std::mutex> lock(info->m_status_lock);
    return info->m_proxy_failed;
}

}  // namespace

QString formatText(int font_size, bool bold, const QString& text) {
    return QStringLiteral("<span style=\"font-size: ") + QString::number(Scaled(font_size)) +
           QStringLiteral("px; font-weight: ") + (bold ? QStringLiteral("bold") : QStringLiteral("normal")) +
           QStringLiteral("; \">") + text + QStringLiteral("</span>");
}

QString addLineHeight(int line_height, const QString& text) {
    return QStringLiteral("<div style=\"line-height: ") + QString::number(Scaled(line_height)) +
           QStringLiteral("px; \">") + text + QStringLiteral("</div>");
}

MainStatusWidget::MainStatusWidget(QWidget* parent) : QWidget(parent) {
    icon_label = new QLabel(this);
    icon_label->setPixmap(DPIinfo::getInstance()->getScaledPixmap(19));

    title_label = new QLabel(QStringLiteral("--"), this);
    title_label->setFocusPolicy(Qt::StrongFocus);

    detail_label = new QLabel(QStringLiteral("--"), this);
    detail_label->setToolTip(QString());
    detail_label->setWordWrap(false);
    detail_label->setFocusPolicy(Qt::StrongFocus);
    // The fixed width is what the name-fitting functions measure against through
    // detail_label->width().
    detail_label->setFixedWidth(Scaled(400));
    // The 12px here equals kFontSize, so metrics taken from this label's font match the text that
    // formatText draws. Change the two together.
    detail_label->setStyleSheet(ScaledSheet(QStringLiteral("QLabel { color: #505A64; font-size: 12px; }")));

    // The buttons are created without a parent; they become children of this widget once main_row,
    // which is installed on it, takes in text_column.
    pause_button = new VantButton(StrTable::LoadStr(126), 1);
    settings_button = new VantButton(StrTable::LoadStr(169), 1);
    explorer_button = new VantButton(StrTable::LoadStr(149), 0);
    explorer_button->setFocusPolicy(Qt::NoFocus);

    button_row = new QHBoxLayout();
    button_row->setContentsMargins(0, 0, 0, 0);
    button_row->setSpacing(Scaled(10));
    button_row->setAlignment(Qt::AlignLeft);
    button_row->addWidget(explorer_button);
    button_row->addWidget(settings_button);
    button_row->addWidget(pause_button);

    text_column = new QVBoxLayout();
    text_column->setContentsMargins(0, 0, 0, 0);
    text_column->setSpacing(0);
    text_column->setAlignment(Qt::AlignVCenter);
    text_column->addWidget(title_label);
    text_column->addWidget(detail_label);
    text_column->addSpacing(Scaled(8));
    text_column->addLayout(button_row);

    main_row = new QHBoxLayout(this);
    main_row->setContentsMargins(0, 0, 0, 0);
    main_row->setSpacing(0);
    main_row->setAlignment(Qt::AlignLeft);
    main_row->addSpacing(Scaled(40));
    main_row->addWidget(icon_label);
    main_row->addSpacing(Scaled(40));
    main_row->addLayout(text_column);

    GlobalConnecter* bus = GlobalConnecter::getInstance();
    connect(pause_button, &VantButton::clicked, this, &MainStatusWidget::slotPauseClicked);
    connect(settings_button, &VantButton::clicked, bus, &GlobalConnecter::sigSettingClicked);
    connect(explorer_button, &VantButton::clicked, bus, &GlobalConnecter::sigOpenExplorerClicked);
    // Pause and resume are forwarded to the bus. sigPasswordNeeded is not, because
    // ControlCenterDialog connects to it directly.
    connect(this, &MainStatusWidget::sigPauseClicked, bus, &GlobalConnecter::sigPauseClicked);
    connect(this, &MainStatusWidget::sigResumeClicked, bus, &GlobalConnecter::sigResumeClicked);
    connect(bus, &GlobalConnecter::sigUpdateErrorPath, this, &MainStatusWidget::slotUpdateErrorPath);
    connect(bus, &GlobalConnecter::sigShowExplorerBtn, this, &MainStatusWidget::slotShowExplorerBtn);

    // Draws a starting view without reading the status code; it stays until the first update. It
    // has to come after the labels and the pause button exist, since showView writes to them.
    updateStatusUptodate();
}

MainStatusWidget::~MainStatusWidget() = default;

void MainStatusWidget::updateStatus() {
    // Checked before the status code, so a failed file keeps the error view up even while the code
    // is 4 and transfers are running.
    if (!error_path.isEmpty()) {
        updateStatusError();
        return;
    }
    const int code = ReadSystemStatus();
    switch (code) {
    // Nothing is redrawn, the pause mode included. An error view whose path has just been cleared
    // therefore also stays until a later update reads another code.
    case HBManager::kSystemBusy:
        return;
    case -1:
        updateStatusConnecting();
        return;
    case 0:
    case 3:
        updateStatusUptodate();
        return;
    case 1:
    case 2:
    case 5:
        updateStatusPause();
        return;
    case 4:
        updateStatusSyncing();
        return;
    // A code without a case of its own, such as 6, ends in the error view.
    default:
        updateStatusError();
        return;
    }
}

// `image` and `title_string` are resource ids, `colour` is the title's colour in style sheet
// notation. `detail` is set as rich text, so names in it must already be escaped. `pause` true
// makes the button offer a pause, false a resume.
void MainStatusWidget::showView(View view, int image, int title_string, const char* colour, const QString& detail,
                                const QString& tool_tip, bool pause) {
    current_view = view;
    // A proxy the user set that does not work is said below the view's
    // lines, in the error colour, whatever else the view says: the backup
    // goes on without it, and only the user can mend the setting. An error
    // view has its own line to say. A darker red than the error title's: at
    // the lines' size it must reach 4.5:1 on the window's light ground.
    QString shown = detail;
    QString tip = tool_tip;
    if (view != View::Error && ReadProxyFailed()) {
        const QString notice = StrTable::LoadStr(276);
        // The notice is a div of its own, so it starts a new line after the div that ends
        // `detail`.
        shown += addLineHeight(kLineHeight, QStringLiteral("<span style=\"color: #C62828; \">") +
                                                formatText(kFontSize, false, notice.toHtmlEscaped()) +
                                                QStringLiteral("</span>"));
        // The non-error views pass an empty tool tip, so with them the tip is the notice alone.
        tip = tip.isEmpty() ? notice : tip + QStringLiteral("\n") + notice;
    }
    icon_label->setPixmap(DPIinfo::getInstance()->getScaledPixmap(image));
    title_label->setText(
        ScaledSheet(QStringLiteral("<div style='line-height: 30px;'>%1</div>").arg(StrTable::LoadStr(title_string))));
    title_label->setStyleSheet(
        ScaledSheet(QStringLiteral("QLabel { font-size: 30px; color: %1; }").arg(QLatin1String(colour))));
    detail_label->setText(shown);
    detail_label->setToolTip(tip);
    // Mode and caption change together: slotPauseClicked acts on pause_mode, so a click does what
    // the button says.
    pause_mode = pause;
    pause_button->setText(StrTable::LoadStr(pause ? 126 : 253));
}

// Gives the caption on one line and the latest upload time, or "--", on the next. Each call
// queries HistoryDB, so each redraw of a view that uses it does as well.
QString MainStatusWidget::lastUploadLines() {
    return addLineHeight(kLineHeight, formatText(kFontSize, false, StrTable::LoadStr(91)) + QStringLiteral("<br>") +
                                          formatText(kFontSize, false, getLastUploadTime()));
}

void MainStatusWidget::updateStatusUptodate() {
    showView(View::UpToDate, 20, 14, "#1CA600", lastUploadLines(), QString(), true);
}

void MainStatusWidget::updateStatusPause() {
    showView(View::Paused, 21, 201, "#78828C", lastUploadLines(), QString(), false);
}

void MainStatusWidget::updateStatusConnecting() {
    // The registry takes the engine's "disconnected" only once the server
    // has been out of reach past its grace time: from then on the engine
    // still retries (the view stays Connecting), but the user is told the
    // server cannot be reached instead of waiting on "Connecting" for ever.
    QString detail = lastUploadLines();
    if (FirstConnectionError() == HBManager::ConnectionError::ConnectionLost) {
        // Caption and time share the second line here, which leaves the first for the message and
        // keeps the detail at two lines.
        detail = addLineHeight(kLineHeight, formatText(kFontSize, false, StrTable::LoadStr(269)) +
                                                QStringLiteral("<br>") +
                                                formatText(kFontSize, false, StrTable::LoadStr(91) + QLatin1Char(' ') +
                                                                                 getLastUploadTime()));
    }
    showView(View::Connecting, 23, 15, "#0086E5", detail, QString(), true);
}

void MainStatusWidget::updateStatusSyncing() {
    // The bold count is placed inside the normal-weight sentence, so only the number stands out.
    // With 3 files the first line is string 257 with a bold 3, followed by the rate if there is
    // one.
    const QString count = formatText(kFontSize, true, getProcessingFileCount());
    QString text = formatText(kFontSize, false, StrTable::LoadStr(257).arg(count)) + getRateString();
    text += QStringLiteral("<br>");
    const QString name = getBackingUpFileName();
    // The worker list can be empty although the code says 4, as the two are read separately. The
    // name sentence is then left out, while the line break before it stays.
    if (!name.isEmpty()) {
        // The name arrives already elided and is escaped only now; cutting after escaping could
        // split an HTML entity.
        text += formatText(kFontSize, false,
                           StrTable::LoadStr(254).arg(formatText(kFontSize, true, name.toHtmlEscaped())));
    }
    showView(View::BackingUp, 19, 137, "#0086E5", addLineHeight(kLineHeight, text), QString(), true);
}

void MainStatusWidget::updateStatusError() {
    QString detail;
    QString tool_tip;
    if (!error_path.isEmpty()) {
        detail = getBackUpFailedFileName();
        const QString name = QFileInfo(error_path).fileName().toHtmlEscaped();
        // The tip carries the whole name, while the label's sentence may have been cut to fit.
        tool_tip = StrTable::LoadStr(178).arg(formatText(kFontSize, true, name));
    } else {
        detail = addLineHeight(kLineHeight, getErrorDescString());
        tool_tip = getErrorDescString();
    }
    showView(View::Error, 22, 183, "#FA4B4B", detail, tool_tip, false);
}

// Asks for a single row and shows the time of the first one dumpEntries yields, so the result
// rests on that call's ordering. A failed query and an empty history both give "--".
QString MainStatusWidget::getLastUploadTime() {
    HistoryDB::Filter filter;
    filter.group_by_path = true;
    filter.limit = 1;
    filter.offset = 0;
    std::list<HistoryDB::Entry> rows;
    if (HistoryDB::getInstance()->dumpEntries(filter, rows) != 0 || rows.empty()) return QStringLiteral("--");
    return QDateTime::fromSecsSinceEpoch(rows.front().update_time).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QString MainStatusWidget::getProcessingFileCount() {
    SystemInfoManager* info = SystemInfoManager::getInstance();
    // The count has a lock of its own, so it may be slightly newer than the status code that chose
    // the view.
    std::lock_guard<std::mutex> lock(info->m_count_lock);
    return QString::number(static_cast<unsigned>(info->m_processing_count));
}

QString MainStatusWidget::getRateString() {
    double sum = 0;
    for (const auto& file : SystemInfoManager::getWorkerInfoList()->getProcessFileList()) sum += file.bit_rate;
    // Low sums show no rate at all: 10.9 gives an empty string, 11 gives a figure in brackets.
    // Without transfers the sum is 0 and nothing is shown.
    if (sum < 11) return QString();
    return QStringLiteral("(") + getHumanReadableSize(sum) + QStringLiteral("/s)");
}

QString MainStatusWidget::getBackingUpFileName() {
    const auto files = SystemInfoManager::getWorkerInfoList()->getProcessFileList();
    // Only the first file of the list is named, however many are in progress.
    if (files.empty()) return QString();
    const QString name = QFileInfo(QString::fromUtf8(files.begin()->path.c_str())).fileName();
    // A style sheet's font reaches the label when it is polished; without this call, font() could
    // still return the default before the first show.
    detail_label->ensurePolished();
    const QFont font = detail_label->font();
    // Filling the placeholder with an empty string leaves all the text around the name, before and
    // after it. If that takes 90 of 400 pixels, the name is elided to 310.
    const int prefix = QFontMetrics(font).horizontalAdvance(StrTable::LoadStr(254).arg(QString()));
    return QFontMetrics(BoldOf(font)).elidedText(name, Qt::ElideMiddle, detail_label->width() - prefix);
}

// Looks for the most general cause first: no connection, then the first connection's own error,
// then the first of its sessions that has one. A connection error of -9 gives string 74 even if a
// session reports -12 as well. Without any error the text is string 117, the same as without a
// connection.
QString MainStatusWidget::getErrorDescString() {
    HBManager* registry = HBManager::getInstance();
    QVector<ConnectionEntry> connections;
    registry->getConnectionEntryList(connections);
    if (connections.isEmpty()) return StrTable::LoadStr(117);
    const uint64_t conn_id = connections.front().conn_info.conn_id;
    HBManager::ConnectionError conn_error = HBManager::ConnectionError::None;
    registry->getConnectionError(conn_id, conn_error);
    if (conn_error != HBManager::ConnectionError::None) {
        return ErrorDescription(kConnectionErrors, static_cast<int>(conn_error));
    }
    QVector<SessionInfo> sessions;
    registry->getSessionListByConnId(conn_id, sessions);
    for (const SessionInfo& session : sessions) {
        // Declared inside the loop, so each session starts from None and cannot inherit the
        // previous one's error.
        HBManager::SessionError error = HBManager::SessionError::None;
        registry->getSessionError(session.id, error);
        if (error != HBManager::SessionError::None) return ErrorDescription(kSessionErrors, static_cast<int>(error));
    }
    return StrTable::LoadStr(117);
}

// The sentence is fitted piece by piece so that the file name stays bold:
// the prefix, then the name, then the rest, each cut at the right when the
// label runs out. The name is cut as plain text and escaped afterwards.
QString MainStatusWidget::getBackUpFailedFileName() {
    const QString name = QFileInfo(error_path).fileName();
    // Empty parts are kept so that a translation beginning or ending with the placeholder still
    // splits in two.
    const QStringList parts = StrTable::LoadStr(178).split(QStringLiteral("%1"), Qt::KeepEmptyParts, Qt::CaseSensitive);
    // The sentence needs exactly one placeholder: none gives one part, two give three. Either way
    // the detail line stays empty, while the tool tip is still set by updateStatusError.
    if (parts.size() != 2) {
        LF_ERROR(kLog, "Elide string failed for backup fail %s", name.toUtf8().constData());
        return QString();
    }
    const QString& prefix = parts[0];
    const QString& suffix = parts[1];
    detail_label->ensurePolished();
    const QFontMetrics normal(detail_label->font());
    // The name is measured in bold because it is drawn in bold, which is usually wider.
    const QFontMetrics bold(BoldOf(detail_label->font()));
    const int w1 = normal.horizontalAdvance(prefix);
    const int w2 = bold.horizontalAdvance(name);
    const int w3 = normal.horizontalAdvance(suffix);
    // With a room of 400 and widths of 60, 300 and 100, the name fits and the suffix is cut to 40.
    // With a name of 380 the name is cut to 340 and the suffix is dropped.
    const int room = detail_label->width();
    if (room < w1) return normal.elidedText(prefix, Qt::ElideRight, room);
    if (room < w1 + w2) {
        return prefix +
               formatText(kFontSize, true, bold.elidedText(name, Qt::ElideRight, room - w1).toHtmlEscaped());
    }
    const QString bold_name = formatText(kFontSize, true, name.toHtmlEscaped());
    if (room < w1 + w2 + w3) return prefix + bold_name + normal.elidedText(suffix, Qt::ElideRight, room - w1 - w2);
    return prefix + bold_name + suffix;
}

// Emits exactly one of three signals and leaves the drawing alone; the button changes with a later
// update. The password branch needs an error view that does not come from a failed path, and it
// asks the registry again at the moment of the click.
void MainStatusWidget::slotPauseClicked() {
    if (pause_mode) {
        emit sigPauseClicked();
    } else if (current_view == View::Error && error_path.isEmpty() &&
               FirstConnectionError() == HBManager::ConnectionError::AuthFailure) {
        // A resume cannot get past a refused sign-in: only the password
        // entered again on the connection page can.
        emit sigPasswordNeeded();
    } else {
        emit sigResumeClicked();
    }
}

void MainStatusWidget::slotUpdateErrorPath(QString path) {
    // An empty path ends the file error, and the status code then decides the view again.
    error_path = path;
    updateStatus();
}

void MainStatusWidget::slotShowExplorerBtn(bool show) { explorer_button->setVisible(show); }
