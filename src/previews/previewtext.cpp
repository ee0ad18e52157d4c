/*
 * Streams a file into the page's boxes from a background task. For plain text and Word documents,
 * the reader thread posts pieces to the UI thread; receive gathers them in m_arrived, and flush
 * appends them to the end of the plain box, either at once or when the single-shot timer fires. A
 * rich-text file is read whole and converted to HTML, and one post sets the rich box. A shared
 * atomic counts the bytes posted but not yet flushed: the reader sleeps while that count is at the
 * limit, and flush releases it. end is posted last; it flushes what remains and emits failed and
 * then finished.
 */
#include "previews/previewtext.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/diag.h"
#include "platform/fs.h"
#include "preview/docx.h"
#include "preview/result.h"
#include "preview/rtf.h"
#include "preview/textfile.h"

namespace unitarc::ui {

namespace {

// Text read but not yet in the box: the reader waits beyond this, so that a page slower than
// the reader never holds the text twice.
constexpr std::size_t kMaxUnshownBytes = 8u << 20;
// What arrived goes into the box at this size, or after this time.
constexpr qsizetype kFlushChars = 1 << 20;
constexpr int kFlushMs = 200;

// The error_code overload is used, so a missing or unreadable file gives -1 for the failure text
// instead of throwing.
std::intmax_t sizeOf(const std::string& file) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    return error ? -1 : static_cast<std::intmax_t>(size);
}

// start shows this with 0 before any piece arrives, and flush updates it with the running total.
QString progressText(std::uintmax_t bytes) {
    return QStringLiteral("正在读取…已读取 %1").arg(QString::fromStdString(preview::sizeText(bytes)));
}

}  // namespace

// The timer is single-shot, so a burst of pieces gets one flush kFlushMs after the first of them,
// not one flush every interval.
TextReading::TextReading(QPlainTextEdit* plain, QTextEdit* rich, QLabel* progress, QObject* parent)
    : QObject(parent), m_plain(plain), m_rich(rich), m_progress(progress), m_task(this) {
    m_progress->hide();
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(kFlushMs);
    connect(&m_flushTimer, &QTimer::timeout, this, &TextReading::flush);
}

// The task is stopped in the body, before any member is destroyed: members go in reverse order,
// and m_arrived, the counter and the timer, which the posts use, are declared after m_task.
TextReading::~TextReading() { m_task.stop(); }

// Every counter is reset along with the boxes, so the next start begins from zero; start replaces
// m_unshownBytes itself.
void TextReading::clear() {
    m_task.stop();
    m_flushTimer.stop();
    m_arrived.clear();
    m_arrivedBytes = 0;
    m_readBytes = 0;
    m_loading = false;
    m_progress->hide();
    m_plain->clear();
    m_rich->clear();
}

void TextReading::start(const QString& path, Kind kind) {
    clear();
    m_plain->setVisible(kind != Kind::Rich);
    m_rich->setVisible(kind == Kind::Rich);
    m_loading = true;
    m_progress->setText(progressText(0));
    m_progress->show();
    const std::string file = path.toStdString();
    // Each reading gets a fresh counter, captured by value, so a reader from an earlier reading
    // that still holds the old counter cannot move the new one.
    auto unshown = std::make_shared<std::atomic<std::size_t>>(0);
    m_unshownBytes = unshown;
    m_task.start([this, file, kind, unshown](const std::atomic<bool>& cancel, const BackgroundTask::Post& post) {
        preview::Failure failure;
        bool ok = false;
        if (kind == Kind::Rich) {
            std::string bytes;
            ok = fs::readFile(file, bytes);
            if (!ok) failure = {"cannot read the text", preview::Fault::Unreadable, {}};
            if (ok && !cancel) {
                QString html = QString::fromStdString(preview::rtfToHtml(bytes));
                post([this, html = std::move(html)] { m_rich->setHtml(html); });
            }
        } else {
            std::uintmax_t read = 0;
            const preview::TextSink sink = [&](std::string_view piece) {
                // While 8 MiB posted but not yet flushed are outstanding, the reader waits a
                // millisecond at a time until flush lowers the count or the reading is cancelled.
                while (unshown->load() >= kMaxUnshownBytes && !cancel)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                *unshown += piece.size();
                // This is a running total since the start, posted with each piece so the progress
                // line shows everything read up to that piece.
                read += piece.size();
                // Lines as the box's own paragraph separators: it splits them much faster than
                // "\n", and gives "\n" back for them.
                QString text = QString::fromUtf8(piece.data(), static_cast<qsizetype>(piece.size()));
                text.replace(QLatin1Char('\n'), QChar::ParagraphSeparator);
                post([this, read, bytes = piece.size(), text = std::move(text)] { receive(text, bytes, read); });
            };
            ok = kind == Kind::Word ? preview::readDocx(file, sink, failure, &cancel)
                                    : preview::readText(file, sink, failure, &cancel);
        }
        // A cancelled reading ends with no report and no end post, so neither failed nor finished
        // is emitted for it.
        if (!ok && failure.fault == preview::Fault::Cancelled) return;
        if (!ok) diag::report("previewFile", file + ": " + failure.cause);
        const QString detail =
            ok ? QString() : QString::fromStdString(preview::faultText(failure.fault, failure.part, sizeOf(file)));
        post([this, ok, detail] { end(ok, detail); });
    });
}

void TextReading::receive(const QString& piece, std::size_t bytes, std::uintmax_t readBytes) {
    m_arrived += piece;
    m_arrivedBytes += bytes;
    m_readBytes = readBytes;
    // The first screen at once, the rest together.
    if (m_plain->document()->isEmpty() || m_arrived.size() >= kFlushChars)
        flush();
    else if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

void TextReading::flush() {
    m_flushTimer.stop();
    if (!m_arrived.isEmpty()) {
        // A cursor of its own: the view stays where the reader is.
        QTextCursor cursor(m_plain->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(m_arrived);
        m_arrived.clear();
    }
    // Releases the waiting reader. Example: with 9 MiB counted, flushing 3 MiB drops the count to
    // 6 MiB, below the limit, so the reader resumes.
    if (m_unshownBytes) *m_unshownBytes -= m_arrivedBytes;
    m_arrivedBytes = 0;
    m_progress->setText(progressText(m_readBytes));
}

// Flushing first makes the last pieces still waiting on the timer show before finished is emitted.
void TextReading::end(bool ok, const QString& detail) {
    flush();
    m_loading = false;
    m_progress->hide();
    if (!ok) emit failed(detail);
    emit finished();
}

}  // namespace unitarc::ui
