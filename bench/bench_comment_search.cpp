// Finding comments in the store of the comment benchmarks (100,000
// comments of bench/comment_generator.h with 2,000 texts, bitmaps and
// macros each): a hover search at random points, a search resumed to
// exhaustion at a crowded point, intersection-mode searches on lines, and
// area passes with a rectangle and a 20-vertex polygon. As a yardstick,
// QGraphicsScene::items on the same boxes (BSP index). Times per call,
// best of five runs, one core.
#include <QApplication>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "bench/comment_generator.h"
#include "comments/comment_search.h"

namespace {

double Best(int runs, const std::function<void()>& f) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

constexpr int32_t kPickTolerance = 4;  // plotter units: 0.1 mm

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  kv::TCommentStore store;
  store.InitCommentStore();
  kvbench::GenerateComments(store, 100000);
  kvbench::GenerateObjectComments(store, 2000);

  std::mt19937 rng(7);
  std::vector<std::pair<double, double>> points(2000);
  for (auto& p : points) p = {double(rng() % 1189000), double(rng() % 841000)};

  // Hover: a new search at each point.
  long hoverHits = 0;
  const double hover = Best(5, [&] {
    hoverHits = 0;
    for (const auto& [x, y] : points) {
      kv::TComPickRequest q;
      q.pickX = x, q.pickY = y;
      q.pickTolerance = kPickTolerance;
      kv::TComSearchState st;
      hoverHits += kv::FindCommentPoint(store, q, st) != 0;
    }
  });
  std::printf("hover search: %.4f ms per call (%ld of %zu points on a comment)\n",
              hover * 1e3 / double(points.size()), hoverHits, points.size());

  // The most crowded of the points, resumed to exhaustion (with descent).
  auto countAll = [&](double x, double y) {
    kv::TComPickRequest q;
    q.pickX = x, q.pickY = y;
    q.pickTolerance = kPickTolerance;
    q.placement.file = store.CommentRoot();
    kv::TComSearchState st;
    int n = 0;
    while (kv::FindCommentPoint(store, q, st) != 0) {
      ++n;
      q.resume = true;
    }
    return n;
  };
  std::pair<double, double> crowded = points[0];
  int most = -1;
  for (int i = 0; i < 300; ++i) {
    // Points inside boxes crowd most; take them from rectangle centres.
    const double x = double(rng() % 1189000), y = double(rng() % 841000);
    const int n = countAll(x, y);
    if (n > most) most = n, crowded = {x, y};
  }
  const double exhaust = Best(5, [&] { countAll(crowded.first, crowded.second); });
  std::printf("resumed to exhaustion at a crowded point: %.4f ms for %d hits\n", exhaust * 1e3, most);

  // Intersection mode at the middle of lines.
  std::vector<std::pair<double, double>> onLines;
  for (kv::TComEntityHeader* e = store.CommentRoot()->List(kv::ckLine).head; e && onLines.size() < 500;
       e = e->next) {
    const auto* l = static_cast<const kv::ComLinDataTyp*>(e);
    onLines.push_back({(double(l->x1) + l->x2) / 2, (double(l->y1) + l->y2) / 2});
  }
  long crossings = 0;
  const double inter = Best(5, [&] {
    crossings = 0;
    for (const auto& [x, y] : onLines) {
      kv::TComPickRequest q;
      q.intersection = true;
      q.pickX = x, q.pickY = y;
      q.pickTolerance = kPickTolerance;
      kv::TComSearchState st;
      crossings += kv::FindCommentPoint(store, q, st) == kv::kPickIntersection;
    }
  });
  std::printf("intersection-mode search: %.4f ms per call (%ld of %zu with a crossing)\n",
              inter * 1e3 / double(onLines.size()), crossings, onLines.size());

  // Area passes.
  auto pass = [&](const kv::TComArea& area, const kv::TSelectionFilter& filter) {
    long n = 0;
    uint8_t kind = 0;
    kv::TComEntityHeader* e = nullptr;
    std::vector<kv::TComSelSection> sections;
    while (kv::NextCommentInArea(store, area, filter, kind, e, sections)) ++n;
    return n;
  };
  kv::TComArea rect;
  rect.rectangle = 1;
  rect.n = 4;
  rect.x = {300000, 900000, 900000, 300000, 300000};
  rect.y = {200000, 200000, 650000, 650000, 200000};
  kv::TComArea star;
  star.n = 20;
  for (int i = 0; i <= 20; ++i) {
    const double a = (i % 20) * 2 * M_PI / 20, r = (i % 2 ? 200000 : 400000);
    star.x[std::size_t(i)] = int32_t(594500 + r * std::cos(a));
    star.y[std::size_t(i)] = int32_t(420500 + r * std::sin(a));
  }
  const kv::TSelectionFilter inside;
  long nRect = 0, nStar = 0, nCtrl = 0;
  const double rectPass = Best(5, [&] { nRect = pass(rect, inside); });
  const double starPass = Best(5, [&] { nStar = pass(star, inside); });
  kv::TSelectionFilter ctrl;
  ctrl.controlPoints = 1;
  const double ctrlPass = Best(5, [&] { nCtrl = pass(star, ctrl); });
  std::printf("area pass, rectangle: %.2f ms (%ld selected)\n", rectPass * 1e3, nRect);
  std::printf("area pass, 20-vertex polygon: %.2f ms (%ld selected)\n", starPass * 1e3, nStar);
  std::printf("area pass, 20-vertex polygon by control points: %.2f ms (%ld selected)\n", ctrlPass * 1e3,
              nCtrl);

  // The yardstick: the same boxes in a QGraphicsScene.
  QGraphicsScene scene;
  long boxes = 0;
  for (uint8_t kind = 0; kind < kv::kComKindCount; ++kind)
    for (kv::TComEntityHeader* e = store.CommentRoot()->List(kind).head; e; e = e->next, ++boxes)
      scene.addRect(QRectF(e->xmin, e->ymin, double(e->xmax) - e->xmin, double(e->ymax) - e->ymin));
  scene.items(QPointF(0, 0));  // builds the index
  // The boxes overlap heavily (the rectangles cover the sheet many times),
  // so the scene is slow: fewer points.
  const std::size_t scenePoints = 100;
  long sceneHits = 0;
  const double sceneHover = Best(3, [&] {
    sceneHits = 0;
    for (std::size_t i = 0; i < scenePoints; ++i) {
      const auto [x, y] = points[i];
      sceneHits += !scene.items(QRectF(x - 100, y - 100, 200, 200), Qt::IntersectsItemBoundingRect).isEmpty();
    }
  });
  long sceneArea = 0;
  const double sceneRect = Best(3, [&] {
    sceneArea = scene.items(QRectF(300000, 200000, 600000, 450000), Qt::ContainsItemBoundingRect).size();
  });
  std::printf("QGraphicsScene::items on the %ld boxes: point %.4f ms per call, rectangle %.2f ms (%ld)\n",
              boxes, sceneHover * 1e3 / double(scenePoints), sceneRect * 1e3, sceneArea);
  return 0;
}
