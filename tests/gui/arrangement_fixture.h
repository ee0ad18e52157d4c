#pragma once
// The arrangement window over the management window's fake host: the window made and shown
// on first use, its parts by their component names, nodes reached by their texts, the rows a
// test wrote, and the answers to the modal dialogs that arranging brings up.
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QTreeView>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/db.h"
#include "tests/gui/gui_fixture.h"
#include "ui/resourcetreemodel.h"
#include "ui/untKQFrm_BSJDWResDrag.h"

namespace unitarc::test {

// Answers the modal dialogs that come up, in order, one act each; a dialog is rejected when
// its act left it open. A dialog beyond the acts, or acts left over, fail the test.
class DialogAnswers {
public:
    using Act = std::function<void(QDialog&)>;
    explicit DialogAnswers(const std::vector<Act>& acts) : m_acts(acts.begin(), acts.end()) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start(10);
    }
    ~DialogAnswers() {
        m_timer.stop();
        if (!m_acts.empty()) ADD_FAILURE() << m_acts.size() << " dialog(s) did not come up";
    }
    DialogAnswers(const DialogAnswers&) = delete;
    DialogAnswers& operator=(const DialogAnswers&) = delete;
    const QStringList& titles() const { return m_titles; }

private:
    void tick() {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        m_titles << dialog->windowTitle();
        if (m_acts.empty()) {
            ADD_FAILURE() << "an unexpected dialog: " << dialog->windowTitle().toStdString();
        } else {
            const Act act = m_acts.front();
            m_acts.pop_front();
            act(*dialog);
        }
        if (dialog->isVisible()) dialog->reject();
    }
    QTimer m_timer;
    std::deque<Act> m_acts;
    QStringList m_titles;
};

inline void clickOk(QDialog& d) { d.findChild<QPushButton*>(QStringLiteral("btnOK"))->click(); }
inline void pickFirstTemplate(QDialog& d) { d.findChild<QPushButton*>(QStringLiteral("SbtnOK"))->click(); }
// Types a name into the page's name field, then OK.
inline DialogAnswers::Act renameAndOk(const QString& name, const char* field) {
    return [name, field](QDialog& d) {
        d.findChild<QLineEdit*>(QString::fromLatin1(field))->setText(name);
        clickOk(d);
    };
}
inline DialogAnswers::Act renameAndOk(const char* name, const char* field) {
    return renameAndOk(QString::fromUtf8(name), field);
}

// The project's folder under the audit materials, and a path below it.
inline const std::string kProjectFolder =
    std::string(FakeHost::kProjectName) + "（项目编号：" + FakeHost::kSerial + "）";
inline const std::vector<std::string> kAudit = {"本单位", "审计资料", kProjectFolder};
inline std::vector<std::string> audit(const std::vector<std::string>& rest) {
    std::vector<std::string> path = kAudit;
    path.insert(path.end(), rest.begin(), rest.end());
    return path;
}

class ArrangementWindowTest : public WindowTest {
protected:
    ui::TKQFrm_BSJDWResDrag& arrangement() {
        if (!m_arrangement) {
            m_arrangement = std::make_unique<ui::TKQFrm_BSJDWResDrag>(Context(*dm, fake));
            m_arrangement->show();
            entityTree()->expandAll();
            QCoreApplication::processEvents();
        }
        return *m_arrangement;
    }
    // The next use makes the window again, over the rows as they are then.
    void closeArrangement() { m_arrangement.reset(); }
    QTreeView* entityTree() { return arrangement().findChild<QTreeView*>(QStringLiteral("tvwResource")); }
    QTreeView* projectTree() { return arrangement().findChild<QTreeView*>(QStringLiteral("dxDBTrvAll_UNITARC")); }
    QAction* action(const char* name) { return arrangement().findChild<QAction*>(QString::fromLatin1(name)); }

    // The node reached from the root through children with these texts; the test fails without it.
    store::TreeNode* node(const std::vector<std::string>& texts) {
        store::TreeNode* at = arrangement().entityModel().tree().firstNode();
        for (const std::string& text : texts) {
            store::TreeNode* found = nullptr;
            for (const auto& child : at->children())
                if (child->text == text) found = child.get();
            if (!found) {
                ADD_FAILURE() << "no node " << text;
                return at;
            }
            at = found;
        }
        return at;
    }
    static std::string key(const store::TreeNode* n) { return n->record ? n->record->key : std::string(); }

    // The rows of a material table that match the condition, every column as text, in DirIndex order.
    std::vector<std::map<std::string, std::string>> rows(const std::string& table, const std::string& where) {
        db::Query q(&dm->conUNITARC);
        q.open("select * from " + table + " where " + where + " order by DirIndex");
        std::vector<std::map<std::string, std::string>> found;
        for (; !q.eof(); q.next()) {
            std::map<std::string, std::string> row;
            for (const std::string& field : q.fieldNames()) row[field] = q.text(field);
            found.push_back(std::move(row));
        }
        return found;
    }

private:
    std::unique_ptr<ui::TKQFrm_BSJDWResDrag> m_arrangement;
};

}  // namespace unitarc::test
