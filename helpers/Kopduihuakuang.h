// The notices that tell the user an action's outcome. The message box lives
// in platform/.
#pragma once

#include <string>

namespace kop {

// Tells the user `text` (bytes in the process's code page) in a notice
// captioned "提示" with one button "确定", on top of every window and modal
// for the whole application; returns once the user has closed it.
void ShowNotice(const std::string& text);

}  // namespace kop
