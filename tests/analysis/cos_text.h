// PDF objects for tests, written as PDF text and made through the host's
// Cos operations (CosNewArray, CosArrayPut, CosNewDict, CosDictPut,
// CosNewStream, ...) in a document the test has open.
//
//   CosText cos(cosDoc);
//   CosObj space = cos.make("[/Separation /Gold /DeviceCMYK << /C1 [0 0.2 1 0] >>]");
//
// The text knows numbers (a point makes a real, put as the nearest 16.16
// value), /names (no # escapes; any other byte is taken as it is), [arrays],
// << dictionaries >>, (strings) without escapes, true, false, null, and @k:
// the k-th of the objects the caller made before (streams, or indirect
// objects that refer to one another).
#pragma once

#include <cmath>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host_services/host_services.h"

namespace testing_support {

class CosText {
public:
    explicit CosText(CosDoc doc) : doc_(doc) {}

    // One direct object.
    CosObj make(std::string_view text, const std::vector<CosObj>& refs = {}) {
        Parser p{doc_, text, 0, refs};
        CosObj obj = p.value();
        p.end();
        return obj;
    }

    // An indirect stream over `data` (stored as given) with the entries of
    // the dictionary `dictText`.
    CosObj stream(std::string_view dictText, std::string_view data,
                  const std::vector<CosObj>& refs = {}) {
        CosObj s = CosNewStream(doc_, true, data.data(), data.size(), CosNewNull());
        fill(CosStreamDict(s), dictText, refs);
        return s;
    }

    // Empty indirect containers, to be filled once everything they refer
    // to exists.
    CosObj indirectArray() { return CosNewArray(doc_, true, 0); }
    CosObj indirectDict() { return CosNewDict(doc_, true, 0); }

    // Puts the elements of "[...]" into an array, or the entries of
    // "<< ... >>" into a dictionary.
    void fill(CosObj target, std::string_view text, const std::vector<CosObj>& refs = {}) {
        Parser p{doc_, text, 0, refs};
        p.skip();
        if (p.take("[")) {
            p.elements(target);
        } else if (p.take("<<")) {
            p.entries(target);
        } else {
            throw std::invalid_argument("fill wants [ or <<");
        }
        p.end();
    }

private:
    struct Parser {
        CosDoc doc;
        std::string_view s;
        size_t pos;
        const std::vector<CosObj>& refs;

        static bool isDelimiter(char c) {
            return c == '[' || c == ']' || c == '<' || c == '>' || c == '(' || c == ')' ||
                   c == '/' || c == '@';
        }
        static bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
        void skip() {
            while (pos < s.size() && isSpace(s[pos])) ++pos;
        }
        bool take(std::string_view tok) {
            skip();
            if (s.substr(pos, tok.size()) != tok) return false;
            pos += tok.size();
            return true;
        }
        void end() {
            skip();
            if (pos != s.size()) fail("text after the object");
        }
        [[noreturn]] void fail(const char* what) const {
            throw std::invalid_argument(std::string(what) + " at " + std::to_string(pos) +
                                        " in: " + std::string(s));
        }
        std::string word() {
            size_t start = pos;
            while (pos < s.size() && !isSpace(s[pos]) && !isDelimiter(s[pos])) ++pos;
            return std::string(s.substr(start, pos - start));
        }

        void elements(CosObj array) {
            ASInt32 i = CosArrayLength(array);
            while (!take("]")) {
                if (pos >= s.size()) fail("unclosed array");
                CosArrayPut(array, i++, value());
            }
        }
        void entries(CosObj dict) {
            while (!take(">>")) {
                skip();
                if (pos >= s.size() || s[pos] != '/') fail("a key must be a name");
                ++pos;
                std::string key = word();
                CosDictPut(dict, ASAtomFromString(key.c_str()), value());
            }
        }

        CosObj value() {
            skip();
            if (pos >= s.size()) fail("missing object");
            if (take("[")) {
                CosObj a = CosNewArray(doc, false, 0);
                elements(a);
                return a;
            }
            if (take("<<")) {
                CosObj d = CosNewDict(doc, false, 0);
                entries(d);
                return d;
            }
            const char c = s[pos];
            if (c == '/') {
                ++pos;
                std::string name = word();
                return CosNewName(doc, false, ASAtomFromString(name.c_str()));
            }
            if (c == '(') {
                size_t close = s.find(')', pos);
                if (close == std::string_view::npos) fail("unclosed string");
                std::string_view bytes = s.substr(pos + 1, close - pos - 1);
                pos = close + 1;
                return CosNewString(doc, false, bytes.data(), bytes.size());
            }
            if (c == '@') {
                ++pos;
                size_t k = std::stoul(word());
                if (k >= refs.size()) fail("no such object");
                return refs[k];
            }
            std::string w = word();
            if (w == "true" || w == "false") return CosNewBoolean(doc, false, w == "true");
            if (w == "null") return CosNewNull();
            if (w.empty()) fail("unexpected character");
            if (w.find('.') == std::string::npos) return CosNewInteger(doc, false, std::stoi(w));
            return CosNewFixed(doc, false, static_cast<ASFixed>(std::lround(std::stod(w) * 65536)));
        }
    };

    CosDoc doc_;
};

}  // namespace testing_support
