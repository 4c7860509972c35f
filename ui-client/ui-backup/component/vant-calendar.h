// The restore explorer's date choosers.
//
// VantCalanderView: Qt's month calendar restyled to the application's look by
// reaching into its child widgets by their object names (navigation bar,
// month menu, tab order), with a weekday header of its own and a "Today"
// button below. It is an item view that shows no items, so that it can be a
// combo box's popup. It emits sigDateSelect when a day is clicked or
// activated, or "Today" is pressed.
//
// VantDateSelector: a combo box whose popup is a VantCalanderView. Its one
// entry shows the placeholder (user data: a null QDate) or the chosen date as
// "yyyy-MM-dd" (user data: that QDate).
//
// GUI thread only.
#ifndef LOFTRA_COMPONENT_VANT_CALENDAR_H
#define LOFTRA_COMPONENT_VANT_CALENDAR_H

#include <QAbstractItemView>
#include <QComboBox>
#include <QDate>
#include <QStringList>

class QAction;
class QCalendarWidget;
class QTableWidget;

class VantCalanderView : public QAbstractItemView {
    Q_OBJECT
public:
    explicit VantCalanderView(QWidget* parent);
    ~VantCalanderView() override;

    void setCurrentPage(int year, int month);
    QCalendarWidget* calendarWidget() const { return calendar; }

    QRect visualRect(const QModelIndex&) const override { return QRect(); }
    void scrollTo(const QModelIndex&, ScrollHint) override {}
    QModelIndex indexAt(const QPoint&) const override { return QModelIndex(); }

signals:
    void sigDateSelect(QDate date);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    QModelIndex moveCursor(CursorAction, Qt::KeyboardModifiers) override { return QModelIndex(); }
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override { return 0; }
    bool isIndexHidden(const QModelIndex&) const override { return true; }
    void setSelection(const QRect&, QItemSelectionModel::SelectionFlags) override {}
    QRegion visualRegionForSelection(const QItemSelection&) const override { return QRegion(); }

private slots:
    void selectToday();
    void pageChanged(int, int month);
    void slotMonthTriggered(QAction* action);

private:
    void handleNavigationBar();
    void handleMonthMenu();
    void handleWeekdayHeader();
    void handleTabOrder();
    // The calendar's child of that class and object name; a missing one is a
    // broken invariant of the Qt build, reported by a fatal message.
    template <class T>
    T* part(const char* objectName) const;

    QTableWidget* weekdayHeader = nullptr;
    QStringList monthNames;
    QCalendarWidget* calendar = nullptr;
};

class VantDateSelector : public QComboBox {
    Q_OBJECT
public:
    VantDateSelector(QString placeholder, QWidget* parent);

    // Back to the placeholder, the calendar on the current month.
    void clearDate();
    VantCalanderView* calendarView() const { return calendarPopup; }

public slots:
    // A valid date becomes the entry and closes the popup; a null or invalid
    // one shows the placeholder and leaves the calendar's page as it is.
    void dateSelect(const QDate& date);

private:
    VantCalanderView* calendarPopup;
    QString placeholder;
};

#endif
