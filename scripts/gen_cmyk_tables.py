#!/usr/bin/env python3
"""Generates palette/cmyk_tables.cc, the constant tables of CCmykToRgb.

    scripts/gen_cmyk_tables.py            rewrite palette/cmyk_tables.cc
    scripts/gen_cmyk_tables.py --check F  exit 1 unless F is what we generate

The build never runs this script: the generated file is kept in the
repository, and a test compares it with a fresh run when python3 is there.

Method. The swatches only have to look like the printed inks, so the tables
are not measured: they are drawn smoothly through a few anchor values that
fix the look of the paper, the solid inks and their overprints.

Contribution tables (nine, 256 signed 16-bit entries, order R<-a, R<-b,
R<-c, G<-a, G<-b, G<-c, B<-a, B<-b, B<-c; the input byte is 255 - ink).
Each table has anchors at every 16th byte and at 255. The three tables of
cyan also hold the value at byte 127, where half cyan lands, so that a 50 %
cyan swatch comes out as (144, 199, 234). Between anchors a monotone
piecewise cubic Hermite curve (Fritsch-Carlson slopes, as in PCHIP) runs
through them; each entry is that curve at the byte, rounded half up. The
curve never leaves the range of two neighbouring anchors, so a table whose
anchors rise never falls, and rounding keeps that.

Correction grids (three, one per primary, 17 x 33 x 17 signed 8-bit entries
over cyan step 0..16, magenta step 0..32, yellow step 0..16 from no ink;
entry (sc, sm, sy) at (sc * 33 + sm) * 17 + sy). Each grid is fixed by its
eight corners (paper, the three solids, the three overprints of two inks
and the overprint of all three) and by its value at half cyan. Inside, it
is the trilinear blend of the corners, except that the cyan coordinate
t = sc / 16 is first bent into t + k * t * (1 - t), with k chosen per grid
so that half cyan gives its anchor exactly (|k| <= 1 keeps the bend
monotone). Every entry is a weighted mean of the corners, so the grid's
extremes are corner values; entries are rounded half up.

All arithmetic is exact (rational numbers), so the output depends on
nothing but this file. Before writing, the script checks every anchor, the
monotone tables and the grid ranges, and fails loudly if one is off.
"""

import sys
from fractions import Fraction
from math import floor
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
OUTPUT = ROOT / "palette" / "cmyk_tables.cc"

TABLE_SIZE = 256
ANCHOR_BYTES = list(range(0, 256, 16)) + [255]
HALF_CYAN_BYTE = 127  # 255 - (0x8000 >> 8)

# name: (values at ANCHOR_BYTES, value at HALF_CYAN_BYTE or None, rises)
CONTRIBUTIONS = [
    ("R<-a", [0, 20, 40, 61, 77, 92, 107, 120, 133, 145, 158, 170, 182, 193, 204, 214, 225], 132, True),
    ("R<-b", [0, 2, 5, 8, 9, 10, 11, 12, 14, 15, 16, 17, 18, 19, 19, 19, 19], None, True),
    ("R<-c", [0, 1, 2, 3, 4, 4, 4, 5, 5, 5, 4, 4, 4, 3, 3, 3, 3], None, False),
    ("G<-a", [0, 4, 9, 14, 18, 22, 26, 30, 34, 37, 41, 45, 49, 52, 56, 59, 63], 33, True),
    ("G<-b", [0, 20, 41, 62, 74, 85, 96, 106, 115, 124, 133, 142, 150, 158, 166, 173, 181], None, True),
    ("G<-c", [0, 0, 1, 1, 2, 2, 2, 3, 4, 4, 5, 5, 5, 6, 6, 7, 8], None, True),
    ("B<-a", [0, 0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14], 6, True),
    ("B<-b", [0, 6, 13, 19, 25, 30, 35, 39, 44, 49, 53, 58, 62, 67, 71, 75, 79], None, True),
    ("B<-c", [0, 18, 36, 54, 66, 76, 86, 95, 103, 112, 120, 127, 134, 141, 149, 156, 163], None, True),
]

CYAN_STEPS, MAGENTA_STEPS, YELLOW_STEPS = 17, 33, 17
GRID_SIZE = CYAN_STEPS * MAGENTA_STEPS * YELLOW_STEPS
HALF_CYAN_STEP = 8

# Corners by (cyan solid, magenta solid, yellow solid): (red, green, blue).
# The overprints of two inks are chosen so that the whole conversion gives
# a deep blue (32, 28, 146) for cyan + magenta, a green (0, 166, 80) for
# cyan + yellow and a red (193, 0, 25) for magenta + yellow.
CORNERS = {
    (0, 0, 0): (8, 3, -1),
    (1, 0, 0): (-22, -42, -34),
    (0, 1, 0): (-32, -71, -72),
    (0, 0, 1): (11, -12, -93),
    (1, 1, 0): (29, 20, -17),
    (1, 0, 1): (-34, -15, 1),
    (0, 1, 1): (-32, -66, 11),
    (1, 1, 1): (26, 22, 7),
}
HALF_CYAN = (-10, -23, -14)  # at (8, 0, 0)
GRID_RANGES = [(-34, 29), (-71, 22), (-93, 11)]
GRID_NAMES = ["red", "green", "blue"]


def round_half_up(x):
    return floor(x + Fraction(1, 2))


def pchip_slopes(xs, ys):
    """Fritsch-Carlson slopes: zero at a turn, else a weighted harmonic mean."""
    n = len(xs)
    h = [xs[i + 1] - xs[i] for i in range(n - 1)]
    delta = [Fraction(ys[i + 1] - ys[i], h[i]) for i in range(n - 1)]
    d = [Fraction(0)] * n
    for i in range(1, n - 1):
        if delta[i - 1] * delta[i] > 0:
            w1 = 2 * h[i] + h[i - 1]
            w2 = h[i] + 2 * h[i - 1]
            d[i] = (w1 + w2) / (w1 / delta[i - 1] + w2 / delta[i])

    def end_slope(h0, h1, d0, d1):
        s = ((2 * h0 + h1) * d0 - h0 * d1) / (h0 + h1)
        if s * d0 <= 0:
            return Fraction(0)
        if d0 * d1 <= 0 and abs(s) > abs(3 * d0):
            return 3 * d0
        return s

    d[0] = end_slope(h[0], h[1], delta[0], delta[1])
    d[-1] = end_slope(h[-1], h[-2], delta[-1], delta[-2])
    return d


def pchip_table(xs, ys):
    d = pchip_slopes(xs, ys)
    table = []
    seg = 0
    for x in range(TABLE_SIZE):
        while seg + 1 < len(xs) - 1 and x > xs[seg + 1]:
            seg += 1
        x0, x1 = xs[seg], xs[seg + 1]
        h = x1 - x0
        t = Fraction(x - x0, h)
        h00 = 2 * t**3 - 3 * t**2 + 1
        h10 = t**3 - 2 * t**2 + t
        h01 = -2 * t**3 + 3 * t**2
        h11 = t**3 - t**2
        v = h00 * ys[seg] + h10 * h * d[seg] + h01 * ys[seg + 1] + h11 * h * d[seg + 1]
        table.append(round_half_up(v))
    return table


def contribution_tables():
    tables = []
    for name, anchors, half_cyan, rises in CONTRIBUTIONS:
        knots = dict(zip(ANCHOR_BYTES, anchors))
        if half_cyan is not None:
            knots[HALF_CYAN_BYTE] = half_cyan
        xs = sorted(knots)
        table = pchip_table(xs, [knots[x] for x in xs])
        for x, y in knots.items():
            assert table[x] == y, f"{name}[{x}] = {table[x]}, wants {y}"
        if rises:
            assert all(a <= b for a, b in zip(table, table[1:])), f"{name} falls"
        tables.append(table)
    return tables


def correction_grid(primary):
    corner = {key: Fraction(values[primary]) for key, values in CORNERS.items()}
    # The bend k that puts half cyan on its anchor along the paper-to-cyan edge.
    c0, c1 = corner[(0, 0, 0)], corner[(1, 0, 0)]
    bent_half = (HALF_CYAN[primary] - c0) / (c1 - c0)
    k = 4 * (bent_half - Fraction(1, 2))
    assert abs(k) <= 1, f"{GRID_NAMES[primary]} bend {k} would not be monotone"
    grid = []
    for sc in range(CYAN_STEPS):
        t = Fraction(sc, CYAN_STEPS - 1)
        u = t + k * t * (1 - t)
        for sm in range(MAGENTA_STEPS):
            v = Fraction(sm, MAGENTA_STEPS - 1)
            for sy in range(YELLOW_STEPS):
                w = Fraction(sy, YELLOW_STEPS - 1)
                value = Fraction(0)
                for (ic, im, iy), cv in corner.items():
                    weight = (u if ic else 1 - u) * (v if im else 1 - v) * (w if iy else 1 - w)
                    value += weight * cv
                grid.append(round_half_up(value))
    return grid


def grid_index(sc, sm, sy):
    return (sc * MAGENTA_STEPS + sm) * YELLOW_STEPS + sy


def correction_grids():
    grids = [correction_grid(p) for p in range(3)]
    last = (CYAN_STEPS - 1, MAGENTA_STEPS - 1, YELLOW_STEPS - 1)
    for p, grid in enumerate(grids):
        for key, values in CORNERS.items():
            at = grid_index(*(s * n for s, n in zip(key, last)))
            assert grid[at] == values[p], f"{GRID_NAMES[p]} corner {key}"
        assert grid[grid_index(HALF_CYAN_STEP, 0, 0)] == HALF_CYAN[p]
        assert (min(grid), max(grid)) == GRID_RANGES[p], f"{GRID_NAMES[p]} range"
    return grids


def c_rows(values, per_row, indent="    "):
    rows = []
    for i in range(0, len(values), per_row):
        rows.append(indent + ", ".join(f"{v:4d}" for v in values[i : i + per_row]) + ",")
    return "\n".join(rows)


def render():
    out = [
        "// Generated by scripts/gen_cmyk_tables.py; edit the script, not this file.",
        "// The script's header says how the values are drawn.",
        "// clang-format off",
        '#include "palette/cmyk_to_rgb.h"',
        "",
        "const ASInt16 kCmykContribution[kCmykContributionTables][kCmykByteLevels] = {",
    ]
    for (name, *_), table in zip(CONTRIBUTIONS, contribution_tables()):
        out.append(f"  {{  // {name}")
        out.append(c_rows(table, 16))
        out.append("  },")
    out.append("};")
    out.append("")
    out.append("const ASInt8 kCmykCorrection[kCmykPrimaries][kCmykGridSize] = {")
    for name, grid in zip(GRID_NAMES, correction_grids()):
        out.append(f"  {{  // {name}, one row per (cyan step, magenta step)")
        out.append(c_rows(grid, YELLOW_STEPS))
        out.append("  },")
    out.append("};")
    out.append("// clang-format on")
    return "\n".join(out) + "\n"


def main(argv):
    text = render()
    if len(argv) == 3 and argv[1] == "--check":
        if Path(argv[2]).read_text() != text:
            print(f"{argv[2]} differs from what {argv[0]} generates", file=sys.stderr)
            return 1
        return 0
    if len(argv) != 1:
        print("\n".join(__doc__.splitlines()[2:4]), file=sys.stderr)
        return 2
    OUTPUT.write_text(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
