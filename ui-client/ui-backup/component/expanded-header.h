// ExpandedHeader: the title row above a collapsible table (the status
// window's activity, the wizard's summary), an arrow button with the title
// beside it. A click, or Space while the header has the keyboard focus,
// emits clicked(); the owner then shows or hides the table and sets the
// arrow.
#ifndef LOFTRA_COMPONENT_EXPANDED_HEADER_H
#define LOFTRA_COMPONENT_EXPANDED_HEADER_H

#include <QWidget>

class QHBoxLayout;
class VantIconButton;

class ExpandedHeader : public QWidget {
    Q_OBJECT

public:
    explicit ExpandedHeader(QWidget* parent);
    ~ExpandedHeader() override;

    // The arrow: image 24 expanded, image 25 collapsed.
    void setExpanded(bool expanded);
    void setTitle(const QString& title);

    bool isExpanded() const { return expanded; }
    VantIconButton* button() const { return button_; }

signals:
    void clicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QHBoxLayout* layout = nullptr;
    VantIconButton* button_ = nullptr;
    bool expanded = false;
};

#endif
