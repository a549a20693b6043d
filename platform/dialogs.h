// Modal boxes the window shows. Tests install a recorder through
// ScopedDialogs so that no test waits on a modal window.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>

#include "platform/scoped_override.h"

class QWidget;

namespace kop {

// The progress of one long file operation, shown while the object lives.
class ProgressDisplay {
 public:
  virtual ~ProgressDisplay() = default;
  // Shows `doneBytes` of the total and lets the windows paint; false once
  // the user has asked to cancel.
  virtual bool Update(std::uint64_t doneBytes) = 0;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // The default error report: a critical message box with an OK button.
  virtual void ShowErrorReport(QWidget* parent, const QString& caption, const QString& text) = 0;
  // A notice: an information box captioned "提示" with `text` and one button
  // "确定", staying on top of every window, modal for the whole application
  // and owned by no window. Returns once the user has closed it.
  virtual void ShowNotice(const QString& text) = 0;
  // A question: a box captioned "提问" with the question icon, `text`, a
  // button `acceptText` and a button "取消", which is the default one and
  // the answer of Escape and of closing the box; on top of every window,
  // modal for the whole application and owned by no window. True only when
  // the user pressed `acceptText`.
  virtual bool AskQuestion(const QString& text, const QString& acceptText) = 0;
  // Starts the progress display of the operation `title` on the file
  // `fileName` of `totalBytes` bytes; never null. The real display appears
  // only once the operation has gone on for about half a second, shows the
  // file name and the bytes done, offers Cancel, and closes when the object
  // is released.
  virtual std::unique_ptr<ProgressDisplay> StartProgress(const QString& title, const QString& fileName,
                                                         std::uint64_t totalBytes) = 0;
};

Dialogs& CurrentDialogs();

// Installs `dialogs` for its lifetime and restores the previous one.
class ScopedDialogs : public ScopedOverride<Dialogs> {
 public:
  explicit ScopedDialogs(Dialogs& dialogs);
};

// The application title: the executable's name up to its first ".", first
// letter upper case and the rest lower case ("Kopsou").
QString ApplicationTitle();

}  // namespace kop
