#pragma once
// Qt's own file dialog, in Chinese down to its sizes, dates and type names. The dialog's list
// formats these with the system's locale, which may be C: a list of our own on top of it
// formats them with the default locale, which the plug-in makes Chinese.
#include <QIdentityProxyModel>
#include <QStringList>

class QWidget;

namespace unitarc::ui {

class ChineseFileList : public QIdentityProxyModel {
    Q_OBJECT
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
};

enum class FileDialogMode { OpenOne, OpenMany, Save };

// Runs the dialog modally: the chosen paths, empty when cancelled. start is a folder or a
// file name (for saving, the suggested name); filter in Qt's form.
QStringList runFileDialog(QWidget* parent, FileDialogMode mode, const QString& title, const QString& filter,
                          const QString& start = {});

}  // namespace unitarc::ui
