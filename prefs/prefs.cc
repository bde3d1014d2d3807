// The preferences record, its text and its file.
#include "prefs/prefs.h"

#include <QGuiApplication>
#include <QScreen>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "host_services/host_services.h"
#include "prefs/prefs_file.h"
#include "table/spot_table.h"

Prefs_t gPrefs = kPrefsDefaults;

namespace {

// The palette's host window while a palette exists; see PrefsSetPaletteWindow.
AVWindow (*gPaletteWindowOf)() = nullptr;

// The corner PrefsApplyBounds gave the palette in place of the stored one,
// which this run's screens do not show (a headless run's screen is small).
// While the palette stands there, bounds keeps the stored rectangle, to be
// written back as it was read. Cleared by the first frame elsewhere.
bool gPlacedAside = false;
// The rectangle the last PrefsLoad left in gPrefs, whose size
// PrefsApplyStoredFrame gives the palette once it is on the screen (by
// then moving it may have put its frame into gPrefs).
AVRect gLoadedBounds = kPrefsDefaults.bounds;
ASInt16 gAsideLeft = 0, gAsideTop = 0;

bool onAScreen(const QRect& frame) {
    // Without a screen to ask (no application), every place is one.
    if (!qGuiApp) return true;
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty()) return true;
    for (const QScreen* screen : screens)
        if (screen->geometry().intersects(frame)) return true;
    return false;
}

constexpr char kLineEnd[] = "\r\n";
constexpr char kHeader[] = "#=== Lumora Spot Colors Plug-In for pdfhost - Preferences ===*";
constexpr char kKeyVersion[] = "Lumora Spot Colors API version:";
constexpr char kKeyBounds[] = "Window Bounds (T L B R):";
constexpr char kKeyHSplit[] = "Horizontal Split Distance:";
constexpr char kKeyVSplit[] = "Vertical Split Distance:";
constexpr char kKeyDisplayCmyk[] = "Display CMYK values [1 or 0]:";
// The version this code writes, and the range it reads (both exclusive).
constexpr char kVersionText[] = "1.000000";
constexpr double kVersionAbove = 0.99;
constexpr double kVersionBelow = 15.01;
// One formatted line: the longest key and four 16-bit numbers fit easily.
constexpr size_t kLineSize = 128;

// The value of `key`: past its first occurrence and the blanks and tabs
// after it; null when the key does not occur.
const char* valueOf(const char* text, const char* key) {
    const char* at = std::strstr(text, key);
    if (!at) return nullptr;
    at += std::strlen(key);
    while (*at == ' ' || *at == '\t') ++at;
    return at;
}

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// An optional sign and at least one digit at *p, kept to its low 16 bits:
// any number of digits is read without overflow. Advances *p past it.
bool readInteger(const char** p, ASInt16* out) {
    const char* s = *p;
    const bool negative = *s == '-';
    if (*s == '-' || *s == '+') ++s;
    if (!isDigit(*s)) return false;
    ASUns16 low = 0;
    for (; isDigit(*s); ++s)
        low = static_cast<ASUns16>(low * 10u + static_cast<unsigned>(*s - '0'));
    if (negative) low = static_cast<ASUns16>(0u - low);
    *out = static_cast<ASInt16>(low);
    *p = s;
    return true;
}

// A decimal floating-point number leading the text, 0 when there is none
// (or it is out of range, which no accepted version is).
double readDecimal(const char* s) {
    if (*s == '+') ++s;
    double value = 0;
    const auto [end, ec] =
        std::from_chars(s, s + std::strlen(s), value, std::chars_format::general);
    (void)end;
    return ec == std::errc{} ? value : 0;
}

// Four integers as the pattern "%d, %d, %d, %d" reads them: white space
// (any amount, also none) before each number; each comma right after the
// number before it.
bool readBounds(const char* s, ASInt16 values[4]) {
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (*s != ',') return false;
            ++s;
        }
        while (isSpace(*s)) ++s;
        if (!readInteger(&s, &values[i])) return false;
    }
    return true;
}

// "%s %d  %s": the key, one blank, the value, two blanks, CR LF.
void appendValueLine(std::string* text, const char* key, const char* value) {
    text->append(key).append(" ").append(value).append("  ").append(kLineEnd);
}

void appendValueLine(std::string* text, const char* key, int value) {
    char number[16];  // "%d" of any int fits
    std::snprintf(number, sizeof number, "%d", value);
    appendValueLine(text, key, number);
}

}  // namespace

bool PrefsParse(const char* text, Prefs_t* rec) {
    const char* version = valueOf(text, kKeyVersion);
    if (!version) return false;
    const double v = readDecimal(version);
    if (!(v > kVersionAbove && v < kVersionBelow)) return false;

    if (const char* bounds = valueOf(text, kKeyBounds)) {
        ASInt16 tlbr[4];
        if (readBounds(bounds, tlbr)) {
            rec->bounds.top = tlbr[0];
            rec->bounds.left = tlbr[1];
            rec->bounds.bottom = tlbr[2];
            rec->bounds.right = tlbr[3];
        }
    }
    struct Split {
        const char* key;
        ASInt16* field;
    } splits[] = {{kKeyHSplit, &rec->hSplit}, {kKeyVSplit, &rec->vSplit}};
    for (const Split& split : splits) {
        if (const char* value = valueOf(text, split.key)) {
            ASInt16 n = 0;
            if (!readInteger(&value, &n)) n = 0;
            *split.field = n;
        }
    }
    if (const char* value = valueOf(text, kKeyDisplayCmyk))
        rec->displayCmyk = *value == '0' ? 0 : 1;
    return true;
}

bool PrefsFormat(std::string* text) {
    text->clear();
    try {
        std::string out;
        out.reserve(kPrefsTextSize);
        out.append(kHeader).append(kLineEnd).append(kLineEnd);
        appendValueLine(&out, kKeyVersion, kVersionText);
        char bounds[kLineSize];
        std::snprintf(bounds, sizeof bounds, "%d,%d,%d,%d", gPrefs.bounds.top, gPrefs.bounds.left,
                      gPrefs.bounds.bottom, gPrefs.bounds.right);
        appendValueLine(&out, kKeyBounds, bounds);
        appendValueLine(&out, kKeyHSplit, gPrefs.hSplit);
        appendValueLine(&out, kKeyVSplit, gPrefs.vSplit);
        appendValueLine(&out, kKeyDisplayCmyk, displayCmyk ? 1 : 0);
        if (out.size() > kPrefsTextSize) return false;
        *text = std::move(out);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool PrefsReadFile(std::string* text) {
    text->clear();
    FileSpec_t where;
    if (FileSpecMake(&where) != fileOk) return false;
    FileHandle_t file;
    if (FileOpen(&where, fileModeRead, &file) != fileOk) return false;
    bool ok = false;
    long size = 0;
    if (FileGetSize(file, &size) == fileOk && size >= 0 &&
        static_cast<unsigned long>(size) <= kPrefsTextSize && FileSeek(file, 0, 0) == fileOk) {
        try {
            std::string bytes(static_cast<size_t>(size), '\0');
            size_t count = bytes.size();
            if (FileRead(file, &count, bytes.data()) == fileOk) {
                *text = std::move(bytes);
                ok = true;
            }
        } catch (const std::bad_alloc&) {
        }
    }
    FileClose(file);
    return ok;
}

bool PrefsWriteFile(const std::string& text) {
    FileSpec_t where;
    if (FileSpecMake(&where) != fileOk) return false;
    FileCreateFolder(&where);
    FileSpec_t temp;
    FileHandle_t file;
    if (FileOpenTemp(&where, &temp, &file) != fileOk) return false;
    size_t count = text.size();
    bool ok = FileWrite(file, &count, text.data()) == fileOk && FileSync(file) == fileOk;
    FileClose(file);
    ok = ok && FileReplace(&temp, &where) == fileOk;
    if (!ok) FileDelete(&temp);
    return ok;
}

bool PrefsBoundsUsable(const AVRect& r) {
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    return width >= kPrefsMinFrameWidth && height >= kPrefsMinFrameHeight;
}

void PrefsLoad() {
    Prefs_t rec = kPrefsDefaults;
    std::string text;
    if (PrefsReadFile(&text) && PrefsParse(text.c_str(), &rec)) {
        // A rectangle the palette cannot be shown in is not taken, and so
        // never written back either. One that only lies off this run's
        // screens is kept: PrefsApplyBounds shows the palette elsewhere.
        if (!PrefsBoundsUsable(rec.bounds)) rec.bounds = kPrefsDefaults.bounds;
        gPrefs = rec;
        displayCmyk = rec.displayCmyk != 0;
    }
    gLoadedBounds = gPrefs.bounds;
    PrefsApplyBounds();
}

void PrefsResetState() {
    gPrefs = kPrefsDefaults;
    gLoadedBounds = kPrefsDefaults.bounds;
    // The corner kept beside it is read only while the palette stands aside.
    gPlacedAside = false;
}

void PrefsSave() {
    std::string text;
    if (PrefsFormat(&text)) PrefsWriteFile(text);
}

void PrefsSetPaletteWindow(AVWindow (*window)()) {
    gPaletteWindowOf = window;
    // A new palette, or none: nothing stands aside.
    gPlacedAside = false;
}

void PrefsApplyBounds() {
    if (!gPaletteWindowOf) return;
    if (AVWindow win = gPaletteWindowOf()) PrefsApplyBoundsToWindow(win);
}

void PrefsApplyStoredFrame() {
    if (!gPaletteWindowOf) return;
    AVWindow win = gPaletteWindowOf();
    const AVRect& b = gLoadedBounds;
    const AVRect& d = kPrefsDefaults.bounds;
    // The default rectangle's size is no size this palette was left at.
    if (!win || !PrefsBoundsUsable(b) ||
        (b.left == d.left && b.top == d.top && b.right == d.right && b.bottom == d.bottom))
        return;
    AVRect frame;
    AVWindowGetFrame(win, &frame);
    const int right = frame.left + (b.right - b.left);
    const int bottom = frame.top + (b.bottom - b.top);
    if (right > INT16_MAX || bottom > INT16_MAX) return;
    frame.right = static_cast<ASInt16>(right);
    frame.bottom = static_cast<ASInt16>(bottom);
    AVWindowSetFrame(win, &frame);
}

void PrefsApplyBoundsToWindow(AVWindow win) {
    AVRect frame;
    AVWindowGetFrame(win, &frame);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    // A frame that would pass the coordinates' 16 bits starts at the
    // default corner instead of wrapping round.
    int left = gPrefs.bounds.left;
    int top = gPrefs.bounds.top;
    gPlacedAside = false;
    if (left + width > INT16_MAX || top + height > INT16_MAX ||
        !onAScreen(QRect(left, top, width, height))) {
        // A frame on no screen the run has would be out of reach.
        gPlacedAside = true;
        left = kPrefsDefaults.bounds.left;
        top = kPrefsDefaults.bounds.top;
        gAsideLeft = static_cast<ASInt16>(left);
        gAsideTop = static_cast<ASInt16>(top);
    }
    AVRect moved;
    moved.left = static_cast<ASInt16>(left);
    moved.top = static_cast<ASInt16>(top);
    moved.right = static_cast<ASInt16>(left + width);
    moved.bottom = static_cast<ASInt16>(top + height);
    AVWindowSetFrame(win, &moved);
}

void PrefsNoteFrame(const AVRect& frame) {
    if (gPlacedAside && frame.left == gAsideLeft && frame.top == gAsideTop) return;
    gPlacedAside = false;
    gPrefs.bounds = frame;
}
