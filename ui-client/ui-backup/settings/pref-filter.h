// FileFilterPage: the "Backup rules" page. It shows the user filter
// (<data root>/data/blacklist.filter, or the bundle's default filter while
// the user has none) as a largest file size, a list of name rules, the dot
// prefix and the don't-remove option, and edits them until Apply. A save
// replaces only what the page edits in the filter it read, so every rule it
// does not show (the Common limits and names, the folder prefixes, the
// Directory and EA sections) stays. After it has stored the user filter and
// the don't-remove option it says so on the bus: the controller rebuilds
// every session's filter and each window holding this page closes. A save
// that cannot store either shows a warning, announces nothing and leaves the
// window open. GUI thread only.
#ifndef LOFTRA_SETTINGS_PREF_FILTER_H
#define LOFTRA_SETTINGS_PREF_FILTER_H

#include <QString>
#include <QWidget>

#include <set>

#include "BlackList2.h"
#include "preference-page.h"

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QRegularExpressionValidator;
class QSignalMapper;
class QTableWidget;
class QVBoxLayout;
class VantButton;
class VantIconButton;

// The delete button of one row of the rule table.
class BlackNameDelBtn : public QWidget {
    Q_OBJECT

public:
    BlackNameDelBtn();
    ~BlackNameDelBtn() override;

    VantIconButton* button() const { return removeButton; }

signals:
    void clickedRemove();

private:
    VantIconButton* removeButton = nullptr;
    QHBoxLayout* buttonLayout = nullptr;
};

class FileFilterPage : public PreferencePage {
    Q_OBJECT

public:
    explicit FileFilterPage(QWidget* parent);
    ~FileFilterPage() override;

    // Stores the page's state; see the file's comment.
    void save() override;
    void adjustTabOrder(QWidget* first, QWidget*& last) override;

    // What a rule text becomes in a filter file's File section.
    enum class RuleKind { Name, Prefix, Suffix, Glob };
    // A text without "*" is a name, one whose only "*" ends it a prefix, one
    // whose only "*" begins it a suffix, any other a glob. `stored` is what
    // the file keeps: the prefix or suffix without its "*". A lone "*" is
    // the glob "*": an empty prefix cannot be stored (the file format reads
    // no empty string), and "*" excludes every file all the same.
    static RuleKind classifyRule(const QString& text, QString* stored);
    // The rule texts the page shows for a filter record, in table order.
    static std::set<QString> ruleTexts(const Filter& filter);

    // Rebuilds the table from filterNames; appends one row.
    void refreshTable();
    void addTableWidgetItem(const QString& text);
    void setFileSizeLineEdit(quint64 mb);
    // 0 for an empty field or one that does not convert.
    quint64 getFileSizeLineFromEdit() const;

    // The user filter and the default filter of this bundle; "" when the
    // data root is unknown.
    static QString userFilterPath();
    static QString defaultFilterPath();

    const std::set<QString>& rules() const { return filterNames; }
    QLineEdit* sizeField() const { return fileSizeLineEdit; }
    QTableWidget* ruleTable() const { return fileNameTable; }
    QLineEdit* ruleField() const { return fileNameLineEdit; }
    VantButton* addRuleButton() const { return addButton; }
    QLabel* ruleLabel() const { return fileNameLabel; }
    QCheckBox* dotBox() const { return dotPrefixCheckBox; }
    QCheckBox* keepRemovedBox() const { return ignoreLocalRemoveCheckBox; }
    const QRegularExpressionValidator* ruleValidator() const { return fileNameValidator; }

signals:
    void sigSyncRuleChanged();

public slots:
    void slotAddFilter();
    void slotDeleteFilter(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void initializeFilter();
    // One row in or out of the table; every delete button from `row` on is
    // mapped to its row again.
    void insertTableRow(int row, const QString& text);
    void removeTableRow(int row);
    // The item and the delete button of an existing, empty row.
    void fillTableRow(int row, const QString& text);
    void remapRows(int from);
    // Fills filterNames, maxFileSizeMB and backupDotPrefix from blackList.
    void readFilter();
    // Builds the filter a save writes; false when a rule could not be set.
    bool buildFilter(BlackList2& out, quint64 mb, bool dot_prefix) const;
    // A save that stored nothing: logged by the caller, shown here.
    void reportSaveFailure();

    QVBoxLayout* mainLayout = nullptr;
    QHBoxLayout* fileSizeLayout = nullptr;
    QVBoxLayout* fileNameLayout = nullptr;
    QHBoxLayout* fileNameEditorLayout = nullptr;
    QLabel* fileSizeLabel = nullptr;
    QLineEdit* fileSizeLineEdit = nullptr;
    QLabel* fileNameLabel = nullptr;
    QTableWidget* fileNameTable = nullptr;
    QLineEdit* fileNameLineEdit = nullptr;
    VantButton* addButton = nullptr;
    QRegularExpressionValidator* fileNameValidator = nullptr;
    QSignalMapper* deleteMapper = nullptr;
    quint64 maxFileSizeMB = 0;
    // Ordered by QString's operator< (UTF-16 code units, case-sensitive).
    std::set<QString> filterNames;
    bool backupDotPrefix = true;
    QCheckBox* dotPrefixCheckBox = nullptr;
    QLabel* ignoreLocalRemoveLabel = nullptr;
    QCheckBox* ignoreLocalRemoveCheckBox = nullptr;
    // What initializeFilter read; a save starts from it and never changes it.
    BlackList2 blackList;
    // The file is read into the page at the first show only: later shows
    // keep what the user changed since.
    bool shownOnce = false;
};

#endif
