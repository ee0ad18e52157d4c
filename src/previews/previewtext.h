#pragma once
// The text page's reading: a ".TXT" or ".DOCX" read off the UI thread and appended in pieces
// to a plain-text box, its first screen shown at once and the amount read below it; a ".RTF"
// converted off the UI thread and shown formatted. A new reading stops the one before, and
// so does the page's end: nothing of a stopped reading is shown after it.
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <memory>

#include "previews/backgroundtask.h"

class QLabel;
class QPlainTextEdit;
class QTextEdit;

namespace unitarc::ui {

class TextReading : public QObject {
    Q_OBJECT

public:
    enum class Kind { Plain, Rich, Word };

    TextReading(QPlainTextEdit* plain, QTextEdit* rich, QLabel* progress, QObject* parent = nullptr);
    ~TextReading() override;

    // Empties both boxes and starts reading the file into the one for its kind.
    void start(const QString& path, Kind kind);
    // Stops the reading and empties the boxes.
    void clear();
    bool loading() const { return m_loading; }

signals:
    // The reading failed: the words for the user (faultText). What was shown stays.
    void failed(const QString& detail);
    void finished();

private:
    void receive(const QString& piece, std::size_t bytes, std::uintmax_t readBytes);
    // What has arrived into the box, at once.
    void flush();
    void end(bool ok, const QString& detail);

    QPlainTextEdit* m_plain;
    QTextEdit* m_rich;
    QLabel* m_progress;
    BackgroundTask m_task;
    bool m_loading = false;
    // Pieces that arrived but are not in the box yet: put in together, since each change of
    // the box costs a layout and a paint of its own.
    QString m_arrived;
    std::size_t m_arrivedBytes = 0;
    std::uintmax_t m_readBytes = 0;
    std::shared_ptr<std::atomic<std::size_t>> m_unshownBytes;
    QTimer m_flushTimer;
};

}  // namespace unitarc::ui
