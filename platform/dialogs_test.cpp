// The real notice box, offscreen: its look, and that it waits for its button.
#include "platform/dialogs.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

namespace kop {
namespace {

TEST(NoticeBox, IsATopmostApplicationModalInformationBoxCaptionedTiShiWithOneButton) {
  bool looked = false;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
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
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
}  // namespace kop
