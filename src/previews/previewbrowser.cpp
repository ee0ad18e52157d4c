#include "previews/previewbrowser.h"

#include <QAction>
#include <QChildEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <exception>

namespace unitarc::ui {

WebPreview::WebPreview(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    m_popup = new QMenu(this);
    m_popup->setObjectName(QStringLiteral("TBPopIE"));
    QAction* selectAllItem = m_popup->addAction(QStringLiteral("全选"));
    selectAllItem->setObjectName(QStringLiteral("TBItemSelAll"));
    QAction* copyItem = m_popup->addAction(QStringLiteral("复制"));
    copyItem->setObjectName(QStringLiteral("TBItemCopy"));
    connect(selectAllItem, &QAction::triggered, this, &WebPreview::selectAll);
    connect(copyItem, &QAction::triggered, this, &WebPreview::copy);
}

WebPreview::~WebPreview() = default;

void WebPreview::ensureView() {
    if (m_view) return;
    m_view = new QWebEngineView(this);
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
    m_requested = {QUrl(QStringLiteral("about:blank")), url};
    m_view->setUrl(m_requested.front());
    m_view->setUrl(url);
}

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
