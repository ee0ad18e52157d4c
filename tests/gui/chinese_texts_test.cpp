// Qt's own dialogs speak Chinese once the plug-in has set up its texts, though the process
// runs in the C locale (the test's environment says LANG=C, LC_ALL=C): the buttons of a
// message box, and the words, sizes and dates of the file dialog.
#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>

#include "tests/support/tempdir.h"
#include "ui/prompt.h"
#include "ui/qttexts.h"

namespace unitarc::test {
namespace {

// Runs look on the next modal dialog once it shows, then closes it.
void whenModalShows(std::function<void(QWidget&)> look) {
    // The timer is allocated on the heap and frees itself with deleteLater, because this function
    // returns before the dialog opens and the ticks run inside the dialog's own event loop.
    auto* timer = new QTimer;
    timer->setInterval(20);
    // The counter is shared so that every copy of the lambda sees the same count. At 20 ms a tick,
    // 250 tries allow about five seconds before the failure is reported.
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, look] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal && ++*tries < 250) return;
        timer->stop();
        timer->deleteLater();
        if (!modal) return ADD_FAILURE() << "no dialog showed";
        look(*modal);
        // close hides the widget, and reject also ends a QDialog's exec loop, so the blocking call
        // that opened it returns.
        modal->close();
        if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    });
    timer->start();
}

// Only visible buttons are collected, so the comparison covers what a user would actually see.
QStringList buttonTexts(QWidget& dialog) {
    QStringList texts;
    for (QPushButton* b : dialog.findChildren<QPushButton*>())
        if (b->isVisible()) texts << b->text();
    return texts;
}

class ChineseTexts : public ::testing::Test {
protected:
    // The texts are installed once, before any test of the suite builds a dialog.
    static void SetUpTestSuite() { ui::useChineseQtTexts(); }
};

TEST_F(ChineseTexts, theProcessRunsInTheCLocale) {
    // The environment keeps the system locale at C, while the default locale that dialogs use is
    // expected to have become zh_CN during the suite's setup.
    EXPECT_EQ(QLocale::system().name(), QStringLiteral("C"));
    EXPECT_EQ(QLocale().name(), QStringLiteral("zh_CN"));
}

TEST_F(ChineseTexts, messageBoxButtonsAreChinese) {
    QStringList shown;
    // The hook is registered before question is called, because question does not return until the
    // dialog is closed.
    whenModalShows([&](QWidget& box) { shown = buttonTexts(box); });
    ui::prompt().question(QStringLiteral("继续吗？"), QStringLiteral("测试"));
    // Sorted, because findChildren does not return the buttons in their on-screen order.
    shown.sort();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("取消"), QStringLiteral("确定")}));
}

TEST_F(ChineseTexts, theFileDialogSpeaksChineseDownToSizesAndDates) {
    TempDir dir;
    std::filesystem::create_directory(dir / "子文件夹");
    std::ofstream(dir / "报表.csv") << "a,b\n1,2\n";
    const QDateTime modified = QFileInfo(QString::fromStdString(dir / "报表.csv")).lastModified();
    QApplication::setActiveWindow(nullptr);

    QStringList labels, buttons, header;
    QString folderType, fileType, fileSize, fileDate;
    whenModalShows([&](QWidget& w) {
        auto* dialog = qobject_cast<QFileDialog*>(&w);
        // A native dialog would not cast to QFileDialog; main turns off the platform theme and
        // desktop settings so that Qt's widget dialog is used.
        ASSERT_NE(dialog, nullptr) << "Qt's own file dialog, not the desktop's";
        dialog->setDirectory(QString::fromStdString(dir.path()));
        dialog->setViewMode(QFileDialog::Detail);
        auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(view, nullptr);
        QAbstractItemModel* model = view->model();
        // The model fills in asynchronously, so the loop waits up to 200 × 10 ms for both entries,
        // the folder and the file, to be listed.
        for (int i = 0; i < 200 && model->rowCount(view->rootIndex()) < 2; ++i) QTest::qWait(10);
        // A label that cannot be found by name is skipped, which shows up below as a shorter list.
        for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"})
            if (auto* label = dialog->findChild<QLabel*>(QString::fromLatin1(name))) labels << label->text();
        buttons = buttonTexts(*dialog);
        for (int c = 0; c < model->columnCount(view->rootIndex()); ++c)
            header << model->headerData(c, Qt::Horizontal).toString();
        for (int r = 0; r < model->rowCount(view->rootIndex()); ++r) {
            const QModelIndex name = model->index(r, 0, view->rootIndex());
            // Columns 1, 2 and 3 are size, type and date, in the order the header check below
            // expects.
            if (name.data().toString() == QStringLiteral("子文件夹")) folderType = name.siblingAtColumn(2).data().toString();
            if (name.data().toString() == QStringLiteral("报表.csv")) {
                fileSize = name.siblingAtColumn(1).data().toString();
                fileType = name.siblingAtColumn(2).data().toString();
                fileDate = name.siblingAtColumn(3).data().toString();
            }
        }
    });
    ui::prompt().openFile(QStringLiteral("选择文件"), QStringLiteral("所有文件 (*)"));

    EXPECT_EQ(labels, (QStringList{"查找范围：", "文件名称(&N)：", "文件类型："}));
    EXPECT_TRUE(buttons.contains("打开(&O)") && buttons.contains("取消")) << buttons.join('/').toStdString();
    EXPECT_EQ(header, (QStringList{"名称", "大小", "类型", "修改日期"}));
    EXPECT_EQ(folderType, "文件夹");
    EXPECT_EQ(fileType, "CSV 文档");
    // The file holds "a,b\n1,2\n", which is 8 bytes.
    EXPECT_EQ(fileSize, "8 字节");
    EXPECT_EQ(fileDate, QLocale(QLocale::Chinese, QLocale::China).toString(modified, QLocale::ShortFormat));
    // Proves that the date comes from the Chinese format and not from the C locale's.
    EXPECT_NE(fileDate, QLocale::system().toString(modified, QLocale::ShortFormat));
}

}  // namespace
}  // namespace unitarc::test

int main(int argc, char** argv) {
    // The offscreen platform with no theme and no desktop settings makes Qt show its own dialogs
    // rather than the desktop's.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("QT_QPA_PLATFORMTHEME");
    QApplication::setDesktopSettingsAware(false);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
