/*
 * Edits the file filter: a size limit, a list of name rules, the choice for names starting with a
 * dot, and a flag kept in the database. The filter is loaded when the page is built and put into
 * the widgets on its first show. After that filterNames holds the edited rules, and the table
 * mirrors it row by row in the set's order, with a signal mapper tying each delete button to its
 * row. save() rebuilds the page's part of the filter in a copy of the loaded one, writes the
 * user's file, stores the flag and then announces the change.
 */
#include "pref-filter.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QSignalMapper>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "DPIinfo.h"
#include "Logger.h"
#include "Places.h"
#include "SystemDB.h"
#include "global-connecter.h"
#include "str-table.h"
#include "vant-button.h"
#include "vant-icon-button.h"
#include "vant-message-sheet.h"

namespace {

const char* const kLog = "preference_debug";

// Bytes per MB in the filter's max_size.
constexpr int kMegabyteShift = 20;
// The largest entry comes to 10240000 << 20 = 10737418240000 bytes, far beyond 32 bits, which is
// why sizes are shifted as 64-bit values.
constexpr int kMaxSizeMB = 10240000;

// An optional "*", one or more characters none of which a name rule may
// hold, an optional "*"; the validator anchors it to the whole text.
const char* const kRulePattern = R"([\*]?[^\*:\?\"<>\|\\/]+[\*]?)";

const char* const kLabelStyle = "QLabel { color: #505A64; font-size: 12px }";
const char* const kEditStyle =
    "QLineEdit { border: 1px solid #C8D2DC; font-size: 12px; color: #505A64; background: #FFFFFF; }\n"
    "QLineEdit:hover { border: 1px solid #B4BEC8; font-size: 12px; color: #505A64; background: #FFFFFF; }\n"
    "QLineEdit:focus { border: 1px solid #0086E6; font-size: 12px; color: #505A64; background: #FFFFFF; }\n"
    "QLineEdit:disabled { border: 1px solid #C8D2DC; font-size: 12px; color: #96A0AA; background: #F6F8FA; }";
const char* const kTableStyle =
    "QTableWidget { background: white; color: #505A64; padding: 0px; margin: 0px; border: 1px solid #D7E1EB; }\n"
    "QTableWidget::item { border-bottom: 1px solid #EBF0F5; }\n"
    "QTableWidget::item:selected { color: #505A64; background: #E6F5FF; }\n";

// Cuts off the fraction: 15 at a factor of 1.5 gives 22.5 and becomes 22.
int Scaled(double design) { return static_cast<int>(design * DPIinfo::getInstance()->getDPI()); }

QString Scaled(const QString& sheet) { return DPIinfo::getInstance()->getScaledStyleSheet(sheet); }

QString Style(int number) {
    const DPIinfo* dpi = DPIinfo::getInstance();
    return dpi->getScaledStyleSheet(dpi->getOrigStyleSheet(number, 0));
}

ustring Utf8(const QString& text) { return ustring(text.toUtf8().constData()); }

// The texts go into a set, so two records that read the same share one row: extension "tmp" with
// "*." before it and suffix ".tmp" with "*" before it both give "*.tmp".
void AddTexts(std::set<QString>& out, const value_type_string_set& set, const QString& before, const QString& after) {
    for (uint32_t i = 0; i < set.count; ++i) out.insert(before + QString::fromUtf8(set.items[i]) + after);
}

// Empties a set of the record through the filter's own removal.
int ClearSet(BlackList2& filter, FileSection* section, BlackList2::FilterKey key, value_type_string_set& set) {
    while (set.count > 0) {
        // Copied because the removal works on the very set that holds this string.
        const ustring first(set.items[0]);
        const uint32_t before = set.count;
        // A removal that reports success but leaves the count unchanged would loop forever, so it
        // counts as a failure.
        if (filter.RemoveFilter(section, key, first) != 0 || set.count == before) return -1;
    }
    return 0;
}

}  // namespace

// Built without a parent; setCellWidget() in fillTableRow() hands the widget to the table.
BlackNameDelBtn::BlackNameDelBtn() {
    buttonLayout = new QHBoxLayout();
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    removeButton = new VantIconButton(27);
    removeButton->setHoverIcon(26);
    removeButton->setFocusPolicy(Qt::NoFocus);
    buttonLayout->addWidget(removeButton, 0, Qt::AlignRight);
    setLayout(buttonLayout);
    // The click is passed on as the wrapper's own signal, because the wrapper, not the inner
    // button, is the object registered with deleteMapper.
    connect(removeButton, &QAbstractButton::clicked, this, &BlackNameDelBtn::clickedRemove);
}

// The button and the layout are the widget's children; Qt frees them.
BlackNameDelBtn::~BlackNameDelBtn() = default;

FileFilterPage::FileFilterPage(QWidget* parent) : PreferencePage(parent) {
    const DPIinfo* dpi = DPIinfo::getInstance();
    const QString label_style = Scaled(QString::fromLatin1(kLabelStyle));
    const QString edit_style = Scaled(QString::fromLatin1(kEditStyle));

    mainLayout = new QVBoxLayout(this);
    mainLayout->setSpacing(Scaled(10));
    mainLayout->setContentsMargins(Scaled(10), Scaled(15), Scaled(10), Scaled(10));
    mainLayout->setAlignment(Qt::AlignTop);

    fileSizeLabel = new QLabel(StrTable::LoadStr(48), this);
    fileSizeLabel->setFocusPolicy(Qt::StrongFocus);
    fileSizeLabel->setStyleSheet(label_style);
    fileSizeLineEdit = new QLineEdit(this);
    fileSizeLineEdit->setToolTip(StrTable::LoadStr(35));
    // The validator limits what can be typed, but an empty field remains possible;
    // getFileSizeLineFromEdit() reads that as 0.
    fileSizeLineEdit->setValidator(new QIntValidator(0, kMaxSizeMB, fileSizeLineEdit));
    fileSizeLineEdit->setPlaceholderText(StrTable::LoadStr(133));
    fileSizeLineEdit->setAttribute(Qt::WA_MacShowFocusRect, false);
    fileSizeLineEdit->setStyleSheet(edit_style);
    fileSizeLineEdit->setFixedHeight(Scaled(28));
    fileSizeLayout = new QHBoxLayout();
    fileSizeLayout->addWidget(fileSizeLabel);
    fileSizeLayout->addSpacing(Scaled(12));
    fileSizeLayout->addWidget(fileSizeLineEdit);

    fileNameLabel = new QLabel(
        Scaled(QStringLiteral("<div style='line-height: 16px;'>%1</div>").arg(StrTable::LoadStr(215))), this);
    fileNameLabel->setWordWrap(true);
    fileNameLabel->setFocusPolicy(Qt::StrongFocus);
    fileNameLabel->setStyleSheet(label_style);

    // One mapper serves all delete buttons: it turns the wrapper that signalled into its current
    // row number and passes that to slotDeleteFilter().
    deleteMapper = new QSignalMapper(this);
    connect(deleteMapper, &QSignalMapper::mappedInt, this, &FileFilterPage::slotDeleteFilter);
    fileNameTable = new QTableWidget(0, 1, this);
    auto* header = new QTableWidgetItem(StrTable::LoadStr(202));
    header->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    fileNameTable->setHorizontalHeaderItem(0, header);
    fileNameTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    fileNameTable->horizontalHeader()->setHighlightSections(false);
    fileNameTable->horizontalHeader()->setFixedHeight(Scaled(28));
    fileNameTable->horizontalHeader()->setStyleSheet(Style(18));
    fileNameTable->verticalHeader()->hide();
    // Fixed rows with one default height spare the table from measuring each row's contents, which
    // matters with thousands of rules.
    fileNameTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    fileNameTable->verticalHeader()->setDefaultSectionSize(Scaled(28));
    fileNameTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    fileNameTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fileNameTable->setShowGrid(false);
    fileNameTable->setFocusPolicy(Qt::StrongFocus);
    fileNameTable->setStyleSheet(Scaled(QString::fromLatin1(kTableStyle) + dpi->getOrigStyleSheet(21, 0)));

    const QPixmap add_image = dpi->getScaledPixmap(28);
    const QIcon add_icon(add_image);
    fileNameLineEdit = new QLineEdit(this);
    fileNameLineEdit->setPlaceholderText(StrTable::LoadStr(243));
    fileNameLineEdit->setAccessibleName(StrTable::LoadStr(243));
    fileNameLineEdit->setContextMenuPolicy(Qt::NoContextMenu);
    fileNameLineEdit->setAttribute(Qt::WA_MacShowFocusRect, false);
    fileNameLineEdit->setFixedHeight(Scaled(28));
    fileNameLineEdit->setStyleSheet(edit_style);
    fileNameLineEdit->setMaxLength(255);
    // Works while typing: characters that no rule may hold, such as "/" or "?", are rejected, and
    // "*" is accepted only at either end. Rules loaded from the file do not pass through it.
    fileNameValidator = new QRegularExpressionValidator(QRegularExpression(QString::fromLatin1(kRulePattern)), this);
    fileNameLineEdit->setValidator(fileNameValidator);
    // An icon-only button, so the accessible name below is what a screen reader has to announce.
    addButton = new VantButton(QString(), 6);
    addButton->setParent(this);
    addButton->setIcon(add_icon);
    // A pixmap's width counts device pixels while an icon size is in logical ones: 32 pixels at a
    // ratio of 2 make 16. A ratio of zero or less is replaced by 1 to keep the division valid.
    const double ratio = add_image.devicePixelRatio() > 0 ? add_image.devicePixelRatio() : 1.0;
    addButton->setIconSize(QSize(static_cast<int>(std::lround(add_image.width() / ratio)),
                                 static_cast<int>(std::lround(add_image.height() / ratio))));
    addButton->setAccessibleName(StrTable::LoadStr(38));
    addButton->setFixedSize(Scaled(36), Scaled(28));
    fileNameEditorLayout = new QHBoxLayout();
    fileNameEditorLayout->addWidget(fileNameLineEdit);
    fileNameEditorLayout->addSpacing(Scaled(10));
    fileNameEditorLayout->addWidget(addButton);

    fileNameLayout = new QVBoxLayout();
    fileNameLayout->setSpacing(Scaled(6));
    fileNameLayout->setContentsMargins(0, 0, 0, 0);
    fileNameLayout->addWidget(fileNameLabel);
    fileNameLayout->addWidget(fileNameTable);
    fileNameLayout->addLayout(fileNameEditorLayout);

    dotPrefixCheckBox = new QCheckBox(StrTable::LoadStr(108).arg(QStringLiteral("\".\"")), this);
    dotPrefixCheckBox->setAccessibleName(StrTable::LoadStr(108).arg(QStringLiteral(" . ")));
    dotPrefixCheckBox->setStyleSheet(Style(0));

    // A check box does not wrap its text, so the long sentence sits in a label beside an empty
    // box. The box gets the sentence as its accessible name.
    ignoreLocalRemoveLabel = new QLabel(StrTable::LoadStr(157), this);
    ignoreLocalRemoveLabel->setWordWrap(true);
    ignoreLocalRemoveLabel->setFixedWidth(Scaled(380));
    ignoreLocalRemoveLabel->setStyleSheet(Scaled(QStringLiteral("QLabel { font-size: 12px; \n color: #505A64 }")));
    ignoreLocalRemoveCheckBox = new QCheckBox(QString(), this);
    ignoreLocalRemoveCheckBox->setAccessibleName(StrTable::LoadStr(157));
    ignoreLocalRemoveCheckBox->setStyleSheet(Style(0));
    auto* remove_row = new QHBoxLayout();
    remove_row->setSpacing(0);
    remove_row->setContentsMargins(0, 0, 0, 0);
    remove_row->setAlignment(Qt::AlignLeft);
    remove_row->addWidget(ignoreLocalRemoveCheckBox);
    remove_row->addWidget(ignoreLocalRemoveLabel);

    mainLayout->addLayout(fileSizeLayout);
    mainLayout->addLayout(fileNameLayout);
    mainLayout->addWidget(dotPrefixCheckBox);
    mainLayout->addLayout(remove_row);

    // textEdited, like clicked below, fires for the user's input and not for setText() or
    // setChecked(), so filling the page in showEvent() does not count as a change.
    connect(fileSizeLineEdit, &QLineEdit::textEdited, this, &PreferencePage::sigContentChanged);
    connect(addButton, &QAbstractButton::clicked, this, &FileFilterPage::slotAddFilter);
    connect(dotPrefixCheckBox, &QAbstractButton::clicked, this, &PreferencePage::sigContentChanged);
    connect(ignoreLocalRemoveCheckBox, &QAbstractButton::clicked, this, &PreferencePage::sigContentChanged);
    connect(this, &FileFilterPage::sigSyncRuleChanged, GlobalConnecter::getInstance(),
            &GlobalConnecter::sigSyncRuleChanged);

    // These three hand their key presses to eventFilter(), which gives Space and Tab a meaning of
    // their own.
    fileNameLabel->installEventFilter(this);
    fileNameTable->installEventFilter(this);
    fileNameLineEdit->installEventFilter(this);

    // Loads only the data; the widgets are filled from it on the first show.
    initializeFilter();
}

FileFilterPage::~FileFilterPage() = default;

QString FileFilterPage::userFilterPath() {
    const std::string data = DataFolderPath();
    return data.empty() ? QString() : QString::fromStdString(data) + "/blacklist.filter";
}

QString FileFilterPage::defaultFilterPath() {
    const std::string resources = BundleResourcesPath();
    return resources.empty() ? QString() : QString::fromStdString(resources) + "/conf/blacklist.filter";
}

void FileFilterPage::initializeFilter() {
    // Both paths are worked out once, on the first call, and kept for the life of the process.
    static const QString filter_path = userFilterPath();
    static const QString default_filter_path = defaultFilterPath();
    // The bundled filter is used when the user's file does not exist. A user file that exists but
    // fails to load does not lead to the bundled one; the page then starts from an empty filter.
    const QString path = !filter_path.isEmpty() && QFileInfo::exists(filter_path) ? filter_path : default_filter_path;
    if (path.isEmpty() || blackList.Load(Utf8(path)) < 0) {
        LF_ERROR(kLog, "Failed to Load Filter.");
        // The page then works on an empty filter.
        blackList.Clear();
    }
}

// Turns the text of a row into the set it belongs to and the form kept there, without the star
// that the set already implies. "ab*" gives Prefix "ab", "*.tmp" gives Suffix ".tmp", and "a*b" or
// "*a*" gives Glob unchanged.
FileFilterPage::RuleKind FileFilterPage::classifyRule(const QString& text, QString* stored) {
    const qsizetype stars = text.count(QLatin1Char('*'));
    if (stars == 0) {
        *stored = text;
        return RuleKind::Name;
    }
    // The size check keeps a lone "*" out of this branch and the next, where it would be stored as
    // an empty prefix or suffix; it ends up as a Glob.
    if (stars == 1 && text.size() > 1 && text.endsWith(QLatin1Char('*'))) {
        *stored = text.chopped(1);
        return RuleKind::Prefix;
    }
    if (stars == 1 && text.size() > 1 && text.startsWith(QLatin1Char('*'))) {
        *stored = text.mid(1);
        return RuleKind::Suffix;
    }
    *stored = text;
    return RuleKind::Glob;
}

// The reverse of classifyRule(), except for extensions: extension "tmp" is shown as "*.tmp", which
// classifyRule() reads as suffix ".tmp", so a save moves the rule to the suffix set.
std::set<QString> FileFilterPage::ruleTexts(const Filter& filter) {
    std::set<QString> texts;
    const FileSection& file = filter.file;
    AddTexts(texts, file.black_name, QString(), QString());
    AddTexts(texts, file.black_ext, QStringLiteral("*."), QString());
    AddTexts(texts, file.black_prefix, QString(), QStringLiteral("*"));
    AddTexts(texts, file.black_suffix, QStringLiteral("*"), QString());
    AddTexts(texts, file.black_glob, QString(), QString());
    return texts;
}

void FileFilterPage::readFilter() {
    // The record is ours alone once handed out: read it after the release.
    const Filter* record = blackList.GetFilter();
    blackList.ReturnFilter();
    // Whole megabytes only: 5242880 bytes shows as 5, and a remainder below one megabyte is
    // dropped.
    maxFileSizeMB = record->file.max_size >> kMegabyteShift;
    const std::set<QString> texts = ruleTexts(*record);
    filterNames.insert(texts.begin(), texts.end());
    // The box means the opposite of the record: it is ticked unless the Common prefixes hold an
    // entry that is exactly ".". A longer prefix such as ".a" does not clear it.
    backupDotPrefix = true;
    const value_type_string_set& prefixes = record->common.black_prefix;
    for (uint32_t i = 0; i < prefixes.count; ++i) {
        if (std::string(prefixes.items[i]) == ".") backupDotPrefix = false;
    }
}

void FileFilterPage::showEvent(QShowEvent* event) {
    PreferencePage::showEvent(event);
    // Later shows, such as a return from another tab, must not fill the widgets again, or edits
    // not yet saved would be overwritten.
    if (shownOnce) return;
    shownOnce = true;
    readFilter();
    refreshTable();
    setFileSizeLineEdit(maxFileSizeMB);
    dotPrefixCheckBox->setChecked(backupDotPrefix);
    ignoreLocalRemoveCheckBox->setChecked(SystemDB::getIgnoreLocalRemove());
}

// Rebuilds the table from filterNames. Walking the set in order sets up the rule the slots depend
// on: row n shows the n-th text of the set.
void FileFilterPage::refreshTable() {
    for (int row = 0; row < fileNameTable->rowCount(); ++row) {
        delete fileNameTable->takeItem(row, 0);
        // Later: the button being clicked may be the one going.
        QPointer<QWidget> button = fileNameTable->cellWidget(row, 0);
        // The pointer is a QPointer because taking the widget out of the cell may already destroy
        // it; it then turns null and the clean-up is skipped.
        fileNameTable->removeCellWidget(row, 0);
        if (button) {
            deleteMapper->removeMappings(button);
            button->hide();
            button->deleteLater();
        }
    }
    // Done after the loop, which only empties cells, so that the row numbers stay valid while it
    // runs.
    fileNameTable->setRowCount(0);
    // All rows at once: one insertion at a time costs a pass over every row
    // already there.
    fileNameTable->setRowCount(static_cast<int>(filterNames.size()));
    int row = 0;
    for (const QString& text : filterNames) fillTableRow(row++, text);
}

void FileFilterPage::addTableWidgetItem(const QString& text) { insertTableRow(fileNameTable->rowCount(), text); }

void FileFilterPage::insertTableRow(int row, const QString& text) {
    fileNameTable->insertRow(row);
    fillTableRow(row, text);
    // The insertion pushed the rows below down by one, so their buttons still carry the old
    // numbers until this call.
    remapRows(row + 1);
}

void FileFilterPage::fillTableRow(int row, const QString& text) {
    auto* button = new BlackNameDelBtn();
    auto* item = new QTableWidgetItem(text);
    item->setToolTip(text);
    fileNameTable->setItem(row, 0, item);
    fileNameTable->setCellWidget(row, 0, button);
    // The mapping is keyed by the button, so calling this again for the same button, as
    // remapRows() does, replaces its row number.
    deleteMapper->setMapping(button, row);
    connect(button, &BlackNameDelBtn::clickedRemove, deleteMapper, qOverload<>(&QSignalMapper::map));
}

void FileFilterPage::removeTableRow(int row) {
    // Later: the button being clicked may be the one going.
    QPointer<QWidget> button = fileNameTable->cellWidget(row, 0);
    fileNameTable->removeCellWidget(row, 0);
    if (button) {
        // Cut off at once, since the button lives on until the event loop deletes it and must not
        // name a row that now belongs to another rule.
        deleteMapper->removeMappings(button);
        button->hide();
        button->deleteLater();
    }
    fileNameTable->removeRow(row);
    // Starts at the removed row itself, because the next rule has moved up into it: after row 2 of
    // 5 goes, the former rows 3 and 4 are mapped to 2 and 3.
    remapRows(row);
}

void FileFilterPage::remapRows(int from) {
    for (int row = from; row < fileNameTable->rowCount(); ++row) {
        if (QWidget* button = fileNameTable->cellWidget(row, 0)) deleteMapper->setMapping(button, row);
    }
}

void FileFilterPage::setFileSizeLineEdit(quint64 mb) { fileSizeLineEdit->setText(QString::number(mb)); }

// Returns 0 for empty text and also for text that does not parse as a number.
quint64 FileFilterPage::getFileSizeLineFromEdit() const {
    const QString text = fileSizeLineEdit->text();
    if (text.isEmpty()) return 0;
    bool ok = false;
    const quint64 mb = text.toULongLong(&ok, 10);
    return ok ? mb : 0;
}

void FileFilterPage::slotAddFilter() {
    // Composed form makes equal-looking names compare equal: "e" followed by a combining acute
    // accent becomes the single character "é", so the second spelling is found as a duplicate.
    const QString text = fileNameLineEdit->text().normalized(QString::NormalizationForm_C);
    if (text.isEmpty()) return;
    // A duplicate leaves the text in the editor and signals no change.
    if (filterNames.count(text) != 0) return;
    // This text would be a rule with nothing after the dot, so it is cleared without being added.
    if (text == QLatin1String("*.")) {
        fileNameLineEdit->clear();
        return;
    }
    // The table changes by the one row, in place: a rebuild of thousands of
    // rows with a button each takes seconds. Every button below it moves
    // down one row and is mapped to its new row.
    const auto at = filterNames.insert(text).first;
    // The position in the set is the row number: adding "b" to "a" and "c" gives 1, so "b" goes
    // into row 1 and "c" moves to row 2.
    insertTableRow(static_cast<int>(std::distance(filterNames.begin(), at)), text);
    fileNameLineEdit->clear();
    emit sigContentChanged();
}

void FileFilterPage::slotDeleteFilter(int index) {
    // The table returns null for a row it does not have, so an index out of range changes nothing.
    const QTableWidgetItem* item = fileNameTable->item(index, 0);
    if (item == nullptr) return;
    // Must come before removeTableRow(), which deletes the item that holds the text.
    filterNames.erase(item->text());
    removeTableRow(index);
    emit sigContentChanged();
}

// Returning true swallows the key and false lets the widget handle it as usual, so Space and Tab
// are taken over and the other keys pass through.
bool FileFilterPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    if (watched != fileNameLabel && watched != fileNameTable && watched != fileNameLineEdit) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Space) {
        // A space never reaches the editor: a rule holds one only when pasted.
        if (fileNameTable->hasFocus() && fileNameTable->currentRow() >= 0) {
            // The keyboard's way to delete, as the remove buttons take no focus. It uses the same
            // slot as a click, so the set and the table stay in step.
            slotDeleteFilter(fileNameTable->currentRow());
        }
        return true;
    }
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        // Moves the focus along the page's tab order. Left to itself, the table would use Tab to
        // step between its cells.
        focusNextPrevChild(key == Qt::Key_Tab);
        if (fileNameTable->hasFocus()) {
            // Entering the table shows where Space would delete.
            if (QTableWidgetItem* current = fileNameTable->currentItem()) {
                // Making the same item current again would change nothing, so it is cleared first;
                // setting it anew then selects and highlights the row.
                fileNameTable->setCurrentItem(nullptr);
                fileNameTable->setCurrentItem(current);
            } else {
                // With no current item the first row is taken. In an empty table that cell does
                // not exist, and there is still no current row.
                fileNameTable->setCurrentCell(0, fileNameTable->currentColumn() < 0 ? 0 : fileNameTable->currentColumn());
            }
        }
        return true;
    }
    return false;
}

// Rewrites the page's share of `out` from filterNames and the two arguments. `ok` carries the
// first failure through the steps, and each later step is skipped once it is false, so `out` may
// be left half built; the caller must not write it then.
bool FileFilterPage::buildFilter(BlackList2& out, quint64 mb, bool dot_prefix) const {
    Filter* record = out.GetFilter();
    out.ReturnFilter();
    FileSection* file = &record->file;
    CommonSection* common = &record->common;
    bool ok = out.InsertFilter(&record->version, 1, 1) == 0;
    // The page owns these File sets and the "." entry of the Common
    // prefixes; everything else the loaded filter holds stays as it was.
    ok = ok && ClearSet(out, file, BlackList2::BLACK_NAME, file->black_name) == 0;
    ok = ok && ClearSet(out, file, BlackList2::BLACK_EXT, file->black_ext) == 0;
    ok = ok && ClearSet(out, file, BlackList2::BLACK_PREFIX, file->black_prefix) == 0;
    ok = ok && ClearSet(out, file, BlackList2::BLACK_SUFFIX, file->black_suffix) == 0;
    ok = ok && ClearSet(out, file, BlackList2::BLACK_GLOB, file->black_glob) == 0;
    // The other Common prefixes keep their order (a removal would not).
    const ustring dot(".");
    std::vector<ustring> prefixes;
    for (uint32_t i = 0; i < common->black_prefix.count; ++i) {
        if (std::string(common->black_prefix.items[i]) != ".") prefixes.emplace_back(common->black_prefix.items[i]);
    }
    // Removes all the prefixes, "." among them, so that those saved above can be put back in their
    // old order.
    while (ok && common->black_prefix.count > 0) {
        const ustring first(common->black_prefix.items[0]);
        const uint32_t before = common->black_prefix.count;
        ok = out.RemoveFilter(common, BlackList2::BLACK_PREFIX, first) == 0 && common->black_prefix.count < before;
    }
    // Back as they were, entries that differ only in case included.
    for (const ustring& prefix : prefixes) ok = ok && vt_string_set_insert(&common->black_prefix, prefix.c_str()) == 0;
    // Widened before the shift, so that large limits keep their upper bits; 5 becomes 5242880. Any
    // earlier value is set anew even if the user left the size alone.
    ok = ok && out.InsertFilter(file, BlackList2::MAX_SIZE, static_cast<uint64_t>(mb) << kMegabyteShift) == 0;
    for (const QString& text : filterNames) {
        if (!ok) break;
        QString stored;
        BlackList2::FilterKey key = BlackList2::BLACK_GLOB;
        // Sorted anew by text on each save; no row remembers which set it was loaded from.
        switch (classifyRule(text, &stored)) {
        case RuleKind::Name: key = BlackList2::BLACK_NAME; break;
        case RuleKind::Prefix: key = BlackList2::BLACK_PREFIX; break;
        case RuleKind::Suffix: key = BlackList2::BLACK_SUFFIX; break;
        case RuleKind::Glob: key = BlackList2::BLACK_GLOB; break;
        }
        if (out.InsertFilter(file, key, Utf8(stored)) != 0) {
            LF_ERROR(kLog, "Failed to add the rule \"%s\" to the new filter", text.toUtf8().constData());
            ok = false;
        }
    }
    // The counterpart of readFilter(): "." is added only when the box is not ticked, and it goes
    // after the restored prefixes.
    if (ok && !dot_prefix) ok = out.InsertFilter(common, BlackList2::BLACK_PREFIX, dot) == 0;
    return ok;
}

void FileFilterPage::reportSaveFailure() { showWarningMsg(StrTable::LoadStr(182), StrTable::LoadStr(159), this); }

void FileFilterPage::save() {
    static const QString filter_path = userFilterPath();
    const quint64 mb = getFileSizeLineFromEdit();
    // A copy of what was read, so that the rules the page does not show
    // reach the new file unchanged.
    BlackList2 filter(blackList);
    // The short circuit keeps the order: without a path nothing is built, and a filter that failed
    // to build is not written over the user's file.
    if (filter_path.isEmpty() || !buildFilter(filter, mb, dotPrefixCheckBox->isChecked()) ||
        filter.Write(Utf8(filter_path)) != 0) {
        LF_ERROR(kLog, "Failed to prepare new filter file");
        reportSaveFailure();
        return;
    }
    maxFileSizeMB = mb;
    // Kept in the database and not in the filter file, so it needs a store of its own.
    if (SystemDB::setIgnoreLocalRemove(ignoreLocalRemoveCheckBox->isChecked()) != 0) {
        LF_ERROR(kLog, "Failed to store ignore_local_remove");
        reportSaveFailure();
        return;
    }
    // Reached only when both the file and the flag have been stored, so listeners on the bus that
    // read them again find the new values.
    emit sigSyncRuleChanged();
}

void FileFilterPage::adjustTabOrder(QWidget* first, QWidget*& last) {
    QWidget* chain[] = {first,           fileSizeLabel, fileSizeLineEdit,  fileNameLabel,            fileNameTable,
                        fileNameLineEdit, addButton,    dotPrefixCheckBox, ignoreLocalRemoveCheckBox};
    // Links neighbours in the order of the array, which follows the layout from top to bottom; the
    // caller continues from `last`.
    for (size_t i = 1; i < sizeof(chain) / sizeof(chain[0]); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
    last = ignoreLocalRemoveCheckBox;
}
