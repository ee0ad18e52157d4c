#pragma once
// The PDF page. The PDF engine runs on the thread that asks it and may never return from a
// damaged document (a page tree that holds itself), so a document is first opened in a
// child process bounded in time, then loaded off the UI thread, and shown only when both
// passed. A document of very many pages is shown one page at a time with page buttons: the
// continuous layout measures every page up front.
#include <QString>
#include <QWidget>

#include "previews/backgroundtask.h"

class QLabel;
class QPdfDocument;
class QPdfView;
class QSpinBox;
class QToolBar;

namespace unitarc::ui {

class PdfPage : public QWidget {
    Q_OBJECT

public:
    // From this many pages on, one page at a time: the continuous layout of 1,000 empty pages
    // took 30 ms here, of 5,000 pages 170 ms, of 200,000 pages more than a minute.
    static constexpr int kSinglePageFrom = 1000;

    explicit PdfPage(QWidget* parent = nullptr);
    ~PdfPage() override;

    // Closes the document in view and opens this one.
    void start(const QString& path);
    // Stops an opening and closes the document.
    void clear();
    bool loading() const { return m_loading; }

    QPdfView* view() const { return m_view; }
    QPdfDocument* document() const { return m_document; }
    QSpinBox* pageBox() const { return m_pageBox; }

signals:
    void failed(const QString& detail);
    void finished();

private:
    void show(QPdfDocument* document);
    void fail(const QString& detail);
    void goToPage(int page);

    QPdfDocument* m_document = nullptr;  // the one in view, this page's child; may be empty
    QPdfView* m_view = nullptr;
    QToolBar* m_pager = nullptr;
    QSpinBox* m_pageBox = nullptr;
    QLabel* m_pageCount = nullptr;
    BackgroundTask m_task;
    bool m_loading = false;
};

}  // namespace unitarc::ui
