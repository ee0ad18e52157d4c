#include "ui/qttexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

#include "platform/diag.h"

namespace unitarc::ui {

namespace {

QTranslator* g_translator = nullptr;
QLocale* g_hostLocale = nullptr;  // the default before ours, put back at unloading
// A plain pointer, not a static QPointer: the library's unload may run after its static
// objects are destroyed, and a destroyed QPointer still looks set.
QPointer<QCoreApplication>* g_installedIn = nullptr;

}  // namespace

void useChineseQtTexts() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || (g_translator && g_installedIn && *g_installedIn == app)) return;
    dropChineseQtTexts();
    // Dates, numbers and sizes in the windows and dialogs, whatever the system's locale.
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    if (QLocale() != chinese) {
        g_hostLocale = new QLocale;
        QLocale::setDefault(chinese);
    }
    auto* translator = new QTranslator;
    if (!translator->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        diag::report("qt texts", "no Chinese translation of Qt's texts in " +
                                     QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString());
        delete translator;
        return;
    }
    QCoreApplication::installTranslator(translator);
    g_translator = translator;
    g_installedIn = new QPointer<QCoreApplication>(app);
}

void dropChineseQtTexts() {
    if (g_hostLocale) {
        QLocale::setDefault(*g_hostLocale);
        delete g_hostLocale;
        g_hostLocale = nullptr;
    }
    if (!g_translator) return;
    if (g_installedIn && *g_installedIn) QCoreApplication::removeTranslator(g_translator);
    delete g_translator;
    g_translator = nullptr;
    delete g_installedIn;
    g_installedIn = nullptr;
}

}  // namespace unitarc::ui
