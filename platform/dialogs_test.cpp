// The real notice and question boxes, offscreen: their look, and that they
// wait for their buttons.
#include "platform/dialogs.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

namespace kop {
namespace {

// ShowNotice blocks in the box's own event loop, so the box is inspected from a zero-delay timer
// that fires inside that loop. Clicking its single button ends the loop and lets ShowNotice
// return.
TEST(NoticeBox, IsATopmostApplicationModalInformationBoxCaptionedTiShiWithOneButton) {
  bool looked = false;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // `looked` is set only once a box was found, so the check after ShowNotice tells a missing box
    // apart from a box that was found.
    ASSERT_NE(box, nullptr);
    looked = true;
    EXPECT_EQ(box->windowTitle(), QStringLiteral("提示"));
    EXPECT_EQ(box->text(), QStringLiteral("成功删除"));
    EXPECT_EQ(box->icon(), QMessageBox::Information);
    EXPECT_TRUE(box->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(box->parentWidget(), nullptr);
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons().front()->text(), QStringLiteral("确定"));
    box->buttons().front()->click();
  });
  CurrentDialogs().ShowNotice(QStringLiteral("成功删除"));
  EXPECT_TRUE(looked);
  // No modal widget left means the notice closed when its button was clicked.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Each case answers the same question box in a different way; only pressing the accept button
// should yield true.
TEST(QuestionBox, IsATopmostApplicationModalQuestionCaptionedTiWenWhoseDefaultIsCancel) {
  struct Case {
    const char* name;
    std::function<void(QMessageBox&)> answer;
    bool expected;
  };
  // Builds an answer that clicks every button whose text equals `text`.
  const auto press = [](const char16_t* text) {
    return [text](QMessageBox& box) {
      for (QAbstractButton* button : box.buttons()) {
        if (button->text() == QString::fromUtf16(text)) button->click();
      }
    };
  };
  const Case cases[] = {
      {"the accept button", press(u"删除"), true},
      {"取消", press(u"取消"), false},
      {"Escape", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }, false},
      {"Enter takes the default button", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); }, false},
      {"closing the box", [](QMessageBox& box) { box.close(); }, false},
  };
  // SCOPED_TRACE names the case in any failure. A single-shot timer fires only once, so each case
  // schedules its own.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool looked = false;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      looked = true;
      EXPECT_EQ(box->windowTitle(), QStringLiteral("提问"));
      EXPECT_EQ(box->text(), QStringLiteral("确定要永久删除“a.txt”吗？"));
      EXPECT_EQ(box->icon(), QMessageBox::Question);
      EXPECT_TRUE(box->windowFlags() & Qt::WindowStaysOnTopHint);
      EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
      EXPECT_EQ(box->parentWidget(), nullptr);
      QStringList texts;
      for (QAbstractButton* button : box->buttons()) texts << button->text();
      // Sorting makes the check independent of button layout order. The expected list is written
      // in sorted order: "删除" (U+5220) comes before "取消" (U+53D6).
      texts.sort();
      EXPECT_EQ(texts, (QStringList{QStringLiteral("删除"), QStringLiteral("取消")}));
      ASSERT_NE(box->defaultButton(), nullptr);
      EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("取消"));
      c.answer(*box);
    });
    EXPECT_EQ(CurrentDialogs().AskQuestion(QStringLiteral("确定要永久删除“a.txt”吗？"), QStringLiteral("删除")),
              c.expected);
    EXPECT_TRUE(looked);
    // Each case must close its box before the next case opens a new one.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
}

}  // namespace
}  // namespace kop
