// The style-sheet templates by number, written in design pixels.
#include <QStringList>

#include <initializer_list>

#include "DPIinfo.h"

namespace {

// One block of a sheet before it is turned into text. The selector may be a comma-separated group,
// as in the scroll bar sheet, because it is written out exactly as given.
struct Rule {
    // Held as a bare pointer and read only when Rules runs; the string literals used here outlive
    // any sheet.
    const char* selector;
    // Each entry is "property: value" without a semicolon, since Rules adds one. Order counts: a
    // later entry overrides an earlier one for the same property, so shorthands such as padding or
    // border go before their single sides.
    QStringList declarations;
};

// Writes the blocks in the order given, and that order is part of the look: where two matching
// selectors are equally specific, Qt lets the later rule win. {"QLabel", {"color: #505A64"}}
// becomes a "QLabel {" line, a tabbed "color: #505A64;" line and a closing brace line.
QString Rules(std::initializer_list<Rule> rules) {
    QString sheet;
    for (const Rule& rule : rules) {
        sheet += QLatin1String(rule.selector) + " { \n";
        for (const QString& d : rule.declarations) sheet += "\t" + d + "; \n";
        // The line end after the brace lets callers join sheets with a plain +, as the tree sheets
        // do with TreeStart() and a second Rules() call.
        sheet += "} \n";
    }
    return sheet;
}

// The vertical gradient of the kit's buttons, A at the top.
QString G(const char* top, const char* bottom) {
    // The coordinates are fractions of the painted box, so 0 to 1 in y spans its full height at
    // any size. They carry no px, so scalePxLengths passes a gradient through unchanged.
    return QStringLiteral("qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 %1, stop: 1 %2)")
        .arg(QLatin1String(top), QLatin1String(bottom));
}

// A compiled-in picture stretched over the element.
QString Image(const char* name) {
    // The name comes without folder or extension, and the path points into the Qt resources, not
    // to a file on disk. Because the picture stretches, its size on screen comes from the width
    // and height declared for the element.
    return QStringLiteral("border-image: url(:/images/%1.png) stretch stretch").arg(QLatin1String(name));
}

// The paths are built at each use from the running executable.
QString ScaledCopy(const char* name) { return DPIinfo::scaledImageFolder() + "tmp_" + name + ".png"; }
// The name is joined straight to the folder, so the folder string has to end with its separator;
// getScaledPixmap relies on the same. Unlike ScaledCopy this names the original picture, without
// the tmp_ prefix, so the rule that uses it must set the size.
QString BundleImage(const char* name) { return DPIinfo::imageFolder() + name + ".png"; }

// The general padding has to stay ahead of padding-left, or it would reset the 8px indent to zero.
// The lists of combo boxes use this row directly and menus use it through kMenuRow, so a change
// here reaches both.
const QStringList kRow{"height: 26px", "background-color: #FFFFFF", "font-size: 12px", "color: #505A64",
                       "padding: 0px", "padding-left: 8px"};
// Built from kRow during static initialisation, which runs in order of definition within a source
// file; kRow must therefore stay above it.
const QStringList kMenuRow = kRow + QStringList{"padding-right: 8px"};
// The frame has the colour of the fill, so a selected row reads as one solid block.
const QStringList kSelectedRow{"background-color: #0086E5", "color: #FFFFFF", "border: 1px solid #0086E5"};

// Repeats the 22px size with every state's picture, so each indicator rule is complete by itself.
// The tree sheet works the other way: TreeStart sets the size once and the state rules there
// change only the picture.
QStringList Indicator(const char* image) { return {Image(image), "width: 22px", "height: 22px"}; }

// Buttons 6 to 9: one colour set each, four state rules and a base rule.
struct ButtonColours {
    // color, frame, gradient top and bottom, per state
    const char* hover[4];
    // Only the first entry may be null. StateDecls passes the other three on without a test, and
    // without a colour of its own the focused button takes its text colour from the other rules
    // that match.
    const char* focus[4];  // a null colour: the focus rule sets none
    const char* pressed[4];
    const char* disabled[4];
    // All four entries must be set, the colour too: Button reads them directly and not through
    // StateDecls.
    const char* base[4];
};

// Turns one state's four colours into two or three declarations. The focus row of kGrey has a null
// colour, so it yields just "border: 1px solid #B4BEC8" and a background gradient from #F5FAFF to
// #E7ECF1.
QStringList StateDecls(const char* const c[4]) {
    QStringList d;
    if (c[0] != nullptr) d << QStringLiteral("color: %1").arg(QLatin1String(c[0]));
    d << QStringLiteral("border: 1px solid %1").arg(QLatin1String(c[1])) << "background-color: " + G(c[2], c[3]);
    return d;
}

// Builds the whole sheet for one colour set. The state rules carry only text colour, frame and
// gradient; font, corner radius, padding, minimum width and height come from the base rule in
// every state. A null margin leaves the margin declaration out; the pointer is read only during
// the call.
QString Button(const ButtonColours& c, bool focusFirst, int sidePadding, const QString* margin) {
    const Rule hover{"QAbstractButton:hover", StateDecls(c.hover)};
    const Rule focus{"QAbstractButton:focus", StateDecls(c.focus)};
    const Rule pressed{"QAbstractButton:pressed", StateDecls(c.pressed)};
    const Rule disabled{"QAbstractButton:disabled", StateDecls(c.disabled)};
    QStringList base{QStringLiteral("color: %1").arg(QLatin1String(c.base[0])), "font-size: 12px", "outline: none",
                     QStringLiteral("border: 1px solid %1").arg(QLatin1String(c.base[1])), "border-radius: 3px"};
    // The string is a complete declaration such as "margin-right: 10px", without a semicolon like
    // the entries around it.
    if (margin != nullptr) base << *margin;
    base << QStringLiteral("padding-left: %1px").arg(sidePadding)
         << QStringLiteral("padding-right: %1px").arg(sidePadding) << "min-width: 52px"
         << "height: 28px"
         << "background-color: " + G(c.base[2], c.base[3]);
    const Rule baseRule{"QAbstractButton", base};
    // The state selectors are equally specific, so the order decides when several match. With
    // focus first, a focused button that is held down shows the pressed colours; otherwise the
    // later focus rule wins and it keeps the focus colours. Disabled follows the other states in
    // both orders. The base rule can stand last because a selector without a state is less
    // specific.
    return focusFirst ? Rules({hover, focus, pressed, disabled, baseRule})
                      : Rules({hover, pressed, focus, disabled, baseRule});
}

// The rows follow the member order of ButtonColours: hover, focus, pressed, disabled, base. Hover
// and focus are equal here, and disabled differs from base only in its paler text, so a new base
// frame or gradient has to be entered in the disabled row as well.
const ButtonColours kBlue{{"#FFFFFF", "#0077CC", "#25A4FF", "#028AEB"},
                          {"#FFFFFF", "#0077CC", "#25A4FF", "#028AEB"},
                          {"#FFFFFF", "#0077CC", "#1897F2", "#0182DF"},
                          {"#99D4FF", "#1687D9", "#32AAFF", "#1994EB"},
                          {"#FFFFFF", "#1687D9", "#32AAFF", "#1994EB"}};
// The null leaves the text colour out of the focus rule; the frame and gradient of that row equal
// those of hover. As in kBlue, disabled repeats the base frame and gradient.
const ButtonColours kGrey{{"#505A64", "#B4BEC8", "#F5FAFF", "#E7ECF1"},
                          {nullptr, "#B4BEC8", "#F5FAFF", "#E7ECF1"},
                          {"#505A64", "#B4BEC8", "#EBF0F5", "#E1E6EB"},
                          {"#96A0AA", "#C8D2DC", "#F5FAFF", "#EBF0F5"},
                          {"#505A64", "#C8D2DC", "#F5FAFF", "#EBF0F5"}};
// Follows the pattern of kBlue: equal hover and focus rows, and a disabled row that changes only
// the text of the base row.
const ButtonColours kRed{{"#FFFFFF", "#C43B3B", "#F96868", "#DF4848"},
                         {"#FFFFFF", "#C43B3B", "#F96868", "#DF4848"},
                         {"#FFFFFF", "#C43B3B", "#E85656", "#D94646"},
                         {"#FFB2B2", "#D14949", "#FA7070", "#EB5F5F"},
                         {"#FFFFFF", "#D14949", "#FA7070", "#EB5F5F"}};

// The common start of sheets 16 and 28, which append their own item rules. A change here shows in
// both.
QString TreeStart() {
    // An open node with children matches both a has-children rule and an open rule with the same
    // number of states, so the open rules must come later for the open arrow to show. The rule for
    // open nodes without children comes after both and takes the arrow away again.
    return Rules({
        {"QTreeWidget",
         {"outline: 0px", "border: none", "font-size: 12px", "color: #505A64",
          "selection-background-color: transparent", "selection-color: white"}},
        {"QTreeView::branch:selected:has-children", {"image: url(" + ScaledCopy("tree_arrow2-2") + ")"}},
        {"QTreeView::branch:!selected:has-children", {"image: url(" + ScaledCopy("tree_arrow2-1") + ")"}},
        {"QTreeView::branch:selected:open", {"image: url(" + ScaledCopy("tree_arrow1-2") + ")"}},
        {"QTreeView::branch:!selected:open", {"image: url(" + ScaledCopy("tree_arrow1-1") + ")"}},
        {"QTreeView::branch:open:!has-children", {"image: none"}},
        {"QTreeView::indicator", {"height: 22px", "width: 22px"}},
    });
}

// Covers the combo box and the calendar it opens. The names beginning with qt_calendar_ are object
// names Qt gives to the parts of its calendar widget, so they must match Qt's spelling exactly.
// The month menu's rows carry two heights, 26px from kMenuRow and the appended 16px; the later one
// wins, so twelve months take 192px instead of 312px.
QString DateCombo() {
    return Rules({
        {"QComboBox", {"font-size: 12px", "color: #505A64", "border: 1px solid #C8D2DC", "background: white"}},
        {"QComboBox::drop-down", {Image("trigger_date"), "color: #0086E5", "width: 26px", "height: 28px"}},
        {"QComboBox::drop-down:hover", {Image("trigger_date_hover")}},
        {"QComboBox::drop-down:open", {Image("trigger_date_press")}},
        // The calendar's month and year buttons: the kit's size, not Qt's 75 %.
        {"QToolButton", {"color: #0086e5", "background-color: #FFFFFF", "border: none", "font-size: 12px"}},
        {"QToolButton::menu-indicator", {"width: 0px", "height: 0px"}},
        {"QSpinBox::up-button", {"width: 0px", "height: 0px"}},
        {"QSpinBox::down-button", {"width: 0px", "height: 0px"}},
        // The month menu drops over the day grid: framed, or its names run
        // into the day numbers.
        {"QMenu", {"background-color: #FFFFFF", "border: 1px solid #A0AAB4", "padding: 2px"}},
        // Twelve rows that end above the calendar's foot.
        {"QMenu::item", kMenuRow + QStringList{"height: 16px"}},
        {"QMenu::item:selected", kSelectedRow},
        {"QWidget#qt_calendar_navigationbar", {"background-color: #FFFFFF", "color: #FFFFFF"}},
        // The day numbers and the weekday letters in the kit's size, as the
        // month names beside them; Qt's default is 75 % of it.
        {"QTableView#qt_calendar_calendarview",
         {"selection-background-color: #0086E5", "selection-color: #FFFFFF", "font-size: 12px"}},
        {"QTableView#qt_calendar_weekdayview", {"font-size: 12px"}},
    });
}

}  // namespace

// Returns the unscaled sheet for a type from 0 to 31. The value matters only to types 7, 8 and 9,
// as their right margin. Lengths meant to scale must be written as digits directly followed by px:
// at a factor of 1.5 scalePxLengths turns 26px into 39px, while a 1px frame is cut back to 1px and
// a bare 0 is left alone.
QString DPIinfo::getOrigStyleSheet(int type, double value) const {
    // The cast folds both range checks into one: -1 becomes 4294967295, which is above 31. A new
    // type number needs this bound raised as well as its own case.
    if (static_cast<unsigned>(type) > 31u) return QString("");
    // The number is written in its short form, so 8 gives "8px" and 8.5 gives "8.5px".
    // scalePxLengths accepts the fraction: 8.5px at a factor of 2 becomes 17px.
    const QString margin = QStringLiteral("margin-right: %1px").arg(value);
    switch (type) {
    case 0:
        // The disabled indicator rules name as many states as the hover and focus ones, so they
        // have to stay last to win where both match.
        return Rules({
            {"QCheckBox", {"font-size: 12px", "spacing: 8px", "color: #505A64"}},
            {"QCheckBox:disabled", {"color: #C0CCD2"}},
            {"QCheckBox:focus", {"outline: none"}},
            {"QCheckBox::indicator:checked", Indicator("checkbox2_normal")},
            {"QCheckBox::indicator:checked:hover", Indicator("checkbox2_hover")},
            {"QCheckBox::indicator:checked:focus", Indicator("checkbox2_hover")},
            {"QCheckBox::indicator:!checked", Indicator("checkbox1_normal")},
            {"QCheckBox::indicator:!checked:hover", Indicator("checkbox1_hover")},
            {"QCheckBox::indicator:!checked:focus", Indicator("checkbox1_hover")},
            {"QCheckBox::indicator:checked:disabled", Indicator("checkbox2_disable")},
            {"QCheckBox::indicator:!checked:disabled", Indicator("checkbox1_disable")},
        });
    case 1:
        // Unlike the check box, the indicator has no focus picture, and with the outline off
        // keyboard focus alone does not change the look.
        return Rules({
            {"QRadioButton", {"font-size: 12px", "spacing: 8px", "color: #505A64", "outline: none"}},
            {"QRadioButton::indicator:checked", Indicator("radio_button2_normal")},
            {"QRadioButton::indicator:checked:hover", Indicator("radio_button2_hover")},
            {"QRadioButton::indicator:!checked", Indicator("radio_button1_normal")},
            {"QRadioButton::indicator:!checked:hover", Indicator("radio_button1_hover")},
            {"QRadioButton::indicator:checked:disabled", Indicator("radio_button2_disable")},
            {"QRadioButton::indicator:!checked:disabled", Indicator("radio_button1_disable")},
        });
    case 2:
        // Two pictures work together: tab2 is repeated along the bottom of the whole list, and the
        // selected item draws tab once, centred on its own bottom edge.
        return Rules({
            {"QListWidget",
             {"background-image: url(" + ScaledCopy("tab2") + ")", "background-repeat: repeat-x",
              "background-position: bottom", "background-origin: content", "border-style: none", "font-size: 12px",
              "outline: none"}},
            {"QListWidget::item",
             {"border: 1px solid #D7E1EB", "border-top: none", "border-bottom: none", "border-style: none"}},
            {"QListWidget::item:selected",
             {"background-image: url(" + ScaledCopy("tab") + ")", "background-repeat: no-repeat",
              "background-position: bottom center"}},
        });
    case 3:
        // The QListView rules style the list that drops down, not the box itself, so the sheet has
        // to reach that list too.
        return Rules({
            {"QComboBox", {"font-size: 12px", "color: #505A64", "border: 1px solid #C8D2DC", "background: white"}},
            {"QComboBox:disabled", {"color: #96A0AA", "background: #F6F8FA"}},
            {"QComboBox:hover",
             {"border: 1px solid #B4BEC8", "font-size: 12px", "color: #505A64", "background: #FFFFFF"}},
            {"QComboBox:focus",
             {"border: 1px solid #B4BEC8", "font-size: 12px", "color: #505A64", "background: #FFFFFF"}},
            {"QComboBox::drop-down", {Image("trigger_normal"), "color: #0086E5", "width: 26px", "height: 28px"}},
            {"QComboBox::drop-down:hover", {Image("trigger_hover")}},
            {"QComboBox::drop-down:disabled", {Image("trigger_disable")}},
            {"QComboBox::drop-down:open", {Image("trigger_click")}},
            {"QListView", {"outline: none"}},
            {"QListView::item", kRow},
            {"QListView::item:selected", kSelectedRow},
        });
    case 4:
    // Type 24 shares the date sheet, which is why the cases further down go from 23 to 25.
    case 24:
        return DateCombo();
    case 5:
        return "QAbstractButton { \n\tcolor: #0086E5; \n\tmin-height: 20px; \n\tfont-size: 16px; \n\tfont-weight: "
               "bold; \n\tborder: none; \n\tbackground-color: none; \n}";
    case 6:
        // The one button type with focus placed before pressed, so a focused button still shows
        // #1897F2 to #0182DF while held down. It has no margin, and the value passed in has no
        // effect.
        return Button(kBlue, true, 20, nullptr);
    case 7:
        // Types 7, 8 and 9 differ only in their colour set; padding, margin and rule order are the
        // same and should be changed together.
        return Button(kBlue, false, 14, &margin);
    case 8:
        return Button(kGrey, false, 14, &margin);
    case 9:
        return Button(kRed, false, 14, &margin);
    case 10:
        // The disabled rule changes the text alone, so frame and gradient still come from the base
        // rule.
        return Rules({
            {"QPushButton",
             {"font: 12px", "border-radius: 3px", "padding-left: 14px", "padding-right: 14px", "color: #505A64",
              "border: 1px solid #C8D2DC", "outline: none", "background-color: " + G("#F5FAFF", "#F0F5FA")}},
            {"QPushButton:hover", {"border: 1px solid #B4BEC8", "background-color: " + G("#F5FAFF", "#EBF0F5")}},
            {"QPushButton:focus", {"border: 1px solid #B4BEC8", "background-color: " + G("#F5FAFF", "#EBF0F5")}},
            {"QPushButton:pressed", {"border: 1px solid #B4BEC8", "background-color: " + G("#EBF0F5", "#E6EBF0")}},
            {"QPushButton:disabled", {"color: #96A0AA"}},
        });
    // The hand-written part ends after a closing brace, so the generated rules can follow
    // directly. Both lengths in "0px 6px" scale, giving "0px 9px" at 1.5, while the unitless
    // "padding: 0" stays as it is.
    case 11:
        // The text button of this look (VantButton type 3) is a push button:
        // the same bare look reaches it, with the kit's text.
        return "QToolButton { \n\tborder: none; \n\tpadding: 0;\toutline: none;\tbackground-color: transparent; \n} "
               "\nQToolButton:pressed { \n\tborder: none; \n\tpadding: 0;} \nQToolButton:disabled { \n\tborder: none; "
               "\n\tpadding: 0;} \n" +
               Rules({
                   {"QPushButton",
                    {"border: none", "padding: 0px 6px", "outline: none", "background-color: transparent",
                     "font-size: 12px", "color: #505A64"}},
                   {"QPushButton:hover", {"color: #0086E5"}},
                   {"QPushButton:disabled", {"color: #96A0AA"}},
               });
    case 12: {
        // Serves the normal and the disabled rule alike, so a disabled button looks the same as an
        // enabled one. Hover and pressed spell out the same gradient again; a new colour has to be
        // set there too.
        const QStringList base{"font: 12px", "padding-left: 6px", "padding-right: 6px", "color: #FFFFFF",
                               "border: none", "background-color: " + G("#25A4FF", "#028AEB")};
        return Rules({
            {"QPushButton", base},
            {"QPushButton:hover", {"border: none", "background-color: " + G("#25A4FF", "#028AEB")}},
            {"QPushButton:pressed", {"border: none", "background-color: " + G("#25A4FF", "#028AEB")}},
            {"QPushButton:disabled", base},
        });
    }
    case 13:
        // Pressing inverts the button to white text on the gradient that type 12 uses. The hover
        // block ends without a semicolon, which is valid only for the last declaration: add one
        // before appending another.
        return "QPushButton { \n\tfont: 12px; \n\tpadding-left: 6px; \n\tpadding-right: 6px; \n\tcolor: #0086e5; "
               "\n\tborder: none; \n\tbackground-color: #FFFFFF; \n} \nQPushButton:hover { \n\tbackground-color: "
               "#e6f5ff\n} \nQPushButton:pressed { \n\tcolor: #FFFFFF; \n\tbackground-color: qlineargradient(x1: 0, "
               "y1: 0, x2: 0, y2: 1, stop: 0 #25A4FF, stop: 1 #028AEB); \n} \nQPushButton:disabled { \n\tcolor: "
               "#FFFFFF; \n\tbackground-color: #FFFFFF; \n} \n";
    case 14:
        // The background shorthand must stay first, since it resets position and repeat. The
        // shadow then runs down the right edge, and the item's 15px right margin keeps the blue of
        // the selection away from that edge.
        return Rules({
            {"QListWidget",
             {"background: url(" + ScaledCopy("shadow_category") + ")", "background-position: right",
              "background-repeat: repeat-y", "border-bottom: none", "border-left: none", "border-top: none",
              "padding-top: 8px"}},
            {"QListWidget::item", {"border-radius: 3px", "margin-right: 15px", "margin-left: 8px"}},
            {"QListWidget::item:selected", {"background-color: #0086E5"}},
        });
    case 15:
        return "QMenu { \n   font-size: 12px; \n   border: 1px solid #C8D2DC; \n   background-color: #FFFFFF; \n   margin: "
               "0; \n   padding: 4px; \n} \nQMenu::separator { \n   border-color: #EBF0F5; \n} \nQMenu::item { \n   color: #505A64; "
               "\n} \nQMenu::item:selected { \n   background-color: #0086E6; \n   color: #FFFFFF; \n   height: 28px; "
               "\n} \n";
    case 16:
        // These indicator rules swap only the picture; the 22px size comes from TreeStart. Within
        // each check state the disabled rule follows hover, so it wins when both match.
        return TreeStart() + Rules({
                                 // A rule for the items makes the style sheet lay out
                                 // a plain tree's rows itself: the text then follows
                                 // the 22-pixel box instead of the platform's smaller
                                 // one (it started under the box), and the rows are
                                 // as high as the kit's trees', so boxes do not touch.
                                 {"QTreeView::item", {"border: none", "height: 28px"}},
                                 // The tree's selection colours are transparent and
                                 // white, for the kit's trees that paint the selection
                                 // themselves; a plain tree (exactly this class) would
                                 // show its selected name white on white.
                                 {".QTreeWidget::item:selected, .QTreeView::item:selected",
                                  {"background-color: #0086E5", "color: #FFFFFF"}},
                                 {"QTreeView::indicator:checked", {Image("checkbox2_normal")}},
                                 {"QTreeView::indicator:checked:hover", {Image("checkbox2_hover")}},
                                 {"QTreeView::indicator:checked:disabled", {Image("checkbox2_disable")}},
                                 {"QTreeView::indicator:unchecked", {Image("checkbox1_normal")}},
                                 {"QTreeView::indicator:unchecked:hover", {Image("checkbox1_hover")}},
                                 {"QTreeView::indicator:unchecked:disabled", {Image("checkbox1_disable")}},
                                 {"QTreeView::indicator:indeterminate", {Image("checkbox3_normal")}},
                                 {"QTreeView::indicator:indeterminate:hover", {Image("checkbox3_hover")}},
                                 {"QTreeView::indicator:indeterminate:disabled", {Image("checkbox3_disable")}},
                             });
    case 17:
        // A plain QWidget selector also matches every child of the widget that gets this sheet, so
        // children draw the picture too unless another rule overrides it.
        return "QWidget { \n\tbackground-image: url(" + ScaledCopy("bg_title") + "); \n} \n";
    case 18:
        // Sections have no left line, so neighbours share a single line between them, and the last
        // section drops its right one. The sort arrows use the original pictures, so their 28px
        // width and height set the size.
        return Rules({
            {"QHeaderView::section",
             {"color: #0086E5", "background-color: white", "border: 1px solid #E1EBF5", "border-left: none",
              "padding-left: 8px", "height: 28px", "font-size: 12px", "font-weight: normal"}},
            {"QHeaderView::section:last", {"border-right: none"}},
            {"QHeaderView::section:hover", {"color: #0095FF"}},
            {"QHeaderView::section:pressed", {"color: #0077CC"}},
            {"QHeaderView::section:disabled", {"color: #9DCFF2"}},
            {"QHeaderView::down-arrow",
             {"image: url(" + BundleImage("trigger_click") + ")", "width: 28px", "height: 28px"}},
            {"QHeaderView::up-arrow",
             {"image: url(" + BundleImage("trigger_click_reverse") + ")", "width: 28px", "height: 28px"}},
        });
    case 19:
        // Hover and selected are equally specific; selected comes later, so a selected row keeps
        // its colour under the mouse. The label and menu rules are for widgets that live inside
        // the table.
        return Rules({
            {"QTableWidget", {"color: #505A64", "border: none", "outline: none"}},
            {"QLabel", {"color: #505A64"}},
            {"QTableWidget::item", {"border: none", "border-bottom: 1px solid #EBF0F5"}},
            {"QTableWidget::item:hover", {"background-color: #F5FAFF"}},
            {"QTableWidget::item:selected", {"color: #505A64", "background-color: #E6F5FF"}},
            {"QMenu", {"background-color: #FFFFFF", "border: 1px solid #A0AAB4"}},
            {"QMenu::item", kMenuRow},
            {"QMenu::item:selected", kSelectedRow},
        });
    case 20:
        // The 2px padding at the top and left shifts the content down and to the right, which
        // together with the inset frame makes the button look pushed in.
        return "QPushButton { \n\toutline: none; \n}\nQPushButton:pressed { \nborder-style: inset;\nborder-width: "
               "2px; \nborder-color: #A9A9A9; \npadding-top: 2px;\npadding-left: 2px; \n}\n";
    case 21:
        // The arrows and line buttons are reduced to nothing, which leaves the whole length to the
        // handle. The 20px minimum keeps the handle large enough to grab however long the content
        // is.
        return Rules({
            {"QScrollBar:vertical", {"border: none", "background: transparent", "width: 12px", "margin-right: 3px"}},
            {"QScrollBar:horizontal",
             {"border: none", "background: transparent", "height: 12px", "margin-bottom: 3px"}},
            {"QScrollBar::handle:vertical", {"background: #E0E0E0", "min-height: 20px"}},
            {"QScrollBar::handle:horizontal", {"background: #E0E0E0", "min-width: 20px"}},
            {"QScrollBar::handle:hover", {"background: #C0C0C0"}},
            {"QScrollBar::handle:pressed", {"background: #A0A0A0"}},
            {"QScrollBar::up-arrow:vertical, QScrollBar::down-arrow:vertical",
             {"border: none", "width: 0px", "height: 0px"}},
            {"QScrollBar::add-line", {"width: 0px", "height: 0px"}},
            {"QScrollBar::sub-line", {"width: 0px", "height: 0px"}},
            {"QScrollBar::sub-page", {"background-color: transparent"}},
            {"QScrollBar::add-page", {"background-color: transparent"}},
        });
    case 22:
        // The setting combobox-popup: 0 makes Qt open a plain list below the box instead of a
        // menu-like popup over it. Rows under the mouse take the selected look, unlike in type 3.
        return Rules({
            {"QComboBox",
             {"font-size: 12px", "color: #505A64", "combobox-popup: 0", "border: 1px solid #C8D2DC",
              "background: white"}},
            {"QComboBox:disabled", {"color: #96A0AA", "background: #F6F8FA"}},
            {"QComboBox:hover",
             {"border: 1px solid #B4BEC8", "font-size: 12px", "color: #505A64", "background: #FFFFFF"}},
            {"QComboBox:focus",
             {"border: 1px solid #0086E6", "font-size: 12px", "color: #505A64", "background: #FFFFFF"}},
            {"QComboBox::drop-down", {Image("bt_searchhb"), "color: #0086E5", "width: 27px", "height: 26px"}},
            {"QComboBox::drop-down:hover", {Image("bt_searchhb_hover")}},
            {"QComboBox::drop-down:disabled", {Image("bt_searchhb_disable")}},
            {"QComboBox::drop-down:open", {Image("bt_searchhb")}},
            {"QListView", {"outline: none"}},
            {"QListView::item", kRow},
            {"QListView::item:hover", kSelectedRow},
            {"QListView::item:selected", kSelectedRow},
        });
    case 23:
        return "QToolButton { \n\tpadding: 0px; \n\tborder: none; \n\toutline: none; \n\tbackground-color: "
               "transparent; \n} \nQToolButton::menu-indicator { \n\twidth: 0px; \n\theight: 0px; \n} "
               "\nQToolButton:pressed { \n\tborder: none; \n\tpadding: 0;} \nQToolButton:disabled { \n\tborder: none; "
               "\n\tpadding: 0;} \n";
    case 25:
        // The menu indicator loses both its picture and its size, so a button with a menu shows no
        // arrow and keeps no room for one.
        return Rules({
            {"QToolButton", {"padding: 0px", "border: none", "outline: none"}},
            {"QToolButton::menu-indicator", {"image: none", "width: 0px", "height: 0px"}},
            {"QToolButton:pressed", {"border: none", "padding: 0"}},
            {"QToolButton:disabled", {"border: none", "padding: 0"}},
            {"QMenu::item", kMenuRow},
            {"QMenu::item:selected", {"background-color: #0086E5", "color: black", "border: 1px solid #0086E5"}},
        });
    case 26:
        return "QPushButton { \n\tbackground: transparent; \n\tcolor: #505A64; \n\tborder: none; \n\tborder-radius: "
               "3px; \n\tpadding-right: 6px; \n\toutline: 0px; \n} \nQPushButton:hover { \n\tcolor: #505A64; \n} "
               "\nQPushButton:pressed { \n\tcolor: #505A64; \n} \n";
    case 27:
        return "QPushButton { \n\tbackground: transparent; \n\tcolor: #505A64; \n\tfont-size: 13px; \n\tborder: 0; "
               "\n\tborder-radius: 3px; \n\tpadding-left: 0px; \n\toutline: 0px; \n} \nQPushButton:hover { "
               "\n\tcolor: #0086E5; \n\tfont-weight: normal; \n} \nQPushButton:pressed { \n\tcolor: #0086F0; "
               "\n\tfont-weight: normal; \n} \nQPushButton:disabled { \n\tcolor: gray;\n} \n";
    case 28:
        // Selection and hover are left transparent, so the highlight has to come from the tree's
        // own painting. Type 16 instead fills the selected row itself for plain trees.
        return TreeStart() + Rules({
                                 {"QTreeWidget::item:selected", {"background: transparent"}},
                                 {"QTreeWidget::item:hover", {"background: transparent"}},
                             });
    case 29:
        // The border shorthand names no colour, so border-color has to follow it.
        return "QMenu { background-color: White;\tborder: 1px solid; \tborder-color: #A0AAB4;}QLabel {\tcolor: "
               "#505A64;\tfont-size: 12px;}";
    case 30:
        // Uses the same frames and gradients as type 10, here for tool buttons; change both to
        // keep the two kinds alike.
        return Rules({
            {"QToolButton",
             {"border: 1px solid #C8D2DC", "border-radius: 3px", "background-color: " + G("#F5FAFF", "#F0F5FA"),
              "outline: none"}},
            {"QToolButton:hover", {"border: 1px solid #B4BEC8", "background-color: " + G("#F5FAFF", "#EBF0F5")}},
            {"QToolButton:pressed", {"border: 1px solid #B4BEC8", "background-color: " + G("#EBF0F5", "#E6EBF0")}},
        });
    case 31:
        // The bar is filled with 2px chunks set side by side without a gap, so it looks solid and
        // grows in steps of that width.
        return Rules({
            {"QProgressBar", {"background-color: #D2DCE6", "border-radius: 3px"}},
            {"QProgressBar::chunk", {"background-color: #0086E5", "width: 2px"}},
        });
    }
    // Each number that passes the range check has a case that returns, so control gets here only
    // if the bound is raised without adding a case.
    return QString("");
}
