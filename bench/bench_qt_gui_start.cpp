// A program that links Qt Gui and, given a path, writes a 1 x 1 PNG there:
// its run is what loading Qt Gui's libraries and writing a picture cost,
// the floor under every batch run of korvane (bench_pdf_import prints it
// beside pdftoppm; bench_start beside `korvane /m` of an empty plot).
//
//   bench_qt_gui_start [OUT.png]
#include <QImage>
#include <QString>

int main(int argc, char** argv) {
  if (argc < 2) return 0;
  QImage image(1, 1, QImage::Format_RGB32);
  image.fill(0xFFFFFFFF);
  return image.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
