/*
 * Builds a one-line prompt and runs it as a modal sheet. The constructor creates the private
 * object, whose initialize sets up the buttons, the layout and the event filters; setText fills
 * the label and lays the sheet out again. In exec the sheet is shown, the run begins, the line
 * edit gets the focus and runLoop blocks. Buttons and quit both go through done, which ends the
 * run with a result, hides the sheet and emits finished.
 */
#include "vant-input-sheet.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "DPIinfo.h"
#include "str-table.h"
#include "vant-line-edit-style.h"

namespace {

// The fraction is cut off: with a factor of 1.25, 28 becomes 35 and 10 becomes 12.
int Scaled(int design) { return static_cast<int>(design * DPIinfo::getInstance()->getDPI()); }

}  // namespace

// A narrower label wraps into more lines and needs more height, so the limit is worked out again
// at each resize.
void MessageLabel::resizeEvent(QResizeEvent* /*event*/) { setMaximumHeight(heightForWidth(width())); }

class VantInputSheetPrivate : public QObject {
public:
    // As a child of the sheet, this object is deleted by Qt together with it, which is why the
    // sheet's destructor deletes nothing itself.
    explicit VantInputSheetPrivate(VantInputSheet* sheet)
        : QObject(sheet),
          q(sheet),
          label(new MessageLabel(sheet)),
          lineEdit(new QLineEdit(sheet)),
          buttonBox(new QDialogButtonBox(sheet)) {}

    void initialize() {
        const DPIinfo* info = DPIinfo::getInstance();
        setStandardButtons(QMessageBox::Ok | QMessageBox::Discard);
        QPushButton* ok = button(QMessageBox::Ok);
        ok->setText(StrTable::LoadStr(146));
        // The kit's buttons are text only; the style's stock icons go.
        ok->setIcon(QIcon());
        ok->setDefault(true);
        ok->setStyleSheet(info->getScaledStyleSheet(info->getOrigStyleSheet(7, 4)));
        QPushButton* cancel = button(QMessageBox::Discard);
        cancel->setText(StrTable::LoadStr(150));
        cancel->setIcon(QIcon());
        cancel->setStyleSheet(info->getScaledStyleSheet(info->getOrigStyleSheet(8, 4)));
        q->setStyleSheet(
            info->getScaledStyleSheet("QWidget { background-color: transparent;  font-size: 12px; color: #505a64; }"));
        QObject::connect(buttonBox, &QDialogButtonBox::clicked, q, &VantInputSheet::buttonClick);
        setupLayout();
        // The focus ring: Tab and Backtab from these stay inside the sheet.
        for (QWidget* w : {static_cast<QWidget*>(lineEdit), static_cast<QWidget*>(ok), static_cast<QWidget*>(cancel)}) {
            // The sheet itself is the filter, so these key presses reach
            // VantInputSheet::eventFilter before the widget sees them.
            w->installEventFilter(q);
        }
    }

    void setupLayout() {
        // A widget accepts a new layout only once the old one is gone. Deleting a layout leaves
        // its widgets alive, as they are children of the sheet, so this method can run any number
        // of times.
        delete q->layout();
        auto* main = new QVBoxLayout(q);
        lineEdit->setFixedHeight(Scaled(28));
        lineEdit->setStyleSheet(DPIinfo::getInstance()->getScaledStyleSheet(kVantLineEditStyle));
        const int m = Scaled(10);
        main->setContentsMargins(m, m, m, m);
        main->setSpacing(0);
        main->addWidget(label, 0);
        main->addSpacing(Scaled(8));
        main->addWidget(lineEdit, 0);
        if (!buttonBox->buttons().isEmpty()) {
            main->addSpacing(Scaled(24));
            main->addWidget(buttonBox, 0);
        }
        q->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Maximum);
        // The width is fixed before the height is fitted, because the height of the wrapped text
        // depends on it.
        q->setFixedWidth(getPreferredWidth());
        q->fitHeightToWidth();
        q->updateGeometry();
        q->adjustSize();
    }

    // In widget pixels; see VantSheet::preferredWidth.
    int getPreferredWidth() const { return VantSheet::preferredWidth(q->parentWidget()); }

    void setStandardButtons(QMessageBox::StandardButtons buttons) {
        // Both Qt enums give the same button the same value, so the flags can be cast across.
        buttonBox->setStandardButtons(QDialogButtonBox::StandardButtons(static_cast<int>(buttons)));
    }

    QPushButton* button(QMessageBox::StandardButton which) const {
        return buttonBox->button(static_cast<QDialogButtonBox::StandardButton>(which));
    }

    VantInputSheet* q;
    MessageLabel* label;
    QLineEdit* lineEdit;
    QDialogButtonBox* buttonBox;
};

VantInputSheet::VantInputSheet(QWidget* parent) : VantSheet(parent), d(nullptr) {
    d = new VantInputSheetPrivate(this);
    d->initialize();
}

VantInputSheet::VantInputSheet(const QString& text, QWidget* parent) : VantInputSheet(parent) { setText(text); }

VantInputSheet::~VantInputSheet() = default;

void VantInputSheet::setText(const QString& text) {
    d->label->setText(sheetParagraph(text));
    d->label->setWordWrap(true);
    d->label->setAlignment(Qt::AlignTop);
    d->label->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Maximum);
    d->setupLayout();
}

QString VantInputSheet::getContent() const { return d->lineEdit->text(); }

QPushButton* VantInputSheet::button(QMessageBox::StandardButton which) const { return d->button(which); }

void VantInputSheet::setDefaultButton(QPushButton* button) { setDefaultIn(d->buttonBox, button); }

int VantInputSheet::exec() {
    show();
    beginRun();
    setFocus(Qt::TabFocusReason);
    d->lineEdit->setFocus(Qt::OtherFocusReason);
    return runLoop();
}

void VantInputSheet::done(int ret) {
    // The run is ended with its result before hiding, since hide leads to hideEvent and
    // releaseWindow, and a run ended by hiding alone returns 0.
    endRun(ret);
    hide();
    emit finished(ret);
}

void VantInputSheet::quit() { done(0); }

void VantInputSheet::buttonClick(QAbstractButton* which) { done(static_cast<int>(d->buttonBox->standardButton(which))); }

void VantInputSheet::hideEvent(QHideEvent* event) {
    releaseWindow();
    VantSheet::hideEvent(event);
}

// Close is refused on the run's window, and Tab and Backtab are turned into moves inside the sheet
// wherever they were pressed. Other keys pass through to the line edit and the buttons, so typing
// works, but those arriving at the window go to pressForKey and stop here.
bool VantInputSheet::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Close && isRunWindow(watched)) {
        event->ignore();
        return true;
    }
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Qt reports Shift+Tab as Backtab, so the key code alone gives the direction.
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
        moveFocusInside(watched, key->key() == Qt::Key_Tab);
        return true;
    }
    if (!isRunWindow(watched)) return false;
    pressForKey(watched, key, d->buttonBox);
    return true;
}
