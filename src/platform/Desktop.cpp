/*
 * Hands files and web addresses to Qt's desktop service after refusing input that cannot be
 * opened.
 */
#include "platform/Desktop.h"

#include <QDesktopServices>
#include <QUrl>

namespace plat {

bool OpenFileWithDesktop(const std::string& path) {
  if (path.empty()) return false;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

bool OpenUrlWithDesktop(const std::string& url) {
  const QUrl u(QString::fromStdString(url), QUrl::StrictMode);
  // "example.com" has no scheme, counts as relative and is refused.
  if (!u.isValid() || u.isRelative()) return false;
  return QDesktopServices::openUrl(u);
}

}  // namespace plat
