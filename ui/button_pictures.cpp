/*
 * Draws the window's button pictures and the application icon with QPainter, in one fixed 32 x 32
 * unit square. Each Draw routine in the anonymous namespace paints one object in those units.
 * DrawScaled makes a transparent image of the requested pixel size and scales its painter so those
 * units fill it, and DrawButtonPicture chooses the routine by enum value. ButtonIcon and
 * ApplicationIcon draw once per entry of their size lists and collect the pixmaps in a QIcon, so
 * each size is drawn at its own pixels rather than enlarged from 32.
 */
#include "ui/button_pictures.h"

#include <QConicalGradient>
#include <QIcon>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>

namespace kop {
namespace {

const QColor kOutline(40, 40, 40);

void DrawMagnifier(QPainter& painter) {
  // Handle first, so the rim of the lens covers its end.
  painter.setPen(QPen(QColor(90, 60, 30), 5, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(20, 20), QPointF(28, 28));
  // The gradient's centre (10, 10) sits up and left of the lens centre (13, 13), so the lens is
  // lightest toward its upper left.
  QRadialGradient glass(QPointF(10, 10), 12);
  glass.setColorAt(0, QColor(235, 248, 255));
  glass.setColorAt(1, QColor(120, 180, 225));
  painter.setBrush(glass);
  painter.setPen(QPen(kOutline, 2.5));
  painter.drawEllipse(QPointF(13, 13), 9.5, 9.5);
  painter.setPen(QPen(QColor(255, 255, 255, 220), 1.5, Qt::SolidLine, Qt::RoundCap));
  painter.setBrush(Qt::NoBrush);
  // Angles are in sixteenths of a degree: the arc starts at 100 degrees and runs 70 degrees
  // counterclockwise. Its rect is centred on (13, 13) like the lens, so it draws a highlight
  // inside the rim's upper left.
  painter.drawArc(QRectF(7, 7, 12, 12), 100 * 16, 70 * 16);
}

void DrawDrive(QPainter& painter) {
  QLinearGradient body(0, 9, 0, 25);
  body.setColorAt(0, QColor(215, 215, 220));
  body.setColorAt(1, QColor(140, 140, 150));
  painter.setPen(QPen(kOutline, 1));
  painter.setBrush(body);
  // Half-unit coordinates put a 1-unit pen on pixel centres at 32 px, so the outline covers whole
  // pixels instead of blurring across two.
  painter.drawRoundedRect(QRectF(2.5, 9.5, 27, 15), 2, 2);
  // The front: a slot and the activity light.
  painter.setBrush(QColor(70, 70, 75));
  painter.setPen(Qt::NoPen);
  painter.drawRect(QRectF(6, 18, 14, 2));
  painter.setBrush(QColor(40, 200, 60));
  painter.drawEllipse(QPointF(25, 19), 1.8, 1.8);
  painter.setPen(QPen(QColor(255, 255, 255, 180), 1));
  painter.drawLine(QPointF(4, 11.5), QPointF(28, 11.5));
}

void DrawStopSign(QPainter& painter) {
  QPolygonF octagon;
  // Half the octagon's short and long extents around its centre. Adding (16, 16) centres it in the
  // square, so (-a, -b) becomes (7.5, 1.5).
  const double a = 8.5;
  const double b = 14.5;
  for (const QPointF& corner : {QPointF(-a, -b), QPointF(a, -b), QPointF(b, -a), QPointF(b, a), QPointF(a, b),
                                QPointF(-a, b), QPointF(-b, a), QPointF(-b, -a)}) {
    octagon << corner + QPointF(16, 16);
  }
  painter.setPen(QPen(QColor(120, 0, 0), 1.5));
  painter.setBrush(QColor(215, 30, 30));
  painter.drawPolygon(octagon);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  // The bar spans y 13.5 to 18.5, which centres it on the octagon's centre line at 16.
  painter.drawRect(QRectF(7, 13.5, 18, 5));
}

void DrawSheet(QPainter& painter) {
  painter.setPen(QPen(kOutline, 1));
  painter.setBrush(Qt::white);
  painter.drawPolygon(QPolygonF({{6.5, 2.5}, {20.5, 2.5}, {26.5, 8.5}, {26.5, 29.5}, {6.5, 29.5}}));
  // The folded corner.
  QPainterPath fold;
  // An open path: filling closes it implicitly along the diagonal, while the stroke draws only the
  // two straight sides, because the page outline already drew the diagonal.
  fold.moveTo(20.5, 2.5);
  fold.lineTo(20.5, 8.5);
  fold.lineTo(26.5, 8.5);
  painter.setBrush(QColor(215, 215, 215));
  painter.drawPath(fold);
  painter.setPen(QPen(QColor(110, 130, 170), 1));
  for (int line = 0; line < 6; ++line) {
    const double y = 12.5 + line * 3;
    // Lines sit 3 units apart, from y 12.5 to 27.5. The sixth one ends at 17 instead of 24, like
    // the short last line of a paragraph.
    painter.drawLine(QPointF(9, y), QPointF(line == 5 ? 17 : 24, y));
  }
}

void DrawDiskette(QPainter& painter) {
  painter.setPen(QPen(kOutline, 1));
  painter.setBrush(QColor(45, 75, 150));
  painter.drawPolygon(QPolygonF({{3.5, 3.5}, {25.5, 3.5}, {28.5, 6.5}, {28.5, 28.5}, {3.5, 28.5}}));
  // Metal shutter at the top, paper label below.
  painter.setBrush(QColor(200, 200, 205));
  painter.drawRect(QRectF(9.5, 3.5, 13, 9));
  painter.setBrush(QColor(60, 60, 65));
  painter.setPen(Qt::NoPen);
  // The shutter's window is filled without a pen so it has no outline of its own.
  painter.drawRect(QRectF(17, 5, 3, 6));
  painter.setPen(QPen(kOutline, 1));
  painter.setBrush(QColor(250, 250, 240));
  painter.drawRect(QRectF(7.5, 16.5, 17, 12));
  painter.setPen(QPen(QColor(200, 60, 60), 1));
  painter.drawLine(QPointF(9, 19.5), QPointF(23, 19.5));
}

void DrawCompactDisc(QPainter& painter) {
  const QPointF centre(16, 16);
  // The colours at 0 and 1 match, so the sweep that starts at 30 degrees has no visible seam where
  // it closes.
  QConicalGradient shine(centre, 30);
  shine.setColorAt(0.0, QColor(225, 225, 235));
  shine.setColorAt(0.2, QColor(190, 220, 250));
  shine.setColorAt(0.35, QColor(250, 230, 190));
  shine.setColorAt(0.5, QColor(210, 210, 225));
  shine.setColorAt(0.7, QColor(200, 245, 215));
  shine.setColorAt(0.85, QColor(245, 200, 235));
  shine.setColorAt(1.0, QColor(225, 225, 235));
  painter.setPen(QPen(QColor(110, 110, 120), 1));
  painter.setBrush(shine);
  painter.drawEllipse(centre, 14, 14);
  painter.setBrush(QColor(235, 235, 240));
  painter.drawEllipse(centre, 5, 5);
  // The hole shows the background through the disc.
  painter.setCompositionMode(QPainter::CompositionMode_Clear);
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(centre, 2.5, 2.5);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.setPen(QPen(QColor(110, 110, 120), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(centre, 2.5, 2.5);
}

void DrawFolder(QPainter& painter) {
  painter.setPen(QPen(QColor(150, 110, 20), 1));
  painter.setBrush(QColor(225, 175, 50));
  painter.drawPolygon(
      QPolygonF({{2.5, 27.5}, {2.5, 6.5}, {11.5, 6.5}, {14.5, 9.5}, {28.5, 9.5}, {28.5, 27.5}}));
  QLinearGradient front(0, 13, 0, 28);
  front.setColorAt(0, QColor(255, 225, 120));
  front.setColorAt(1, QColor(240, 190, 60));
  painter.setBrush(front);
  QPolygonF flap;
  // The front flap starts lower than the back and reaches 30.5, past the back's right edge at
  // 28.5, so the folder looks open.
  flap << QPointF(2.5, 27.5) << QPointF(6.5, 13.5) << QPointF(30.5, 13.5) << QPointF(28.5, 27.5);
  painter.drawPolygon(flap);
}

void DrawWasteBin(QPainter& painter) {
  painter.setPen(QPen(kOutline, 1));
  // The gradient runs across x from 7 to 25, light in the middle and darker at the sides, so the
  // bin looks round.
  QLinearGradient metal(7, 0, 25, 0);
  metal.setColorAt(0, QColor(150, 155, 165));
  metal.setColorAt(0.5, QColor(225, 228, 235));
  metal.setColorAt(1, QColor(130, 135, 145));
  painter.setBrush(metal);
  QPolygonF bin;
  bin << QPointF(7.5, 9.5) << QPointF(24.5, 9.5) << QPointF(22.5, 29.5) << QPointF(9.5, 29.5);
  painter.drawPolygon(bin);
  painter.setPen(QPen(QColor(90, 95, 105), 1.2));
  for (double x : {12.5, 16.0, 19.5}) painter.drawLine(QPointF(x, 12.5), QPointF(x, 26.5));
  // Lid with its handle.
  painter.setPen(QPen(kOutline, 1));
  painter.setBrush(QColor(170, 175, 185));
  painter.drawRect(QRectF(5.5, 5.5, 21, 4));
  painter.setBrush(Qt::NoBrush);
  // The handle rect has no brush, so only its outline shows above the lid.
  painter.drawRect(QRectF(13.5, 2.5, 5, 3));
  // The red cross marks deletion.
  painter.setPen(QPen(QColor(210, 25, 25), 3, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(20, 17), QPointF(29, 26));
  painter.drawLine(QPointF(29, 17), QPointF(20, 26));
}

// A fresh transparent square of `sizePixels` whose painter works in the
// 32 x 32 units the pictures are drawn in.
template <typename Draw>
QImage DrawScaled(int sizePixels, Draw draw) {
  // A newly constructed QImage holds uninitialised pixels, so the fill to transparent is needed to
  // keep pixels outside the object empty.
  QImage image(sizePixels, sizePixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // At 48 px the factor is 1.5, so the point (16, 16) lands at (24, 24); pen widths scale by the
  // same factor.
  painter.scale(sizePixels / double(kButtonPictureSize), sizePixels / double(kButtonPictureSize));
  draw(painter);
  // Ending the painter finishes all drawing before the image is returned.
  painter.end();
  return image;
}

}  // namespace

QImage DrawButtonPicture(ButtonPicture picture, int sizePixels) {
  // The switch lists every enumerator. A value outside the enum draws nothing and leaves the image
  // fully transparent.
  return DrawScaled(sizePixels, [picture](QPainter& painter) {
    switch (picture) {
      case ButtonPicture::Magnifier:
        DrawMagnifier(painter);
        break;
      case ButtonPicture::Drive:
        DrawDrive(painter);
        break;
      case ButtonPicture::StopSign:
        DrawStopSign(painter);
        break;
      case ButtonPicture::Sheet:
        DrawSheet(painter);
        break;
      case ButtonPicture::Diskette:
        DrawDiskette(painter);
        break;
      case ButtonPicture::CompactDisc:
        DrawCompactDisc(painter);
        break;
      case ButtonPicture::Folder:
        DrawFolder(painter);
        break;
      case ButtonPicture::WasteBin:
        DrawWasteBin(painter);
        break;
    }
  });
}

QIcon ButtonIcon(ButtonPicture picture) {
  QIcon icon;
  for (const int sizePixels : kButtonPictureSizes) {
    icon.addPixmap(QPixmap::fromImage(DrawButtonPicture(picture, sizePixels)));
  }
  return icon;
}

void PaintApplicationPicture(QPainter& painter) {
  // A sheet with lines of text, and over its lower right a magnifier. Round
  // joins keep the outline's corners alike in a picture and in a vector file.
  painter.setPen(QPen(kOutline, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::white);
  // The same page shape as DrawSheet, but narrower and further left, leaving room for the lens at
  // the lower right.
  painter.drawPolygon(QPolygonF({{3.5, 1.5}, {17.5, 1.5}, {23.5, 7.5}, {23.5, 28.5}, {3.5, 28.5}}));
  painter.setBrush(QColor(215, 215, 215));
  painter.drawPolygon(QPolygonF({{17.5, 1.5}, {17.5, 7.5}, {23.5, 7.5}}));
  painter.setPen(QPen(QColor(110, 130, 170), 1.5));
  for (int line = 0; line < 5; ++line) {
    const double y = 11 + line * 3.5;
    // Five lines, 3.5 units apart from y 11 to 25; even lines end at 20.5 and odd lines at 15.5.
    painter.drawLine(QPointF(6.5, y), QPointF(line % 2 == 0 ? 20.5 : 15.5, y));
  }
  painter.setPen(QPen(QColor(90, 60, 30), 4.5, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(24, 24), QPointF(29.5, 29.5));
  QRadialGradient glass(QPointF(17, 17), 9);
  // Alpha 235 lets the page's lines show faintly through the lens.
  glass.setColorAt(0, QColor(235, 248, 255, 235));
  glass.setColorAt(1, QColor(120, 180, 225, 235));
  painter.setBrush(glass);
  painter.setPen(QPen(kOutline, 2.5));
  painter.drawEllipse(QPointF(19.5, 19.5), 7, 7);
  painter.setPen(QPen(QColor(255, 255, 255, 220), 1.5, Qt::SolidLine, Qt::RoundCap));
  painter.setBrush(Qt::NoBrush);
  painter.drawArc(QRectF(15, 15, 9, 9), 100 * 16, 70 * 16);
}

// The painting function is passed as the Draw callable, so the icon gets the same transparent fill
// and scaling as the buttons.
QImage DrawApplicationPicture(int sizePixels) { return DrawScaled(sizePixels, PaintApplicationPicture); }

QIcon ApplicationIcon() {
  QIcon icon;
  for (const int sizePixels : kApplicationIconSizes) {
    icon.addPixmap(QPixmap::fromImage(DrawApplicationPicture(sizePixels)));
  }
  return icon;
}

}  // namespace kop
