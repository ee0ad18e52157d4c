/*
 * Shows Qt's own, non-native file dialog with a proxy over its file-system model. The proxy
 * formats the size, type and modification columns with the default QLocale and gives the headers
 * Chinese titles. runFileDialog installs the proxy, sets the file and accept modes from the
 * requested mode, and runs the dialog modally.
 */
#include "ui/filedialog.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLocale>
#include <QMimeDatabase>

namespace unitarc::ui {

namespace {

// The columns of the dialog's list.
enum Column { kName = 0, kSize = 1, kType = 2, kModified = 3 };

}  // namespace

QVariant ChineseFileList::data(const QModelIndex& index, int role) const {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    // The name column, roles other than display, and a source that is not a QFileSystemModel all
    // pass through unchanged.
    if (role != Qt::DisplayRole || !files || index.column() == kName) return QIdentityProxyModel::data(index, role);
    const QModelIndex source = mapToSource(index);
    const QFileInfo info = files->fileInfo(source);
    const QLocale locale;
    switch (index.column()) {
    case kSize:
        // Folders show no size.
        return info.isDir() ? QString() : locale.formattedDataSize(info.size());
    case kType:
        if (info.isDir()) return QStringLiteral("文件夹");
        // The type is the MIME type's description for the file.
        return QMimeDatabase().mimeTypeForFile(info).comment();
    case kModified:
        return locale.toString(info.lastModified(), QLocale::ShortFormat);
    default:
        return QIdentityProxyModel::data(index, role);
    }
}

QVariant ChineseFileList::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        switch (section) {
        case kName: return QStringLiteral("名称");
        case kSize: return QStringLiteral("大小");
        case kType: return QStringLiteral("类型");
        case kModified: return QStringLiteral("修改日期");
        default: break;
        }
    }
    return QIdentityProxyModel::headerData(section, orientation, role);
}

QStringList runFileDialog(QWidget* parent, FileDialogMode mode, const QString& title, const QString& filter,
                          const QString& start) {
    QFileDialog dialog(parent, title, start, filter);
    // A desktop's own dialog follows the system's language, which may be none.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The proxy is parented to the dialog and goes with it.
    dialog.setProxyModel(new ChineseFileList(&dialog));
    switch (mode) {
    case FileDialogMode::OpenOne: dialog.setFileMode(QFileDialog::ExistingFile); break;
    case FileDialogMode::OpenMany: dialog.setFileMode(QFileDialog::ExistingFiles); break;
    case FileDialogMode::Save:
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        break;
    }
    // Cancelling yields an empty list.
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles();
}

}  // namespace unitarc::ui
