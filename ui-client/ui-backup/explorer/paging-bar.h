// The paging bar under the explorer's file table: the file table holds one
// page of a server folder at a time, and this bar moves between the pages.
// VantPagingModel is the record (row limit, item count, current page);
// VantPagingBar shows the count, five page-number buttons around the current
// page, first / previous-five / next-five / last and refresh, and says
// sigPageChanged() when the user picks a page (the model already holds it).
// The bar never talks to the server: its owner turns the signal into a
// paging request. GUI thread only.
#ifndef LOFTRA_EXPLORER_PAGING_BAR_H
#define LOFTRA_EXPLORER_PAGING_BAR_H

#include <QObject>
#include <QWidget>

#include <array>

class QLabel;
class QSignalMapper;
class VantButton;
class VantIconButton;

class VantPagingModel : public QObject {
public:
    // `row_limit` must be at least 1 (pageCount divides by it).
    VantPagingModel(int row_limit, QObject* parent);

    int rowLimit() const { return m_row_limit; }
    void setRowLimit(int limit) { m_row_limit = limit; }
    int itemCount() const { return m_item_count; }
    void setItemCount(int count) { m_item_count = count; }
    int nowPage() const { return m_now_page; }
    void setNowPage(int page) { m_now_page = page; }

    // Pages needed for itemCount(); 0 items give 0 pages.
    int pageCount() const;
    // The index (from 0) of the first item of the current page.
    int startItem() const;

private:
    int m_row_limit;
    int m_now_page = 1;
    int m_item_count = 0;
};

class VantPagingBar : public QWidget {
    Q_OBJECT

public:
    // The model stays its creator's and must outlive the bar.
    VantPagingBar(VantPagingModel* model, QWidget* parent);
    ~VantPagingBar() override;

    // A new count (a new folder or filter): the label and the buttons follow;
    // the current page stays, even past the new last page. Emits nothing.
    void setItemCount(int count);
    // Shows `page` as the current page and stores it. Emits nothing.
    void setPage(int page);
    // Page 1, then sigPageChanged().
    void reset();

    // For the tests and the probe: the children by role.
    VantButton* pageButton(int index) const { return page_buttons[static_cast<size_t>(index)]; }
    VantIconButton* firstButton() const { return first_button; }
    VantIconButton* prevButton() const { return prev_button; }
    VantIconButton* nextButton() const { return next_button; }
    VantIconButton* lastButton() const { return last_button; }
    VantIconButton* refreshButton() const { return refresh_button; }
    QLabel* countLabel() const { return count_label; }

signals:
    void sigPageChanged();

public slots:
    void pageClick(int index);
    void refresh();
    void next_5_page();
    void prev_5_page();
    void first_page();
    void last_page();

private:
    void choose(int page);

    VantPagingModel* model;
    VantIconButton* first_button = nullptr;
    VantIconButton* prev_button = nullptr;
    VantIconButton* next_button = nullptr;
    VantIconButton* last_button = nullptr;
    VantIconButton* refresh_button = nullptr;
    std::array<VantButton*, 5> page_buttons{};
    QLabel* count_label = nullptr;
    QSignalMapper* mapper = nullptr;
};

#endif
