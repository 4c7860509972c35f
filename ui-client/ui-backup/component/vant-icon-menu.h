// An icon button that drops down a menu of entries, each carrying a key:
// choosing an entry emits sigActionTriggered with its key (the set-up
// wizard's language chooser gives language codes). GUI thread only.
#ifndef LOFTRA_COMPONENT_VANT_ICON_MENU_H
#define LOFTRA_COMPONENT_VANT_ICON_MENU_H

#include <QWidget>

#include <memory>

class QHBoxLayout;
class QMenu;
class QSignalMapper;
class VantIconButton;

class VantIconMenu : public QWidget {
    Q_OBJECT

public:
    explicit VantIconMenu(int imageId, QWidget* parent = nullptr);
    ~VantIconMenu() override;

    // The visible button, for example to give it hover and pressed images.
    VantIconButton* getButton() const { return button; }
    // Appends an entry showing `text`; choosing it emits `key`.
    void addAction(const QString& key, const QString& text);

signals:
    void sigActionTriggered(QString key);

private:
    VantIconButton* button = nullptr;
    // Parentless, so that no window's style sheet cascades into the menu;
    // deleted with the icon menu.
    std::unique_ptr<QMenu> menu;
    QSignalMapper* mapper = nullptr;
    QHBoxLayout* menuLayout = nullptr;
};

#endif
