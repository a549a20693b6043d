// For tests: dialogs that show nothing and record what they were asked to
// show, questions answered as scripted, with a progress display that cancels on demand, and a save dialog
// that answers as scripted.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/save_dialog.h"

namespace kop {

class RecordingDialogs : public Dialogs {
 public:
  struct Report {
    QString caption;
    QString text;
  };
  struct Progress {
    QString title;
    QString fileName;
    std::uint64_t totalBytes = 0;
    std::vector<std::uint64_t> updates;  // the bytes done at every update
  };

  void ShowErrorReport(QWidget*, const QString& caption, const QString& text) override {
    reports.push_back({caption, text});
  }
  void ShowNotice(const QString& text) override { notices.push_back(text); }
  bool AskQuestion(const QString& text, const QString& acceptText) override {
    questions.push_back({text, acceptText});
    return answerYes;
  }
  std::unique_ptr<ProgressDisplay> StartProgress(const QString& title, const QString& fileName,
                                                 std::uint64_t totalBytes) override {
    progresses.push_back({title, fileName, totalBytes, {}});
    return std::make_unique<RecordedProgress>(*this, progresses.size() - 1);
  }

  struct Question {
    QString text;
    QString acceptText;
  };

  std::vector<Report> reports;
  std::vector<QString> notices;
  std::vector<Question> questions;
  // Every question is answered with this: false as the user who presses
  // 取消 or Escape, true as the one who presses its accept button.
  bool answerYes = false;
  std::vector<Progress> progresses;
  // A progress update that reaches this many bytes answers "cancel".
  std::uint64_t cancelAtBytes = UINT64_MAX;

 private:
  class RecordedProgress : public ProgressDisplay {
   public:
    RecordedProgress(RecordingDialogs& owner, std::size_t index) : owner_(owner), index_(index) {}
    bool Update(std::uint64_t doneBytes) override {
      owner_.progresses[index_].updates.push_back(doneBytes);
      return doneBytes < owner_.cancelAtBytes;
    }

   private:
    RecordingDialogs& owner_;
    std::size_t index_;
  };
};

// Answers every dialog with `answer` and records how each was opened.
class ScriptedSaveDialog : public SaveDialog {
 public:
  SaveDialogAnswer Choose(const std::string& startFolder, const std::vector<SaveDialogFilter>& filters,
                          bool askBeforeReplacing) override {
    starts.push_back(startFolder);
    shownFilters = filters;
    asksBeforeReplacing.push_back(askBeforeReplacing);
    return answer;
  }
  SaveDialogAnswer answer;
  std::vector<std::string> starts;
  // Whether each dialog was to ask before replacing an existing file.
  std::vector<bool> asksBeforeReplacing;
  std::vector<SaveDialogFilter> shownFilters;
};

}  // namespace kop
