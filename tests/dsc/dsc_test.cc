// The comment block of a print job: whole blocks from tables built with the
// table's own commands, written into a real host stream through the
// plug-in's ASStmWrite and compared byte for byte with files in golden/.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "analysis/doc_scan.h"
#include "defs/spot_defs.h"
#include "dsc/spot_dsc.h"
#include "host/av/host_av.h"
#include "host/core/host_core.h"
#include "table/spot_table.h"
#include "tests/defs/table_setup.h"
#include "tests/plugin/in_process_host.h"
#include "tests/support/test_support.h"

namespace {

namespace ts = testing_support;
using table_setup::add;
using table_setup::spot;

std::string golden(const std::string& name) {
    return ts::readFile(std::string(PDFHOST_DSC_GOLDEN) + "/" + name);
}

SpotColor_t withOpacity(SpotColor_t rec, float opacity, ASInt16 overprint = 0) {
    rec.opacity = opacity;
    rec.overprint = overprint;
    return rec;
}
// The example colour: number 5 at the end, CMYK 0 0.2 1 0, opacity 0.43.
SpotColor_t gold() { return withOpacity(spot("Gold", 0, 0.2, 1, 0), 0.43f); }

// What one block sent to the stream: the bytes, and each write apart.
struct Written {
    std::string bytes;
    std::vector<std::string> writes;
};

Written writeBlock() {
    Written w;
    ASStm stm = host::streamHandle(host::callbackWriteStream([&](const char* p, size_t n) {
        w.bytes.append(p, n);
        w.writes.emplace_back(p, n);
    }));
    spotWriteDsc(nullptr, stm);
    ASStmClose(stm);
    return w;
}

class DscBlock : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ts::connectPluginInProcess());
        spotDefsInstall();
        spotTableResetState();
    }
    void TearDown() override { spotTableResetState(); }
};

TEST_F(DscBlock, MatchesGoldenBlocks) {
    struct Case {
        const char* what;
        const char* golden;
        std::function<void()> build;
    } cases[] = {
        {"an empty table", "empty.txt", [] {}},
        {"a scanned document, the parents shown", "scanned.txt",
         [] {
             displayCmyk = true;
             spotTableReset();
             AVDoc doc = host::av::openDocument(ts::fixture("defs_devicen.pdf"));
             spotScanDocument(doc);
             spotDefsDict = CosNewNull();
             host::av::closeDocument(doc);
         }},
        {"the process parents alone", "empty.txt", [] { spotShowProcessParents(true); }},
        {"one spot", "gold.txt", [] { add(gold()); }},
        {"two spots, the second overprinting", "two_spots.txt",
         [] {
             add(withOpacity(spot("First", 0.5, 0, 0, 0), 0.5f));
             add(withOpacity(spot("Second", 0, 0.123456, 0, 1), 1.0f, 1));
         }},
        {"a colour merged into Magenta", "merged_magenta.txt",
         [] {
             spotShowProcessParents(true);
             add(withOpacity(spot("Rose", 0, 0.6, 0.1, 0), 0.25f), 2);  // just below Magenta
         }},
        {"a varnish", "varnish.txt",
         [] {
             add(withOpacity(spot("Gloss", 0, 0, 0.1, 0), 0.1f));
             table_setup::useVarnish("Gloss");
         }},
        {"a base", "base.txt",
         [] {
             add(withOpacity(spot("White", 0, 0, 0, 0), 0.1f));
             table_setup::useBase("White");
         }},
        {"a colour converted to process", "process.txt",
         [] {
             add(gold());
             add(withOpacity(spot("Teal", 0.8, 0, 0.4, 0.1), 0.5f));
             spotMoveToProcess(table_setup::sepIndex("Teal"), kSpotIndexEnd);
         }},
        {"a name with parentheses", "parentheses.txt",
         [] { add(withOpacity(spot("Ink (Spot) 1", 0, 0, 0, 1), 1.0f)); }},
        {"a name with a carriage return", "carriage_return.txt",
         [] { add(withOpacity(spot("Red\rInk", 0, 1, 1, 0), 0.8f)); }},
        {"a name with every kind of escape", "escapes.txt",
         [] { add(withOpacity(spot("A\\B\nC\tD\bE\fF\x01G\x7fH\xe9I\x1b", 0, 0, 0, 1), 1.0f)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        spotTableClear();
        c.build();
        Written w = writeBlock();
        EXPECT_EQ(w.bytes, golden(c.golden));
        // One write per line, each a whole line.
        for (const std::string& line : w.writes) {
            EXPECT_EQ(line.back(), '\r');
            EXPECT_EQ(line.find_first_of("\r\n"), line.size() - 1) << line;
        }
    }
}

// Names at their longest, all of bytes that take the longest escape, with
// numbers at their widest: every line still comes out whole.
TEST_F(DscBlock, LongestLinesComeOutWhole) {
    SpotColor_t rec = spot(std::string(kSpotNameSize - 1, '\x01').c_str(), 0, 0, 0, 0);
    for (ASFixed& ink : rec.cmykEquiv) ink = 1;  // 1.526e-05, the widest ink
    rec.opacity = -FLT_MIN;
    add(rec);
    SpotColor_t process = rec;
    process.name[0] = '\x02';
    add(process, kSpotIndexEnd, &processList);

    std::string name;
    for (size_t i = 0; i < kSpotNameSize - 1; ++i) name += "\\001";
    const std::string processName = "\\002" + name.substr(4);
    const std::string inks = "1.526e-05 1.526e-05 1.526e-05 1.526e-05";
    Written w = writeBlock();
    ASSERT_EQ(w.writes.size(), 8u);
    EXPECT_EQ(w.writes[1], "%%DocumentCustomColors: (" + name + ")\r");
    EXPECT_EQ(w.writes[2], "%%+ (" + processName + ")\r");
    EXPECT_EQ(w.writes[3], "%%CMYKCustomColor: " + inks + " (" + name + ")\r");
    EXPECT_EQ(w.writes[5],
              "%TLVQuarkSpotColor: 5 (" + name + ") " + inks + " N N -1.175e-38 K - \r");
    EXPECT_EQ(w.writes[6], "%TLVQuarkSpotColor: - (" + processName + ") " + inks + " Y - - - - \r");
}

// The block's inks run from 0 to 1, as DSC's custom-colour values do,
// whatever the table holds; the table keeps its values.
TEST_F(DscBlock, InksAreClippedToZeroAndOne) {
    struct Case {
        double c, m, y, k;
        const char* inks;
    } cases[] = {
        {-0.3, -0.3, 0.5, -0.3, "0 0 0.5 0"},
        {1.5, 1, 2, 0.25, "1 1 1 0.25"},
        {-32768, 32767, 0, 1, "0 1 0 1"},
        {-0.0001, 1.0001, 0.999, 0.5, "0 1 0.999 0.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inks);
        spotTableClear();
        SpotColor_t rec = withOpacity(spot("Ink", c.c, c.m, c.y, c.k), 0.5f);
        add(rec);
        SpotColor_t process = rec;
        process.name[0] = 'P';
        add(process, kSpotIndexEnd, &processList);
        const std::string inks = c.inks;
        Written w = writeBlock();
        ASSERT_EQ(w.writes.size(), 8u);
        EXPECT_EQ(w.writes[3], "%%CMYKCustomColor: " + inks + " (Ink)\r");
        EXPECT_EQ(w.writes[4], "%%CMYKCustomColor: " + inks + " (Pnk)\r");
        EXPECT_EQ(w.writes[5], "%TLVQuarkSpotColor: 5 (Ink) " + inks + " N N 0.5 K - \r");
        EXPECT_EQ(w.writes[6], "%TLVQuarkSpotColor: - (Pnk) " + inks + " Y - - - - \r");
        const SpotNode_t* kept = spotListFind("Ink", &sepList);
        ASSERT_NE(kept, nullptr);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(kept->rec.cmykEquiv[i], rec.cmykEquiv[i]);
    }
}

// What a PostScript reader makes of the string that starts at `text`
// (just after its "("): the bytes up to the closing parenthesis, with
// balanced parentheses kept and escapes undone; *end gets the index after
// the closing one, or npos when the string never closes.
std::string readPsString(const std::string& text, size_t start, size_t* end) {
    std::string out;
    int depth = 0;
    for (size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            const char e = text[++i];
            if (e >= '0' && e <= '7') {
                int v = 0;
                for (int k = 0; k < 3 && i < text.size() && text[i] >= '0' && text[i] <= '7'; ++k)
                    v = v * 8 + (text[i++] - '0');
                --i;
                out += static_cast<char>(v);
                continue;
            }
            static const std::string from = "nrtbf", to = "\n\r\t\b\f";
            const size_t k = from.find(e);
            out += k == std::string::npos ? e : to[k];
        } else if (c == '(') {
            ++depth;
            out += c;
        } else if (c == ')') {
            if (depth == 0) {
                *end = i + 1;
                return out;
            }
            --depth;
            out += c;
        } else {
            out += c;
        }
    }
    *end = std::string::npos;
    return out;
}

// A name that tries to close its string and open another one reads back as
// itself in every line: one colour, no second one at 1 1 1 1.
TEST_F(DscBlock, HostileParenthesesReadBackAsTheName) {
    const std::vector<std::string> names = {"Gold) 1 1 1 1 (Evil", "Ink (Spot) 1", ")((", "a\\)"};
    for (const std::string& n : names) add(withOpacity(spot(n.c_str(), 0, 0.2, 1, 0), 0.43f));
    Written w = writeBlock();
    std::vector<std::string> read;
    int custom = 0;
    for (const std::string& line : w.writes) {
        if (line.rfind("%%CMYKCustomColor:", 0) == 0) ++custom;
        size_t open = line.find('(');
        if (open == std::string::npos) continue;
        size_t end = 0;
        read.push_back(readPsString(line, open + 1, &end));
        ASSERT_NE(end, std::string::npos) << line;
        // Nothing after the string looks like the start of another one.
        EXPECT_EQ(line.find('(', end), std::string::npos) << line;
    }
    EXPECT_EQ(custom, 4);
    ASSERT_EQ(read.size(), 12u);
    for (size_t i = 0; i < read.size(); ++i) EXPECT_EQ(read[i], names[i % 4]);
    EXPECT_EQ(w.writes[5], "%%CMYKCustomColor: 0 0.2 1 0 (Gold\\) 1 1 1 1 \\(Evil)\r");
}

// The host takes the user's locale; under one that writes a decimal comma
// the block is still what a PostScript reader expects.
TEST_F(DscBlock, NumbersIgnoreTheProcessLocale) {
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    ts::TempDir dir;
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
        // Not installed: built from the system's locale sources, when there.
        ts::run("localedef -i de_DE -f UTF-8 " + ts::sh(dir.file("de_DE.UTF-8")));
        setenv("LOCPATH", dir.path().c_str(), 1);
        const bool made = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
        unsetenv("LOCPATH");
        if (!made) GTEST_SKIP() << "no locale with a decimal comma (de_DE) can be had here";
    }
    char probe[8];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    EXPECT_STREQ(probe, "0,5");
    add(gold());
    Written w = writeBlock();
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(w.bytes, golden("gold.txt"));
}

TEST(DscFields, PlateLetter) {
    struct Case {
        char code;
        ASInt16 number;
        char plate;
    } cases[] = {
        {spotCodePlate, 1, 'C'}, {spotCodePlate, 2, 'M'},   {spotCodePlate, 3, 'Y'},
        {spotCodePlate, 4, 'K'}, {spotCodePlate, 5, 'K'},   {spotCodePlate, 300, 'K'},
        {spotCodeBase, 0, '-'},  {spotCodeVarnish, 1, '-'}, {spotCodeProcess, 0, '-'},
        {spotCodePlate, 0, '-'}, {spotCodePlate, -1, '-'},  {'X', 2, '-'},
    };
    for (const Case& c : cases) {
        SpotColor_t rec{};
        rec.code = c.code;
        rec.number = c.number;
        EXPECT_EQ(dscPlateLetter(&rec), c.plate) << c.code << " " << c.number;
    }
}

TEST(DscFields, OpacityText) {
    struct Case {
        const char* layer;
        float opacity;
        const char* text;
    } cases[] = {
        {"5", 0.43f, "0.43"},     {"5", 1.0000153f, "1"}, {"2", 0.123456f, "0.1235"},
        {"5", 0.00005f, "5e-05"}, {"B", 0.43f, "-"},      {"V1", 0.43f, "-"},
        {"Process", 0.5f, "0.5"}, {"", 0.5f, "0.5"},
    };
    for (const Case& c : cases) {
        char buf[kDscOpacityTextSize];
        dscOpacityText(c.layer, c.opacity, buf);
        EXPECT_STREQ(buf, c.text) << c.layer << " " << c.opacity;
    }
}

// The block's numbers read as "%.4g" wrote them: the shortest form within
// four significant digits, halves rounded to even, exponents of two digits
// at least.
TEST(DscFields, NumberText) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {-0.0, "-0"},
        {1, "1"},
        {-1, "-1"},
        {0.2, "0.2"},
        {static_cast<double>(0.43f), "0.43"},
        {2.0 / 3, "0.6667"},
        {0.1 + 0.2, "0.3"},
        {0.99995, "1"},
        {65535.0 / 65536, "1"},
        {1.0625, "1.062"},
        {1.1875, "1.188"},
        {0.15625, "0.1562"},
        {9998.5, "9998"},
        {9999.5, "1e+04"},
        {12345, "1.234e+04"},
        {12355, "1.236e+04"},
        {10000, "1e+04"},
        {1000, "1000"},
        {0.0001, "0.0001"},
        {0.00012345, "0.0001234"},
        {1e-5, "1e-05"},
        {-0.00005, "-5e-05"},
        {1.0 / 65536, "1.526e-05"},
        {-1.0 / 65536, "-1.526e-05"},
        {-32768, "-3.277e+04"},
        {32767.999984741211, "3.277e+04"},
        {123456789, "1.235e+08"},
        {static_cast<double>(FLT_MIN), "1.175e-38"},
        {static_cast<double>(-FLT_MIN), "-1.175e-38"},
        {DBL_MAX, "1.798e+308"},
        {-DBL_MAX, "-1.798e+308"},
        {5e-324, "4.941e-324"},
        {HUGE_VAL, "inf"},
        {-HUGE_VAL, "-inf"},
        {std::nan(""), "nan"},
        {-std::nan(""), "-nan"},
    };
    for (const Case& c : cases) {
        char buf[kDscNumberTextSize];
        EXPECT_EQ(dscNumberText(c.value, buf), std::strlen(c.text)) << c.text;
        EXPECT_STREQ(buf, c.text);
    }
}

// Beside the C library's own "%.4g" in the C locale: every ink value
// (16.16 fixed) from -3 to 3, and floats spread over every exponent.
TEST(DscFields, NumberTextIsPrintfs) {
    char ours[kDscNumberTextSize];
    char theirs[32];
    int differ = 0;
    auto compare = [&](double v) {
        dscNumberText(v, ours);
        std::snprintf(theirs, sizeof theirs, "%.4g", v);
        if (std::strcmp(ours, theirs) != 0 && ++differ <= 5)
            ADD_FAILURE() << "%.4g of " << v << ": " << theirs << ", ours " << ours;
    };
    for (ASFixed f = -3 * 65536; f <= 3 * 65536; ++f) compare(f / 65536.0);
    for (std::uint64_t bits = 0; bits <= UINT32_MAX; bits += 65521) {
        float x;
        const auto b = static_cast<std::uint32_t>(bits);
        std::memcpy(&x, &b, sizeof x);
        compare(static_cast<double>(x));
    }
    EXPECT_EQ(differ, 0);
}

TEST(DscFields, EscapedNames) {
    struct Case {
        std::string name;
        std::string escaped;
    } cases[] = {
        {"Gold", "Gold"},
        {"Ink (1)", "Ink (1)"},
        // Balanced parentheses stay; each one without a partner is escaped.
        {"((a)(b))", "((a)(b))"},
        {"Gold) 1 1 1 1 (Evil", "Gold\\) 1 1 1 1 \\(Evil"},
        {")(", "\\)\\("},
        {"a(b", "a\\(b"},
        {"a)b", "a\\)b"},
        {"((x)", "\\((x)"},
        {"(x))", "(x)\\)"},
        {"(\\)", "(\\\\)"},
        {"\\)", "\\\\\\)"},
        {"a\\b", "a\\\\b"},
        {"\r\n\t\b\f", "\\r\\n\\t\\b\\f"},
        {"\x01\x1f\x7f", "\\001\\037\\177"},
        {" ~\x80\xff", " ~\x80\xff"},
        {"", ""},
        // Only the bytes a record holds: 63 at most.
        {std::string(kSpotNameSize + 5, '\x7f'),
         [] {
             std::string s;
             for (size_t i = 0; i < kSpotNameSize - 1; ++i) s += "\\177";
             return s;
         }()},
    };
    for (const Case& c : cases) {
        char out[kDscEscapedNameSize];
        size_t n = dscEscapeName(c.name.c_str(), out);
        EXPECT_EQ(std::string(out, n), c.escaped) << testing::PrintToString(c.name);
        EXPECT_EQ(std::strlen(out), n);
    }
}

}  // namespace
