// The desk's accessibility interfaces as Qt hands them out once the factory
// is installed: the application element without texts; the wizard and the
// preferences as their visible direct child widgets, newest first, a hidden
// child joining once shown; childAt answering the child added last where
// two overlap; the plain containers without role; and a push button with
// Qt's own interface.
#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QObject>
#include <QPushButton>
#include <QTest>

#include "backup-accessible.h"
#include "desk_test.h"
#include "generalsetting.h"
#include "str-table.h"
#include "wizard-host.h"
#include "wizard.h"

namespace {

class IdleHost : public WizardHost {
public:
    void setWizardDone(bool d) override { done = d; }
    bool wizardDone() const override { return done; }
    void startService(bool) override {}
    void showGeneralPreference(int) override {}
    bool done = false;
};

// The window's visible direct child widgets, newest first, as the
// interface should list them.
QList<QObject*> VisibleChildrenNewestFirst(const QWidget& window) {
    QList<QObject*> list;
    for (QObject* child : window.children()) {
        if (child->isWidgetType() && static_cast<QWidget*>(child)->isVisible()) list.prepend(child);
    }
    return list;
}

QList<QObject*> Listed(QAccessibleInterface* iface) {
    QList<QObject*> list;
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* child = iface->child(i);
        list << (child != nullptr ? child->object() : nullptr);
    }
    return list;
}

// An interface the factory made outside Qt's cache, handed to Qt to delete.
void Release(QAccessibleInterface* iface) {
    QAccessible::deleteAccessibleInterface(QAccessible::registerAccessibleInterface(iface));
}

}  // namespace

class BackupAccessibleTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        StrTable::InitStrTable();
        QAccessible::installFactory(backup_accessible_factory);
    }
    void cleanupTestCase() { QAccessible::removeFactory(backup_accessible_factory); }
    void init() { desktest::FailOnAnyWarning(); }
    void applicationHasNoTexts();
    void wizardListsVisibleChildrenNewestFirst();
    void preferencesListVisibleChildren();
    void factoryByClassName();
};

void BackupAccessibleTest::applicationHasNoTexts() {
    QAccessibleInterface* app = QAccessible::queryAccessibleInterface(qApp);
    QVERIFY(app != nullptr);
    QCOMPARE(app->role(), QAccessible::Application);
    for (const QAccessible::Text kind : {QAccessible::Name, QAccessible::Description, QAccessible::Value,
                                         QAccessible::Help, QAccessible::Accelerator}) {
        QCOMPARE(app->text(kind), QString());
    }
}

void BackupAccessibleTest::wizardListsVisibleChildrenNewestFirst() {
    IdleHost host;
    Wizard wizard(Wizard::MODE_FIRST_RUN, &host);
    auto* later = new QLabel(QStringLiteral("later"), &wizard);
    later->hide();
    auto* first = new QPushButton(QStringLiteral("first"), &wizard);
    auto* second = new QPushButton(QStringLiteral("second"), &wizard);
    first->setGeometry(10, 10, 80, 30);
    second->setGeometry(40, 20, 80, 30);
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));

    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&wizard);
    QVERIFY(iface != nullptr);
    QCOMPARE(iface->role(), QAccessible::Client);
    QList<QObject*> listed = Listed(iface);
    QCOMPARE(listed, VisibleChildrenNewestFirst(wizard));
    QCOMPARE(listed.value(0), second);
    QCOMPARE(listed.value(1), first);
    QVERIFY(!listed.contains(later));
    QCOMPARE(iface->indexOfChild(QAccessible::queryAccessibleInterface(first)), 1);
    QCOMPARE(iface->indexOfChild(QAccessible::queryAccessibleInterface(later)), -1);
    QCOMPARE(iface->indexOfChild(nullptr), -1);

    // Where the two buttons overlap the later one answers; where only the
    // first lies, the first; edges count.
    const QPoint both = second->mapToGlobal(QPoint(5, 5));
    QCOMPARE(iface->childAt(both.x(), both.y())->object(), second);
    const QPoint onlyFirst = first->mapToGlobal(QPoint(0, 0));
    QCOMPARE(iface->childAt(onlyFirst.x(), onlyFirst.y())->object(), first);
    // A push button is Qt's own.
    QCOMPARE(QAccessible::queryAccessibleInterface(first)->role(), QAccessible::Button);

    later->show();
    listed = Listed(iface);
    QCOMPARE(listed, VisibleChildrenNewestFirst(wizard));
    // Added before the buttons, it comes after them.
    QVERIFY(listed.indexOf(later) > listed.indexOf(first));

    wizard.hide();
    QVERIFY(iface->childAt(both.x(), both.y()) == nullptr);
}

void BackupAccessibleTest::preferencesListVisibleChildren() {
    GeneralSetting preferences(false);
    auto* extra = new QPushButton(QStringLiteral("extra"), &preferences);
    preferences.show();
    QVERIFY(QTest::qWaitForWindowExposed(&preferences));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&preferences);
    QVERIFY(iface != nullptr);
    QCOMPARE(iface->role(), QAccessible::Client);
    const QList<QObject*> listed = Listed(iface);
    QCOMPARE(listed, VisibleChildrenNewestFirst(preferences));
    QCOMPARE(listed.value(0), extra);
}

void BackupAccessibleTest::factoryByClassName() {
    QWidget plain;
    QAccessibleInterface* container = backup_accessible_factory(QStringLiteral("QWidget"), &plain);
    QVERIFY(container != nullptr);
    QCOMPARE(container->role(), QAccessible::NoRole);
    QCOMPARE(container->text(QAccessible::Name), QString());
    Release(container);
    // The wizard's interface for a widget that is not a wizard lists nothing.
    auto* child = new QLabel(QStringLiteral("child"), &plain);
    plain.show();
    QVERIFY(child->isVisible());
    QAccessibleInterface* notWizard = backup_accessible_factory(QStringLiteral("Wizard"), &plain);
    QVERIFY(notWizard != nullptr);
    QCOMPARE(notWizard->childCount(), 0);
    Release(notWizard);
    // Not a widget, no object, or a class not listed (case counts): none.
    QObject object;
    QVERIFY(backup_accessible_factory(QStringLiteral("QWidget"), &object) == nullptr);
    QVERIFY(backup_accessible_factory(QStringLiteral("Wizard"), nullptr) == nullptr);
    QVERIFY(backup_accessible_factory(QStringLiteral("QPushButton"), child) == nullptr);
    QVERIFY(backup_accessible_factory(QStringLiteral("qwidget"), &plain) == nullptr);
}

QTEST_MAIN(BackupAccessibleTest)
#include "backup_accessible_qtest.moc"
