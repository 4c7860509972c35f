// A combo box in the kit's look: grey text in a thin frame with the
// catalogue's drop-down images, and thin scroll bars in its popup. GUI thread
// only.
#ifndef LOFTRA_COMPONENT_VANT_COMBO_BOX_H
#define LOFTRA_COMPONENT_VANT_COMBO_BOX_H

#include <QComboBox>
#include <QList>

#include "findhost.h"

class VantComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit VantComboBox(QWidget* parent = nullptr);
    ~VantComboBox() override;
};

// The servers found by the last LAN search, one per IPv4 address. One list
// serves every server field. The search fills it on a worker thread while the
// GUI thread waits behind a sheet; read it on the GUI thread only after that.
class HBList : public QList<NASINFO> {
public:
    static HBList& getInstance();
    // Orders the list by the address text (so 10.0.0.12 before 10.0.0.2).
    void sort();
    // The first element with the address of `record`, or end().
    const_iterator find(const NASINFO& record) const;
    static bool LessThanComparator(const NASINFO& a, const NASINFO& b);
};

// The server field of the connection forms: opening its popup searches the
// LAN (about 6 seconds, behind a "Searching..." sheet) and lists each server
// found as address(name), with the address as the item's data. Callers make
// it editable and copy the chosen item's data into the edit field. GUI thread
// only.
class HBListComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit HBListComboBox(QWidget* parent);
    ~HBListComboBox() override;

    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showPopup() override;
};

#endif
