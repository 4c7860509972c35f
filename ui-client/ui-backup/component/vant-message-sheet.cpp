/*
 * Shows a message with an optional icon, a second text and buttons as a modal sheet, and offers
 * helper functions that put up a ready-made one. The message type picks the icon and buttons in
 * initialize; each text change rebuilds the layout. On showing, the sheet collects the widgets
 * that Tab may visit, and its event filter keeps key presses among them. exec blocks in runLoop
 * until done supplies the result. The helpers use a masked sheet when they have a parent, and a
 * plain QMessageBox otherwise.
 */
#include "vant-message-sheet.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "DPIinfo.h"
#include "str-table.h"
#include "vant-input-sheet.h"
#include "vant-mask.h"
#include "widget-utils.h"

namespace {

// Cuts the fraction off: with a factor of 1.25, 10 becomes 12 and 24 becomes 30.
int Scaled(int design) { return static_cast<int>(design * DPIinfo::getInstance()->getDPI()); }

}  // namespace

// Holds the sheet's widgets and layout code. It is a child of the sheet, so Qt deletes it along
// with the sheet.
class VantMessageSheetPrivate : public QObject {
public:
    explicit VantMessageSheetPrivate(VantMessageSheet* sheet)
        : QObject(sheet),
          q(sheet),
          label(new MessageLabel(sheet)),
          iconLabel(new QLabel(sheet)),
          buttonBox(new QDialogButtonBox(sheet)) {}

    // Runs once, after the constructor has stored the type. The icon and the buttons are settled
    // before setupLayout, which leaves out the space of either when it is absent.
    void initialize() {
        const DPIinfo* info = DPIinfo::getInstance();
        // Starts with no buttons, and a Notice keeps it that way: such a sheet ends by a call to
        // done or quit or by being hidden, not by a click.
        QMessageBox::StandardButtons buttons;
        switch (type) {
            case VantMessageSheet::Notice:
                setIconPixmap(info->getScaledPixmap(0));
                break;
            case VantMessageSheet::Information:
            case VantMessageSheet::Upgrade:
                setIconPixmap(info->getScaledPixmap(30));
                buttons = QMessageBox::Ok;
                break;
            case VantMessageSheet::Message:
                setIconPixmap(info->getScaledPixmap(0));
                buttons = QMessageBox::Ok;
                break;
            case VantMessageSheet::Question:
                setIconPixmap(info->getScaledPixmap(31));
                buttons = QMessageBox::Ok | QMessageBox::Discard;
                break;
        }
        setStandardButtons(buttons);
        if (QPushButton* ok = button(QMessageBox::Ok)) {
            // The wording of this button is all that sets Upgrade apart from Information.
            ok->setText(StrTable::LoadStr(type == VantMessageSheet::Upgrade ? 177 : 146));
            // The kit's buttons are text only; the style's stock icons go.
            ok->setIcon(QIcon());
            ok->setDefault(true);
            ok->setStyleSheet(info->getScaledStyleSheet(info->getOrigStyleSheet(7, 4)));
        }
        if (QPushButton* cancel = button(QMessageBox::Discard)) {
            cancel->setText(StrTable::LoadStr(150));
        cancel->setIcon(QIcon());
            cancel->setStyleSheet(info->getScaledStyleSheet(info->getOrigStyleSheet(8, 4)));
        }
        if (type == VantMessageSheet::Notice) {
            q->setStyleSheet(info->getScaledStyleSheet(
                "QWidget { background-color: transparent; vertical-align: middle;  font-size: 12px; color: #505a64;}"));
        } else {
            q->setStyleSheet(info->getScaledStyleSheet(
                "QWidget { background-color: transparent;  font-size: 12px; color: #505a64; }"));
        }
        QObject::connect(buttonBox, &QDialogButtonBox::clicked, q, &VantMessageSheet::buttonClick);
        setupLayout();
        // exec gives the focus to the label, so the label needs the filter too; otherwise its key
        // presses would bypass it.
        label->installEventFilter(q);
        if (QPushButton* ok = button(QMessageBox::Ok)) ok->installEventFilter(q);
        if (QPushButton* cancel = button(QMessageBox::Discard)) cancel->installEventFilter(q);
    }

    // Builds the whole arrangement anew, with the icon on the left, the texts in a column beside
    // it and the buttons below. Deleting the old layout removes its nested layouts but not the
    // widgets, which belong to the sheet and are simply placed again.
    void setupLayout() {
        delete q->layout();
        auto* main = new QVBoxLayout(q);
        auto* column = new QVBoxLayout;
        auto* row = new QHBoxLayout;
        const bool hasIcon = !iconLabel->pixmap().isNull();
        const int m = Scaled(10);
        main->setContentsMargins(m, m, m, m);
        main->setSpacing(0);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        iconLabel->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
        column->addWidget(label);
        if (informativeLabel != nullptr) {
            column->addSpacing(Scaled(8));
            column->addWidget(informativeLabel);
        }
        // A label without a picture is hidden and left out of the row, so that the text starts at
        // the left margin instead of after the 20-pixel gap.
        iconLabel->setVisible(hasIcon);
        if (hasIcon) {
            row->addWidget(iconLabel, 0, Qt::AlignTop);
            row->addSpacing(Scaled(20));
        }
        row->addLayout(column);
        main->addLayout(row);
        // Without buttons the gap is dropped as well, so a Notice ends right after its text and
        // margin.
        if (!buttonBox->buttons().isEmpty()) {
            main->addSpacing(Scaled(24));
            main->addWidget(buttonBox);
        }
        q->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Maximum);
        // The width must be set before the height is fitted, because wrapped text grows taller as
        // it gets narrower.
        q->setFixedWidth(getPreferredWidth());
        q->fitHeightToWidth();
        q->updateGeometry();
        q->adjustSize();
    }

    void setIconPixmap(const QPixmap& pixmap) { iconLabel->setPixmap(pixmap); }

    void setStandardButtons(QMessageBox::StandardButtons buttons) {
        // The two enums share their values, so the same bits name the same buttons in the box.
        buttonBox->setStandardButtons(QDialogButtonBox::StandardButtons(static_cast<int>(buttons)));
    }

    QPushButton* button(QMessageBox::StandardButton which) const {
        return buttonBox->button(static_cast<QDialogButtonBox::StandardButton>(which));
    }

    // A standard icon of the style, at its size times the factor.
    void setIcon(QMessageBox::Icon icon) {
        QStyle::StandardPixmap kind;
        switch (icon) {
            case QMessageBox::Information: kind = QStyle::SP_MessageBoxInformation; break;
            case QMessageBox::Warning: kind = QStyle::SP_MessageBoxWarning; break;
            case QMessageBox::Critical: kind = QStyle::SP_MessageBoxCritical; break;
            case QMessageBox::Question: kind = QStyle::SP_MessageBoxQuestion; break;
            // Any other icon value, such as NoIcon, clears the picture.
            default: setIconPixmap(QPixmap()); return;
        }
        QStyle* style = q->style();
        const int side = style->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, q);
        const QPixmap pixmap = style->standardIcon(kind, nullptr, q).pixmap(QSize(side, side), q->devicePixelRatio());
        const double dpi = DPIinfo::getInstance()->getDPI();
        // A picture 32 pixels wide with a factor of 1.5 becomes 48 wide. Only the picture is
        // replaced here; setupLayout decides whether the icon label has a place in the row.
        setIconPixmap(pixmap.scaled(qRound(pixmap.width() * dpi), qRound(pixmap.height() * dpi), Qt::KeepAspectRatio,
                                    Qt::SmoothTransformation));
    }

    // In widget pixels; see VantSheet::preferredWidth.
    int getPreferredWidth() const { return VantSheet::preferredWidth(q->parentWidget()); }

    VantMessageSheet* q;
    MessageLabel* label;
    // Null while there is no informative text; setInformativeText creates and removes it.
    MessageLabel* informativeLabel = nullptr;
    QLabel* iconLabel;
    // The constructor replaces this default before it calls initialize.
    VantMessageSheet::MessageType type = VantMessageSheet::Notice;
    QDialogButtonBox* buttonBox;
    // Filled again at each show; restrictedFocus moves the focus only to members of this list.
    QList<QWidget*> focusList;
    // Where Tab and Backtab wrap round to; both are null when no widget in the list takes the
    // focus.
    QWidget* firstFocusWidget = nullptr;
    QWidget* lastFocusWidget = nullptr;
};

VantMessageSheet::VantMessageSheet(MessageType type, QWidget* parent) : VantSheet(parent), d(nullptr) {
    d = new VantMessageSheetPrivate(this);
    // The type must be stored before initialize, which reads it to choose the icon, buttons and
    // style.
    d->type = type;
    d->initialize();
}

VantMessageSheet::VantMessageSheet(MessageType type, const QString& text, QWidget* parent)
    : VantMessageSheet(type, parent) {
    setText(text);
}

VantMessageSheet::~VantMessageSheet() = default;

void VantMessageSheet::setText(const QString& text) {
    d->label->setText(sheetParagraph(text));
    d->label->setWordWrap(true);
    d->label->setAlignment(Qt::AlignTop);
    // Makes the label a Tab stop, so that the message itself can hold the focus and be returned
    // to.
    d->label->setFocusPolicy(Qt::StrongFocus);
    d->label->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Maximum);
    d->setupLayout();
}

// An empty text removes the second label, the first non-empty one creates it, and later ones reuse
// it. Unlike the main text, this one is set as given, without sheetParagraph. The layout is
// rebuilt in every case.
void VantMessageSheet::setInformativeText(const QString& text) {
    if (text.isEmpty()) {
        if (d->informativeLabel != nullptr) {
            // deleteLater keeps the label alive until the event loop runs, so it is hidden at
            // once. Clearing the pointer makes the setupLayout call below leave it out.
            d->informativeLabel->hide();
            d->informativeLabel->deleteLater();
            d->informativeLabel = nullptr;
        }
    } else {
        if (d->informativeLabel == nullptr) {
            auto* label = new MessageLabel(this);
            label->setTextInteractionFlags(
                Qt::TextInteractionFlags(style()->styleHint(QStyle::SH_MessageBox_TextInteractionFlags, nullptr, this)));
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            // The label opens clicked links itself instead of emitting linkActivated.
            label->setOpenExternalLinks(true);
            label->setWordWrap(true);
            // Rich text like the main text, even without a tag in it, so
            // that an escaped name reads as written.
            label->setTextFormat(Qt::RichText);
            label->setFocusPolicy(Qt::StrongFocus);
            label->setFont(QApplication::font("QTipLabel"));
            // Its Tab and keys stay inside the sheet like the other texts'.
            label->installEventFilter(this);
            d->informativeLabel = label;
        }
        d->informativeLabel->setText(text);
    }
    d->setupLayout();
}

QPushButton* VantMessageSheet::button(QMessageBox::StandardButton which) const { return d->button(which); }

void VantMessageSheet::setDefaultButton(QPushButton* button) { setDefaultIn(d->buttonBox, button); }

int VantMessageSheet::exec() {
    // Showing comes first: showEvent prepares the focus list, and a hidden widget cannot take the
    // focus yet.
    show();
    beginRun();
    d->label->setFocus(Qt::TabFocusReason);
    return runLoop();
}

void VantMessageSheet::done(int ret) {
    // endRun receives the result before hide sets off hideEvent and releaseWindow. finished comes
    // last, when the sheet is already hidden.
    endRun(ret);
    hide();
    emit finished(ret);
}

void VantMessageSheet::quit() { done(0); }

void VantMessageSheet::buttonClick(QAbstractButton* which) {
    // Turns the clicked button back into its enum value, so OK gives 1024 and Cancel, which is the
    // Discard button, 8388608.
    done(static_cast<int>(d->buttonBox->standardButton(which)));
}

void VantMessageSheet::showEvent(QShowEvent* event) {
    // The box is only a container and must not be a Tab stop, while its buttons must be. The
    // policies are set before the list is searched below, because the first and last widgets are
    // chosen by them.
    d->buttonBox->setFocusPolicy(Qt::NoFocus);
    if (QPushButton* ok = button(QMessageBox::Ok)) ok->setFocusPolicy(Qt::StrongFocus);
    if (QPushButton* cancel = button(QMessageBox::Discard)) cancel->setFocusPolicy(Qt::StrongFocus);
    AccessibleFilter filter;
    filter.setFilterWidgets({this});
    d->focusList = accessibleList(this, filter);
    markFirstFocusWidget();
    markLastFocusWidget();
    VantSheet::showEvent(event);
}

void VantMessageSheet::hideEvent(QHideEvent* event) {
    releaseWindow();
    VantSheet::hideEvent(event);
}

// Takes the first entry in list order that accepts the focus; Tab wraps to it from the end.
void VantMessageSheet::markFirstFocusWidget() {
    d->firstFocusWidget = nullptr;
    for (QWidget* w : d->focusList) {
        if (w->focusPolicy() != Qt::NoFocus) {
            d->firstFocusWidget = w;
            break;
        }
    }
}

// The same search from the back of the list, giving the target for Backtab.
void VantMessageSheet::markLastFocusWidget() {
    d->lastFocusWidget = nullptr;
    for (auto it = d->focusList.crbegin(); it != d->focusList.crend(); ++it) {
        if ((*it)->focusPolicy() != Qt::NoFocus) {
            d->lastFocusWidget = *it;
            break;
        }
    }
}

// Moves the focus one step along Qt's focus chain without leaving the sheet. If the list holds
// label, OK and Cancel in chain order, Tab on OK goes to Cancel. Tab on Cancel finds a widget
// outside the list, or comes back to Cancel itself, and so wraps to the label; Backtab on the
// label wraps to Cancel.
void VantMessageSheet::restrictedFocus(QObject* watched, QKeyEvent* event) {
    // The filter hands over a plain QObject, and the cast below is valid only for widgets.
    if (watched == nullptr || !watched->isWidgetType()) return;
    const bool forward = event->key() == Qt::Key_Tab;
    auto* start = static_cast<QWidget*>(watched);
    QWidget* next = start;
    do {
        // The chain is a ring through the whole window, so the walk also stops on returning to its
        // start; without that test it would not end when nothing else takes the focus.
        next = forward ? next->nextInFocusChain() : next->previousInFocusChain();
    } while (next != nullptr && next != start && next->focusPolicy() == Qt::NoFocus);
    if (next != nullptr && next != start && d->focusList.contains(next)) {
        next->setFocus(Qt::TabFocusReason);
        return;
    }
    QWidget* wrap = forward ? d->firstFocusWidget : d->lastFocusWidget;
    if (wrap != nullptr) wrap->setFocus(Qt::TabFocusReason);
}

// Each key press on a watched object ends here: Tab and Backtab move the focus, and the rest go to
// pressForKey. Returning true keeps them from the labels, the buttons and the window behind the
// sheet.
bool VantMessageSheet::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            restrictedFocus(watched, key);
        } else {
            pressForKey(watched, key, d->buttonBox);
        }
        return true;
    }
    if (event->type() == QEvent::Close) {
        // Both steps are needed: ignoring the event makes the close request fail, and returning
        // true keeps the window's own handler from accepting it.
        event->ignore();
        return true;
    }
    return false;
}

namespace {

// Blocks until the message is dismissed and drops the result. The title appears only in the box
// used without a parent, and the type matters only on a sheet.
void ShowMessage(VantMessageSheet::MessageType type, const QString& title, const QString& text, QWidget* parent) {
    const DPIinfo* info = DPIinfo::getInstance();
    if (parent != nullptr) {
        VantMessageSheet sheet(type, text, parent);
        // The mask is made before exec, so that showing the sheet brings it up too. It takes over
        // the sheet as its child; when the local sheet is destroyed on return, the mask sees its
        // child leave and deletes itself.
        VantMask::createMask(&sheet, parent->window(), QColor(0, 0, 0, 20));
        sheet.exec();
        return;
    }
    QMessageBox box;
    // The kit's own picture, as on a sheet (the information icon stands for
    // warnings there too), not the platform style's stock one.
    box.setIconPixmap(info->getScaledPixmap(30));
    box.setWindowTitle(title);
    // Rich text, as on a sheet, so that one text reads the same both ways.
    box.setTextFormat(Qt::RichText);
    box.setText(text);
    // This creates the button that is fetched and restyled below, so it has to come first.
    box.setStandardButtons(QMessageBox::Ok);
    box.setStyleSheet(info->getScaledStyleSheet("QMessageBox { background-color: white; }"));
    QAbstractButton* ok = box.button(QMessageBox::Ok);
    ok->setText(StrTable::LoadStr(146));
    // Text only, like the kit's other buttons.
    ok->setIcon(QIcon());
    ok->setStyleSheet(info->getScaledStyleSheet(info->getOrigStyleSheet(7, 0)));
    box.exec();
}

}  // namespace

void showInfoMsg(const QString& title, const QString& text, QWidget* parent) {
    ShowMessage(VantMessageSheet::Information, title, text, parent);
}

void showWarningMsg(const QString& title, const QString& text, QWidget* parent) {
    // A warning has the same type as an information message and therefore looks the same.
    ShowMessage(VantMessageSheet::Information, title, text, parent);
}

void showUpgradingMsg(const QString& title, const QString& text, QWidget* parent) {
    // The special button wording appears only with a parent; the box used without one keeps the
    // ordinary OK text.
    ShowMessage(VantMessageSheet::Upgrade, title, text, parent);
}
