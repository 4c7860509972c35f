// The one look of the desktop application's line edits, in design pixels:
// scale it with DPIinfo::getScaledStyleSheet before setting it.
#ifndef LOFTRA_COMPONENT_VANT_LINE_EDIT_STYLE_H
#define LOFTRA_COMPONENT_VANT_LINE_EDIT_STYLE_H

inline const char* const kVantLineEditStyle =
    "QLineEdit { border: 1px solid #C8D2DC; font-size: 12px; color: #505A64; background: #FFFFFF; }"
    "QLineEdit:hover { border: 1px solid #B4BEC8; font-size: 12px; color: #505A64; background: #FFFFFF; }"
    "QLineEdit:focus { border: 1px solid #0086E6; font-size: 12px; color: #505A64; background: #FFFFFF; }"
    "QLineEdit:disabled { border: 1px solid #C8D2DC; font-size: 12px; color: #96A0AA; background: #F6F8FA; }";

// Added after it for a combo box's own line edit: the combo box draws the
// border.
inline const char* const kVantComboLineEditBorderless =
    "QLineEdit { border: 0px; } QLineEdit:hover { border: 0px; } QLineEdit:focus { border: 0px; }"
    "QLineEdit:disabled { border: 0px; }";

#endif
