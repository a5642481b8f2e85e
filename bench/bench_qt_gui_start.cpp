// A program that links Qt Gui and does nothing: its run is what loading
// Qt Gui's libraries alone costs, the floor under every batch run of
// korvane (bench_pdf_import prints it beside pdftoppm).
#include <QImage>

int main(int argc, char**) {
  // Never taken: keeps the library linked (--as-needed) without using it.
  if (argc > 1000) return QImage(1, 1, QImage::Format_RGB32).width();
  return 0;
}
