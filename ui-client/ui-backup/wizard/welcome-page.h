// WelcomePage: the wizard's first page. A greeting, Start Now (on to the
// connection page), the language menu (another language is stored and the
// application restarts in it), and an info bar whose button lays the help
// overlay (PageMask) over the wizard window until its OK. GUI thread only;
// the wizard owns the page, its window the overlay.
#ifndef LOFTRA_WIZARD_WELCOME_PAGE_H
#define LOFTRA_WIZARD_WELCOME_PAGE_H

#include <QList>
#include <QString>
#include <QWidget>

#include <memory>

class PageMask;
class QEventLoop;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class VantButton;
class VantIconButton;
class VantIconMenu;

class WelcomePage : public QWidget {
    Q_OBJECT

public:
    // `parent` is the wizard window: the overlay goes on it.
    explicit WelcomePage(QWidget* parent = nullptr);
    ~WelcomePage() override;

    WelcomePage(const WelcomePage&) = delete;
    WelcomePage& operator=(const WelcomePage&) = delete;

    // Gives every focusable widget of the page `policy`; the widgets are
    // the page's visible focusable ones when this first runs.
    void adjustFocusPolicy(Qt::FocusPolicy policy);

    VantButton* startButton() const { return m_startButton; }
    VantIconButton* infoButton() const { return m_infoButton; }
    VantIconMenu* languageMenu() const { return m_languageMenu; }
    PageMask* mask() const { return m_mask; }
    bool overlayShown() const;

signals:
    void sigChangeToNextPage();
    // The user picked another language: the application restarts in it.
    void sigRestartApp();

public slots:
    // Shows the overlay and returns only once it is hidden again.
    void slotInfoButtonClicked();
    void hideMask();
    // `code` is a language code of the list, or "def" (the system's).
    void slotLanguageClicked(QString code);

protected:
    // Return and Enter press Start Now.
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<QWidget*> m_focusList;
    QVBoxLayout* m_layout = nullptr;
    QLabel* m_titleLabel = nullptr;
    QLabel* m_descriptionLabel = nullptr;
    QLabel* m_pictureLabel = nullptr;
    QWidget* m_infoBar = nullptr;
    QHBoxLayout* m_infoBarLayout = nullptr;
    QLabel* m_infoLabel = nullptr;
    VantIconButton* m_infoButton = nullptr;
    VantButton* m_startButton = nullptr;
    VantIconMenu* m_languageMenu = nullptr;
    PageMask* m_mask = nullptr;  // a child of the wizard window
    std::unique_ptr<QEventLoop> m_eventLoop;
};

#endif  // LOFTRA_WIZARD_WELCOME_PAGE_H
