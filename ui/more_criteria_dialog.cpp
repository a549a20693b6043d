/*
 * Builds the 更多条件 dialog, which edits a copy of MoreCriteria and hands it back only when it passes
 * the same checks a search makes. The constructor builds the widgets, and then Show fills them
 * from the given criteria. ReadShown reads the controls back into a MoreCriteria and runs
 * SearchProblemOf with the keyword, code page and 指定时间 day kept from construction.
 * SayWhatIsWrongWith puts the first problem in the label under its control, or in the one under
 * the grid, and moves focus there. accept stores into criteria_ and closes only when no problem is
 * found, so cancelling leaves criteria_ as constructed.
 */
#include "ui/more_criteria_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QPalette>
#include <QVBoxLayout>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "helpers/more_criteria_text.h"
#include "ui/more_criteria.h"

namespace kop {
namespace {

// The unit list of a size bound, in the order of SizeUnit.
QComboBox* NewUnitBox(QWidget* parent) {
  // The order of the items matters: ShowSize and ReadSize convert between the combo index and
  // SizeUnit by a plain cast, so a reordered list would scale counts by the wrong unit.
  auto* box = new QComboBox(parent);
  box->addItems({QStringLiteral("字节"), QStringLiteral("K"), QStringLiteral("M"), QStringLiteral("G")});
  box->setToolTip(QStringLiteral("1K = 1024 字节，1M = 1024K，1G = 1024M"));
  return box;
}

// Starts empty; Show and SayWhatIsWrongWith keep it hidden until there is a problem to put in it.
QLabel* NewProblemLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setWordWrap(true);
  QPalette warning = label->palette();
  warning.setColor(QPalette::WindowText, Qt::red);
  label->setPalette(warning);
  return label;
}

QCheckBox* NewSwitch(const QString& text, const QString& hint, QWidget* parent) {
  auto* box = new QCheckBox(text, parent);
  box->setToolTip(hint);
  return box;
}

// Shows a size bound: its count in the largest unit that holds it whole,
// or nothing.
void ShowSize(const std::optional<std::int64_t>& sizeBytes, QLineEdit* edit, QComboBox* unit) {
  // No bound shows as a blank edit. The unit is reset to bytes so that a unit left over from
  // earlier does not apply to a count typed later.
  if (!sizeBytes) {
    edit->clear();
    unit->setCurrentIndex(static_cast<int>(SizeUnit::Bytes));
    return;
  }
  const auto [count, inUnit] = SizeInLargestWholeUnit(*sizeBytes);
  edit->setText(QString::number(count));
  unit->setCurrentIndex(static_cast<int>(inUnit));
}

// The size bound shown: none for a blank edit; false when the text is no
// count. Digits typed full-width by an input method count as digits.
bool ReadSize(const QLineEdit* edit, const QComboBox* unit, std::optional<std::int64_t>& sizeBytes) {
  // NFKC turns full-width digits and the ideographic space into their ASCII forms, so "１２" reads
  // as 12 and a full-width space around it is trimmed away.
  const QString text = edit->text().normalized(QString::NormalizationForm_KC).trimmed();
  if (text.isEmpty()) {
    sizeBytes.reset();
    return true;
  }
  // The count is scaled by the chosen unit. Text that is no count leaves sizeBytes empty and
  // returns false, which ReadShown reports.
  sizeBytes = SizeBytes(text.toStdString(), static_cast<SizeUnit>(unit->currentIndex()));
  return sizeBytes.has_value();
}

}  // namespace

MoreCriteriaDialog::MoreCriteriaDialog(const MoreCriteria& criteria, std::string keyword, CodePage codePage,
                                       std::optional<QDate> listedAfterDay, QWidget* parent)
    : QDialog(parent),
      criteria_(criteria),
      keyword_(std::move(keyword)),
      codePage_(codePage),
      listedAfterDay_(listedAfterDay) {
  setWindowTitle(QStringLiteral("更多条件"));
  // Takes the parent's font so the dialog's text matches the window it was opened from.
  if (parent != nullptr) setFont(parent->font());
  // Show uses every widget pointer that BuildControls sets, so these two calls must stay in this
  // order.
  BuildControls();
  Show(criteria_);
}

void MoreCriteriaDialog::BuildControls() {
  auto* excludeLabel = new QLabel(QStringLiteral("排除"), this);
  excludeEdit_ = new QLineEdit(this);
  excludeEdit_->setToolTip(
      QStringLiteral("不进入、不列出的文件夹和文件的名称，多个用分号“;”分隔，如 .git;node_modules;*.bak；"
                     "* 代表任意多个字符，? 代表一个字符，[...] 代表其中一个字符"));
  excludeLabel->setBuddy(excludeEdit_);

  auto* sizeLabel = new QLabel(QStringLiteral("文件大小"), this);
  auto* atLeastLabel = new QLabel(QStringLiteral("至少"), this);
  minSizeEdit_ = new QLineEdit(this);
  minSizeEdit_->setToolTip(QStringLiteral("文件至少这么大（含），留空则不限"));
  minSizeUnit_ = NewUnitBox(this);
  auto* atMostLabel = new QLabel(QStringLiteral("至多"), this);
  maxSizeEdit_ = new QLineEdit(this);
  maxSizeEdit_->setToolTip(QStringLiteral("文件至多这么大（含），留空则不限"));
  maxSizeUnit_ = NewUnitBox(this);
  for (QLineEdit* edit : {minSizeEdit_, maxSizeEdit_}) {
    edit->setPlaceholderText(QStringLiteral("不限"));
    // Wide enough for about 14 digits, instead of stretching across the row.
    edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 14);
  }
  atLeastLabel->setBuddy(minSizeEdit_);
  atMostLabel->setBuddy(maxSizeEdit_);

  modifiedBeforeBox_ = NewSwitch(
      QStringLiteral("修改日期之前"),
      QStringLiteral("只列出在所选日期之前（0点以前）修改的文件；与“指定时间”同用为一段日期"), this);
  modifiedBeforeDay_ = new QDateEdit(this);
  modifiedBeforeDay_->setCalendarPopup(true);
  modifiedBeforeDay_->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
  // Keeps the picker enabled only while the box is ticked.
  connect(modifiedBeforeBox_, &QCheckBox::toggled, modifiedBeforeDay_, &QWidget::setEnabled);

  wholeWordBox_ =
      NewSwitch(QStringLiteral("全字匹配"), QStringLiteral("关键词前后紧挨着的不能是字母、数字或汉字"), this);
  matchCaseBox_ = NewSwitch(QStringLiteral("区分大小写"), QStringLiteral("关键词的字母区分大小写"), this);
  regexBox_ = NewSwitch(QStringLiteral("正则表达式"), QStringLiteral("关键词是 RE2 语法的正则表达式"), this);
  pinyinBox_ = NewSwitch(QStringLiteral("拼音"),
                         QStringLiteral("英文字母的关键词也按文件名中汉字的拼音（全拼或首字母）查找，"
                                        "如 wjss 找到 文件搜索.txt"),
                         this);
  noHiddenBox_ = NewSwitch(QStringLiteral("不含隐藏文件"),
                           QStringLiteral("名称以“.”开头的文件和文件夹不进入、不列出"), this);
  insideArchivesBox_ =
      NewSwitch(QStringLiteral("搜索压缩包内的文件"),
                QStringLiteral("压缩包（.zip、.rar、.7z、.tar.gz 等）内的文件也按名称和内容查找，"
                               "列为“压缩包 ▸ 包内文件”"),
                this);

  problemLabel_ = NewProblemLabel(this);
  dayRangeProblemLabel_ = NewProblemLabel(this);
  regexProblemLabel_ = NewProblemLabel(this);

  buttonBox_ = new QDialogButtonBox(this);
  // Added by role, so the accepted and rejected signals connected below fire for these two
  // buttons.
  okButton_ = buttonBox_->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
  cancelButton_ = buttonBox_->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
  okButton_->setDefault(true);
  // Goes to this class's accept, which checks the controls before closing.
  connect(buttonBox_, &QDialogButtonBox::accepted, this, &MoreCriteriaDialog::accept);
  connect(buttonBox_, &QDialogButtonBox::rejected, this, &MoreCriteriaDialog::reject);

  // Screen readers: each control by its label, the size bounds with the
  // word they share.
  excludeEdit_->setAccessibleName(QStringLiteral("排除"));
  minSizeEdit_->setAccessibleName(QStringLiteral("文件大小至少"));
  minSizeUnit_->setAccessibleName(QStringLiteral("至少的单位"));
  maxSizeEdit_->setAccessibleName(QStringLiteral("文件大小至多"));
  maxSizeUnit_->setAccessibleName(QStringLiteral("至多的单位"));
  modifiedBeforeDay_->setAccessibleName(QStringLiteral("在此日期之前修改"));
  // A group of controls is read out by its name; unnamed, as a bare panel.
  buttonBox_->setAccessibleName(QStringLiteral("对话框按钮"));

  auto* grid = new QGridLayout;
  grid->addWidget(excludeLabel, 0, 0);
  // Spans the six columns of the size row, so the exclusion edit lines up with them.
  grid->addWidget(excludeEdit_, 0, 1, 1, 6);
  grid->addWidget(sizeLabel, 1, 0);
  grid->addWidget(atLeastLabel, 1, 1);
  grid->addWidget(minSizeEdit_, 1, 2);
  grid->addWidget(minSizeUnit_, 1, 3);
  grid->addWidget(atMostLabel, 1, 4);
  grid->addWidget(maxSizeEdit_, 1, 5);
  grid->addWidget(maxSizeUnit_, 1, 6);
  grid->addWidget(modifiedBeforeBox_, 2, 0, 1, 2);
  grid->addWidget(modifiedBeforeDay_, 2, 2, 1, 2);
  // Each problem right below the control it is about; a row with nothing
  // shown takes no room.
  grid->addWidget(dayRangeProblemLabel_, 3, 0, 1, 7);
  grid->addWidget(wholeWordBox_, 4, 0, 1, 2);
  grid->addWidget(matchCaseBox_, 4, 2, 1, 2);
  grid->addWidget(regexBox_, 5, 0, 1, 2);
  grid->addWidget(pinyinBox_, 5, 2, 1, 2);
  grid->addWidget(regexProblemLabel_, 6, 0, 1, 7);
  grid->addWidget(noHiddenBox_, 7, 0, 1, 2);
  grid->addWidget(insideArchivesBox_, 7, 2, 1, 5);
  // Only the last column stretches, so the size controls keep their widths and the exclusion edit
  // takes any extra width.
  grid->setColumnStretch(6, 1);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(problemLabel_);
  layout->addWidget(buttonBox_);
  // At least 40 widths of 'm', so several patterns fit without scrolling.
  excludeEdit_->setMinimumWidth(excludeEdit_->fontMetrics().horizontalAdvance(QLatin1Char('m')) * 40);

  // In the order they are shown, the buttons last.
  QWidget* tabOrder[] = {excludeEdit_,       minSizeEdit_,       minSizeUnit_,       maxSizeEdit_,
                         maxSizeUnit_,       modifiedBeforeBox_, modifiedBeforeDay_, wholeWordBox_,
                         matchCaseBox_,      regexBox_,          pinyinBox_,         noHiddenBox_,
                         insideArchivesBox_, okButton_,          cancelButton_};
  // Links each control to the next one; fifteen controls give fourteen links.
  for (std::size_t i = 1; i < std::size(tabOrder); ++i) QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);
}

void MoreCriteriaDialog::Show(const MoreCriteria& criteria) {
  excludeEdit_->setText(QString::fromStdString(criteria.excludeLine));
  ShowSize(criteria.minSizeBytes, minSizeEdit_, minSizeUnit_);
  ShowSize(criteria.maxSizeBytes, maxSizeEdit_, maxSizeUnit_);
  modifiedBeforeBox_->setChecked(criteria.modifiedBeforeOn);
  modifiedBeforeDay_->setDate(criteria.modifiedBeforeDay);
  // Set directly because setChecked emits toggled only when the state changes, and an unchanged
  // box would leave the picker enabled.
  modifiedBeforeDay_->setEnabled(criteria.modifiedBeforeOn);
  wholeWordBox_->setChecked(criteria.keyword.wholeWord);
  matchCaseBox_->setChecked(criteria.keyword.matchCase);
  regexBox_->setChecked(criteria.keyword.regex);
  pinyinBox_->setChecked(criteria.keyword.pinyin);
  noHiddenBox_->setChecked(criteria.noHidden);
  insideArchivesBox_->setChecked(criteria.insideArchives);
  // Shown only while there is something to say.
  for (QLabel* label : {problemLabel_, dayRangeProblemLabel_, regexProblemLabel_}) {
    label->clear();
    label->hide();
  }
}

// Fills `shown` from the controls and returns true when it passes. On false, problem, where and
// sayIn say what is wrong and where, and `shown` may be only partly filled. Size text that is no
// count is caught before the range checks, so SearchProblemOf runs only on readable bounds.
bool MoreCriteriaDialog::ReadShown(MoreCriteria& shown, QString& problem, QWidget*& where,
                                   QLabel*& sayIn) const {
  shown.excludeLine = excludeEdit_->text().toStdString();
  // The label under the grid, used for size problems; day and regex problems below switch to the
  // label under their own control.
  sayIn = problemLabel_;
  if (!ReadSize(minSizeEdit_, minSizeUnit_, shown.minSizeBytes)) {
    problem = QStringLiteral("文件大小“至少”不是有效的整数");
    where = minSizeEdit_;
    return false;
  }
  if (!ReadSize(maxSizeEdit_, maxSizeUnit_, shown.maxSizeBytes)) {
    problem = QStringLiteral("文件大小“至多”不是有效的整数");
    where = maxSizeEdit_;
    return false;
  }
  shown.modifiedBeforeOn = modifiedBeforeBox_->isChecked();
  shown.modifiedBeforeDay = modifiedBeforeDay_->date();
  shown.keyword.wholeWord = wholeWordBox_->isChecked();
  shown.keyword.matchCase = matchCaseBox_->isChecked();
  shown.keyword.regex = regexBox_->isChecked();
  shown.keyword.pinyin = pinyinBox_->isChecked();
  shown.noHidden = noHiddenBox_->isChecked();
  shown.insideArchives = insideArchivesBox_->isChecked();
  // The same check as at a search's start, so that what 确定 takes a
  // search runs with.
  const std::optional<CriteriaProblem> searchProblem =
      SearchProblemOf(shown, keyword_, codePage_, listedAfterDay_);
  if (!searchProblem) return true;
  problem = searchProblem->text;
  switch (searchProblem->where) {
    case CriteriaProblem::Where::SizeRange:
      where = minSizeEdit_;
      break;
    case CriteriaProblem::Where::DayRange:
      where = modifiedBeforeDay_;
      sayIn = dayRangeProblemLabel_;
      break;
    case CriteriaProblem::Where::RegularExpression:
      where = regexBox_;
      sayIn = regexProblemLabel_;
      break;
  }
  return false;
}

// Reports on the controls without keeping what was read; true when a problem was shown.
bool MoreCriteriaDialog::SayWhatIsWrong() {
  MoreCriteria shown;
  return SayWhatIsWrongWith(shown);
}

bool MoreCriteriaDialog::SayWhatIsWrongWith(MoreCriteria& shown) {
  // Each call starts with nothing shown, so a problem the user has since fixed disappears.
  for (QLabel* label : {problemLabel_, dayRangeProblemLabel_, regexProblemLabel_}) {
    label->clear();
    label->hide();
  }
  // Back to its tooltip, which a reader takes when no description is set.
  if (describedProblemAt_ != nullptr) describedProblemAt_->setAccessibleDescription(QString());
  describedProblemAt_ = nullptr;
  QString problem;
  QWidget* where = nullptr;
  QLabel* sayIn = nullptr;
  // The sense is reversed: ReadShown's true (all fine) makes this return false (nothing to say).
  if (ReadShown(shown, problem, where, sayIn)) return false;
  sayIn->setText(problem);
  sayIn->show();
  // A reader hears the problem with the control the focus goes to.
  where->setAccessibleDescription(problem);
  // Remembered so the next call removes this description before placing a new one, leaving at most
  // one control described.
  describedProblemAt_ = where;
  where->setFocus();
  return true;
}

// Reached by 确定 and by Enter on the default button, both through the accepted connection. When
// there is a problem, the dialog stays open with focus on it.
void MoreCriteriaDialog::accept() {
  MoreCriteria shown;
  if (SayWhatIsWrongWith(shown)) return;
  // criteria_ changes only here, so after a cancel it still holds what the constructor was given.
  criteria_ = shown;
  QDialog::accept();
}

}  // namespace kop
