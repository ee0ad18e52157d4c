#pragma once
// The one seam through which the plug-in talks to the user in modal boxes: message boxes,
// questions and file dialogs. Windows call prompt(); tests install a ScriptedPrompt
// (prompt_scripted.h) so nothing ever waits for a click.
#include <QString>
#include <QStringList>

class QWidget;

namespace unitarc::ui {

class Prompt {
public:
    virtual ~Prompt() = default;

    // Message boxes with one OK button and the icon of their kind.
    virtual void information(const QString& text, const QString& caption) = 0;
    virtual void warning(const QString& text, const QString& caption) = 0;
    virtual void error(const QString& text, const QString& caption) = 0;
    // An information box with OK and a button for one more step (e.g. "打开文件夹"): true when
    // that button was chosen.
    virtual bool informationWithAction(const QString& text, const QString& caption, const QString& action) = 0;
    // A question with OK and Cancel: true for OK.
    virtual bool question(const QString& text, const QString& caption) = 0;
    // Before edits would be lost: 保存, 不保存 or 取消.
    enum class SaveAnswer { Save, Discard, Cancel };
    virtual SaveAnswer askSave(const QString& text, const QString& caption) = 0;

    // File dialogs: the chosen paths, empty when cancelled. filter is in Qt's form,
    // e.g. "数据包 (*.zip)"; folder is where the dialog starts (empty: where the user last chose
    // under the same title).
    virtual QStringList openFiles(const QString& title, const QString& filter, const QString& folder = QString()) = 0;
    virtual QString openFile(const QString& title, const QString& filter) = 0;
    virtual QString saveFile(const QString& title, const QString& filter, const QString& suggestedName) = 0;
};

// The installed prompt: real dialogs unless a test installed its own.
Prompt& prompt();
// Installs a prompt (not owned); nullptr puts the real dialogs back.
void installPrompt(Prompt* p);

// The application's title: the caption of most message boxes.
QString applicationTitle();
// An information box captioned with the application's title.
void infoBox(const QString& text);
// An error box captioned with the application's title.
void errorBox(const QString& text);
// The text of an error box for a database error: what it means for the user first, where the
// cause is one the user can act on (read-only, full disk, file in use, damaged file), then
// the database's own words.
QString databaseErrorText(int code, const char* what);

}  // namespace unitarc::ui
