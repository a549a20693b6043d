// Writes the application icon for the desktop's hicolor theme from the
// window's own drawing: one PNG per size and a scalable SVG, as
//   OUTPUT_FOLDER/NxN/apps/kopsou.png and OUTPUT_FOLDER/scalable/apps/kopsou.svg
// Runs at build time; exit status 0 when every file was written.
#include <QDir>
#include <QPainter>
#include <QString>
#include <QSvgGenerator>
#include <cstdio>

#include "ui/button_pictures.h"

namespace {

bool WriteSvg(const QString& path) {
  QSvgGenerator generator;
  generator.setFileName(path);
  generator.setSize(QSize(kop::kButtonPictureSize, kop::kButtonPictureSize));
  generator.setViewBox(QRect(0, 0, kop::kButtonPictureSize, kop::kButtonPictureSize));
  generator.setTitle(QStringLiteral("Kopsou"));
  QPainter painter;
  if (!painter.begin(&generator)) return false;
  painter.setRenderHint(QPainter::Antialiasing);
  kop::PaintApplicationPicture(painter);
  return painter.end();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_icon_files OUTPUT_FOLDER\n", stderr);
    return 2;
  }
  const QDir output(QString::fromLocal8Bit(argv[1]));
  bool ok = true;
  for (const int sizePixels : kop::kApplicationIconSizes) {
    const QString folder = QStringLiteral("%1x%1/apps").arg(sizePixels);
    ok = output.mkpath(folder) &&
         kop::DrawApplicationPicture(sizePixels).save(output.filePath(folder + "/kopsou.png"), "PNG") && ok;
  }
  ok = output.mkpath(QStringLiteral("scalable/apps")) &&
       WriteSvg(output.filePath(QStringLiteral("scalable/apps/kopsou.svg"))) && ok;
  if (!ok) std::fprintf(stderr, "make_icon_files: cannot write the icon files into %s\n", argv[1]);
  return ok ? 0 : 1;
}
