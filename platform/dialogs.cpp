#include "platform/dialogs.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>

namespace kop {
namespace {

class ProgressBox : public ProgressDisplay {
 public:
  ProgressBox(const QString& title, const QString& fileName, std::uint64_t totalBytes)
      : dialog_(QString(), QStringLiteral("取消"), 0, kSteps, QApplication::activeWindow()),
        fileName_(fileName),
        totalBytes_(totalBytes) {
    dialog_.setWindowTitle(title);
    // Modal for the whole application: nothing else runs on the file, and
    // the window cannot close, while the copy goes on beneath.
    dialog_.setWindowModality(Qt::ApplicationModal);
    // Shown once the operation has run this long, or earlier when the rate
    // so far says it will.
    dialog_.setMinimumDuration(500);
    dialog_.setAutoClose(false);
    dialog_.setAutoReset(false);
    Update(0);
  }

  bool Update(std::uint64_t doneBytes) override {
    dialog_.setLabelText(fileName_ + QStringLiteral("\n已完成 %1 / %2 字节").arg(doneBytes).arg(totalBytes_));
    const int step = totalBytes_ == 0 ? kSteps : static_cast<int>(doneBytes * kSteps / totalBytes_);
    // A modal progress dialog lets events through here, so the windows paint.
    dialog_.setValue(std::min(step, kSteps - 1));
    return !dialog_.wasCanceled();
  }

 private:
  static constexpr int kSteps = 1000;
  QProgressDialog dialog_;
  QString fileName_;
  std::uint64_t totalBytes_;
};

class QtDialogs : public Dialogs {
 public:
  void ShowErrorReport(QWidget* parent, const QString& caption, const QString& text) override {
    QMessageBox::critical(parent, caption, text);
  }

  void ShowNotice(const QString& text) override {
    QMessageBox box(QMessageBox::Information, QStringLiteral("提示"), text, QMessageBox::NoButton);
    box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    box.setWindowModality(Qt::ApplicationModal);
    // After the modality, which sets the window flags anew.
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.exec();
  }

  bool AskQuestion(const QString& text, const QString& acceptText) override {
    QMessageBox box(QMessageBox::Question, QStringLiteral("提问"), text, QMessageBox::NoButton);
    QPushButton* accept = box.addButton(acceptText, QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    // Enter on the box, Escape and the close button all keep what is there.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.exec();
    return box.clickedButton() == accept;
  }

  std::unique_ptr<ProgressDisplay> StartProgress(const QString& title, const QString& fileName,
                                                 std::uint64_t totalBytes) override {
    return std::make_unique<ProgressBox>(title, fileName, totalBytes);
  }
};

Dialogs* current = nullptr;

}  // namespace

Dialogs& CurrentDialogs() {
  static QtDialogs real;
  return current != nullptr ? *current : real;
}

ScopedDialogs::ScopedDialogs(Dialogs& dialogs) : ScopedOverride(current, dialogs) {}

QString ApplicationTitle() {
  QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
  name = name.left(name.indexOf('.'));
  if (name.isEmpty()) return name;
  return name.left(1).toUpper() + name.mid(1).toLower();
}

}  // namespace kop
