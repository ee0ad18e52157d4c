// The services that need a GUI application: the image list, the busy window and the viewer;
// and the main window, which keeps its size for the next start.
#include "unitarc/host_abi.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QList>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "hostwork/hostsvc.h"
#include "mainwindow.h"
#include "tests/paths.h"
#include "tests/support/statefolder.h"

namespace {

QDialog* busyWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("HostBusyWindow")) return qobject_cast<QDialog*>(w);
    return nullptr;
}

// Returns the busy window found among the top-level widgets by its object name, or null when there
// is none, which lets a test tell a window that EndProcess destroyed from one that was only
// hidden.
TEST(ImageList, holdsAtLeastTwelveDistinctSmallIcons) {
    // The same argument must give back the same pointer on a second call, so the test never owns
    // or frees the list it reads.
    auto* list = static_cast<QList<QIcon>*>(KQGetKQImageList(1));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(KQGetKQImageList(1), list);  // one list, owned by the host
    ASSERT_GE(list->size(), 12);
    std::set<QByteArray> seen;
    for (const QIcon& icon : *list) {
        // Each icon is drawn at 16 by 16 and converted to ARGB32, so icons kept in different pixel
        // formats compare by their pixels alone.
        const QImage image = icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(image.isNull());
        // The raw pixel bytes are the set's key: two icons that look alike give one entry, which
        // makes the set smaller than the list.
        seen.insert(QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()));
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(list->size()));
}

TEST(BusyWindow, showsTitleAndTextUntilEnded) {
    // The second argument becomes the window title and the third the label text, as the checks
    // below show; the window must not be modal, so the caller keeps working while it shows.
    BeginProcess(nullptr, "被审计单位数据包", "正在生成");
    QDialog* window = busyWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isModal());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("被审计单位数据包"));
    auto* label = window->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("正在生成"));
    auto* bar = window->findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->maximum(), 0);  // indeterminate

    ChangeTransInfo("第二步");
    EXPECT_EQ(label->text(), QStringLiteral("第二步"));
    // HideProcess only hides the window, so the `window` pointer is still valid for the check
    // below; only EndProcess removes it.
    HideProcess();
    EXPECT_FALSE(window->isVisible());
    EndProcess();
    EXPECT_EQ(busyWindow(), nullptr);
}

// Each call made with no busy window open must neither crash nor create one.
TEST(BusyWindow, endWithoutBeginIsHarmless) {
    EndProcess();
    HideProcess();
    ChangeTransInfo("x");
    EXPECT_EQ(busyWindow(), nullptr);
}

// Unlike busyWindow, only a visible viewer counts, because a closed viewer can stay among the
// top-level widgets until its deferred deletion runs.
QWidget* viewerWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("HostViewer") && w->isVisible()) return w;
    return nullptr;
}

TEST(Viewer, withoutADesktopShowsTheFileOnItsPreviewPageInAWindowOfItsOwn) {
    // The last argument chooses read-only: with 1 the title gets the read-only suffix shown below,
    // with 0 it is the caption as passed, which the second open in this test checks.
    ViewFileEx(UNITARC_SHARED_FIXTURES "/xls/sample.csv", 1, "被审计单位资料：报表", 1);
    QWidget* window = viewerWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->isModal());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("被审计单位资料：报表（只读）"));
    auto* pages = window->findChild<QStackedWidget*>(QStringLiteral("pgCtrlViewFile"));
    ASSERT_NE(pages, nullptr);
    // The stacked widget holds one page per kind of file, and a CSV file is shown on the
    // spreadsheet page.
    EXPECT_EQ(pages->currentWidget()->objectName(), QStringLiteral("TabSheetExcel"));
    auto* sheets = window->findChild<QTabWidget*>(QStringLiteral("tabSheets"));
    ASSERT_NE(sheets, nullptr);
    // The workbook is read off the UI thread.
    QTRY_VERIFY_WITH_TIMEOUT(sheets->count() > 0, 10000);
    // The single sheet of a CSV workbook takes the file's base name, here "sample".
    EXPECT_EQ(sheets->tabText(0), QStringLiteral("sample"));
    window->close();
    // Flushing the deferred deletes destroys the closed viewer now rather than at some later event
    // loop turn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(viewerWindow(), nullptr);

    ViewFileEx(UNITARC_SHARED_FIXTURES "/xls/sample.csv", 1, "被审计单位资料：报表", 0);
    window = viewerWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("被审计单位资料：报表"));
    window->close();
}

TEST(Viewer, aFileItCannotShowIsSaidSoOnItsPage) {
    // The Markdown file has no preview page of its own, so the viewer falls back to the page for
    // other files.
    ViewFileEx(UNITARC_SHARED_FIXTURES "/README.md", 1, "说明", 0);
    QWidget* window = viewerWindow();
    ASSERT_NE(window, nullptr);
    auto* pages = window->findChild<QStackedWidget*>(QStringLiteral("pgCtrlViewFile"));
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->currentWidget()->objectName(), QStringLiteral("TabSheetOther"));
    window->close();
}

TEST(Viewer, aFileThatLiesAboutItsFormatIsSaidSoAndTheCauseIsLogged) {
    std::string folder = (std::filesystem::temp_directory_path() / "unitarc-viewer-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::string path = folder + "/报表.pdf";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // The text is 18 bytes long, which is the size the memo must report below.
    std::fputs("not a PDF document", f);
    std::fclose(f);
    // The StateFolder is made before the viewer runs, so the log line that the failed preview
    // writes is among the texts it returns below.
    const unitarc::test::StateFolder state;

    ViewFileEx(path.c_str(), 1, "报表", 0);

    QWidget* window = viewerWindow();
    ASSERT_NE(window, nullptr);
    auto* pages = window->findChild<QStackedWidget*>(QStringLiteral("pgCtrlViewFile"));
    ASSERT_NE(pages, nullptr);
    // The document is tried off the UI thread: the page changes when the attempt failed.
    for (int i = 0; i < 1000 && pages->currentWidget()->objectName() != QStringLiteral("TabSheetOther"); ++i)
        QTest::qWait(10);
    // The loop above waits at most 1000 times 10 ms, ten seconds in all, for the page to change
    // before this check.
    EXPECT_EQ(pages->currentWidget()->objectName(), QStringLiteral("TabSheetOther"));
    auto* lines = window->findChild<QPlainTextEdit*>(QStringLiteral("RzMemo1"));
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(lines->toPlainText().split(QLatin1Char('\n')).mid(1, 2),
              (QStringList{QStringLiteral("文件的格式有误，不能显示"), QStringLiteral("文件已损坏。文件大小：18 字节")}));
    const std::vector<std::string> logged = state.texts();
    ASSERT_EQ(logged.size(), 1u);
    // An rfind at position 0 matches only at the start, so this checks that the logged line begins
    // with the expected text.
    EXPECT_EQ(logged[0].rfind("hostwork viewer: previewFile: " + path + ": not a readable PDF document", 0), 0u)
        << logged[0];
    window->close();
    std::filesystem::remove_all(folder);
}


// Stands in for the desktop's program: what the viewer asked QDesktopServices to open.
class DesktopOpener : public QObject {
    Q_OBJECT
public:
    // With this object registered for the file scheme, QDesktopServices::openUrl on a local file
    // calls open() instead of starting a program; the destructor removes the handler so that later
    // code is not affected.
    DesktopOpener() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~DesktopOpener() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    // The URLs in the order the viewer asked for them.
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened << url; }
};

TEST(Viewer, opensCentredOnTheWindowItWasAskedFromAndEscapeClosesIt) {
    QWidget asking;
    asking.setGeometry(120, 90, 1000, 760);
    asking.show();
    // The asking window is shown and made active first, because the viewer must take the active
    // window as its parent.
    asking.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&asking));

    ViewFileEx(UNITARC_SHARED_FIXTURES "/xls/sample.csv", 1, "报表", 0);
    QWidget* window = viewerWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->parentWidget(), &asking);
    // A Manhattan distance of up to 2 pixels between the centres allows for rounding when the
    // frame is centred.
    EXPECT_LE((window->frameGeometry().center() - asking.frameGeometry().center()).manhattanLength(), 2)
        << window->frameGeometry().x() << "," << window->frameGeometry().y();

    QTest::keyClick(window, Qt::Key_Escape);
    // Escape hides the viewer at once; the deferred delete below then frees it.
    EXPECT_EQ(viewerWindow(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(Viewer, theDefaultProgramGetsTheFileOrForReadingOnlyACopyOfItsOwn) {
    std::string folder = (std::filesystem::temp_directory_path() / "unitarc-viewer-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const QByteArray oldTemp = qgetenv("TMPDIR");
    // TMPDIR points into the test folder, so the read-only copy lands where the test can find it
    // and remove it at the end.
    qputenv("TMPDIR", QByteArray::fromStdString(folder));
    const QString path = QString::fromStdString(folder + "/报表.txt");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("数据");
    }
    DesktopOpener opener;

    // Each call opens a viewer, clicks the button that opens the file in the default program, then
    // closes and deletes the viewer so that the next call finds a new one.
    const auto clickOpen = [&path](const char* caption, int readOnly) {
        ViewFileEx(path.toUtf8().constData(), 1, caption, readOnly);
        QWidget* window = viewerWindow();
        ASSERT_NE(window, nullptr);
        auto* button = window->findChild<QPushButton*>(QStringLiteral("btnOpenDefault"));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), QStringLiteral("用默认程序打开(&O)"));
        button->click();
        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    // Not read-only: the desktop handler gets the file itself.
    clickOpen("可改", 0);
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened[0].toLocalFile(), path);

    // Read-only: the desktop handler gets a copy under the temporary folder with the same name, no
    // write bit for anyone and the same bytes.
    clickOpen("只读", 1);
    ASSERT_EQ(opener.opened.size(), 2);
    const QFileInfo copy(opener.opened[1].toLocalFile());
    EXPECT_NE(copy.absoluteFilePath(), path);
    EXPECT_EQ(copy.fileName(), QStringLiteral("报表.txt"));
    EXPECT_TRUE(copy.absoluteFilePath().startsWith(QString::fromStdString(folder)));
    EXPECT_FALSE(copy.permissions() & (QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther));
    QFile copied(copy.absoluteFilePath());
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), QByteArray("数据"));

    qputenv("TMPDIR", oldTemp);
    // qputenv with an empty value would leave TMPDIR set but empty, so it is removed when it was
    // unset or empty before the test.
    if (oldTemp.isEmpty()) qunsetenv("TMPDIR");
    std::filesystem::remove_all(folder);
}
TEST(MainWindow, comesBackAtTheSizeItWasClosedAt) {
    // The plugin path does not exist, so both windows are built without the plugin loaded.
    const std::string noPlugin = "/nonexistent/libUNITARC.so";
    const QSize size(820, 560);
    {
        hostwork::MainWindow first(noPlugin, false);
        first.show();
        first.resize(size);
        QCoreApplication::processEvents();
        // The first window is closed and destroyed before the second is built, so the second can
        // only get its size from the settings it stored.
        ASSERT_TRUE(first.close());
    }
    hostwork::MainWindow second(noPlugin, false);
    second.show();
    QCoreApplication::processEvents();
    // main points the settings at a fresh temporary folder, so the size found here can only come
    // from the first window.
    EXPECT_EQ(second.size(), size);
}

}  // namespace

int main(int argc, char** argv) {
    // The offscreen platform lets widgets be made with no display; it must be set before the
    // QApplication is built.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // What the main window keeps goes to a folder of the run's own.
    QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
    // Both settings formats and XDG_CONFIG_HOME go to the run's own folder, so no saved size from
    // another run is read and the user's own settings are not changed.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "widgets_test.moc"
