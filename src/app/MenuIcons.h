#pragma once
// The main menu's item icons: small line drawings on a 24-unit grid, drawn in the
// item's text colour.
#include <QByteArray>
#include <QString>

// The icon of a menu item by the item's name ("OpenMI"); a dot for an unknown name.
QByteArray MenuIconSvg(const QString& itemName);
