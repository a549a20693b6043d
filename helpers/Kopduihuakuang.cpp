/*
 * Converts the notice text from the process's code page for display and hands it to the current
 * dialogs' notice.
 */
#include "helpers/Kopduihuakuang.h"

#include "platform/code_page.h"
#include "platform/dialogs.h"
#include "platform/display_text.h"

namespace kop {

void ShowNotice(const std::string& text) {
  CurrentDialogs().ShowNotice(DecodeForDisplay(text, ProcessCodePage()));
}

}  // namespace kop
