// Builds small IGES files for the tests: the Start lines, the Global
// parameters and entities (directory fields and parameter text), laid out
// in 80-column records with their sequence numbers.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "importers/iges/iges_import.h"
#include "importers/iges/iges_reader.h"

namespace kvtest {

struct TIgesEntity {
  int type = 110;
  std::string params;  // "110,0.,0.,0.,1.,0.,0.;" (the type number first)
  std::string status = "00000000";
  int matrix = 0;
  int form = 0;
  int view = 0;
  int font = 0;
  int weight = 0;
  int colour = 0;
  std::string label = "";
};

class TIgesFile {
 public:
  std::vector<std::string> start = {"a test file"};
  std::string global =
      "1H,,1H;,4HPART,8Htest.igs,6HSYSTEM,3H1.0,32,38,6,308,15,4HPART,1.0,2,2HMM,1,0.5,"
      "13H200101.120000,0.01,1000.,6HAuthor,7HCompany,11,0,13H200101.120000;";
  std::vector<TIgesEntity> entities;

  // DE pointer of the entity added.
  int Add(TIgesEntity e) {
    entities.push_back(std::move(e));
    return int(2 * entities.size() - 1);
  }

  std::string Text(std::string_view eol = "\r\n") const {
    std::string out;
    int s = 0, g = 0, d = 0, p = 0;
    char buf[96];
    for (const std::string& line : start) {
      std::snprintf(buf, sizeof buf, "%-72.72sS%7d", line.c_str(), ++s);
      (out += buf) += eol;
    }
    for (std::size_t i = 0; i < global.size(); i += 72) {
      std::snprintf(buf, sizeof buf, "%-72.72sG%7d", global.substr(i, 72).c_str(), ++g);
      (out += buf) += eol;
    }
    std::vector<int> firstLine;
    std::vector<int> lineCount;
    int next = 1;
    for (const TIgesEntity& e : entities) {
      const int n = int((e.params.size() + 63) / 64);
      firstLine.push_back(next);
      lineCount.push_back(n);
      next += n;
    }
    for (std::size_t k = 0; k < entities.size(); ++k) {
      const TIgesEntity& e = entities[k];
      std::snprintf(buf, sizeof buf, "%8d%8d%8d%8d%8d%8d%8d%8d%8.8sD%7d", e.type, firstLine[k], 0, e.font, 0,
                    e.view, e.matrix, 0, e.status.c_str(), ++d);
      (out += buf) += eol;
      std::snprintf(buf, sizeof buf, "%8d%8d%8d%8d%8d%8s%8s%8.8s%8dD%7d", e.type, e.weight, e.colour,
                    lineCount[k], e.form, "", "", e.label.c_str(), 0, ++d);
      (out += buf) += eol;
    }
    for (std::size_t k = 0; k < entities.size(); ++k) {
      const std::string& t = entities[k].params;
      for (std::size_t i = 0; i < t.size(); i += 64) {
        std::snprintf(buf, sizeof buf, "%-64.64s%8dP%7d", t.substr(i, 64).c_str(), int(2 * k + 1), ++p);
        (out += buf) += eol;
      }
    }
    std::snprintf(buf, sizeof buf, "S%7dG%7dD%7dP%7d%40sT%7d", s, g, d, p, "", 1);
    (out += buf) += eol;
    return out;
  }
};

// What a read from memory gives: the code, the HPGL/2 after the header and
// the message.
struct TIgesOut {
  int code = 0;
  std::string body;
  std::string message;
};

inline TIgesOut ReadIges(const TIgesFile& f, bool decimals) {
  std::string hpgl, info;
  TIgesOut o;
  o.code = kv::ReadIgesMemory(f.Text(), decimals, hpgl, info, o.message);
  o.body = hpgl.substr(std::min(hpgl.size(), kv::TIgesReader::kHeader.size()));
  return o;
}

// One directory entry with its parameters.
inline TIgesEntity E(int type, std::string params, std::string status = "00000000", int form = 0) {
  TIgesEntity e;
  e.type = type;
  e.params = std::move(params);
  e.status = std::move(status);
  e.form = form;
  return e;
}

}  // namespace kvtest
