/*
 * Shows a material's file in one of three places: the common preview page, a financial report in
 * its own sheet book, or the host's viewer. Each entry point first turns a resource reference into
 * the resource's file through resolveReference, and stops quietly when the project's folder is
 * gone. The two previews warn of a file they cannot show. That warning comes either at once or
 * later through the loadFailed connections made in the constructor.
 */
#include "ui/materialviewer.h"

#include "package/writing.h"
#include "platform/diag.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "preview/readers.h"
#include "store/droprules.h"
#include "store/records.h"
#include "store/schema.h"
#include "previews/previews.h"
#include "previews/previewsheet.h"
#include "ui/guard.h"
#include "ui/prompt.h"
#include "ui/qttexts.h"

namespace unitarc::ui {

namespace {

constexpr const char* kFormatError = "资料的文件格式有误！";
constexpr const char* kFileMissing = "资料的文件不存在！";
constexpr const char* kViewerCaption = "被审计单位资料：";
constexpr int kViewMode = 1;
// What userDoResRight returns when the user may not change the resource; any other result leaves
// readOnly as the material's tag set it.
constexpr int kNoRightToChange = -91;
// A ResID the host's rights take as a number.
constexpr std::size_t kMaxRightsIdDigits = 9;

}  // namespace

MaterialViewer::MaterialViewer(const Context& ctx, FilePreview& preview, SheetBook& financeBook)
    : m_ctx(ctx), m_preview(preview), m_financeBook(financeBook) {
    // Files are read off the UI thread: what shows nothing is warned of when its reading ends.
    m_loadFailed = QObject::connect(&preview, &FilePreview::loadFailed, &preview,
                                    [this](const QString& detail) { guarded([&] { showFormatWarning(detail); }); });
    m_financeFailed = QObject::connect(&financeBook, &SheetBook::loadFailed, &financeBook,
                                       [this](const QString& detail) { guarded([&] { showFormatWarning(detail); }); });
}

// Both lambdas capture this; cutting the connections here stops a late loadFailed from reaching a
// destroyed viewer.
MaterialViewer::~MaterialViewer() {
    QObject::disconnect(m_loadFailed);
    QObject::disconnect(m_financeFailed);
}

bool MaterialViewer::resolveReference(std::string& path) const {
    // A plain path passes through unchanged and counts as success.
    if (!store::isResourceReference(path)) return true;
    const std::string folder = m_ctx.host.prjFolder(m_ctx.serial);
    if (folder.empty() || !fs::isDirectory(folder)) return false;
    const std::optional<std::string> resId = store::referencedResource(path);
    // A reference with no readable ResID leaves an empty path, so callers find no file to show.
    path = resId ? store::resourceFilePath(m_ctx, *resId) : std::string();
    return true;
}

void MaterialViewer::showFormatWarning(const QString& detail) const {
    QString text = QString::fromUtf8(kFormatError);
    if (!detail.isEmpty()) text += QLatin1Char('\n') + detail;
    prompt().warning(text, applicationTitle());
}

void MaterialViewer::previewFile(const QString& path) {
    std::string file = path.toStdString();
    if (!resolveReference(file)) return;
    bool shown = false;
    try {
        // A false result, or an exception logged by diag, both lead to the warning below, with the
        // preview's own account of its last failure as detail.
        shown = m_preview.previewFile(qs(file));
    } catch (...) {
        diag::reportCurrent("previewFile");
    }
    if (!shown) showFormatWarning(m_preview.lastFailure());
}

int MaterialViewer::previewFinanceFile(const QString& path) {
    std::string file = path.toStdString();
    if (!resolveReference(file)) return 0;
    // Cleared before any check, so a failed load never leaves the previous item's report on show.
    m_financeBook.clear();
    if (!fs::isFile(file)) {
        prompt().warning(QString::fromUtf8(kFileMissing), applicationTitle());
        return 0;
    }
    // Only extensions whose reader is a workbook are loaded; any other gets the plain format
    // warning without being opened.
    if (!preview::isWorkbook(preview::readerFor(fs::extension(file)))) {
        showFormatWarning();
        return 0;
    }
    bool loaded = false;
    try {
        QString cause;
        loaded = m_financeBook.loadFile(qs(file), &cause);
        // The cause goes only to the diagnostic log; the user sees the warning without detail.
        if (!loaded) diag::report("previewFinanceFile", file + ": " + cause.toStdString());
    } catch (...) {
        diag::reportCurrent("previewFinanceFile");
    }
    if (!loaded) showFormatWarning();
    // Every path returns 0, whatever was shown.
    return 0;
}

void MaterialViewer::viewMaterial(int kind, const std::string& code, const std::string& dirId,
                                  const std::string& name) {
    const std::string caption = kViewerCaption + name;
    const std::string relative = store::materialFilePath(m_ctx, kind, code, dirId);
    std::string path = relative.empty() ? std::string() : m_ctx.folder + relative;
    // Writable only when the material's KQTag field is exactly "1".
    bool readOnly = store::materialField(m_ctx, kind, code, dirId, schema::col::KQTag) != "1";
    host::Host& host = m_ctx.host;

    if (store::isResourceReference(path)) {
        const std::string resId = store::referencedResource(path).value_or(std::string());
        const std::string typeName = store::resField(host, resId, schema::col::ResTypeName);
        // std::stoi needs an int: nine digits at most (999999999) always fit, while a tenth could
        // overflow, so a longer ResID skips the rights check.
        if (!resId.empty() && resId.size() <= kMaxRightsIdDigits &&
            host.userDoResRight(std::stoi(resId), host.curUUID()) == kNoRightToChange)
            readOnly = true;
        if (text::upperLatin(typeName).find(store::kHostTypePrefix) != std::string::npos) {
            // A working paper is seen as the Word document the host makes of it, never changed.
            readOnly = true;
            path = package::newWordExportPath(host);
            std::string warning;
            // A failed export is warned of but does not stop here: the viewer still opens the path
            // if a file exists there.
            if (package::exportWorkingPaperToWord(host, typeName, resId, path, &warning) == -1)
                prompt().warning(qs(warning), applicationTitle());
        } else if (!resolveReference(path)) {
            return;
        }
    } else if (!path.empty()) {
        path = fs::resolveCase(path);
    }
    // A path that is empty or names no file opens nothing and shows no message.
    if (!path.empty() && fs::isFile(path)) host.viewFileEx(path, kViewMode, caption, readOnly);
}

}  // namespace unitarc::ui
