/*
 * Parses SVG path data text into calls on a Path, using a small forward cursor over the wide
 * string. ParsePathData reads a command letter, or repeats the last command when a number follows
 * anything but a close. It then reads that command's operands through the Reader, makes relative
 * coordinates absolute against the current point, and calls the matching Path method. It keeps the
 * current point, the subpath start for Z, and the last control point so that S and T can reflect
 * it. The first token that does not fit ends the parse with false, and the calls already made stay
 * on the Path.
 */
#include "engine/draw/PathData.h"

#include <cmath>
#include <cstdlib>
#include <cwctype>
#include <string>

namespace pellium::draw {

namespace {

class Reader {
public:
    explicit Reader(std::wstring_view s) : s_(s) {}

    void skipSpace() {
        while (i_ < s_.size() && (s_[i_] == L' ' || s_[i_] == L'\t' || s_[i_] == L'\n' || s_[i_] == L'\r' || s_[i_] == L'\f')) ++i_;
    }
    // Takes at most one comma, with whitespace on either side, so in "1,,2" the next number()
    // stops at the second comma and fails.
    void skipSeparator() {
        skipSpace();
        if (i_ < s_.size() && s_[i_] == L',') {
            ++i_;
            skipSpace();
        }
    }
    bool done() {
        skipSpace();
        return i_ >= s_.size();
    }
    wchar_t peek() const { return i_ < s_.size() ? s_[i_] : 0; }
    void advance() { ++i_; }
    // Only a first-character test: a lone "-" passes here, but number() then fails and the parse
    // ends.
    bool startsNumber() {
        skipSpace();
        const wchar_t c = peek();
        return (c >= L'0' && c <= L'9') || c == L'-' || c == L'+' || c == L'.';
    }

    // A number as SVG writes it: sign, digits, fraction, exponent; "1.5.5" is two numbers.
    bool number(double& out) {
        skipSpace();
        const std::size_t start = i_;
        if (peek() == L'+' || peek() == L'-') ++i_;
        bool digits = false;
        while (std::iswdigit(peek())) ++i_, digits = true;
        if (peek() == L'.') {
            ++i_;
            while (std::iswdigit(peek())) ++i_, digits = true;
        }
        // With no digit ("." or "-" alone), the cursor goes back so the caller sees the same
        // character again.
        if (!digits) {
            i_ = start;
            return false;
        }
        // An exponent counts only when a digit follows: "2em" reads as 2, then 'e' is taken as a
        // command letter and hits the default case.
        if (peek() == L'e' || peek() == L'E') {
            const std::size_t mark = i_;
            ++i_;
            if (peek() == L'+' || peek() == L'-') ++i_;
            if (!std::iswdigit(peek())) i_ = mark;
            else
                while (std::iswdigit(peek())) ++i_;
        }
        // Only ASCII signs, digits, '.', 'e' and 'E' were taken, so narrowing each character to
        // char keeps the text exact for strtod.
        std::string text(s_.begin() + static_cast<std::ptrdiff_t>(start), s_.begin() + static_cast<std::ptrdiff_t>(i_));
        out = std::strtod(text.c_str(), nullptr);
        // Overflowing text such as "1e999" gives infinity and fails the parse.
        if (!std::isfinite(out)) return false;
        skipSeparator();
        return true;
    }
    // An arc's flags are single characters "0" or "1", with or without separators after them.
    bool flag(bool& out) {
        skipSpace();
        // Flags need no separator: in "a 5 5 0 1110 10" the flags read 1 and 1, then the numbers
        // 10 and 10.
        if (peek() != L'0' && peek() != L'1') return false;
        out = peek() == L'1';
        ++i_;
        skipSeparator();
        return true;
    }

private:
    std::wstring_view s_;
    std::size_t i_ = 0;
};

}  // namespace

bool ParsePathData(std::wstring_view text, Path& out) {
    Reader r(text);
    Point cur, start, lastControl;
    wchar_t lastCmd = 0;
    bool first = true;
    while (!r.done()) {
        wchar_t cmd = r.peek();
        if (std::iswalpha(cmd)) {
            r.advance();
        } else if (lastCmd && lastCmd != L'Z' && lastCmd != L'z' && r.startsNumber()) {
            // A repeat of the last command; after a moveto, repeats are linetos.
            cmd = lastCmd == L'M' ? L'L' : lastCmd == L'm' ? L'l' : lastCmd;
        } else {
            return false;
        }
        if (first && cmd != L'M' && cmd != L'm') return false;
        first = false;
        const bool rel = std::iswlower(cmd) != 0;
        const wchar_t up = static_cast<wchar_t>(std::towupper(cmd));
        // Relative offsets are measured from the current point as it was before the command; H and
        // V add to cur directly instead.
        const Point base = rel ? cur : Point{};
        double v[7];
        auto numbers = [&](int n) {
            for (int k = 0; k < n; ++k)
                if (!r.number(v[k])) return false;
            return true;
        };
        // Upper-cased, so a smooth curve reflects after either the relative or the absolute form
        // of its partner.
        const wchar_t prev = static_cast<wchar_t>(std::towupper(lastCmd));
        switch (up) {
            case L'M':
                if (!numbers(2)) return false;
                // Only an explicit moveto sets the start used by Z, because pairs that repeat a
                // moveto become linetos.
                cur = start = base + Point{v[0], v[1]};
                out.moveTo(cur);
                break;
            case L'L':
                if (!numbers(2)) return false;
                cur = base + Point{v[0], v[1]};
                out.lineTo(cur);
                break;
            case L'H':
                if (!numbers(1)) return false;
                cur = {rel ? cur.x + v[0] : v[0], cur.y};
                out.lineTo(cur);
                break;
            case L'V':
                if (!numbers(1)) return false;
                cur = {cur.x, rel ? cur.y + v[0] : v[0]};
                out.lineTo(cur);
                break;
            case L'C': {
                if (!numbers(6)) return false;
                const Point c1 = base + Point{v[0], v[1]}, c2 = base + Point{v[2], v[3]}, p = base + Point{v[4], v[5]};
                out.cubicTo(c1, c2, p);
                lastControl = c2;
                cur = p;
                break;
            }
            case L'S': {
                if (!numbers(4)) return false;
                // Reflects the last control through the current point, e.g. cur (10, 10) and
                // control (8, 6) give (12, 14); after any other command the control is the current
                // point.
                const Point c1 = (prev == L'C' || prev == L'S') ? cur * 2 - lastControl : cur;
                const Point c2 = base + Point{v[0], v[1]}, p = base + Point{v[2], v[3]};
                out.cubicTo(c1, c2, p);
                lastControl = c2;
                cur = p;
                break;
            }
            case L'Q': {
                if (!numbers(4)) return false;
                const Point c = base + Point{v[0], v[1]}, p = base + Point{v[2], v[3]};
                out.quadTo(c, p);
                lastControl = c;
                cur = p;
                break;
            }
            case L'T': {
                if (!numbers(2)) return false;
                const Point c = (prev == L'Q' || prev == L'T') ? cur * 2 - lastControl : cur;
                const Point p = base + Point{v[0], v[1]};
                out.quadTo(c, p);
                // Stores the reflected control, so a chain of T commands keeps reflecting from it.
                lastControl = c;
                cur = p;
                break;
            }
            case L'A': {
                bool large = false, sweep = false;
                // The operand order is rx, ry, rotation, large-arc flag, sweep flag, x, y; the
                // endpoint lands in v[3] and v[4].
                if (!r.number(v[0]) || !r.number(v[1]) || !r.number(v[2]) || !r.flag(large) || !r.flag(sweep) ||
                    !r.number(v[3]) || !r.number(v[4]))
                    return false;
                const Point p = base + Point{v[3], v[4]};
                out.svgArc(v[0], v[1], v[2], large, sweep, p);
                cur = p;
                break;
            }
            case L'Z':
                // A number right after Z is not taken as a repeat, so text such as "Z 5 5" fails.
                out.close();
                cur = start;
                break;
            default: return false;
        }
        // Stores the command as run, so after "M 1 1 2 2" a further pair repeats the L.
        lastCmd = cmd;
    }
    // Text of only whitespace also returns true, with nothing drawn.
    return true;
}

}  // namespace pellium::draw
