// A bordered box with an optional title row (icon, text and an action button
// at its right end) above a folder tree, to which it gives the kit's tree
// look and an ItemDelegate. The chooser owns the tree from construction on.
// The owner puts the chooser into its own layout. GUI thread only.
#ifndef LOFTRA_COMPONENT_VANT_FOLDER_CHOOSER_H
#define LOFTRA_COMPONENT_VANT_FOLDER_CHOOSER_H

#include <QWidget>

class ItemDelegate;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class VantTreeWidget;

class VantFolderChooser : public QWidget {
    Q_OBJECT

public:
    // `tree` may be null: the chooser then shows its title row only.
    explicit VantFolderChooser(VantTreeWidget* tree);
    ~VantFolderChooser() override;

    void setShowTitle(bool show);
    void setTitleIcon(const QPixmap& pixmap);
    // The text is shortened in its middle to the label's width each time the
    // chooser is shown.
    void setTitleText(const QString& text);
    // The button takes the pixmap's size in logical pixels.
    void setActionBtnIcon(const QPixmap& pixmap);
    void setActionBtnEnabled(bool enabled);

signals:
    void sigActionBtnClicked();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void initializeView();
    void initializeTitle();
    void initializeTree();

    QVBoxLayout* blockLayout = nullptr;
    QHBoxLayout* titleLayout = nullptr;
    QHBoxLayout* titleBarLayout = nullptr;
    QWidget* titleBar = nullptr;
    QLabel* titleLabel = nullptr;
    QLabel* titleIconLabel = nullptr;
    QPushButton* actionBtn = nullptr;
    VantTreeWidget* tree = nullptr;
    ItemDelegate* delegate = nullptr;
};

#endif
