#pragma once
// Qt's own texts (standard buttons, file dialogs, the editors' context menus) in Chinese, so
// that the plug-in's windows speak one language whatever the host's is.

namespace unitarc::ui {

// Installs Qt's Chinese translation into the running application once; a later call does
// nothing. Without the translation files the texts stay as Qt has them.
void useChineseQtTexts();

// Takes the translation out again; for the library's unloading.
void dropChineseQtTexts();

}  // namespace unitarc::ui
