#pragma once
// The previews of the management window and its view button: a material's file shown by its
// extension on the common page, a financial-data report in its own sheet book, and the file
// handed to the host's viewer (a working paper as the Word document the host makes of it).
// A resource reference ("|" + ResID) stands for the project resource's file.
#include <QMetaObject>
#include <QString>

#include <string>

#include "shell/context.h"

namespace unitarc::ui {

class FilePreview;
class SheetBook;

class MaterialViewer {
public:
    MaterialViewer(const Context& ctx, FilePreview& preview, SheetBook& financeBook);
    ~MaterialViewer();
    MaterialViewer(const MaterialViewer&) = delete;
    MaterialViewer& operator=(const MaterialViewer&) = delete;

    // The file on the common page; a failure to show it is warned of, at once or when the
    // reading off the UI thread fails, with what went wrong on the next line. When the
    // project's folder is missing a reference changes nothing.
    void previewFile(const QString& path);
    // A financial-data item's report in the sheet book, with its warnings. 0.
    int previewFinanceFile(const QString& path);
    // btnViewFileClick: the material's file in the host's viewer, read only unless the
    // material was made here and the user may change its resource.
    void viewMaterial(int kind, const std::string& code, const std::string& dirId, const std::string& name);

private:
    // A resource reference in the path becomes the resource's file ("" when it has none);
    // false when the project's folder is missing and the caller stops.
    bool resolveReference(std::string& path) const;
    // The message, then the detail of the failure when there is one.
    void showFormatWarning(const QString& detail = {}) const;

    Context m_ctx;
    FilePreview& m_preview;
    SheetBook& m_financeBook;
    QMetaObject::Connection m_loadFailed;
    QMetaObject::Connection m_financeFailed;
};

}  // namespace unitarc::ui
