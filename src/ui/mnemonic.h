#pragma once
// Menu accelerators on actions that a toolbar shows too: the menu reads "删除资料(&D)", the
// toolbar button and its tip keep the plain caption.
#include <QAction>
#include <QString>

namespace unitarc::ui {

inline void setMnemonic(QAction* action, char letter) {
    const QString plain = action->iconText();
    action->setIconText(plain);
    action->setToolTip(plain);
    action->setText(plain + QStringLiteral("(&") + QLatin1Char(letter) + QLatin1Char(')'));
}

}  // namespace unitarc::ui
