// The dialog 更多条件: the window's further search criteria, each off until
// set. 确定 takes what it shows only when every value is sound; otherwise it
// says in the dialog what is wrong, puts the focus there and stays open.
// 取消 (or Esc, or closing it) keeps the criteria it was opened with.
#pragma once

#include <QDialog>
#include <QString>

#include "ui/more_criteria.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kop {

class MoreCriteriaDialog : public QDialog {
  Q_OBJECT

 public:
  // Shows `criteria`. `keyword` is the search window's keyword as shown,
  // which 正则表达式 takes as a regular expression.
  MoreCriteriaDialog(const MoreCriteria& criteria, QString keyword, QWidget* parent = nullptr);

  // The criteria it was opened with, until 确定 has taken the ones shown.
  const MoreCriteria& Criteria() const { return criteria_; }

  // 确定: takes the values shown and closes, or says what is wrong.
  void accept() override;

  // The controls, for tests and screen readers.
  QLineEdit* ExcludeEdit() const { return excludeEdit_; }
  QLineEdit* MinSizeEdit() const { return minSizeEdit_; }
  QComboBox* MinSizeUnit() const { return minSizeUnit_; }
  QLineEdit* MaxSizeEdit() const { return maxSizeEdit_; }
  QComboBox* MaxSizeUnit() const { return maxSizeUnit_; }
  QCheckBox* ModifiedBeforeBox() const { return modifiedBeforeBox_; }
  QDateEdit* ModifiedBeforeDay() const { return modifiedBeforeDay_; }
  QCheckBox* WholeWordBox() const { return wholeWordBox_; }
  QCheckBox* MatchCaseBox() const { return matchCaseBox_; }
  QCheckBox* RegexBox() const { return regexBox_; }
  QCheckBox* PinyinBox() const { return pinyinBox_; }
  QCheckBox* NoHiddenBox() const { return noHiddenBox_; }
  // What is wrong with the values shown; empty while nothing is.
  QLabel* ProblemLabel() const { return problemLabel_; }
  QPushButton* OkButton() const { return okButton_; }
  QPushButton* CancelButton() const { return cancelButton_; }

 private:
  void BuildControls();
  void Show(const MoreCriteria& criteria);
  // The values shown as criteria; false with `problem` and the control to
  // mend set when one is not sound.
  bool ReadShown(MoreCriteria& shown, QString& problem, QWidget*& where) const;

  MoreCriteria criteria_;
  QString keyword_;
  // What the walk passes over: names, sizes, the day.
  QLineEdit* excludeEdit_ = nullptr;
  QCheckBox* noHiddenBox_ = nullptr;
  QLineEdit* minSizeEdit_ = nullptr;
  QComboBox* minSizeUnit_ = nullptr;
  QLineEdit* maxSizeEdit_ = nullptr;
  QComboBox* maxSizeUnit_ = nullptr;
  QCheckBox* modifiedBeforeBox_ = nullptr;
  QDateEdit* modifiedBeforeDay_ = nullptr;
  // How the keyword matches.
  QCheckBox* wholeWordBox_ = nullptr;
  QCheckBox* matchCaseBox_ = nullptr;
  QCheckBox* regexBox_ = nullptr;
  QCheckBox* pinyinBox_ = nullptr;
  // The answer: what is wrong with the input, and the buttons.
  QLabel* problemLabel_ = nullptr;
  QPushButton* okButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
};

}  // namespace kop
