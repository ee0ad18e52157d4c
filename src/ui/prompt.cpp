/*
 * Implements the prompt seam with Qt message boxes and file dialogs, and chooses between them and
 * a test's prompt on each call. Without a QApplication, message boxes and questions write their
 * kind, caption and text to standard error. In that case questions answer no or Cancel and file
 * dialogs return empty, so nothing blocks. File dialogs remember, per title, where the user last
 * chose. The free functions caption most boxes with the application's title.
 */
#include "ui/prompt.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include <sqlite3.h>

#include <cstdio>

#include "ui/filedialog.h"
#include "ui/windowstate.h"

namespace unitarc::ui {

namespace {

// Dialogs need widgets; a host without them (headless) gets the text on standard error.
bool haveWidgets() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

// May be null when no window of the application is active; the box then has no parent.
QWidget* dialogParent() { return QApplication::activeWindow(); }


// The texts keep the CR LF (or lone CR) line breaks they were written with; a label wants
// plain ones.
QString shown(const QString& text) {
    QString plain = text;
    // CR LF is replaced before a lone CR, since the other order would turn "a\r\nb" into "a\n\nb".
    return plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

void toStandardError(const char* kind, const QString& text, const QString& caption) {
    // Text goes out in the local 8-bit encoding the console expects.
    std::fprintf(stderr, "%s: %s: %s\n", kind, caption.toLocal8Bit().constData(), text.toLocal8Bit().constData());
}

class DialogPrompt final : public Prompt {
public:
    void information(const QString& text, const QString& caption) override {
        if (!haveWidgets()) return toStandardError("information", text, caption);
        QMessageBox::information(dialogParent(), caption, shown(text), QMessageBox::Ok);
    }
    bool informationWithAction(const QString& text, const QString& caption, const QString& action) override {
        if (!haveWidgets()) {
            toStandardError("information", text, caption);
            // Headless, the extra action is never taken.
            return false;
        }
        QMessageBox box(QMessageBox::Information, caption, shown(text), QMessageBox::Ok, dialogParent());
        QPushButton* extra = box.addButton(action, QMessageBox::ActionRole);
        box.setDefaultButton(QMessageBox::Ok);
        // Blocks until the box closes; any way of closing other than the extra button gives false.
        box.exec();
        return box.clickedButton() == extra;
    }
    void warning(const QString& text, const QString& caption) override {
        if (!haveWidgets()) return toStandardError("warning", text, caption);
        QMessageBox::warning(dialogParent(), caption, shown(text), QMessageBox::Ok);
    }
    void error(const QString& text, const QString& caption) override {
        if (!haveWidgets()) return toStandardError("error", text, caption);
        QMessageBox::critical(dialogParent(), caption, shown(text), QMessageBox::Ok);
    }
    bool question(const QString& text, const QString& caption) override {
        if (!haveWidgets()) {
            toStandardError("question", text, caption);
            return false;
        }
        return QMessageBox::question(dialogParent(), caption, shown(text), QMessageBox::Ok | QMessageBox::Cancel,
                                     QMessageBox::Ok) == QMessageBox::Ok;
    }
    SaveAnswer askSave(const QString& text, const QString& caption) override {
        if (!haveWidgets()) {
            toStandardError("question", text, caption);
            // Cancel commits to neither saving nor discarding.
            return SaveAnswer::Cancel;
        }
        QMessageBox box(QMessageBox::Question, caption, shown(text), QMessageBox::NoButton, dialogParent());
        QPushButton* save = box.addButton(QStringLiteral("保存"), QMessageBox::AcceptRole);
        QPushButton* discard = box.addButton(QStringLiteral("不保存"), QMessageBox::DestructiveRole);
        QPushButton* cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
        box.setDefaultButton(save);
        // Escape and closing the box press neither save nor discard, so they fall through to
        // Cancel.
        box.setEscapeButton(cancel);
        box.exec();
        if (box.clickedButton() == save) return SaveAnswer::Save;
        if (box.clickedButton() == discard) return SaveAnswer::Discard;
        return SaveAnswer::Cancel;
    }
    // Each dialog title is one purpose: it opens where the user last chose under it.
    QStringList openFiles(const QString& title, const QString& filter, const QString& folder) override {
        if (!haveWidgets()) return {};
        const QStringList files = runFileDialog(dialogParent(), FileDialogMode::OpenMany, title, filter,
                                                folder.isEmpty() ? lastFolder(title) : folder);
        // The first chosen file's folder is what the title remembers.
        if (!files.isEmpty()) keepLastFolder(title, files.front());
        return files;
    }
    QString openFile(const QString& title, const QString& filter) override {
        if (!haveWidgets()) return {};
        // value(0) gives an empty string when the dialog was cancelled.
        const QString file = runFileDialog(dialogParent(), FileDialogMode::OpenOne, title, filter, lastFolder(title)).value(0);
        keepLastFolder(title, file);
        return file;
    }
    QString saveFile(const QString& title, const QString& filter, const QString& suggestedName) override {
        if (!haveWidgets()) return {};
        const QString folder = lastFolder(title);
        // A bare name starts in the remembered folder: folder "/d" and name "a.zip" give
        // "/d/a.zip"; an absolute name, or a missing folder or name, is used as given.
        const QString start = folder.isEmpty() || suggestedName.isEmpty() || QFileInfo(suggestedName).isAbsolute()
                                  ? suggestedName
                                  : folder + QLatin1Char('/') + suggestedName;
        const QString file = runFileDialog(dialogParent(), FileDialogMode::Save, title, filter, start).value(0);
        keepLastFolder(title, file);
        return file;
    }
};

DialogPrompt g_dialogs;
// Not owned: set by installPrompt and checked on every prompt() call.
Prompt* g_installed = nullptr;

}  // namespace

// Falls back to the real dialogs whenever nothing is installed.
Prompt& prompt() { return g_installed ? *g_installed : g_dialogs; }

void installPrompt(Prompt* p) { g_installed = p; }

QString applicationTitle() { return QGuiApplication::applicationDisplayName(); }

void infoBox(const QString& text) { prompt().information(text, applicationTitle()); }

void errorBox(const QString& text) { prompt().error(text, applicationTitle()); }

QString databaseErrorText(int code, const char* what) {
    const char* meaning = nullptr;
    switch (code) {
    case SQLITE_READONLY: meaning = "数据库是只读的，修改没有保存。"; break;
    case SQLITE_FULL: meaning = "磁盘空间已满，修改没有保存。"; break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: meaning = "数据库正被其他程序使用，请稍后再试。"; break;
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN: meaning = "读写数据库文件失败。"; break;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: meaning = "数据库文件已损坏。"; break;
    // Only these primary codes have a meaning; an extended code such as SQLITE_IOERR_WRITE differs
    // from SQLITE_IOERR and gets the database's words alone.
    default: return QString::fromUtf8(what);
    }
    return QString::fromUtf8(meaning) + QLatin1Char('\n') + QString::fromUtf8(what);
}

}  // namespace unitarc::ui
