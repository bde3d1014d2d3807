/*
 * Builds the JSON text of a coverage section and splices it into a finished report. Each page is
 * rendered into interleaved samples, 255 standing for full tint, which are then measured twice:
 * ink by ink as a plain mean, and plate by plate through the plug-in's arrangement. That
 * arrangement is fetched once, before the page loop, so one report measures its pages against a
 * single state of it. Names pass through the JSON quoting on their way out and numbers through a
 * locale-free formatter.
 */
#include "host/gui/ink_coverage.h"

#include <QString>
#include <charconv>
#include <cstdio>
#include <memory>

#include "host/av/host_av.h"
#include "host/pd/host_pd.h"
#include "host/sep/plane_renderer.h"

namespace host::gui {
namespace {

// A percentage with two decimals, whatever the C locale says.
std::string percent(double v) {
    // A value too long for the buffer makes to_chars fail, and "0" is written so that the JSON
    // stays valid; 12.5 gives "12.50".
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    return ec == std::errc() ? std::string(buf, end) : "0";
}

// `{ "name": %, ... }` of names and values in order.
std::string percentages(const std::vector<std::string>& names, const std::vector<double>& values) {
    // The two vectors run in parallel, so `values` must be at least as long as `names`. No names
    // give "{}", without the inner spaces.
    std::string out = "{";
    for (std::size_t i = 0; i < names.size(); ++i)
        out += (i ? ", " : " ") + reportString(names[i]) + ": " + percent(values[i]);
    return out + (names.empty() ? "}" : " }");
}

}  // namespace

std::string reportString(const std::string& name) {
    const QByteArray bytes(name.data(), qsizetype(name.size()));
    QString text = QString::fromUtf8(bytes);
    // Qt decodes invalid UTF-8 to replacement characters, so encoding the text again gives other
    // bytes. A lone 0xE9 fails this test, is read as Latin-1 and goes out as the two bytes C3 A9.
    if (text.toUtf8() != bytes) text = QString::fromLatin1(bytes);
    const QByteArray utf8 = text.toUtf8();
    std::string out = "\"";
    for (char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", u);
            out += esc;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::vector<host::sep::ArrangedInk> arrangedInks(AVDoc doc) {
    std::vector<host::sep::ArrangedInk> out;
    for (const AVPlateInk& ink : host::av::plateInks(doc)) {
        host::sep::ArrangedInk a;
        a.name = ink.name;
        switch (ink.kind) {
            case AVPlateProcess:
                a.kind = host::sep::PlateKind::Process;
                break;
            case AVPlateVarnish:
                a.kind = host::sep::PlateKind::Varnish;
                break;
            case AVPlateBase:
                a.kind = host::sep::PlateKind::Base;
                break;
            default:
                a.kind = host::sep::PlateKind::Spot;
                break;
        }
        // An ink converted to process takes the default case above and counts as a Spot; this flag
        // alone tells it from a real one.
        a.toProcess = ink.kind == AVPlateToProcess;
        a.plate = ink.plate;
        for (int i = 0; i < 4; ++i) a.cmyk[std::size_t(i)] = ink.cmyk[i];
        out.push_back(std::move(a));
    }
    return out;
}

std::string coverageMember(AVDoc doc, double ppi) {
    host::pd::Document* pd = host::av::pdDocument(doc);
    // The file itself while it holds the document, else its bytes as they stand.
    const std::string path = host::pd::unchangedFile(pd);
    // Declared before the renderer, which is given a bare pointer to it, so that the bytes are
    // destroyed after the renderer. The pointer is null when the file is read instead.
    std::unique_ptr<const std::string> bytes;
    if (path.empty()) bytes = std::make_unique<const std::string>(host::pd::currentBytes(pd));
    host::sep::PlaneRenderer renderer(path, bytes.get());
    const std::vector<host::sep::ArrangedInk> inks = arrangedInks(doc);

    std::string out =
        "  \"coverage\": {\n    \"ppi\": " + std::to_string(int(ppi)) + ",\n    \"pages\": [";
    // Also marks that no page has been written yet: the end of the array tests it, so that a
    // document without a rendered page gives "[]" on one line.
    const char* sep = "\n";
    for (int page = 0; page < renderer.pageCount(); ++page) {
        host::sep::Planes planes;
        try {
            planes = renderer.render(page, ppi, true);
        } catch (const host::sep::Error&) {
            continue;  // a damaged page: the report's warnings name it
        }
        // Each ink as the page paints it: the mean of its plane.
        const std::size_t count = planes.plates.size();
        std::vector<std::string> inkNames;
        // Sums are whole numbers, scaled once at the end. Two pixels of 255 and 0 give 100 * 255 /
        // (255 * 2) = 50 percent; a page without pixels keeps 0.
        std::vector<double> inkCoverage(count, 0.0);
        std::vector<unsigned long long> sums(count, 0);
        for (std::size_t p = 0; p < planes.pixels(); ++p)
            for (std::size_t k = 0; k < count; ++k) sums[k] += planes.samples[p * count + k];
        for (std::size_t k = 0; k < count; ++k) {
            inkNames.push_back(planes.plates[k].name);
            if (planes.pixels())
                inkCoverage[k] = 100.0 * double(sums[k]) / (255.0 * double(planes.pixels()));
        }
        // Each plate as the arrangement prints it.
        const host::sep::Arrangement arrangement = host::sep::arrange(inks, planes.plates);
        const std::vector<double> plateCoverage = host::sep::coverage(planes, arrangement);
        std::vector<std::string> plateNames;
        for (const host::sep::PlateRow& row : arrangement.rows) plateNames.push_back(row.name);
        out += sep;
        sep = ",\n";
        out += "      { \"page\": " + std::to_string(page + 1) +
               ", \"inks\": " + percentages(inkNames, inkCoverage) +
               ", \"plates\": " + percentages(plateNames, plateCoverage) +
               ", \"tac_max\": " + percent(host::sep::maxTac(planes, arrangement)) + " }";
    }
    out += std::string(sep[0] == '\n' && sep[1] == '\0' ? "" : "\n    ") + "]\n  }";
    return out;
}

std::string withMember(const std::string& report, const std::string& member) {
    // The report ends in its object's closing brace, the last member just
    // before it.
    const std::size_t close = report.rfind('}');
    if (close == std::string::npos) return report;
    // Steps back over line feeds and spaces, so that the comma lands right behind the last member.
    // The object must hold one already, since the comma is written unconditionally.
    std::size_t last = close;
    while (last > 0 && (report[last - 1] == '\n' || report[last - 1] == ' ')) --last;
    return report.substr(0, last) + ",\n" + member + "\n" + report.substr(close);
}

}  // namespace host::gui
