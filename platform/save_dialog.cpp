/*
 * Shows the toolkit's own file dialog in save mode with Chinese labels and turns what the user did
 * into a SaveDialogAnswer of code-page bytes. CurrentSaveDialog hands out this real dialog unless
 * a ScopedSaveDialog has pointed the file-local `current` at another one. The caller's filters
 * become toolkit name filters through SaveDialogNameFilter and are decoded for display in the same
 * order, so the position of the selected text maps back to the caller's list. When replacing must
 * be confirmed, the default suffix follows the selected filter, so the question names the
 * completed file.
 */
#include "platform/save_dialog.h"

#include <QApplication>
#include <algorithm>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QTranslator>

#include "platform/code_page.h"
#include "platform/display_text.h"

namespace kop {
namespace {

// Turns bytes in the process's code page into text the toolkit can show; every filter text and
// suffix passes through here.
QString Shown(const std::string& bytes) { return DecodeForDisplay(bytes, ProcessCodePage()); }

class FileSaveDialog : public SaveDialog {
 public:
  SaveDialogAnswer Choose(const std::string& startFolder, const std::vector<SaveDialogFilter>& filters,
                          bool askBeforeReplacing) override {
    QFileDialog dialog(QApplication::activeWindow());
    // The toolkit's own dialog, whose texts we set, rather than the
    // desktop's, whose language follows the desktop.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // When no question is wanted, the toolkit's own overwrite question is switched off, so picking
    // an existing file confirms at once.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !askBeforeReplacing);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setWindowTitle(QStringLiteral("另存为"));
    dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("保存在："));
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("文件名："));
    dialog.setLabelText(QFileDialog::FileType, QStringLiteral("保存类型："));
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("保存"));
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("取消"));
    dialog.setDirectory(QFile::decodeName(QByteArray::fromStdString(startFolder)));
    QStringList nameFilters;
    for (const SaveDialogFilter& filter : filters) nameFilters << Shown(SaveDialogNameFilter(filter));
    dialog.setNameFilters(nameFilters);
    if (askBeforeReplacing && !filters.empty()) {
      // The question must name the file that will be written: the name
      // completed with the filter's extension, as the caller completes it.
      const auto suffixOf = [&filters](int index) {
        // indexOf gives -1 for a filter text not in the list; std::max turns that into the first
        // filter instead of reading before the vector.
        const std::string& pattern = filters[static_cast<std::size_t>(std::max(0, index))].pattern;
        const std::size_t dot = pattern.find('.');
        // Suffix is the text after the first '.': "*.txt" gives "txt", and "*" gives none, so a
        // typed name is left as it is.
        return dot == std::string::npos ? QString() : Shown(pattern.substr(dot + 1));
      };
      dialog.setDefaultSuffix(suffixOf(0));
      // suffixOf holds `filters` by reference; the connection ends with `dialog` when Choose
      // returns, so it never outlives them.
      QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                       [&dialog, nameFilters, suffixOf](const QString& filter) {
                         dialog.setDefaultSuffix(suffixOf(static_cast<int>(nameFilters.indexOf(filter))));
                       });
    }

    SaveDialogAnswer answer;
    // Accepted with no selected file still counts as not confirmed.
    answer.confirmed = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    // Filled in on Cancel too, so the caller can reopen where the user browsed.
    answer.openFolder = QFile::encodeName(dialog.directory().absolutePath()).toStdString();
    if (answer.confirmed) {
      answer.fileName = QFile::encodeName(dialog.selectedFiles().front()).toStdString();
      // Position counted from 1: the second filter has index 1 and gives 2; a selected text not in
      // the list gives -1 + 1 = 0, raised to 1.
      answer.filterIndex = std::max<int>(1, nameFilters.indexOf(dialog.selectedNameFilter()) + 1);
    }
    return answer;
  }
};

// Set and restored by ScopedSaveDialog; null means the real dialog is in force.
SaveDialog* current = nullptr;

}  // namespace

SaveDialog& CurrentSaveDialog() {
  static FileSaveDialog real;
  return current != nullptr ? *current : real;
}

// ScopedOverride keeps the previous value of `current` and puts it back when this object ends, so
// overrides nest.
ScopedSaveDialog::ScopedSaveDialog(SaveDialog& dialog) : ScopedOverride(current, dialog) {}

std::string SaveDialogNameFilter(const SaveDialogFilter& filter) {
  std::string patterns = filter.pattern;
  for (char& c : patterns) {
    if (c == ';') c = ' ';
  }
  // Compares against the pattern before ';' was replaced: {"*.txt", "*.txt"} gives "*.txt", and
  // {"Web page", "*.htm;*.html"} gives "Web page (*.htm *.html)".
  if (filter.display == filter.pattern) return patterns;
  return filter.display + " (" + patterns + ")";
}

bool LoadToolkitTranslation() {
  // The application owns the translator and releases it when it ends.
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (!translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    // A translator that failed to load is freed here and not left with the application.
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

}  // namespace kop
