#pragma once
// The web preview: a browser engine for web pages, MHT archives, pictures and XML, with its
// own popup menu ("全选", "复制") and keys (Ctrl+A, Ctrl+C, Ctrl+X, F5) in front of the
// engine's. The engine is started on the first page, so that windows which never show one
// do not pay for it.
#include <QList>
#include <QUrl>
#include <QWidget>

class QMenu;
class QWebEngineProfile;
class QWebEngineView;

namespace unitarc::ui {

class MaterialGuard;

class WebPreview : public QWidget {
    Q_OBJECT

public:
    explicit WebPreview(QWidget* parent = nullptr);
    ~WebPreview() override;

    // Sends the browser to "about:blank" and then to the address, making it on first use.
    void navigateTo(const QUrl& url);
    // The browser; null until the first page.
    QWebEngineView* view() const { return m_view; }
    // The addresses of the last navigation, in the order they were sent.
    const QList<QUrl>& requested() const { return m_requested; }
    // TBPopIE.
    QMenu* popupMenu() const { return m_popup; }
    // What the page asked for and was refused: a material is a document from outside, so it
    // may read only itself and the files beside it, runs no script and loads nothing remote.
    QList<QUrl> refused() const;

    void selectAll();
    void copy();
    void refresh();
    // Opens TBPopIE at the mouse cursor.
    void popupAtCursor();

signals:
    // Something in the keyboard and menu hook went wrong.
    void hookFailed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ensureView();
    // The hook: true when the key was one of ours (it still reaches the engine).
    bool hookKey(const QKeyEvent& key);

    QWebEngineView* m_view = nullptr;
    QWebEngineProfile* m_profile = nullptr;
    MaterialGuard* m_guard = nullptr;
    QMenu* m_popup = nullptr;
    QList<QUrl> m_requested;
};

}  // namespace unitarc::ui
