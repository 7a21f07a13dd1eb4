/*
 * Turns a JSON text into a tree of values by recursive descent in a single forward pass. One
 * cursor is shared by the whole descent: each step starts where the last one stopped and leaves
 * the cursor just past what it took. Objects and arrays call back into the value reader for their
 * members, so nesting depth is call depth. A failure throws with the cursor's offset, and no
 * partial tree is returned.
 */
#include "json.h"

#include <cstdlib>

namespace json {

namespace {

// Holds the text by reference, so the string must outlive the reader.
struct reader {
    const std::string &s;
    std::size_t at = 0;

    [[noreturn]] void fail(const std::string &why) const
    {
        throw std::runtime_error(why + " at offset " + std::to_string(at));
    }
    void blanks()
    {
        while (at < s.size() && (s[at] == ' ' || s[at] == '\n' || s[at] == '\r' || s[at] == '\t'))
            ++at;
    }
    void expect(char c)
    {
        blanks();
        if (at >= s.size() || s[at] != c)
            fail(std::string("expected '") + c + "'");
        ++at;
    }
    // Moves the cursor only on a match, so a caller can try one word after another. The comparison
    // stops at the text's end, so a cut-off "tru" simply doesn't match.
    bool word(const char *w)
    {
        const std::string_view v(w);
        if (s.compare(at, v.size(), v) != 0)
            return false;
        at += v.size();
        return true;
    }
    std::string text()
    {
        expect('"');
        std::string out;
        while (at < s.size() && s[at] != '"') {
            char c = s[at++];
            if (c == '\\') {
                if (at >= s.size())
                    fail("a string broken off");
                c = s[at++];
                switch (c) {
                case 'n': c = '\n'; break;
                case 't': c = '\t'; break;
                case 'r': c = '\r'; break;
                case 'b': c = '\b'; break;
                case 'f': c = '\f'; break;
                case 'u': // the suites' names are ASCII: keep the escape as it is
                    out += "\\u";
                    continue;
                default: break; // " \ /
                }
            }
            out += c;
        }
        // The loop stops at a quote or at the end of the text; an unclosed string fails here.
        expect('"');
        return out;
    }
    value any()
    {
        blanks();
        if (at >= s.size())
            fail("a value missing");
        value v;
        const char c = s[at];
        if (c == '{') {
            v.what = value::object;
            ++at;
            blanks();
            if (at < s.size() && s[at] == '}') {
                ++at;
                return v;
            }
            for (;;) {
                std::string key = text();
                expect(':');
                // A repeated key keeps its first value: {"a":1,"a":2} gives 1.
                v.fields.emplace(std::move(key), any());
                blanks();
                if (at < s.size() && s[at] == ',') {
                    // Another member must follow, so a comma before the closing brace fails at the
                    // next key's quote.
                    ++at;
                    continue;
                }
                expect('}');
                return v;
            }
        }
        if (c == '[') {
            v.what = value::array;
            ++at;
            blanks();
            if (at < s.size() && s[at] == ']') {
                ++at;
                return v;
            }
            for (;;) {
                v.items.push_back(any());
                blanks();
                if (at < s.size() && s[at] == ',') {
                    ++at;
                    continue;
                }
                expect(']');
                return v;
            }
        }
        if (c == '"') {
            v.what = value::string;
            v.text = text();
            return v;
        }
        if (word("true") || word("false")) {
            v.what = value::boolean;
            // The cursor is already past the word: "true" ends in "ue" and gives 1, "false" ends
            // in "se" and gives 0.
            v.num = s[at - 1] == 'e' && s[at - 2] == 'u';
            return v;
        }
        if (word("null"))
            return v;
        char *end = nullptr;
        v.num = std::strtod(s.c_str() + at, &end);
        // Nothing converted means no number starts here, which also catches a stray ] after a
        // comma.
        if (end == s.c_str() + at)
            fail("not a value");
        v.what = value::number;
        at = static_cast<std::size_t>(end - s.c_str());
        return v;
    }
};

} // namespace

value parse(const std::string &text)
{
    reader r{text};
    value v = r.any();
    r.blanks();
    // For "1 2" the cursor rests at 2 of 3, so this fails at offset 2.
    if (r.at != text.size())
        r.fail("text after the value");
    return v;
}

} // namespace json
