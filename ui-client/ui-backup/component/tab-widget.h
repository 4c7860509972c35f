// TabWidget: the label of one page in the preferences dialog's page list: a
// centred text with a light right border (and, on request, a left one), in a
// selected look (bold, blue) or a normal look (regular, dark grey). It takes
// no input; the page list's own selection calls handleSelected and
// handleUnSelected. Its size is fixed when it is built.
#ifndef LOFTRA_COMPONENT_TAB_WIDGET_H
#define LOFTRA_COMPONENT_TAB_WIDGET_H

#include <QWidget>

class QLabel;
class QVBoxLayout;

class TabWidget : public QWidget {
    Q_OBJECT
public:
    TabWidget(const QString& text, QWidget* parent, bool hasLeftBorder);
    ~TabWidget() override;

    void setTextFont(const QFont& font);
    // `color` is a style-sheet colour ("#0086E5"); borders, size and the
    // hover colour stay as built.
    void setTextColor(const QString& color);
    void handleSelected();
    void handleUnSelected();

private:
    QString borderFragment() const;

    bool hasLeftBorder;
    QLabel* textLabel = nullptr;
    QLabel* bottomLabel = nullptr;
    QVBoxLayout* layout = nullptr;
};

#endif
