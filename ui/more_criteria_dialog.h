// The dialog 更多条件: the window's further search criteria, each off until
// set. 确定 takes what it shows only when every value is sound and a search
// can run with them beside the window's keyword and 指定时间; otherwise it
// says in the dialog, beside the control to mend, what is wrong, puts the
// focus there and stays open. 取消 (or Esc, or closing it) keeps the
// criteria it was opened with.
#pragma once

#include <QDate>
#include <QDialog>
#include <QString>
#include <optional>
#include <string>

#include "ui/more_criteria.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kop {

class MoreCriteriaDialog : public QDialog {
  Q_OBJECT

 public:
  // Shows `criteria`. `keyword` is the search window's keyword as the
  // searcher is handed it (bytes in `codePage`), which 正则表达式 takes as
  // a regular expression; `listedAfterDay` is the day of its 指定时间, none
  // while that box is off. Both are checked as SearchProblemOf checks them.
  MoreCriteriaDialog(const MoreCriteria& criteria, std::string keyword, CodePage codePage,
                     std::optional<QDate> listedAfterDay, QWidget* parent = nullptr);

  // The criteria it was opened with, until 确定 has taken the ones shown.
  const MoreCriteria& Criteria() const { return criteria_; }

  // 确定: takes the values shown and closes, or says what is wrong.
  void accept() override;
  // Says what 确定 would refuse in the values shown, beside the control to
  // mend (also as that control's accessible description), and puts the
  // focus there; true when something is wrong. Clears what it said before.
  bool SayWhatIsWrong();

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
  QCheckBox* InsideArchivesBox() const { return insideArchivesBox_; }
  // What is wrong with the values shown, each shown only while it is: the
  // sizes (below the controls), the day range (below the days) and the
  // keyword as a regular expression (below 正则表达式).
  QLabel* ProblemLabel() const { return problemLabel_; }
  QLabel* DayRangeProblemLabel() const { return dayRangeProblemLabel_; }
  QLabel* RegexProblemLabel() const { return regexProblemLabel_; }
  QDialogButtonBox* ButtonBox() const { return buttonBox_; }
  QPushButton* OkButton() const { return okButton_; }
  QPushButton* CancelButton() const { return cancelButton_; }

 private:
  void BuildControls();
  void Show(const MoreCriteria& criteria);
  // The values shown as criteria; false with `problem`, the control to mend
  // and the label to say it in set when one is not sound.
  bool ReadShown(MoreCriteria& shown, QString& problem, QWidget*& where, QLabel*& sayIn) const;
  // SayWhatIsWrong, leaving the values shown in `shown`.
  bool SayWhatIsWrongWith(MoreCriteria& shown);

  MoreCriteria criteria_;
  std::string keyword_;
  CodePage codePage_;
  std::optional<QDate> listedAfterDay_;
  // The control whose accessible description tells the problem shown.
  QWidget* describedProblemAt_ = nullptr;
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
  // Where the search looks.
  QCheckBox* insideArchivesBox_ = nullptr;
  // The answer: what is wrong with the input, and the buttons.
  QLabel* problemLabel_ = nullptr;
  QLabel* dayRangeProblemLabel_ = nullptr;
  QLabel* regexProblemLabel_ = nullptr;
  QDialogButtonBox* buttonBox_ = nullptr;
  QPushButton* okButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
};

}  // namespace kop
