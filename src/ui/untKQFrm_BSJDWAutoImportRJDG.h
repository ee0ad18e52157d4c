#pragma once
// The choice of the project's diaries and working papers that the arrangement window imports
// into a folder of an entity's audit materials: a check tree of both kinds under the project.
// Its two lists of ResIDs keep diaries and working papers apart.
#include <QDialog>
#include <QIcon>
#include <QList>
#include <QStringList>

#include <memory>

#include "shell/context.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace Ui {
class TKQFrm_BSJDWAutoImportRJDG;
}

namespace unitarc::ui {

class TKQFrm_BSJDWAutoImportRJDG : public QDialog {
    Q_OBJECT

public:
    // What a resource node carries besides its caption and image.
    static constexpr int ResIdRole = Qt::UserRole + 1;
    static constexpr int ResTypeNameRole = Qt::UserRole + 2;

    // On a context whose host connections must outlive the dialog. Fills the tree; an error
    // while filling it ends the creation.
    explicit TKQFrm_BSJDWAutoImportRJDG(const Context& ctx, QWidget* parent = nullptr);
    ~TKQFrm_BSJDWAutoImportRJDG() override;

    QTreeWidget* trvRJDG() const;
    // After OK: the chosen ResIDs in decimal, in tree order.
    const QStringList& diaryList() const { return m_diaries; }
    const QStringList& workingPaperList() const { return m_workingPapers; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    QTreeWidgetItem* addNode(QTreeWidgetItem* parent, const QString& caption, int image);
    void btnOKClick();
    void btnAllClick();
    // Files the resource nodes into the two lists, every one or the ticked ones, and closes with OK.
    void choose(bool tickedOnly);

    Context m_ctx;
    std::unique_ptr<Ui::TKQFrm_BSJDWAutoImportRJDG> m_ui;
    QList<QIcon> m_images;
    QStringList m_diaries, m_workingPapers;
    bool m_centred = false;
};

}  // namespace unitarc::ui
