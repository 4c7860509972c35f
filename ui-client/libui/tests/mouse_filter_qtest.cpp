// The two mouse filters on a real widget: which events still reach it.
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>
#include <QTest>

#include <memory>

#include "desk_test.h"
#include "mouse-filter.h"

namespace {

// Records the type of every event that gets through to it.
class Recorder : public QWidget {
public:
    // Types in order of arrival, including events Qt sends of its own accord, so a test empties
    // the list just before sending its own event.
    QList<QEvent::Type> seen;

protected:
    // Qt runs installed event filters before event(); a filter that returns true ends the delivery
    // there, and the type never gets into seen.
    bool event(QEvent* e) override {
        seen << e->type();
        return QWidget::event(e);
    }
};

// The object must have the class Qt expects for its type, because QWidget::event() casts by type
// before it calls a handler: a bare QEvent typed as a press would be read as a QMouseEvent.
std::unique_ptr<QEvent> Make(QEvent::Type type) {
    const QPointF at(5, 5);
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        return std::make_unique<QMouseEvent>(type, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    case QEvent::MouseMove:
        return std::make_unique<QMouseEvent>(type, at, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    case QEvent::KeyPress:
        return std::make_unique<QKeyEvent>(type, Qt::Key_A, Qt::NoModifier, "a");
    case QEvent::Wheel:
        // An angle delta of 120 is one notch of an ordinary wheel: 15 degrees, counted in eighths.
        return std::make_unique<QWheelEvent>(at, at, QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                                             Qt::NoScrollPhase, false);
    default:
        return std::make_unique<QEvent>(type);
    }
}

}  // namespace

class MouseFilterTest : public QObject {
    Q_OBJECT

private slots:
    void init() { desktest::FailOnAnyWarning(); }
    void whatGetsThrough_data();
    void whatGetsThrough();
};

void MouseFilterTest::whatGetsThrough_data() {
    QTest::addColumn<bool>("releaseOnly");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("delivered");
    const struct {
        QEvent::Type type;
        const char* name;
        bool buttonFilterLets;
        bool releaseFilterLets;
    } rows[] = {
        {QEvent::MouseButtonPress, "press", false, true},
        {QEvent::MouseButtonRelease, "release", false, false},
        {QEvent::MouseButtonDblClick, "double click", false, true},
        {QEvent::MouseMove, "move", true, true},
        {QEvent::KeyPress, "key", true, true},
        {QEvent::Wheel, "wheel", true, true},
        {QEvent::Paint, "paint", true, true},
    };
    for (const auto& row : rows) {
        // Seven event types make fourteen tests. Press and double click tell the filters apart:
        // the button filter stops both, the release filter lets both through.
        QTest::addRow("button filter, %s", row.name) << false << int(row.type) << row.buttonFilterLets;
        QTest::addRow("release filter, %s", row.name) << true << int(row.type) << row.releaseFilterLets;
    }
}

void MouseFilterTest::whatGetsThrough() {
    QFETCH(bool, releaseOnly);
    QFETCH(int, type);
    QFETCH(bool, delivered);
    Recorder widget;
    widget.setMouseTracking(true);  // else Qt drops a move with no button
    std::unique_ptr<QObject> filter;
    if (releaseOnly) {
        filter = std::make_unique<MouseReleaseFilter>();
    } else {
        filter = std::make_unique<MouseButtonFilter>();
    }
    widget.installEventFilter(filter.get());
    widget.seen.clear();
    const auto event = Make(QEvent::Type(type));
    // sendEvent() delivers before it returns and leaves the event with the caller, so seen is
    // complete on the next line and the unique_ptr frees the event.
    QCoreApplication::sendEvent(&widget, event.get());
    QCOMPARE(widget.seen.contains(QEvent::Type(type)), delivered);
}

QTEST_MAIN(MouseFilterTest)
#include "mouse_filter_qtest.moc"
