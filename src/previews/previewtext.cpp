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

// Pieces posted but not yet shown: the reader waits beyond this, so that a page slower than
// the reader never holds the text twice.
constexpr int kPiecesInFlight = 4;

std::intmax_t sizeOf(const std::string& file) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    return error ? -1 : static_cast<std::intmax_t>(size);
}

QString progressText(std::uintmax_t bytes) {
    return QStringLiteral("正在读取…已读取 %1").arg(QString::fromStdString(preview::sizeText(bytes)));
}

}  // namespace

TextReading::TextReading(QPlainTextEdit* plain, QTextEdit* rich, QLabel* progress, QObject* parent)
    : QObject(parent), m_plain(plain), m_rich(rich), m_progress(progress), m_task(this) {
    m_progress->hide();
}

TextReading::~TextReading() { m_task.stop(); }

void TextReading::clear() {
    m_task.stop();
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
    auto inFlight = std::make_shared<std::atomic<int>>(0);
    m_task.start([this, file, kind, inFlight](const std::atomic<bool>& cancel, const BackgroundTask::Post& post) {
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
                while (inFlight->load() >= kPiecesInFlight && !cancel)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ++*inFlight;
                read += piece.size();
                post([this, inFlight, read, text = QString::fromUtf8(piece.data(), static_cast<qsizetype>(piece.size()))] {
                    --*inFlight;
                    append(text, read);
                });
            };
            ok = kind == Kind::Word ? preview::readDocx(file, sink, failure, &cancel)
                                    : preview::readText(file, sink, failure, &cancel);
        }
        if (!ok && failure.fault == preview::Fault::Cancelled) return;
        if (!ok) diag::report("previewFile", file + ": " + failure.cause);
        const QString detail =
            ok ? QString() : QString::fromStdString(preview::faultText(failure.fault, failure.part, sizeOf(file)));
        post([this, ok, detail] { end(ok, detail); });
    });
}

void TextReading::append(const QString& piece, std::uintmax_t readBytes) {
    // A cursor of its own: the view stays where the reader is.
    QTextCursor cursor(m_plain->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(piece);
    m_progress->setText(progressText(readBytes));
}

void TextReading::end(bool ok, const QString& detail) {
    m_loading = false;
    m_progress->hide();
    if (!ok) emit failed(detail);
    emit finished();
}

}  // namespace unitarc::ui
