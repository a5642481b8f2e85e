#include "importers/gerber/gerber_macro.h"

#include <cmath>
#include <vector>

#include "model/numeric.h"

namespace kv {

namespace {

int Precedence(TMacroOpcode op) { return op == moMultiply || op == moDivide ? 2 : 1; }

// Primitive codes grow no further than this; only 1 to 22 name primitives.
constexpr int64_t kCodeLimit = 1000000000;

class TMacroCompiler {
 public:
  explicit TMacroCompiler(TApertureMacro& m) : m_(m) {}

  void Append(TMacroOpcode code, int64_t index = 0, double number = 0, bool negate = false) {
    m_.program.push_back({code, index, number, negate});
  }
  void FlushOperators() {
    while (opCount_ > 0) Append(ops_[--opCount_]);
  }
  void PushOperator(TMacroOpcode op) {
    while (opCount_ > 0 && Precedence(ops_[opCount_ - 1]) >= Precedence(op)) Append(ops_[--opCount_]);
    // Two precedence levels keep at most two operators waiting.
    if (opCount_ == 2) Append(ops_[--opCount_]);
    ops_[opCount_++] = op;
  }

 private:
  TApertureMacro& m_;
  TMacroOpcode ops_[2] = {moNothing, moNothing};
  int opCount_ = 0;
};

}  // namespace

std::unique_ptr<TApertureMacro> ParseApertureMacro(TGerberBuffer& buffer) {
  auto macro = std::make_unique<TApertureMacro>();
  macro->name = buffer.ReadTextUntil('*');
  buffer.Read();
  macro->program.push_back({});  // the head
  TMacroCompiler out(*macro);
  int64_t code = 0;
  bool found = false, comma = false, negate = false;
  int64_t target = 0;
  for (;;) {
    const int c = buffer.Read();
    if (c == kGerberEnd) return nullptr;
    switch (c) {
      case '%': buffer.Unread(); return macro;
      case '$':
        if (found) {
          // A "-" after a comma negates the parameter it stands before.
          out.Append(moPushParam, buffer.ReadInteger(), 0, negate);
          ++macro->pushCount;
          comma = false;
          negate = false;
        } else {
          target = buffer.ReadInteger();
        }
        break;
      case '*':
        out.FlushOperators();
        if (found) {
          if (target != 0) {
            out.Append(moPopParam, target);
          } else {
            out.Append(moPrimitive, code);
          }
          target = 0;
          code = 0;
          found = false;
        }
        break;
      case '=':
        if (target != 0) found = true;
        break;
      case ',':
        if (!found) {
          found = true;
        } else {
          out.FlushOperators();
          comma = true;
        }
        break;
      case '+':
        out.PushOperator(moAdd);
        comma = true;
        break;
      case '/':
        out.PushOperator(moDivide);
        comma = true;
        break;
      case 'X':
      case 'x':
        out.PushOperator(moMultiply);
        comma = true;
        break;
      case '-':
        if (comma) {
          negate = true;
          comma = false;
        } else {
          out.PushOperator(moSubtract);
        }
        break;
      default:
        if (c == '0' && !found && code == 0) {
          buffer.SkipPast('*');  // a comment primitive
        } else if ((c >= '0' && c <= '9') || c == '.') {
          if (found) {
            buffer.Unread();
            const double v = buffer.ReadDecimal();
            out.Append(moPush, 0, negate ? -v : v);
            ++macro->pushCount;
            negate = false;
            comma = false;
          } else if (code > -kCodeLimit && code < kCodeLimit) {
            code = code * 10 + (c == '.' ? -2 : c - '0');
          }
        }
        break;
    }
  }
}

namespace {

struct TPrimitiveKind {
  int32_t type;
  int k;
};

bool IsLengthParameter(int32_t type, int i, int k) {
  switch (type) {
    case gatMacroCircle: return i >= 1 && i <= 3;
    case gatMacroLine20: return i >= 1 && i <= 5;
    case gatMacroOutline: return i >= 2 && i <= k - 2;  // the points, not the rotation
    case gatMacroPolygon: return i >= 2 && i <= 4;
    case gatMacroMoire: return (i >= 0 && i <= 4) || i == 6 || i == 7;
    case gatMacroThermal: return i >= 0 && i <= 4;
    case gatMacroLine21:
    case gatMacroLine22: return i >= 1 && i <= 4;
    default: return false;
  }
}

bool HasExposure(int32_t type) {
  return type == gatMacroCircle || type == gatMacroOutline || type == gatMacroPolygon ||
         type == gatMacroLine20 || type == gatMacroLine21 || type == gatMacroLine22;
}

// A macro that uses clear exposure marks its aperture with parameter 0 = 1.
void Finish(TGerberAperture& aperture, bool clear) {
  if (clear) aperture.p[0] = 1.0;
}

}  // namespace

void SimplifyApertureMacro(TGerberAperture& aperture, double unitFactor) {
  if (!aperture.macro) return;
  const TApertureMacro& m = *aperture.macro;
  // Every value pushed comes from one push instruction, so the stack never
  // holds more than the program pushes.
  std::vector<double> stack(std::size_t(m.pushCount) + 10);
  std::size_t sp = 0;
  std::array<double, kGerberParameterCount> params = aperture.p;
  bool clear = false;
  auto pop = [&](double& v) {
    if (sp == 0) return false;
    v = stack[--sp];
    return true;
  };
  auto push = [&](double v) {
    if (sp == stack.size()) return false;
    stack[sp++] = v;
    return true;
  };
  for (std::size_t pc = 1; pc < m.program.size(); ++pc) {
    const TMacroInstruction& in = m.program[pc];
    bool ok = true;
    switch (in.code) {
      case moNothing: break;
      case moPush: ok = push(in.number); break;
      case moPushParam: {
        // $n outside 1 to 102 reads as 0.
        double v = in.index >= 1 && in.index <= kGerberParameterCount ? params[in.index - 1] : 0.0;
        ok = push(in.negate ? -v : v);
        break;
      }
      case moPopParam: {
        double v;
        ok = pop(v);
        if (ok && in.index >= 1 && in.index <= kGerberParameterCount) params[in.index - 1] = v;
        break;
      }
      case moAdd:
      case moSubtract:
      case moMultiply:
      case moDivide: {
        double a, b;
        ok = pop(a) && pop(b);
        if (ok) {
          const double r = in.code == moAdd        ? b + a
                           : in.code == moSubtract ? b - a
                           : in.code == moMultiply ? b * a
                                                   : b / a;
          ok = push(r);
        }
        break;
      }
      case moPrimitive: {
        TPrimitiveKind kind{gatNone, 0};
        bool make = true;
        switch (in.index) {
          case 1: kind = {gatMacroCircle, 4}; break;
          case 2:
          case 20: kind = {gatMacroLine20, 7}; break;
          case 4: {
            const double n = sp > 1 ? stack[1] : 0.0;
            const double k = 2 * RoundEven(n) + 5;
            if (!std::isfinite(k) || k < 5) {
              make = false;  // a point count that is no count makes nothing
            } else if (k > kGerberParameterCount) {
              aperture.macroCutShort = true;
              return Finish(aperture, clear);
            } else {
              kind = {gatMacroOutline, int(k)};
            }
            break;
          }
          case 5: kind = {gatMacroPolygon, 6}; break;
          case 6: kind = {gatMacroMoire, 9}; break;
          case 7: kind = {gatMacroThermal, 6}; break;
          case 21: kind = {gatMacroLine21, 6}; break;
          case 22: kind = {gatMacroLine22, 6}; break;
          default: make = false; break;
        }
        if (make) {
          TMacroPrimitive prim;
          prim.type = kind.type;
          prim.count = kind.k;
          bool finite = true;
          for (int i = 0; i < kind.k; ++i) {
            double v = std::size_t(i) < sp ? stack[i] : 0.0;
            if (IsLengthParameter(kind.type, i, kind.k)) v /= unitFactor;
            prim.p[i] = v;
            finite = finite && std::isfinite(v);
          }
          // A value that is no number (a division by zero in the macro)
          // makes no primitive.
          if (finite) {
            if (HasExposure(kind.type) && std::fabs(prim.p[0]) < 0.001) clear = true;
            aperture.primitives.push_back(prim);
          }
        }
        sp = 0;
        break;
      }
    }
    if (!ok) break;
  }
  Finish(aperture, clear);
}

}  // namespace kv
