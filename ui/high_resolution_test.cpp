// The pictures at a screen's device pixel ratio: drawn at that ratio's own
// pixels, never a 32 px picture enlarged. ctest runs the window's tests at
// QT_SCALE_FACTOR 1 and again at 2.
#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <optional>
#include <string>
#include <utility>

#include "platform/test_tree.h"
#include "ui/Unit1.h"
#include "ui/button_pictures.h"
#include "ui/test_qt_printers.h"

namespace kop {
namespace {

// Every enumerator is listed by hand; a new picture is tested only once it is added here.
constexpr ButtonPicture kAllPictures[] = {
    ButtonPicture::Magnifier, ButtonPicture::Drive,       ButtonPicture::StopSign, ButtonPicture::Sheet,
    ButtonPicture::Diskette,  ButtonPicture::CompactDisc, ButtonPicture::Folder,   ButtonPicture::WasteBin,
};

// The images DrawButtonPicture returns use this format, so converting the pixmap first makes the
// image equality compare like with like.
QImage Premultiplied(const QPixmap& pixmap) {
  return pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The smallest rectangle holding every pixel that is not fully transparent.
QRect DrawnArea(const QImage& image) {
  // A null rectangle: uniting it with each visible pixel grows it, and it stays empty when every
  // pixel is transparent.
  QRect area;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(image.pixel(x, y)) != 0) area |= QRect(x, y, 1, 1);
    }
  }
  return area;
}

// Where in `shot` every fully opaque pixel of `picture` reappears with its
// exact colour; nullopt when nowhere.
std::optional<QPoint> PlaceOfOpaquePixels(const QImage& shot, const QImage& picture) {
  // Both images are converted to plain ARGB32 so pixel() returns directly comparable values for
  // the opaque pixels.
  const QImage ground = shot.convertToFormat(QImage::Format_ARGB32);
  const QImage drawn = picture.convertToFormat(QImage::Format_ARGB32);
  // Every placement is tried. When the picture is larger than the shot, the loops never run and
  // the result is nullopt.
  for (int top = 0; top + drawn.height() <= ground.height(); ++top) {
    for (int left = 0; left + drawn.width() <= ground.width(); ++left) {
      bool same = true;
      for (int y = 0; y < drawn.height() && same; ++y) {
        for (int x = 0; x < drawn.width() && same; ++x) {
          const QRgb pixel = drawn.pixel(x, y);
          // Pixels that are not fully opaque are skipped, because antialiased edges blend with the
          // button's own background.
          same = qAlpha(pixel) != 255 || ground.pixel(left + x, top + y) == pixel;
        }
      }
      if (same) return QPoint(left, top);
    }
  }
  return std::nullopt;
}

TEST(Pictures, IconsHoldEachPictureDrawnAtEveryRatio) {
  for (const qreal ratio : {1.0, 1.5, 2.0, 3.0}) {
    SCOPED_TRACE(ratio);
    // For example, ratio 1.5 gives 48 px and ratio 3 gives 96.
    const int sizePixels = qRound(kButtonPictureSize * ratio);
    for (const ButtonPicture picture : kAllPictures) {
      SCOPED_TRACE(static_cast<int>(picture));
      // Requests the 32 x 32 logical size at this ratio. An exact match with a freshly drawn
      // picture shows the icon holds that size and was not scaled from another.
      const QPixmap pixmap = ButtonIcon(picture).pixmap(QSize(32, 32), ratio);
      EXPECT_EQ(pixmap.size(), QSize(sizePixels, sizePixels));
      EXPECT_EQ(pixmap.devicePixelRatio(), ratio);
      EXPECT_EQ(Premultiplied(pixmap), DrawButtonPicture(picture, sizePixels));
    }
    const QPixmap icon = ApplicationIcon().pixmap(QSize(32, 32), ratio);
    EXPECT_EQ(Premultiplied(icon), DrawApplicationPicture(sizePixels));
  }
}

TEST(Pictures, LargerSizesDrawTheSameObjectLarger) {
  for (const ButtonPicture picture : kAllPictures) {
    SCOPED_TRACE(static_cast<int>(picture));
    const QRect small = DrawnArea(DrawButtonPicture(picture, 32));
    const QRect large = DrawnArea(DrawButtonPicture(picture, 64));
    // ASSERT stops this picture's checks early, since an empty area would make the comparisons
    // below meaningless.
    ASSERT_FALSE(small.isEmpty());
    // Edges may gain or lose an antialiased pixel.
    EXPECT_NEAR(large.left(), 2 * small.left(), 2);
    EXPECT_NEAR(large.top(), 2 * small.top(), 2);
    EXPECT_NEAR(large.width(), 2 * small.width(), 2);
    EXPECT_NEAR(large.height(), 2 * small.height(), 2);
  }
  for (const int sizePixels : kApplicationIconSizes) {
    SCOPED_TRACE(sizePixels);
    const QRect area = DrawnArea(DrawApplicationPicture(sizePixels));
    // Integer arithmetic: at 16 px the area must be at least 12 pixels wide and tall.
    EXPECT_GE(area.width(), sizePixels * 3 / 4);
    EXPECT_GE(area.height(), sizePixels * 3 / 4);
  }
}

TEST(HighResolutionWindow, ButtonsAndIconShowThePicturesDrawnAtTheScreensRatio) {
  const TempTree data;
  TForm1 form(data.Root() + "/");
  form.show();
  bool scaled = false;
  const double scale = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&scaled);
  const qreal ratio = form.devicePixelRatio();
  EXPECT_EQ(ratio, scaled ? scale : 1.0);
  EXPECT_EQ(form.grab().size(), form.size() * ratio);

  const int sizePixels = qRound(kButtonPictureSize * ratio);
  const std::pair<QPushButton*, ButtonPicture> buttons[] = {
      {form.BitBtn1, ButtonPicture::Magnifier}, {form.BitBtn7, ButtonPicture::Drive},
      {form.BitBtn2, ButtonPicture::StopSign},  {form.BitBtn3, ButtonPicture::Sheet},
      {form.BitBtn4, ButtonPicture::Diskette},  {form.BitBtn5, ButtonPicture::CompactDisc},
      {form.BitBtn8, ButtonPicture::Folder},    {form.BitBtn6, ButtonPicture::WasteBin},
  };
  for (const auto& [button, picture] : buttons) {
    SCOPED_TRACE(button->text().toStdString());
    const QImage shot = button->grab().toImage();
    ASSERT_EQ(shot.size(), button->size() * ratio);
    // Passes when the picture's opaque pixels appear anywhere in the button grab, so it does not
    // depend on the button's layout.
    EXPECT_TRUE(PlaceOfOpaquePixels(shot, DrawButtonPicture(picture, sizePixels)))
        << "the button does not show its picture drawn at " << sizePixels << " px";
  }
  // The window icon must also hold a pixmap drawn at this ratio's own size, not one enlarged from
  // 32 px.
  EXPECT_EQ(Premultiplied(form.windowIcon().pixmap(QSize(32, 32), ratio)),
            DrawApplicationPicture(sizePixels));
}

}  // namespace
}  // namespace kop
