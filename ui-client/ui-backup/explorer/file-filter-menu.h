// The restore explorer's search filter: FileFilterMenu, the popup that
// collects a name keyword, an item type, a size comparison and a window of
// modification dates, and FileFilterBar, the keyword box of the top bar whose
// magnifier opens the menu.
//
// The menu owns the window's one FilterStatus, the applied state. It changes
// only on Search (or Return in the menu's keyword field), on Return in the bar
// and on Reset; opening the menu puts its widgets back to that state, so edits
// never sent are dropped. Search and the bar's Return emit
// sigRequestFilterChange with a pointer to the record, relayed through the
// bus: a receiver on another thread must take its copy during the emit (the
// explorer's controller does, on this thread), never keep the pointer.
//
// GUI thread only.
#ifndef LOFTRA_EXPLORER_FILE_FILTER_MENU_H
#define LOFTRA_EXPLORER_FILE_FILTER_MENU_H

#include <QDate>
#include <QLineEdit>
#include <QMenu>
#include <QString>

#include <cstdint>

#include "explorer-records.h"

class QShowEvent;
class VantButton;
class VantComboBox;
class VantDateSelector;
class VantIconButton;

// The From and To dates a date-range choice puts in the menu's selectors,
// "today" being `today`; null dates for Customize (and any other choice).
struct DateWindow {
    QDate from;
    QDate to;
};
DateWindow dateRangeWindow(int date_range, const QDate& today);

class FileFilterMenu : public QMenu {
    Q_OBJECT

public:
    // The browse view passes no parent and keeps the menu itself.
    explicit FileFilterMenu(QWidget* parent = nullptr);
    ~FileFilterMenu() override;
    FileFilterMenu(const FileFilterMenu&) = delete;
    FileFilterMenu& operator=(const FileFilterMenu&) = delete;

    // The bar's Return: the keyword becomes `key_word` (also in the menu's
    // field) and the filter goes out with the other fields as last applied.
    void setKeyWord(const QString& key_word);

    // The applied state.
    QDate getBeginDate() const { return status->begin_date; }
    QDate getEndDate() const { return status->end_date; }
    QString getKeyWord() const { return status->keyword; }
    int getFilterFileType() const { return status->file_type; }
    int getFilterSizeLimit() const { return status->size_limit; }
    uint64_t getFileSize() const { return status->file_size; }

    // The widgets, for the window that places the menu and for tests.
    QLineEdit* keywordField() const { return keyword_edit; }
    VantComboBox* typeBox() const { return type_box; }
    VantComboBox* dateRangeBox() const { return date_range_box; }
    VantDateSelector* fromSelector() const { return from_selector; }
    VantDateSelector* toSelector() const { return to_selector; }
    VantComboBox* sizeBox() const { return size_box; }
    QLineEdit* sizeField() const { return size_edit; }
    VantButton* searchButton() const { return search_button; }
    VantButton* resetButton() const { return reset_button; }

public slots:
    // Search: the widgets become the applied state, which goes out.
    void applyStatus();
    // Reset: the widgets and the applied state back to no filter (the size
    // typed last is kept); nothing goes out.
    void clearStatus();
    // The date-range box changed: the selectors show its window.
    void changeDateRange();
    // The size box changed: its field is emptied, usable unless "Any".
    void changeFileLimit();
    // The widgets back to no filter; the applied state is untouched.
    void clearData();

signals:
    void sigRequestFilterChange(FilterStatus* filter);

protected:
    // Puts the widgets back to the applied state; the keyword field takes
    // the focus.
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* keyword_edit = nullptr;
    VantComboBox* type_box = nullptr;
    VantComboBox* date_range_box = nullptr;
    VantDateSelector* from_selector = nullptr;
    VantDateSelector* to_selector = nullptr;
    VantComboBox* size_box = nullptr;
    QLineEdit* size_edit = nullptr;
    VantButton* search_button = nullptr;
    VantButton* reset_button = nullptr;
    FilterStatus* status = nullptr;
};

class FileFilterBar : public QLineEdit {
    Q_OBJECT

public:
    explicit FileFilterBar(QWidget* parent = nullptr);
    ~FileFilterBar() override;

    // Remembers the menu (not owned) and lets the magnifier open it.
    void setMenu(FileFilterMenu* menu);
    VantIconButton* magnifier() const { return search_button; }

public slots:
    // Return in the bar: its text becomes the applied keyword.
    void keywordChange();

private:
    VantIconButton* search_button = nullptr;
    FileFilterMenu* menu = nullptr;
};

#endif
