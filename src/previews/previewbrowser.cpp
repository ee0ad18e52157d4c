#include "previews/previewbrowser.h"

#include <QAction>
#include <QChildEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QVBoxLayout>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <unistd.h>

#include <exception>

#include "platform/diag.h"

namespace unitarc::ui {

// Every request of the page passes here: the material itself, and below its folder the
// images, styles and fonts it names; nothing else, nothing remote, no script's request and
// no frame of another file.
class MaterialGuard : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void allow(const QUrl& material) {
        const QMutexLocker lock(&m_mutex);
        m_material = material;
        m_folder = material.isLocalFile() ? QFileInfo(material.toLocalFile()).absolutePath() + QLatin1Char('/') : QString();
        m_refused.clear();
    }
    QList<QUrl> refused() const {
        const QMutexLocker lock(&m_mutex);
        return m_refused;
    }
    bool allows(const QUrl& url, QWebEngineUrlRequestInfo::ResourceType type) const {
        const QMutexLocker lock(&m_mutex);
        return permitted(url, type);
    }

    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QMutexLocker lock(&m_mutex);
        if (permitted(info.requestUrl(), info.resourceType())) return;
        info.block(true);
        m_refused << info.requestUrl();
    }

private:
    bool permitted(const QUrl& url, QWebEngineUrlRequestInfo::ResourceType type) const {
        using R = QWebEngineUrlRequestInfo;
        const QString scheme = url.scheme();
        // Parts of the page itself: an inline image, an archive's own parts.
        if (scheme == QLatin1String("data") || scheme == QLatin1String("cid")) return true;
        if (url == QUrl(QStringLiteral("about:blank"))) return true;
        if (!url.isLocalFile() || m_folder.isEmpty()) return false;
        const QString path = QDir::cleanPath(QFileInfo(url.toLocalFile()).absoluteFilePath());
        if (type == R::ResourceTypeMainFrame)
            return m_material.isLocalFile() &&
                   path == QDir::cleanPath(QFileInfo(m_material.toLocalFile()).absoluteFilePath());
        if (type != R::ResourceTypeImage && type != R::ResourceTypeStylesheet && type != R::ResourceTypeFontResource &&
            type != R::ResourceTypeFavicon)
            return false;
        return path.startsWith(m_folder) && QFileInfo(path).isFile() && !QFileInfo(path).isSymLink();
    }

    mutable QMutex m_mutex;
    QUrl m_material;
    QString m_folder;
    QList<QUrl> m_refused;
};

namespace {

// The page never leaves the material: a link, a refresh or a form goes nowhere.
class MaterialPage : public QWebEnginePage {
public:
    MaterialPage(QWebEngineProfile* profile, MaterialGuard* guard, QObject* parent)
        : QWebEnginePage(profile, parent), m_guard(guard) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        return !isMainFrame || m_guard->allows(url, QWebEngineUrlRequestInfo::ResourceTypeMainFrame);
    }
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

private:
    MaterialGuard* m_guard;
};

// The engine's sandbox refuses to start for root, and the program would close at the first
// page: where no sandbox can run, the page runs without it, and the log says so.
void allowRunningAsRoot() {
    if (::geteuid() != 0 || qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) return;
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    diag::report("web preview", "running as root: the browser engine runs without its sandbox");
}

}  // namespace

WebPreview::WebPreview(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    m_popup = new QMenu(this);
    m_popup->setObjectName(QStringLiteral("TBPopIE"));
    QAction* selectAllItem = m_popup->addAction(QStringLiteral("全选(&A)"));
    selectAllItem->setObjectName(QStringLiteral("TBItemSelAll"));
    QAction* copyItem = m_popup->addAction(QStringLiteral("复制(&C)"));
    copyItem->setObjectName(QStringLiteral("TBItemCopy"));
    connect(selectAllItem, &QAction::triggered, this, &WebPreview::selectAll);
    connect(copyItem, &QAction::triggered, this, &WebPreview::copy);
}

WebPreview::~WebPreview() {
    // The page goes before the profile it runs in, the profile before its guard.
    delete m_view;
    delete m_profile;
    delete m_guard;
}

void WebPreview::ensureView() {
    if (m_view) return;
    allowRunningAsRoot();
    m_guard = new MaterialGuard(this);
    // A profile of its own, kept in memory: no cookie, cache or storage of one material is
    // seen by another.
    m_profile = new QWebEngineProfile(this);
    m_profile->setUrlRequestInterceptor(m_guard);
    QWebEngineSettings* settings = m_profile->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    m_view = new QWebEngineView(this);
    m_view->setPage(new MaterialPage(m_profile, m_guard, m_view));
    m_view->setObjectName(QStringLiteral("WebBrowser1View"));
    // The engine's own menu gives way to ours, opened once the request has been handled.
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_view, &QWidget::customContextMenuRequested, this,
            [this] { QMetaObject::invokeMethod(this, &WebPreview::popupAtCursor, Qt::QueuedConnection); });
    // Keys go to the widget the engine renders into, which it makes as it needs one.
    m_view->installEventFilter(this);
    for (QObject* child : m_view->children())
        if (child->isWidgetType()) child->installEventFilter(this);
    layout()->addWidget(m_view);
}

void WebPreview::navigateTo(const QUrl& url) {
    ensureView();
    m_guard->allow(url);
    m_requested = {QUrl(QStringLiteral("about:blank")), url};
    m_view->setUrl(m_requested.front());
    m_view->setUrl(url);
}

QList<QUrl> WebPreview::refused() const { return m_guard ? m_guard->refused() : QList<QUrl>(); }

void WebPreview::selectAll() {
    if (m_view) m_view->page()->triggerAction(QWebEnginePage::SelectAll);
}

void WebPreview::copy() {
    if (m_view) m_view->page()->triggerAction(QWebEnginePage::Copy);
}

void WebPreview::refresh() {
    if (m_view) m_view->reload();
}

void WebPreview::popupAtCursor() { m_popup->popup(QCursor::pos()); }

bool WebPreview::hookKey(const QKeyEvent& key) {
    if (key.modifiers() & Qt::ControlModifier) {
        if (key.key() == Qt::Key_A) {
            selectAll();
            return true;
        }
        if (key.key() == Qt::Key_C || key.key() == Qt::Key_X) {
            copy();
            return true;
        }
    }
    if (key.key() == Qt::Key_F5) {
        refresh();
        return true;
    }
    return false;
}

bool WebPreview::eventFilter(QObject* watched, QEvent* event) {
    try {
        if (watched == m_view && event->type() == QEvent::ChildAdded) {
            QObject* child = static_cast<QChildEvent*>(event)->child();
            if (child->isWidgetType()) child->installEventFilter(this);
        } else if (event->type() == QEvent::KeyPress && watched != m_view && watched->parent() == m_view) {
            // Only the engine's own widget: keys it leaves unhandled come back to the view,
            // and would run twice.
            hookKey(*static_cast<QKeyEvent*>(event));
        }
    } catch (...) {
        emit hookFailed();
    }
    // The engine still sees every key.
    return QWidget::eventFilter(watched, event);
}

}  // namespace unitarc::ui
