// The views that cover the whole main window for a while: the start-up
// splash and the about box. While one exists the window is locked (its menu
// bar is disabled): the view locks it when made and unlocks it when deleted.
#pragma once

#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

class COnOffButton;
class QAction;
class QPropertyAnimation;
class QTimer;

class COverlapView : public QWidget {
    Q_OBJECT
public:
    // `window` must have the slots windowLock() and windowUnlock().
    COverlapView(QWidget* parent, QWidget* window);
    ~COverlapView() override;

    QList<QAction*>& actions() { return m_actions; }

signals:
    void windowLocked();
    void windowUnlocked();

public slots:
    void enableShortcut();
    void disableShortcut();

private:
    QList<QAction*> m_actions;
};

// Drops in from above the window, bounces at the top edge, and swings up and
// out when its close button is clicked.
class CAboutView : public COverlapView {
    Q_OBJECT
    Q_PROPERTY(int animVariable READ animVariable WRITE setAnimVariable)
public:
    static constexpr int animationDuration = 1000;

    CAboutView(QWidget* parent, QWidget* window, const QPixmap& picture);
    ~CAboutView() override;

    void setup(const QString& first, const QString& second, const QString& third);
    void showView();

    int animVariable() const { return m_animVariable; }
    void setAnimVariable(int value);

    COnOffButton* closeButton() const { return m_closeButton; }
    QPropertyAnimation* animation() const { return m_animation; }

signals:
    void closed();

public slots:
    void hideView();
    void closeView();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QPixmap m_picture;
    COnOffButton* m_closeButton = nullptr;
    int m_animVariable = 0;
    QPropertyAnimation* m_animation = nullptr;
    QString m_first;
    QString m_second;
    QString m_third;
};

// Shown at start-up with a filling progress bar; it ends once it has shown
// for about two seconds and the editor has reported ready, or at the latest
// after five seconds, and then slides out to the right.
class CSplashView : public COverlapView {
    Q_OBJECT
    Q_PROPERTY(int animVariable READ animVariable WRITE setAnimVariable)
public:
    static constexpr int tickInterval = 17;
    static constexpr int timeoutInterval = 5000;
    // The progress bar is full after this much counted time...
    static constexpr int progressTime = 1700;
    // ...and the splash may end after this much.
    static constexpr int minimumTime = 2000;
    static constexpr int animationDuration = 1000;

    CSplashView(QWidget* parent, QWidget* window, const QPixmap& picture);
    ~CSplashView() override;

    void setup(const QString& first, const QString& second, const QString& third);
    void showSplash();
    // While the editor waits for its unit the splash shows but counts
    // nothing: its minimum time and its time-out run from resumeCount(),
    // once the editor's own start-up work has begun.
    void holdCount();
    void resumeCount();

    int animVariable() const { return m_animVariable; }
    void setAnimVariable(int value);

    int elapsed() const { return m_elapsed; }
    bool isShowing() const { return m_showing; }
    bool isEditorReady() const { return m_editorReady; }
    bool hasFinished() const { return m_finished; }
    QTimer* tickTimer() const { return m_tickTimer; }
    QTimer* timeoutTimer() const { return m_timeoutTimer; }
    QPropertyAnimation* animation() const { return m_animation; }

signals:
    void finished();
    void closed();

public slots:
    void showTimeOver();
    void editorReady();
    void closeView();
    void timeout();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void tryFinish();

    QPixmap m_picture;
    QTimer* m_tickTimer = nullptr;
    QTimer* m_timeoutTimer = nullptr;
    bool m_showing = true;
    bool m_editorReady = false;
    int m_animVariable = 0;
    QPropertyAnimation* m_animation = nullptr;
    QString m_first;
    QString m_second;
    QString m_third;
    int m_elapsed = 0;
    // The splash ends once, however often the editor reports ready.
    bool m_finished = false;
};
