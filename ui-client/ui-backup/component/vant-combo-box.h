// A combo box in the kit's look: grey text in a thin frame with the
// catalogue's drop-down images, and thin scroll bars in its popup. GUI thread
// only.
#ifndef LOFTRA_COMPONENT_VANT_COMBO_BOX_H
#define LOFTRA_COMPONENT_VANT_COMBO_BOX_H

#include <QComboBox>

class VantComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit VantComboBox(QWidget* parent = nullptr);
    ~VantComboBox() override;
};

#endif
