// The pictures of the window: the 32 x 32 pictures of its command buttons and
// the application's icon, a magnifier over a sheet. Drawn at run time on a
// transparent background, at any size from the same drawing, so that a screen
// of higher resolution shows them drawn at its own pixels, not enlarged.
#pragma once

#include <QIcon>
#include <QImage>

class QPainter;

namespace kop {

enum class ButtonPicture {
  Magnifier,    // quick search
  Drive,        // full search
  StopSign,     // stop
  Sheet,        // open
  Diskette,     // copy
  CompactDisc,  // move
  Folder,       // go to folder
  WasteBin,     // delete
};

// The size of a button picture in the layout, in logical pixels.
constexpr int kButtonPictureSize = 32;
// The pixel sizes a button icon carries: its layout size at device pixel
// ratios 1, 1.5, 2 and 3.
constexpr int kButtonPictureSizes[] = {32, 48, 64, 96};
// The pixel sizes of the application icon, the desktop's usual ones.
constexpr int kApplicationIconSizes[] = {16, 22, 24, 32, 48, 64, 96, 128, 256};

// A fresh square picture of `sizePixels` with an alpha channel; pixels
// outside the drawn object are fully transparent.
QImage DrawButtonPicture(ButtonPicture picture, int sizePixels = kButtonPictureSize);

// The button picture as an icon holding one pixmap per size of
// kButtonPictureSizes.
QIcon ButtonIcon(ButtonPicture picture);

// Paints the application icon into the square (0, 0)-(32, 32) of `painter`'s
// coordinates; the caller sets the scale and the render hints.
void PaintApplicationPicture(QPainter& painter);

// The application icon as a fresh square picture of `sizePixels`.
QImage DrawApplicationPicture(int sizePixels);

// The application icon holding one pixmap per size of kApplicationIconSizes.
QIcon ApplicationIcon();

}  // namespace kop
