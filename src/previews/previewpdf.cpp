/*
 * A PDF opens in two stages from a BackgroundTask. probe runs the document in a separate reader
 * process under a time limit and reads back a start mark, a status and a value. Only if that
 * passes is a QPdfDocument loaded on the worker thread, moved to the page's thread and posted to
 * show. A failure at either stage is turned into a fault text on the worker and posted to fail;
 * cancellation ends quietly with nothing posted. show switches to one page at a time with a
 * spin-box pager from kSinglePageFrom pages on, and both show and fail clear m_loading and emit
 * finished.
 */
#include "previews/previewpdf.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QThread>
#include <QToolBar>
#include <QVBoxLayout>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "platform/diag.h"
#include "preview/isolated.h"
#include "preview/result.h"
#include "previews/pdfprobe.h"

namespace unitarc::ui {

namespace {

using preview::Fault;

// Long enough for a document of hundreds of thousands of pages, short enough to wait for.
constexpr std::chrono::milliseconds kProbeTime{3000};
struct Probe {
    bool ok = false;
    // Damaged holds for every failure that does not set another fault.
    Fault fault = Fault::Damaged;
    std::string cause;
};

// Maps engine errors to the preview's fault kinds; any error not listed counts as damaged.
Fault faultOf(QPdfDocument::Error error) {
    switch (error) {
        case QPdfDocument::Error::FileNotFound: return Fault::Unreadable;
        case QPdfDocument::Error::IncorrectPassword:
        case QPdfDocument::Error::UnsupportedSecurityScheme: return Fault::Encrypted;
        default: return Fault::Damaged;
    }
}

// Opens the document in a reader process: its page count, and its first page measured.
Probe probe(const std::string& file, const std::atomic<bool>& cancel) {
    Probe result;
    preview::detail::Isolation isolation;
    // The reader process gets kProbeTime to answer, at most 64 bytes of answer, and the caller's
    // cancel flag.
    isolation.time = kProbeTime;
    isolation.answerBytes = 64;
    isolation.cancel = &cancel;
    // A good answer is the mark kPdfProbeStarted, then status 0 and a nonzero page count; a
    // nonzero status turns the value into a QPdfDocument::Error, and a failed read stays Damaged
    // unless it hit the time limit.
    const auto read = [&result](preview::detail::Reader& reader, std::string& cause) {
        std::uint32_t mark = 0;
        if (!reader.number(mark) || mark != kPdfProbeStarted) {
            cause = reader.cause();
            if (reader.timedOut()) result.fault = Fault::TimedOut;
            return false;
        }
        std::uint32_t status = 0;
        std::uint32_t value = 0;
        if (!reader.number(status) || !reader.number(value)) {
            cause = reader.cause();
            if (reader.timedOut()) result.fault = Fault::TimedOut;
            return false;
        }
        if (status != 0) {
            result.fault = faultOf(static_cast<QPdfDocument::Error>(value));
            cause = "not a readable PDF document (error " + std::to_string(value) + ")";
            return false;
        }
        if (value == 0) {
            cause = "the document has no page";
            return false;
        }
        return true;
    };
    const preview::detail::Job job{"pdf", {file}, "unitarc-pdfprobe"};
    result.ok = preview::detail::runIsolated(isolation, job, read, result.cause);
    // Cancellation overrides any other fault, so start returns without reporting anything.
    if (cancel) result.fault = Fault::Cancelled;
    return result;
}

std::intmax_t sizeOf(const std::string& file) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    // -1 stands for an unknown size, which is passed on to faultText.
    return error ? -1 : static_cast<std::intmax_t>(size);
}

}  // namespace

PdfPage::PdfPage(QWidget* parent) : QWidget(parent), m_task(this) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_pager = new QToolBar(this);
    m_pager->setObjectName(QStringLiteral("tbPdfPages"));
    m_pager->setMovable(false);
    QAction* previous = m_pager->addAction(QStringLiteral("上一页"));
    m_pageBox = new QSpinBox(m_pager);
    m_pageBox->setObjectName(QStringLiteral("sePdfPage"));
    // With tracking off, typing "250" jumps only once the number is entered, not to 2 and 25 on
    // the way.
    m_pageBox->setKeyboardTracking(false);
    m_pager->addWidget(m_pageBox);
    m_pageCount = new QLabel(m_pager);
    m_pager->addWidget(m_pageCount);
    QAction* next = m_pager->addAction(QStringLiteral("下一页"));
    m_pager->hide();
    layout->addWidget(m_pager);

    m_view = new QPdfView(this);
    m_view->setObjectName(QStringLiteral("pdfPages"));
    m_view->setPageMode(QPdfView::PageMode::MultiPage);
    m_view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    layout->addWidget(m_view, 1);

    // The buttons only step the spin box; its valueChanged does the jump, so its range bounds
    // them.
    connect(previous, &QAction::triggered, this, [this] { m_pageBox->stepDown(); });
    connect(next, &QAction::triggered, this, [this] { m_pageBox->stepUp(); });
    // The spin box counts from 1, goToPage from 0.
    connect(m_pageBox, &QSpinBox::valueChanged, this, [this](int page) { goToPage(page - 1); });
}

PdfPage::~PdfPage() {
    // Stops the opening first, so nothing is posted to a page being destroyed, then detaches the
    // document from the view before the children are deleted.
    m_task.stop();
    m_view->setDocument(nullptr);
}

void PdfPage::clear() {
    m_task.stop();
    m_loading = false;
    m_pager->hide();
    m_view->setDocument(nullptr);
    // The view's renderer thread may still hold a request for it: closed now, deleted later.
    if (m_document) {
        m_document->close();
        m_document->deleteLater();
    }
    m_document = nullptr;
}

void PdfPage::start(const QString& path) {
    // clear stops any earlier opening and drops the earlier document; m_loading then stays true
    // until show or fail.
    clear();
    m_loading = true;
    const std::string file = path.toStdString();
    // The worker needs this to hand the loaded document over to the page's thread.
    QThread* uiThread = thread();
    m_task.start([this, file, path, uiThread](const std::atomic<bool>& cancel, const BackgroundTask::Post& post) {
        // The document is loaded in this process only after the reader process has read it within
        // the time limit.
        Probe checked = probe(file, cancel);
        // Nothing is posted: clear already reset m_loading, and no finished is due.
        if (checked.fault == Fault::Cancelled) return;
        if (!checked.ok) {
            diag::report("previewFile", file + ": " + checked.cause);
            // The size of the file is read here, on the worker, along with the fault text.
            const QString detail = QString::fromStdString(preview::faultText(checked.fault, {}, sizeOf(file)));
            post([this, detail] { fail(detail); });
            return;
        }
        // Loaded here, handed to the page's thread; a document no longer wanted is deleted
        // there, as the object of that thread it now is.
        struct Handover {
            QPdfDocument* document = nullptr;
            ~Handover() {
                if (document) document->deleteLater();
            }
        };
        // If the task stops before the posted call runs, the last reference's destructor deletes
        // the document with deleteLater; show takes it with exchange, leaving nothing to delete.
        auto handover = std::make_shared<Handover>();
        handover->document = new QPdfDocument;
        const QPdfDocument::Error error = handover->document->load(path);
        // Moved straight after loading, before the cancel check, so every way out deletes the
        // document on the page's thread.
        handover->document->moveToThread(uiThread);
        if (cancel) return;
        if (error != QPdfDocument::Error::None) {
            diag::report("previewFile", file + ": not a readable PDF document");
            const QString detail = QString::fromStdString(preview::faultText(faultOf(error), {}, sizeOf(file)));
            post([this, detail] { fail(detail); });
            return;
        }
        post([this, handover] { show(std::exchange(handover->document, nullptr)); });
    });
}

// Once reparented, the document belongs to the page until clear closes it and deletes it later.
void PdfPage::show(QPdfDocument* document) {
    document->setParent(this);
    m_document = document;
    const int pages = document->pageCount();
    // For example, 1500 pages gives single-page mode and a pager from 1 to 1500, while 999 pages
    // gives the continuous layout with the pager hidden.
    const bool single = pages >= kSinglePageFrom;
    // Set before the document: the continuous layout would measure every page at once.
    m_view->setPageMode(single ? QPdfView::PageMode::SinglePage : QPdfView::PageMode::MultiPage);
    m_view->setDocument(document);
    if (single) {
        // Blocked so that setting value 1 does not call goToPage.
        const QSignalBlocker quiet(m_pageBox);
        m_pageBox->setRange(1, pages);
        m_pageBox->setValue(1);
        m_pageCount->setText(QStringLiteral(" / 共 %1 页 ").arg(pages));
    }
    m_pager->setVisible(single);
    m_loading = false;
    emit finished();
}

void PdfPage::fail(const QString& detail) {
    m_loading = false;
    emit failed(detail);
    emit finished();
}

void PdfPage::goToPage(int page) {
    // The page is 0-based; with no document or an out-of-range page nothing happens, and the jump
    // keeps the current zoom.
    if (!m_document || page < 0 || page >= m_document->pageCount()) return;
    m_view->pageNavigator()->jump(page, {}, m_view->pageNavigator()->currentZoom());
}

}  // namespace unitarc::ui
