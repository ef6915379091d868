#pragma once
// Opening a file or a web page with the desktop's handler. The target is passed
// as a URL, never through a shell command. False when nothing was opened.
#include <string>

namespace plat {

bool OpenFileWithDesktop(const std::string& path);
// url must be absolute with a scheme ("https://...", "mailto:...").
bool OpenUrlWithDesktop(const std::string& url);

}  // namespace plat
