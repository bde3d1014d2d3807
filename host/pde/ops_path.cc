// Path construction (m l c v y re h), painting (S s f F f* B b B* b* n) and
// clipping (W W*). A path's box is its points' and its curves' extremes
// under the CTM; only a painted path makes an element.
#include "host/pde/interpreter.h"

namespace host::pde {

bool Interpreter::pathOp(int code) {
    switch (code) {
        case opCode("m"):
        case opCode("l"):
            if (numbers(2)) pathPoint(last(2, 0), last(2, 1));
            return true;
        case opCode("c"):
            if (numbers(6))
                curve(last(6, 0), last(6, 1), last(6, 2), last(6, 3), last(6, 4), last(6, 5));
            return true;
        case opCode("v"):
            if (numbers(4)) curve(curX_, curY_, last(4, 0), last(4, 1), last(4, 2), last(4, 3));
            return true;
        case opCode("y"):
            if (numbers(4))
                curve(last(4, 0), last(4, 1), last(4, 2), last(4, 3), last(4, 2), last(4, 3));
            return true;
        case opCode("re"):
            if (numbers(4)) {
                const double x = last(4, 0), y = last(4, 1), w = last(4, 2), h = last(4, 3);
                pathPoint(x + w, y + h);
                pathPoint(x + w, y);
                pathPoint(x, y + h);
                pathPoint(x, y);
            }
            return true;
        case opCode("h"):
            return true;
        case opCode("S"):
        case opCode("s"):
            paintPath(kPDEStroke);
            return true;
        case opCode("f"):
        case opCode("F"):
            paintPath(kPDEFill);
            return true;
        case opCode("f*"):
            paintPath(kPDEEoFill);
            return true;
        case opCode("B"):
        case opCode("b"):
            paintPath(kPDEFill | kPDEStroke);
            return true;
        case opCode("B*"):
        case opCode("b*"):
            paintPath(kPDEEoFill | kPDEStroke);
            return true;
        case opCode("n"):
            paintPath(kPDEInvisible);
            return true;
        case opCode("W"):
        case opCode("W*"):
            pendingClip_ = true;
            return true;
        default:
            return false;
    }
}

void Interpreter::pathPoint(double x, double y) {
    double px, py;
    state_.ctm.apply(x, y, &px, &py);
    path_.add(px, py);
    curX_ = x, curY_ = y;
}

// A cubic's bounds: its ends and the extremes between them.
void Interpreter::curve(double x1, double y1, double x2, double y2, double x3, double y3) {
    const double x0 = curX_, y0 = curY_;
    auto extremes = [](double p0, double p1, double p2, double p3, double* ts) {
        const double a = -p0 + 3 * p1 - 3 * p2 + p3, b = 2 * (p0 - 2 * p1 + p2), c = p1 - p0;
        int n = 0;
        if (std::abs(a) < 1e-12) {
            if (std::abs(b) > 1e-12) ts[n++] = -c / b;
        } else {
            const double disc = b * b - 4 * a * c;
            if (disc >= 0) {
                const double r = std::sqrt(disc);
                ts[n++] = (-b + r) / (2 * a);
                ts[n++] = (-b - r) / (2 * a);
            }
        }
        return n;
    };
    auto at = [](double p0, double p1, double p2, double p3, double t) {
        const double u = 1 - t;
        return u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
    };
    double ts[4];
    int n = extremes(x0, x1, x2, x3, ts);
    n += extremes(y0, y1, y2, y3, ts + n);
    for (int i = 0; i < n; ++i) {
        if (ts[i] <= 0 || ts[i] >= 1) continue;
        double px, py;
        state_.ctm.apply(at(x0, x1, x2, x3, ts[i]), at(y0, y1, y2, y3, ts[i]), &px, &py);
        path_.add(px, py);
    }
    pathPoint(x3, y3);
}

// A stroked path's box grows by half the line width; a clip set by W or W*
// takes effect after the path is painted.
void Interpreter::paintPath(ASUns32 bits) {
    if (!path_.empty() && bits != kPDEInvisible) {
        Bounds b = path_;
        if (bits & kPDEStroke) {
            const double half = state_.gs.lineWidth * state_.ctm.scale() / 2;
            b.llx -= half, b.lly -= half, b.urx += half, b.ury += half;
        }
        if (Element* e = addElement(kPDEPath, b.box())) e->paintOp = bits;
    }
    if (pendingClip_) clipTo(state_, path_.empty() ? Box{0, 0, -1, -1} : path_.box());
    pendingClip_ = false;
    path_ = Bounds();
}

}  // namespace host::pde
