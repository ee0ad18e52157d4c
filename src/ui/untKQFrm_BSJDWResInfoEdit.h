#pragma once
// The material attribute dialog: the name and values of a financial-data item, the name and
// date of a financial or business material, or the fields of an audit material, asked for
// whenever the arrangement window places a material. It checks the name against the target
// folder as the material core does and asks before an overwrite; the caller reads the fields
// and hands them to the core.
#include <QDialog>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>

#include "platform/xml.h"
#include "shell/context.h"

class QLineEdit;

namespace Ui {
class TKQFrm_BSJDWResInfoEdit;
}

namespace unitarc::ui {

class ExtraCellEditors;
class StringGrid;

class TKQFrm_BSJDWResInfoEdit : public QDialog {
    Q_OBJECT

public:
    // The pages of pcResourceAttr, in order.
    enum Page { FinanceDataPage = 0, FinanceResourcePage, TransResourcePage, AuditResourcePage };

    // On a context whose connection must outlive the dialog.
    explicit TKQFrm_BSJDWResInfoEdit(const Context& ctx, QWidget* parent = nullptr);
    ~TKQFrm_BSJDWResInfoEdit() override;

    // Where the material goes: its kind (3 to 6), the target folder's key and the entity code;
    // and the extension its stored file will have (a file from disk's own, else ".xml"), which
    // the name must leave room for.
    void setTarget(int kind, const std::string& folderKey, const std::string& code,
                   const std::string& extension = ".xml");

    // The Prepare operations: each fills its page and shows it.
    // The name, and the data file's items with the new item's values filled in. A file that
    // cannot be loaded or shown is reported ("载入财务数据信息出错！") and answers false.
    bool prepareFinanceData(const QString& name, const QString& dataFilePath);
    void prepareFinanceResource(const QString& name);
    void prepareTransResource(const QString& name);
    void prepareAuditResource(const QString& title, const QString& type, const QString& subject);
    // A host diary or working paper keeps the title it was given.
    void setTitleReadOnly();

    // What the caller reads after the dialog closed with OK.
    bool overwrite() const { return m_overwrite; }
    const std::string& existingDirId() const { return m_existingDirId; }
    int page() const;
    // The trimmed name of the page in view (the title on the audit page).
    QString name() const;
    // The date of the financial or business material page, as a day number.
    double materialDate() const;
    struct AuditFields {
        QString title, type, docNo, sendDept, copyDept, topic;
        double created = 0;  // an empty 成文时间 gives 0
        double filed = 0;
    };
    AuditFields auditFields() const;
    // xmlObj: the item's data file with the grid's values written back by OK.
    const xml::Document& xmlObj() const { return m_xmlObj; }
    // The value spaces of the data file's items, one per grid row from row 1, "," between values.
    const QStringList& valueSpaces() const;

    // btnOKClick, as the button runs it.
    void confirm();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showPage(Page page);
    // The name field of the page in view; none for a page without one.
    QLineEdit* nameEdit() const;

    Context m_ctx;
    std::unique_ptr<Ui::TKQFrm_BSJDWResInfoEdit> m_ui;
    int m_kind = 0;
    std::string m_folderKey, m_code, m_extension = ".xml";
    xml::Document m_xmlObj;
    std::unique_ptr<ExtraCellEditors> m_cellEditors;
    bool m_overwrite = false;
    std::string m_existingDirId;
    bool m_centred = false;
};

}  // namespace unitarc::ui
